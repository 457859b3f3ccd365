/*
 * Words the warnings about a finished calculation from its data set. The relative-intensity flag
 * is worked out per peak table: a precursor or neutral-loss scan's slots hold two tables, each
 * judged against its own threshold, while a regular scan has one. resultWarnings puts the closing
 * warnings first, then the component warnings when components were listed.
 */
#include "control/result_warnings.h"

#include "base/scan_type.h"
#include "base/textfmt.h"

#include <utility>

namespace mv {

namespace {

int slotsPerTable(ScanType scan) {
    // The last slot of a table stands for A+(slots-1), the mass the beyond-slots warning names.
    return scan == ScanType::Precursor || scan == ScanType::NeutralLoss ? kTandemTableSlots : kPeakSlots;
}

// The walk stops at the first peak that takes the sum past threshold. Example with count 4, fa
// {0.1,0.2,0.3,0.4}: at threshold 0.9 the sum passes only at index 3, the largest, so the result
// is true; at threshold 0.5 it stops at index 2, so false.
bool strongestAtLastSlot(PeakFAs fa, int count, double threshold) {
    double sum = 0, largest = count > 0 ? fa[0] : 0;
    int largestIndex = 0;
    for (int i = 0; i < count; ++i) {
        sum += fa[i];
        // Strictly greater, so on a tie the earlier slot stays the largest.
        if (fa[i] > largest) {
            largest = fa[i];
            largestIndex = i;
        }
        if (sum > threshold) break;
    }
    return largestIndex >= count - 1;
}

}  // namespace

std::vector<std::string> closingWarnings(const DataSet& data, bool relIntWarning) {
    std::vector<std::string> texts;
    if (data.found().beyondSlotsCount != 0)
        texts.push_back(formatC("WARNING - ions of mass > A+%d were encountered in this calculation.",
                                slotsPerTable(data.scanType) - 1));
    if (relIntWarning) texts.emplace_back("WARNING - the relative intensities may be in error.");
    return texts;
}

std::vector<std::string> componentWarnings(const CalcResult& result) {
    const std::pair<int32_t, const char*> flags[] = {
        {result.compFormulaTooLong, "Ions with very large formulas are not included in the above."},
        {result.compLowIntensityOmitted, "Low intensity ions are not included in some of the above."},
        {result.compHighMassMissing, "Important ions might be missing from high mass peaks."},
    };
    std::vector<std::string> texts;
    for (const auto& [flag, text] : flags)
        if (flag) texts.emplace_back(text);
    return texts;
}

bool relIntWarningOf(const DataSet& data) {
    const PeakFAs fa = data.peakFA();
    // The second table of a two-pass scan starts right after the first table's kTandemTableSlots
    // slots.
    const PeakFAs second = fa + kTandemTableSlots;
    switch (data.scanType) {
    case ScanType::Regular: return strongestAtLastSlot(fa, kPeakSlots, data.reportedFA);
    case ScanType::Precursor:
        return strongestAtLastSlot(fa, kTandemTableSlots, data.reportedFA) ||
               strongestAtLastSlot(second, kTandemTableSlots, data.reportedFA2);
    case ScanType::NeutralLoss:
        // The thresholds are swapped relative to Precursor: here the first table is judged against
        // reportedFA2 and the second against reportedFA.
        return strongestAtLastSlot(fa, kTandemTableSlots, data.reportedFA2) ||
               strongestAtLastSlot(second, kTandemTableSlots, data.reportedFA);
    case ScanType::Product:
    case ScanType::MSn: break;
    }
    return false;
}

std::vector<std::string> resultWarnings(const DataSet& data) {
    std::vector<std::string> texts = closingWarnings(data, relIntWarningOf(data));
    // The component warnings follow the closing ones and appear only when the data set had
    // components listed.
    if (data.listComponentsOption)
        for (std::string& text : componentWarnings(data.found())) texts.push_back(std::move(text));
    return texts;
}

}  // namespace mv
