/*
 * Describes each parameter dialog as a table of field definitions, each tying a control id to the
 * stored session or calculation parameter it opens with and writes back. makeForm builds a Form
 * from one table and pre-fills every field from CalcSession and CalcParams. ionParameterForm and
 * tandemParameterForm choose the table by scan type, and by msSteps for MSn. Once a dialog is
 * accepted, storeParameterForm walks its fields, finds each field's parameter through paramOfField
 * and copies the value back, so one table decides both where a field's value comes from and where
 * it goes. Lookups go by the form's resource number, so one control id can stand for different
 * parameters in different dialogs.
 */
#include "control/parameter_forms.h"

#include <span>
#include <stdexcept>

namespace mv {

namespace {

using P = FormParam;

// One dialog field: its control id, label, kind and stored parameter, plus a text limit and, when
// ranged is set, the bounds copied onto the built Field. Fields without a range keep min and max
// at 0.
struct FieldDef {
    int id;
    const char* label;
    FieldKind kind;
    P param;
    // Only the text helper sets this; numbers, integers and checks keep 0.
    int maxChars = 0;
    bool ranged = false;
    double min = 0;
    double max = 0;
};

// Text fields are never ranged; only the character limit applies.
constexpr FieldDef text(int id, const char* label, P p, int maxChars) {
    return {id, label, FieldKind::Text, p, maxChars};
}
// Unbounded integer, used for the charge fields, which carry no range here.
constexpr FieldDef integer(int id, const char* label, P p) { return {id, label, FieldKind::Integer, p}; }
// The bounds are kept as doubles like the stop range; for example, integer(..., 12, 500) stores
// min 12.0 and max 500.0 with ranged set.
constexpr FieldDef integer(int id, const char* label, P p, int lo, int hi) {
    return {id, label, FieldKind::Integer, p, 0, true, double(lo), double(hi)};
}
// The one Number field, shared by the ion dialogs of the Regular/Neutral Loss, Precursor and
// Product scans. Its range is 0.5 to 0.99999. The MSn dialog has no stop field.
constexpr FieldDef stopField(int id) {
    return {id,
            "Total Fractional Abundance at which to stop the calculation:",
            FieldKind::Number,
            P::StopFA,
            0,
            true,
            0.5,
            0.99999};
}
// Checkboxes carry neither a text limit nor a range.
constexpr FieldDef check(int id, const char* label, P p) { return {id, label, FieldKind::Check, p}; }

// Labels used by several tables, so each dialog shows the same wording for the same parameter.
constexpr const char* kReminder = "Enable the reminder to save the data set.";
constexpr const char* kListComponents = "List individual ionic components.";
constexpr const char* kMaxIons = "Maximum number of individual ions to be listed:";
constexpr const char* kFirstPeak = "First peak index, i in [A+i], to examine:";
constexpr const char* kLastPeak = "Last peak index to examine:";
constexpr const char* kComponentGroup = "Individual Component Ion Parameters";
constexpr const char* kProductCaption = "Product (Fragment) Ion Parameters";

// Each dialog's fields in exchange order, with the stored parameter each one writes.
constexpr FieldDef kParDlgFields[] = {
    text(ParDlg::kFormula, "Ion or Precursor Ion Formula:", P::IonFormula, 128),
    integer(ParDlg::kCharge, "Ion or Precursor Ion Charge:", P::IonCharge),
    stopField(ParDlg::kStopFA),
    check(ParDlg::kSaveReminder, kReminder, P::SaveReminder),
    check(ParDlg::kListComponents, kListComponents, P::ListComponents),
    integer(ParDlg::kMaxIons, kMaxIons, P::MaxIonsToList, 12, 500),
    integer(ParDlg::kFirstPeak, kFirstPeak, P::FirstListedPeak, 0, 640),
    integer(ParDlg::kLastPeak, kLastPeak, P::LastListedPeak, 0, 640),
};
// Precursor scan: the formula may take 256 characters, where every other formula field takes 128.
// There are no listing fields.
constexpr FieldDef kParPrecurDlgFields[] = {
    text(ParPrecurDlg::kFormula, "Precursor Ion Formula:", P::IonFormula, 256),
    integer(ParPrecurDlg::kCharge, "Precursor Ion Charge:", P::IonCharge),
    stopField(ParPrecurDlg::kStopFA),
    check(ParPrecurDlg::kSaveReminder, kReminder, P::SaveReminder),
};
// Product scan: besides formula, charge and stop value, it asks for the heaviest precursor peak
// index, from 0 to 34.
constexpr FieldDef kParMSMSDlgFields[] = {
    text(ParMSMSDlg::kFormula, "Precursor Ion Formula:", P::IonFormula, 128),
    integer(ParMSMSDlg::kCharge, "Precursor Ion Charge:", P::IonCharge),
    stopField(ParMSMSDlg::kStopFA),
    integer(ParMSMSDlg::kMaxPrecursorPeak,
            "Index Value, i, for the heaviest Precursot Ion, [A+i] (i from 0 to 34), to be evaluated:",
            P::MaxPrecursorPeak, 0, 34),
    check(ParMSMSDlg::kSaveReminder, kReminder, P::SaveReminder),
};
// MSn: the step count from 2 to 4 later picks the product dialog. The last-peak field is bound to
// LastListedFromPrecursorPeak, so it opens with the precursor peak index.
constexpr FieldDef kParMSnDlgFields[] = {
    text(ParMSnDlg::kFormula, "Precursor Ion Formula:", P::IonFormula, 128),
    integer(ParMSnDlg::kCharge, "Precursor Ion Charge:", P::IonCharge),
    integer(ParMSnDlg::kPrecursorPeak, "Index Value, i, of the Precursor Cluster Peak, [P+i], to be selected for CID:",
            P::PrecursorPeakIndex, 0, 639),
    integer(ParMSnDlg::kSteps, "Number of  MS Steps, n, in the Analysis (n in MSn, n from 2 to 4):", P::MsSteps, 2, 4),
    check(ParMSnDlg::kSaveReminder, kReminder, P::SaveReminder),
    check(ParMSnDlg::kListComponents, kListComponents, P::ListComponents),
    integer(ParMSnDlg::kMaxIons, kMaxIons, P::MaxIonsToList, 12, 500),
    integer(ParMSnDlg::kFirstPeak, kFirstPeak, P::FirstListedPeak, 0, 640),
    integer(ParMSnDlg::kLastPeak, kLastPeak, P::LastListedFromPrecursorPeak, 0, 640),
};
// The single product ion used by every tandem case except MSn with 3 or 4 steps.
constexpr FieldDef kDaughtDlgFields[] = {
    text(DaughtDlg::kFormula, "Product Ion Formula:", P::Product1Formula, 128),
    integer(DaughtDlg::kCharge, "Product Ion Charge:", P::Product1Charge),
};
// Three-step MSn: the first generation's selected peak ranges from 0 to 319. The second generation
// has no peak field.
constexpr FieldDef kDaughtMS3DlgFields[] = {
    text(DaughtMS3Dlg::kFormula1, "First Generation Product Ion Formula:", P::Product1Formula, 128),
    integer(DaughtMS3Dlg::kCharge1, "Ion Charge:", P::Product1Charge),
    integer(DaughtMS3Dlg::kPeak1, "Index Value, i, of the Cluster Peak, [1G+i], of this Ion selected for CID",
            P::Product1PeakIndex, 0, 319),
    text(DaughtMS3Dlg::kFormula2, "Second Generation Product Ion Formula:", P::Product2Formula, 128),
    integer(DaughtMS3Dlg::kCharge2, "Ion Charge:", P::Product2Charge),
};
// The second generation's charge is exchanged before its formula.
constexpr FieldDef kDaughtMS4DlgFields[] = {
    text(DaughtMS4Dlg::kFormula1, "First Generation Product Ion Formula:", P::Product1Formula, 128),
    integer(DaughtMS4Dlg::kCharge1, "Ion Charge:", P::Product1Charge),
    integer(DaughtMS4Dlg::kPeak1,
            "Index Value, i, of the Cluster Peak, [1G+i], of the Ion selected for CID:", P::Product1PeakIndex, 0, 319),
    integer(DaughtMS4Dlg::kCharge2, "Ion Charge:", P::Product2Charge),
    text(DaughtMS4Dlg::kFormula2, "Second Generation Product Ion Formula:", P::Product2Formula, 128),
    integer(DaughtMS4Dlg::kPeak2,
            "Index Value, i, of the Cluster Peak, [2G+i], of the Ion selected for CID:", P::Product2PeakIndex, 0, 212),
    text(DaughtMS4Dlg::kFormula3, "Third Generation Product Ion Formula:", P::Product3Formula, 128),
    integer(DaughtMS4Dlg::kCharge3, "Ion Charge:", P::Product3Charge),
};

// An unknown resource yields an empty span, so paramOfField finds nothing for it and makeForm
// builds a form with no fields.
std::span<const FieldDef> fieldsOf(int resource) {
    switch (resource) {
    case kParDlg: return kParDlgFields;
    case kParPrecurDlg: return kParPrecurDlgFields;
    case kParMSMSDlg: return kParMSMSDlgFields;
    case kParMSnDlg: return kParMSnDlgFields;
    case kDaughtDlg: return kDaughtDlgFields;
    case kDaughtMS3Dlg: return kDaughtMS3DlgFields;
    case kDaughtMS4Dlg: return kDaughtMS4DlgFields;
    }
    return {};
}

// Sets one field's opening value from the stored parameter it is bound to.
// LastListedFromPrecursorPeak reads precursorPeakIndex, not lastListedPeak.
void prefill(Form& form, int id, P param, const CalcSession& s, const CalcParams& calc) {
    switch (param) {
    case P::IonFormula: form.setText(id, s.ionFormula); break;
    case P::IonCharge: form.setInt(id, s.ionCharge); break;
    case P::StopFA: form.setNumber(id, calc.stopFA); break;
    case P::SaveReminder: form.setCheck(id, s.saveReminder); break;
    case P::ListComponents: form.setCheck(id, calc.listComponentsOption); break;
    case P::MaxIonsToList: form.setInt(id, s.maxIonsToList); break;
    case P::FirstListedPeak: form.setInt(id, calc.firstListedPeak); break;
    case P::LastListedPeak: form.setInt(id, calc.lastListedPeak); break;
    case P::LastListedFromPrecursorPeak: form.setInt(id, calc.precursorPeakIndex); break;
    case P::MaxPrecursorPeak: form.setInt(id, calc.maxPrecursorPeak); break;
    case P::PrecursorPeakIndex: form.setInt(id, calc.precursorPeakIndex); break;
    case P::MsSteps: form.setInt(id, calc.msSteps); break;
    case P::Product1Formula: form.setText(id, s.product1Formula); break;
    case P::Product1Charge: form.setInt(id, s.product1Charge); break;
    case P::Product1PeakIndex: form.setInt(id, calc.product1PeakIndex); break;
    case P::Product2Formula: form.setText(id, s.product2Formula); break;
    case P::Product2Charge: form.setInt(id, s.product2Charge); break;
    case P::Product2PeakIndex: form.setInt(id, calc.product2PeakIndex); break;
    case P::Product3Formula: form.setText(id, s.product3Formula); break;
    case P::Product3Charge: form.setInt(id, s.product3Charge); break;
    }
}

// Fields are added in table order, which is the order storeParameterForm later writes them back.
Form makeForm(int resource, const char* caption, const CalcSession& s, const CalcParams& calc) {
    Form form;
    form.resourceId = resource;
    form.caption = caption;
    const auto defs = fieldsOf(resource);
    form.fields.reserve(defs.size());
    for (const FieldDef& d : defs) {
        Field f;
        f.id = d.id;
        f.label = d.label;
        f.kind = d.kind;
        f.maxChars = d.maxChars;
        f.ranged = d.ranged;
        f.min = d.min;
        f.max = d.max;
        form.fields.push_back(std::move(f));
        // Runs after push_back, so a field with id d.id is already in the form when its value is
        // set.
        prefill(form, d.id, d.param, s, calc);
    }
    return form;
}

}  // namespace

// Linear scan of the form's table, returning the first field with a matching id. Any resource
// other than the seven dialogs gives nullopt.
std::optional<FormParam> paramOfField(int formResource, int fieldId) {
    for (const FieldDef& d : fieldsOf(formResource))
        if (d.id == fieldId) return d.param;
    return std::nullopt;
}

// Returns the first field bound to param, or 0. For example, asking an MSn form for StopFA gives 0
// because that table has no stop field.
int fieldOfParam(const Form& form, FormParam param) {
    for (const Field& f : form.fields)
        if (paramOfField(form.resourceId, f.id) == param) return f.id;
    return 0;
}

// Regular and NeutralLoss share one dialog. Precursor, Product and MSn each get their own, with
// the same caption for all three.
Form ionParameterForm(ScanType scan, const CalcSession& s, const CalcParams& calc) {
    switch (scan) {
    case ScanType::Regular:
    case ScanType::NeutralLoss: {
        Form f = makeForm(kParDlg, "Ion or Precursor Ion Parameters", s, calc);
        f.texts = {kComponentGroup};
        // The list-components check gates the three listing fields. applyToggles is called after
        // the fields are pre-filled, so it sees the stored check state.
        f.toggles = {{ParDlg::kListComponents, {ParDlg::kMaxIons, ParDlg::kFirstPeak, ParDlg::kLastPeak}}};
        f.applyToggles();
        return f;
    }
    case ScanType::Precursor: return makeForm(kParPrecurDlg, "Precursor Ion Parameters", s, calc);
    case ScanType::Product: return makeForm(kParMSMSDlg, "Precursor Ion Parameters", s, calc);
    case ScanType::MSn: {
        Form f = makeForm(kParMSnDlg, "Precursor Ion Parameters", s, calc);
        f.texts = {kComponentGroup};
        f.toggles = {{ParMSnDlg::kListComponents, {ParMSnDlg::kMaxIons, ParMSnDlg::kFirstPeak, ParMSnDlg::kLastPeak}}};
        f.applyToggles();
        return f;
    }
    }
    // Reached only for a ScanType value that no case names.
    throw std::logic_error("unknown scan type");
}

// Only MSn with msSteps of exactly 3 or 4 gets a multi-generation dialog. MSn with 2 steps, and
// every other scan, gets kDaughtDlg.
Form tandemParameterForm(ScanType scan, const CalcSession& s, const CalcParams& calc) {
    if (scan == ScanType::MSn && calc.msSteps == 3) {
        Form f = makeForm(kDaughtMS3Dlg, kProductCaption, s, calc);
        f.texts = {"First Generation Product Ion Parameters", "Second Generation Product Ion Parameters"};
        return f;
    }
    if (scan == ScanType::MSn && calc.msSteps == 4) {
        Form f = makeForm(kDaughtMS4Dlg, kProductCaption, s, calc);
        f.texts = {"First Generation Product Ion Parameters", "Second Generation Product Ion Parameters",
                   "Third Generation Product Ion Parameters"};
        return f;
    }
    return makeForm(kDaughtDlg, kProductCaption, s, calc);
}

// Each field is written in form order. Integers and numbers come through the form's converters,
// text is copied as entered, and checks come from their checked flag.
void storeParameterForm(const Form& form, CalcSession& s, CalcParams& calc) {
    for (const auto& f : form.fields) {
        const auto param = paramOfField(form.resourceId, f.id);
        // Every field must appear in its form's table. Any other field throws before it is
        // written, though fields earlier in the loop have already been stored.
        if (!param)
            throw std::logic_error("no stored parameter for field " + std::to_string(f.id) + " of form " +
                                   std::to_string(form.resourceId));
        switch (*param) {
        case P::IonFormula: s.ionFormula = f.text; break;
        case P::IonCharge: s.ionCharge = form.intValue(f.id); break;
        // One entry sets the stop value and both reported totals together.
        case P::StopFA: calc.stopFA = calc.reportedFA = calc.reportedFA2 = form.numberValue(f.id); break;
        case P::SaveReminder: s.saveReminder = f.checked; break;
        case P::ListComponents: calc.listComponentsOption = f.checked; break;
        case P::MaxIonsToList: s.maxIonsToList = form.intValue(f.id); break;
        case P::FirstListedPeak: calc.firstListedPeak = form.intValue(f.id); break;
        case P::LastListedPeak:
        // Both last-peak bindings store into lastListedPeak. So the MSn field opens with
        // precursorPeakIndex but writes lastListedPeak, leaving precursorPeakIndex to that
        // dialog's own precursor peak field.
        case P::LastListedFromPrecursorPeak: calc.lastListedPeak = form.intValue(f.id); break;
        case P::MaxPrecursorPeak: calc.maxPrecursorPeak = form.intValue(f.id); break;
        case P::PrecursorPeakIndex: calc.precursorPeakIndex = form.intValue(f.id); break;
        case P::MsSteps: calc.msSteps = form.intValue(f.id); break;
        case P::Product1Formula: s.product1Formula = f.text; break;
        case P::Product1Charge: s.product1Charge = form.intValue(f.id); break;
        case P::Product1PeakIndex: calc.product1PeakIndex = form.intValue(f.id); break;
        case P::Product2Formula: s.product2Formula = f.text; break;
        case P::Product2Charge: s.product2Charge = form.intValue(f.id); break;
        case P::Product2PeakIndex: calc.product2PeakIndex = form.intValue(f.id); break;
        case P::Product3Formula: s.product3Formula = f.text; break;
        case P::Product3Charge: s.product3Charge = form.intValue(f.id); break;
        }
    }
}

}  // namespace mv
