#include "control/store_data_set.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

namespace mv {

namespace {

// Results kept for this thread's next data sets. A loop of single calculations (Python's regular())
// would otherwise allocate and clear some 300 KB per calculation; its previous result is usually
// still held while the next one is stored, hence more than one.
constexpr size_t kSpareResults = 3;

// The result the data set is given: the one it held when nothing but the spares shares that (its
// slots from slots on are then 0, as the caller vouches); for a whole copy (every peak slot), a
// spare nothing holds any more; else a new one.
std::shared_ptr<CalcResult> resultToFill(std::shared_ptr<const CalcResult>& held, bool whole) {
    thread_local std::array<std::shared_ptr<CalcResult>, kSpareResults> spares;
    thread_local size_t next = 0;
    std::shared_ptr<CalcResult> own = std::const_pointer_cast<CalcResult>(std::move(held));
    if (own) {
        const bool spare = std::find(spares.begin(), spares.end(), own) != spares.end();
        if (own.use_count() <= (spare ? 2 : 1)) return own;
        own.reset();
    }
    if (!whole) return std::make_shared<CalcResult>();
    for (const std::shared_ptr<CalcResult>& s : spares)
        if (s && s.use_count() == 1) return s;
    auto fresh = std::make_shared<CalcResult>();
    spares[next] = fresh;
    next = (next + 1) % kSpareResults;
    return fresh;
}

// What the readers of a data set read of ws's result: the peak slots up to slots and their
// centroids (read where a peak is), the totals and flags, and the component rows of a run that
// listed them. The engines' scratch beyond those is left behind.
void copyResult(CalcResult& to, const CalcWorkspace& ws, int slots) {
    std::copy(ws.peakFA, ws.peakFA + slots, to.peakFA);
    if (ws.excessCarried) std::copy(ws.peakExcess, ws.peakExcess + slots, to.peakExcess);
    to.excessCarried = ws.excessCarried;
    to.clusterFAIon = ws.clusterFAIon;
    to.clusterFALoss = ws.clusterFALoss;
    to.clusterFAProduct = ws.clusterFAProduct;
    to.beyondSlotsCount = ws.beyondSlotsCount;
    to.levelsDone = ws.levelsDone;
    to.compFormulaTooLong = ws.compFormulaTooLong;
    to.compLowIntensityOmitted = ws.compLowIntensityOmitted;
    to.compHighMassMissing = ws.compHighMassMissing;
    to.compSymbolChars = ws.compSymbolChars;
    to.compDigitChars = ws.compDigitChars;
    if (!ws.listComponentsOption || ws.maxIonsPerPeak <= 0) return;
    const int rows = std::clamp(ws.lastListedPeak - ws.firstListedPeak + 1, 0, kMaxListedRows);
    const auto entries = static_cast<int>(std::min<int64_t>(int64_t{rows} * ws.maxIonsPerPeak, kMaxComponentEntries));
    std::copy(ws.peakCompCount, ws.peakCompCount + rows, to.peakCompCount);
    std::copy(ws.peakCompTotalFA, ws.peakCompTotalFA + rows, to.peakCompTotalFA);
    std::copy(ws.peakCompMaxFA, ws.peakCompMaxFA + rows, to.peakCompMaxFA);
    std::memcpy(to.compFormulas, ws.compFormulas, static_cast<size_t>(entries) * sizeof ws.compFormulas[0]);
    std::copy(ws.compMasses, ws.compMasses + entries, to.compMasses);
    std::copy(ws.compFAs, ws.compFAs + entries, to.compFAs);
}

}  // namespace

void storeDataSet(DataSet& data, const CalcWorkspace& ws, CalcSession& session, int peakSlots) {
    // Copying every extended slot cost a small ion's calculation a tenth of its time.
    const int slots = std::clamp(peakSlots, 0, kPeakSlots);
    std::shared_ptr<CalcResult> result = resultToFill(data.result, slots == kPeakSlots);
    copyResult(*result, ws, slots);
    data.result = std::move(result);
    data.ionFormula = session.ionFormula;
    data.product1Formula = session.product1Formula;
    data.product2Formula = session.product2Formula;
    data.product3Formula = session.product3Formula;
    data.ionCharge = session.ionCharge;
    data.product1Charge = session.product1Charge;
    data.product2Charge = session.product2Charge;
    data.product3Charge = session.product3Charge;
    data.ionMassA0 = session.ionMassA0;
    data.product1MassA0 = session.product1MassA0;
    data.product2MassA0 = session.product2MassA0;
    data.product3MassA0 = session.product3MassA0;

    data.scanType = ws.scanType;
    data.maxPrecursorPeak = ws.maxPrecursorPeak;
    data.stopFA = ws.stopFA;
    data.reportedFA = ws.reportedFA;
    data.reportedFA2 = ws.reportedFA2;
    data.precursorPeakIndex = ws.precursorPeakIndex;
    data.product1PeakIndex = ws.product1PeakIndex;
    data.product2PeakIndex = ws.product2PeakIndex;
    data.msSteps = ws.msSteps;

    data.spectrumMode = false;  // a new data set shows its listing
    data.saveReminder = session.saveReminder;
    data.listComponentsOption = ws.listComponentsOption;
    if (ws.listComponentsOption) {
        data.firstListedPeak = ws.firstListedPeak;
        data.lastListedPeak = ws.lastListedPeak;
        data.maxIonsPerPeak = ws.maxIonsPerPeak;
    }
    session.dataSetCounter += 1;
    data.name = "MVSet" + std::to_string(session.dataSetCounter);
}

}  // namespace mv
