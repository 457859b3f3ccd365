#pragma once

#include "base/scan_type.h"
#include "document/calc_result.h"
#include "document/peak_numbers.h"

#include <cstdint>
#include <memory>
#include <string>

namespace mv {

// Slot capacities of the result's tables, by the names the readers of a data set use.
constexpr int kPeakSlots = kPeakSlotCount;             // peak FA slots of every scan
constexpr int kTandemTableSlots = kHalfPeakSlotCount;  // each of the two tables of a Precursor or Neutral Loss scan
constexpr int kPlotSegmentSlots = 200;                 // entries of plotSegmentStarts / plotSegmentStartMz
constexpr int kComponentFormulaChars = kComponentTextSize;

// The results of the last finished calculation and everything needed to list, plot, print or
// write them, plus the save state of the document that holds it.
//
// The result is held, not referred to: copies of a data set share it, and no later calculation
// changes it. The plot profile is not copied: its pointers refer to the profile the plot was
// built in, and a new plot replaces them at the same moment.
struct DataSet {
    // What the calculation found: its peaks (layout by scanType, see data_set_file.h), their
    // centroids, the component tables and the flags of its warnings. Never changed once stored;
    // none before the first calculation.
    std::shared_ptr<const CalcResult> result;
    int32_t ionCharge = 0;  // signed
    int32_t product1Charge = 0;
    int32_t product2Charge = 0;
    int32_t product3Charge = 0;
    ScanType scanType = ScanType::Regular;
    int32_t maxPrecursorPeak = 0;    // Product: heaviest precursor peak evaluated
    int32_t precursorPeakIndex = 0;  // MSn: [P+i] selected for CID
    int32_t product1PeakIndex = 0;   // MSn: [1G+i] selected for CID
    int32_t product2PeakIndex = 0;   // MSn: [2G+i] selected for CID
    int32_t msSteps = 0;             // MSn: number of MS steps
    std::string ionFormula;          // formulas exactly as typed
    std::string product1Formula;
    std::string product2Formula;
    std::string product3Formula;
    double ionMassA0 = 0;  // [A+0] masses, not divided by the charge
    double product1MassA0 = 0;
    double product2MassA0 = 0;
    double product3MassA0 = 0;
    double stopFA = 0;                // the stop value the passes ran to
    double reportedFA = 0;            // listing threshold of the ion (Regular, Product) or neutral fragment
    double reportedFA2 = 0;           // listing threshold of the product ion (Precursor, Neutral Loss)
    bool readyForCalculation = true;  // no data set is held and a calculation may start
    int32_t listingLineCount = 1;     // line count of the last listing paint, for printing
    std::string name;                 // "MVSet%d"
    std::string fileNameBuffer;       // default file name last offered by the save prompts
    bool saveReminder = true;
    bool listComponentsOption = false;
    std::string pathName;  // path last chosen in a save prompt
    std::string fileFilter = "Marvolen Files (*.txt)|*.txt|All Files (*.*)|*.*||";

    // The result's component tables: component c of listed peak p is entry p * maxIonsPerPeak + c.
    int32_t firstListedPeak = 0;  // peak index of listed peak 0
    int32_t lastListedPeak = 0;   // last peak index examined
    int32_t maxIonsPerPeak = 0;   // row stride of the component arrays

    // Plot profile. plotSegmentStarts and plotSegmentStartMz have kPlotSegmentSlots entries; unused
    // segment entries hold -1.
    const int32_t* plotSegmentStarts = nullptr;
    const double* plotIntensities = nullptr;
    const double* plotSegmentStartMz = nullptr;
    int32_t plotPointCount = 0;
    bool spectrumMode = false;  // a save writes the plotted spectrum (true) or the data set
    double plotMaxIntensity = 0;
    double plotStep = 0;  // m/z step between consecutive points of a segment

    bool dataSetSaved = true;   // written since the calculation
    bool spectrumSaved = true;  // the present plot has been written
    int32_t spectrumNumber = 1;
    std::string spectrumName = "Spectrum1";
    double plotResolution = 1000.0;
    int32_t saveCount = 0;             // files written since File New
    bool spectrumNumberTaken = false;  // the present plot's number has been used

    // The result, or one without peaks and components while none is held.
    const CalcResult& found() const;
    // The peak FAs from slot 0, as the listings read them.
    PeakFAs peakFA() const { return PeakFAs(found().peakFA); }
    // The listed peaks whose component rows the result holds: those from firstListedPeak to
    // lastListedPeak, no more than its tables have rows for; 0 without component lists or stride.
    int listedComponentRows() const;
    // The components the result holds for listed row p (below listedComponentRows()): its count, no
    // more than the stride nor than the tables have entries for.
    int componentCount(int p) const;
};

}  // namespace mv
