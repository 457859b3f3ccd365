#pragma once

// What a calculation leaves for its readers: the peaks, their centroids, the clusters' totals, the
// component tables and the flags its warnings are worded from. The engines and workers write it;
// the listing, the tidy formats, the data set and the front ends only read it.

#include "base/extended.h"

#include <cstdint>

namespace mv {

constexpr int kPeakSlotCount = 640;      // peak slots of all passes together
constexpr int kHalfPeakSlotCount = 320;  // one pass of a Precursor or NeutralLoss scan
constexpr int kMaxListedRows = 166;
constexpr int kMaxComponentEntries = 2000;
constexpr int kComponentTextSize = 128;  // 127 characters and the terminating zero

struct CalcResult {
    // --- Peaks ---
    Extended peakFA[kPeakSlotCount] = {};
    // With centroids: per slot, the abundance-weighted mean exact mass of its species less that of
    // the all-lightest species of the same role; NaN where no species counts or a mass is unknown.
    Extended peakExcess[kPeakSlotCount] = {};
    // The passes carried weighted masses, so peakExcess belongs to this result; otherwise it holds
    // whatever an earlier calculation left there.
    bool excessCarried = false;
    double clusterFAIon = 0;
    double clusterFALoss = 0;
    double clusterFAProduct = 0;
    int32_t beyondSlotsCount = 0;  // species whose peak lies beyond the last slot of their pass
    int32_t levelsDone = 0;        // levels the (listed) pass reached

    // --- Component tables: component c of listed row r is entry r * maxIonsPerPeak + c ---
    int32_t peakCompCount[kMaxListedRows] = {};
    char compFormulas[kMaxComponentEntries][kComponentTextSize] = {};
    double compMasses[kMaxComponentEntries] = {};
    double compFAs[kMaxComponentEntries] = {};
    double peakCompTotalFA[kMaxListedRows] = {};
    double peakCompMaxFA[kMaxListedRows] = {};
    // The component warnings' flags and the widest formula's characters, for the section's width.
    int32_t compFormulaTooLong = 0;
    int32_t compLowIntensityOmitted = 0;
    int32_t compHighMassMissing = 0;
    int32_t compSymbolChars = 0;
    int32_t compDigitChars = 0;
};

}  // namespace mv
