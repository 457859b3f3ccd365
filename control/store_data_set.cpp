#include "control/store_data_set.h"

#include <string>

namespace mv {

static_assert(kPeakSlots == kPeakSlotCount && kComponentFormulaChars == kComponentTextSize,
              "the data set mirrors the workspace's capacities");

void storeDataSet(DataSet& data, const CalcWorkspace& ws, CalcSession& session, int peakSlots) {
    // Converting every extended slot cost a small ion's calculation a tenth of its time.
    const int slots = peakSlots < 0 ? 0 : peakSlots < kPeakSlots ? peakSlots : kPeakSlots;
    for (int i = 0; i < slots; ++i) data.peakFA[i] = static_cast<double>(ws.peakFA[i]);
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

    data.scanType = static_cast<int32_t>(ws.scanType);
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
        data.compFormulas = ws.compFormulas;
        data.compMasses = ws.compMasses;
        data.compFAs = ws.compFAs;
        data.peakCompTotalFA = ws.peakCompTotalFA;
        data.peakCompMaxFA = ws.peakCompMaxFA;
        data.peakCompCount = ws.peakCompCount;
    }
    session.dataSetCounter += 1;
    data.name = "MVSet" + std::to_string(session.dataSetCounter);
}

}  // namespace mv
