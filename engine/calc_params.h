#pragma once

// What a calculation was asked to do: the scan, its thresholds and options, the ion roles and the
// component tables' rows. control/ fills it from the dialogs' forms; the engines read it.

#include "base/scan_type.h"
#include "document/calc_result.h"
#include "isodata/element_table.h"
#include "isodata/formula.h"

#include <cstdint>

namespace mv {

struct CalcParams {
    ScanType scanType = ScanType::Regular;
    int32_t peakSlotCount = kPeakSlotCount;
    double stopFA = 0.9999;
    double reportedFA = 0.9999;
    double reportedFA2 = 0.9999;
    int32_t maxPrecursorPeak = 3;
    bool listComponentsOption = false;
    bool listComponents = false;
    // The engines visit the species one by one instead of summing them through (level, shift)
    // tables: the reference path that tests and benchmarks compare with. Never set by the programs.
    bool speciesWalk = false;
    // Asked for by the callers that write each peak's centroid (tidy output, the Python package):
    // the aggregated passes then carry probability-weighted masses beside the probabilities and
    // leave peakExcess. Off, the passes run exactly as without it. The reference walk ignores it.
    bool centroids = false;
    // Exact masses of user elements' heavy isotopes that the dialog took as mass-number increments
    // but the caller knows (isotope labels), by element-table heavy entry from kFirstUserHeavy; 0
    // where unknown. Read for the centroids only; cleared at the start of every calculation.
    double userHeavyMass[kHeavyEntryCount - kFirstUserHeavy] = {};

    // MSn parameters (their engine builds on these).
    int32_t msSteps = 2;
    int32_t precursorPeakIndex = 1;
    int32_t product1PeakIndex = 1;
    int32_t product2PeakIndex = 1;

    // --- Formula roles ---
    IonDefinition ion;
    IonDefinition product;
    IonDefinition loss;
    IonDefinition product2;
    IonDefinition loss2;
    IonDefinition product3;
    IonDefinition loss3;
    int32_t lastPolyAtomTotal = 0;

    // --- The component tables' rows ---
    int32_t firstListedPeak = 0;
    int32_t lastListedPeak = 20;
    int32_t maxIonsPerPeak = 0;
};

// Number of component rows the listed range asks for, or 0 when the range does not fit the tables
// (first > last, negative indices, more than 166 rows, rows × maxIonsPerPeak above 2000).
int32_t listedRowCount(const CalcParams& params);

}  // namespace mv
