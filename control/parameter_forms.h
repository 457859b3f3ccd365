#pragma once

#include "base/form.h"
#include "base/scan_type.h"
#include "control/session.h"
#include "engine/calc_params.h"

#include <optional>

namespace mv {

// Resource numbers of the parameter dialogs; front ends use them to recognise a form.
enum FormId : int {
    kParDlg = 130,
    kParMSMSDlg = 131,
    kParMSnDlg = 132,
    kDaughtDlg = 133,
    kDaughtMS3Dlg = 134,
    kDaughtMS4Dlg = 135,
    kParPrecurDlg = 140,
};

// The control ids of each dialog's fields.
namespace ParDlg {  // Regular and Neutral Loss
inline constexpr int kFormula = 1000;
inline constexpr int kCharge = 1001;
inline constexpr int kStopFA = 1002;
inline constexpr int kSaveReminder = 1046;
inline constexpr int kListComponents = 1048;
inline constexpr int kMaxIons = 1068;
inline constexpr int kFirstPeak = 1070;
inline constexpr int kLastPeak = 1071;
}  // namespace ParDlg
namespace ParPrecurDlg {  // Precursor
inline constexpr int kFormula = 1077;
inline constexpr int kCharge = 1073;
inline constexpr int kStopFA = 1078;
inline constexpr int kSaveReminder = 1048;
}  // namespace ParPrecurDlg
namespace ParMSMSDlg {  // Product
inline constexpr int kFormula = 1003;
inline constexpr int kCharge = 1004;
inline constexpr int kStopFA = 1005;
inline constexpr int kMaxPrecursorPeak = 1006;
inline constexpr int kSaveReminder = 1046;
}  // namespace ParMSMSDlg
namespace ParMSnDlg {  // MSn
inline constexpr int kFormula = 1007;
inline constexpr int kCharge = 1008;
inline constexpr int kPrecursorPeak = 1009;
inline constexpr int kSteps = 1010;
inline constexpr int kSaveReminder = 1046;
inline constexpr int kListComponents = 1048;
inline constexpr int kMaxIons = 1069;
inline constexpr int kFirstPeak = 1072;
inline constexpr int kLastPeak = 1073;  // opens with the precursor peak index
}  // namespace ParMSnDlg
namespace DaughtDlg {  // one product ion
inline constexpr int kFormula = 1011;
inline constexpr int kCharge = 1012;
}  // namespace DaughtDlg
namespace DaughtMS3Dlg {  // MSn of three steps
inline constexpr int kFormula1 = 1013;
inline constexpr int kCharge1 = 1014;
inline constexpr int kPeak1 = 1015;
inline constexpr int kFormula2 = 1016;
inline constexpr int kCharge2 = 1017;
}  // namespace DaughtMS3Dlg
namespace DaughtMS4Dlg {  // MSn of four steps
inline constexpr int kFormula1 = 1018;
inline constexpr int kCharge1 = 1019;
inline constexpr int kPeak1 = 1020;
inline constexpr int kFormula2 = 1021;
inline constexpr int kCharge2 = 1022;
inline constexpr int kPeak2 = 1023;
inline constexpr int kFormula3 = 1024;
inline constexpr int kCharge3 = 1025;
}  // namespace DaughtMS4Dlg

// The stored parameter behind a field; one parameter may sit in several dialogs.
enum class FormParam {
    IonFormula,
    IonCharge,
    StopFA,
    SaveReminder,
    ListComponents,
    MaxIonsToList,
    FirstListedPeak,
    LastListedPeak,
    LastListedFromPrecursorPeak,  // shows precursorPeakIndex, stores lastListedPeak
    MaxPrecursorPeak,
    PrecursorPeakIndex,
    MsSteps,
    Product1Formula,
    Product1Charge,
    Product1PeakIndex,
    Product2Formula,
    Product2Charge,
    Product2PeakIndex,
    Product3Formula,
    Product3Charge,
};

// The product formula of each generation.
inline constexpr FormParam kProductFormulaParams[3] = {FormParam::Product1Formula, FormParam::Product2Formula,
                                                       FormParam::Product3Formula};

// The ion (or precursor) parameter dialog of a scan, pre-filled from the stored parameters.
Form ionParameterForm(ScanType scan, const CalcSession& session, const CalcParams& calc);
// The product ion dialog of a scan (by msSteps for MSn), pre-filled from the stored parameters.
Form tandemParameterForm(ScanType scan, const CalcSession& session, const CalcParams& calc);

// The stored parameter a field of a parameter dialog writes; nothing for other forms and fields.
std::optional<FormParam> paramOfField(int formResource, int fieldId);
// The field of a form that holds a stored parameter; 0 when the form has none.
int fieldOfParam(const Form& form, FormParam param);

// Copies every field of an accepted form back into its stored parameter. A stop field also sets
// both reported totals.
void storeParameterForm(const Form& form, CalcSession& session, CalcParams& calc);

}  // namespace mv
