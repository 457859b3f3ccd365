/*
 * Runs the calculation parameter dialogs and checks what they hold. enterIonParameters and
 * enterTandemParameters each repeat one pass (ionOnce, tandemOnce) that builds the form, lets the
 * prompter run it, stores it into the CalcSession and CalcParams, and then parses and checks the
 * formulas. A refusal either ends the command or, when the prompter reopens refused forms, sends
 * the pass round again with refocus naming the field to focus. The tandem pass reads calc.ion as
 * its first parent, so it needs the ion pass to have filled it.
 */
#include "control/parameter_entry.h"

#include "control/parameter_forms.h"
#include "isodata/element_table.h"

#include <algorithm>
#include <initializer_list>

namespace mv {

namespace {

// Refusal texts shared by more than one check.
const char* const kElementMismatch = "Element mismatch between product ion and precursor ion!";
const char* const kIndexSum = "The sum of the index numbers exceeds available memory storage!";
const char* const kProductIndexAbove = "Index numbers for products cannot be larger than those of precursors!";
const char* const kLastListedTooHigh = "Last individual component peak index exceeds the maximum allowable value!";
const char* const kProductChargeZero = "Product ion charge cannot be zero!";

// Builds the loss between parent and product element by element; false after a refusal.
bool buildLoss(const IonDefinition& parent, const IonDefinition& productIon, IonDefinition& loss, bool firstLoss,
               Prompter& prompter) {
    const ElementTable& table = elementTable();
    // Only the first loss resets the atom total and the monoisotopic list; later losses leave
    // them, and countPolyAtoms counts their atom totals afterwards.
    if (firstLoss) {
        loss.polyAtomTotal = parent.polyAtomTotal - productIon.polyAtomTotal;
        loss.monoElemCount = 0;
        loss.monoMass = 0;
    }
    int32_t polyLost = 0;
    for (int e = 0; e < kElementCount; ++e) {
        const uint32_t p = parent.comp.count[e];
        const uint32_t q = productIon.comp.count[e];
        if (p == 0 && q != 0) {
            prompter.message(kElementMismatch);
            return false;
        }
        if (q > p) {
            prompter.message("Product ion has more atoms of an element than Precursor!");
            return false;
        }
        // q <= p is established here, so the difference cannot wrap.
        const uint32_t d = p - q;
        uint32_t kept = 0;
        // A polyisotopic element's difference stays in the loss composition and counts once
        // towards polyElemCount. A monoisotopic one is recorded only for the first loss, in the
        // monoElem list and monoMass, and its composition count is 0. For example, a parent with 3
        // atoms of an element without heavy isotopes and a product with 1 gives monoCount 2 and
        // adds twice its light mass.
        if (d != 0 && table.heavyIsotopeCount[e] > 0) {
            ++polyLost;
            kept = d;
        } else if (d != 0 && firstLoss && loss.monoElemCount < kMaxMonoElements) {
            loss.monoElem[loss.monoElemCount] = e;
            loss.monoCount[loss.monoElemCount] = static_cast<int32_t>(d);
            ++loss.monoElemCount;
            loss.monoMass += d * table.lightMass[e];
        }
        loss.comp.count[e] = kept;
    }
    loss.polyElemCount = polyLost;
    // A loss made only of monoisotopic elements, or of nothing, is refused.
    if (polyLost == 0) {
        prompter.message("(Neutral) Fragment must contain at least one polyisotopic element!");
        return false;
    }
    return true;
}

// Loss atom totals of the later generations are not carried by the checks; the MSn engine needs
// them, so they are counted here from the loss composition.
void countPolyAtoms(IonDefinition& role) {
    const ElementTable& table = elementTable();
    int64_t total = 0;
    for (int e = 0; e < kElementCount; ++e)
        if (table.heavyIsotopeCount[e] > 0) total += role.comp.count[e];
    role.polyAtomTotal = static_cast<int32_t>(total);
}

// Yes goes on, No ends the command, and BackToDialog runs the same dialog again with refocus set.
enum class Step { Yes, No, BackToDialog };

// The dialog's field of a stored parameter; 0 when the dialog has none of them.
int fieldOf(const Form& form, std::initializer_list<FormParam> params) {
    // The first of params that the form has wins, so a list can name the same value's field on
    // different dialogs, as lastPeak does.
    for (FormParam wanted : params)
        if (const int id = fieldOfParam(form, wanted)) return id;
    return 0;
}

// A refusal of what a dialog held, shown once its OK was taken. Where the front end reopens
// refused forms the dialog comes back with that field focused (refocus); elsewhere the command
// ends, as it always has.
Step refuseEntry(Prompter& prompter, const char* text, const Form& form, std::initializer_list<FormParam> params,
                 int& refocus) {
    prompter.message(text);
    if (!prompter.reopensRefusedForms()) return Step::No;
    refocus = fieldOf(form, params);
    return Step::BackToDialog;
}

// A refusal already shown by the step that made it (a formula's checks).
Step backToField(Prompter& prompter, const Form& form, std::initializer_list<FormParam> params, int& refocus) {
    if (!prompter.reopensRefusedForms()) return Step::No;
    refocus = fieldOf(form, params);
    return Step::BackToDialog;
}

// Parses and checks one product generation into role; formulaText receives its text.
// The stored parameters of one product generation's fields.
struct GenerationParams {
    FormParam formula;
    FormParam peak;  // the index of the peak dissociated again (the third generation has none)
};
// Indexed by generation - 1. The third entry holds Product3Formula in its peak slot; generation 3
// is entered with no index message, so that slot never focuses a refusal.
constexpr GenerationParams kGenerationParams[3] = {
    {FormParam::Product1Formula, FormParam::Product1PeakIndex},
    {FormParam::Product2Formula, FormParam::Product2PeakIndex},
    {FormParam::Product3Formula, FormParam::Product3Formula},
};

Step enterProduct(int generation, const std::string& formula, int charge, IonDefinition& role, std::string& formulaText,
                  CalcSession& s, CalcParams& calc, Prompter& prompter, double& massA0, const IonDefinition& parent,
                  long long maxIndex, const char* indexMessage, const Form& form, int& refocus) {
    const GenerationParams& params = kGenerationParams[generation - 1];
    // formulaInCheck holds the generation while its formula is parsed and -1 once it parses; on
    // Failed or Retry it stays set until the next pass resets it.
    s.formulaInCheck = generation;
    const ParseResult parsed = parseFormula(formula, role.comp, prompter);
    if (parsed == ParseResult::Failed) return Step::No;
    if (parsed == ParseResult::Retry) {
        refocus = fieldOf(form, {params.formula});
        return Step::BackToDialog;
    }
    s.formulaInCheck = -1;
    formulaText = formatComposition(role.comp);
    // indexMessage is null when no later generation selects a peak of this product. A product with
    // 3 atoms of an element whose heaviest isotope is +2 reaches [A+6], so a selected index of 7
    // is refused.
    if (indexMessage && maxIndex > largestPeakIndex(role.comp))
        return refuseEntry(prompter, indexMessage, form, {params.peak}, refocus);
    // checkComposition returns the [A+0] mass, or 0 after a refusal it has shown; the atom total
    // it leaves in calc.lastPolyAtomTotal is copied to the role.
    massA0 = checkComposition(role.comp, charge, s.electronMass, calc.scanType, role, calc.lastPolyAtomTotal, prompter);
    if (massA0 == 0) return backToField(prompter, form, {params.formula}, refocus);
    if (role.polyElemCount > parent.polyElemCount)
        return refuseEntry(prompter, kElementMismatch, form, {params.formula}, refocus);
    role.polyAtomTotal = calc.lastPolyAtomTotal;
    return Step::Yes;
}

Step tandemOnce(CalcSession& s, CalcParams& calc, Prompter& prompter, int& refocus) {
    s.formulaInCheck = -1;
    const auto scan = calc.scanType;
    // refocus carries the field of the last refusal into this form and is then cleared, so a pass
    // that is not refused starts from the form's default focus.
    Form form = tandemParameterForm(scan, s, calc);
    form.focusFieldId = refocus;
    refocus = 0;
    if (!prompter.runForm(form)) return Step::No;
    storeParameterForm(form, s, calc);

    if (s.product1Charge == 0)
        return refuseEntry(prompter, kProductChargeZero, form, {FormParam::Product1Charge}, refocus);
    const bool msn = scan == ScanType::MSn;
    // Only an MSn chain of three or four steps selects a peak of the first product again, so only
    // then is product1PeakIndex bounded by it.
    Step step = enterProduct(1, s.product1Formula, s.product1Charge, calc.product, s.product1FormulaText, s, calc,
                             prompter, s.product1MassA0, calc.ion, calc.product1PeakIndex,
                             msn && calc.msSteps > 2 ? "2G precursor ion index number exceeds maximum possible value!"
                                                     : nullptr,
                             form, refocus);
    if (step != Step::Yes) return step;
    // The first loss records the monoisotopic elements, so it must run while the compositions
    // still hold them; they are cleared only at the end of the pass.
    if (!buildLoss(calc.ion, calc.product, calc.loss, true, prompter))
        return backToField(prompter, form, {FormParam::Product1Formula}, refocus);

    if (scan == ScanType::NeutralLoss && s.product1Charge != s.ionCharge)
        return refuseEntry(prompter, "For NL scans, Precursor and Product ions must have equal charges!", form,
                           {FormParam::Product1Charge}, refocus);
    // The index limits drop by one for each further selected peak: 639 for the precursor alone,
    // 638 for two, 637 for three. With four steps, indices 600, 30 and 8 sum to 638 and are
    // refused. This refusal ends the command without reopening the dialog.
    if (msn && calc.msSteps == 2 && calc.precursorPeakIndex > 639) {
        prompter.message(kIndexSum);
        return Step::No;
    }
    if (msn && calc.msSteps > 2) {
        // This refusal reopens the dialog on the 1G field whether or not the prompter reopens
        // refused forms.
        if (calc.product1PeakIndex > calc.precursorPeakIndex) {
            prompter.message(kProductIndexAbove);
            refocus = fieldOf(form, {FormParam::Product1PeakIndex});
            return Step::BackToDialog;
        }
        if (calc.precursorPeakIndex + calc.product1PeakIndex > 638)
            return refuseEntry(prompter, kIndexSum, form, {FormParam::Product1PeakIndex}, refocus);
        // With components listed, the last listed peak may not pass the first product's selected
        // peak, nor, with four steps, the second's; the focus goes to the first one it passes.
        if (calc.listComponentsOption && (calc.lastListedPeak > calc.product1PeakIndex ||
                                          (calc.msSteps == 4 && calc.lastListedPeak > calc.product2PeakIndex)))
            return refuseEntry(prompter, kLastListedTooHigh, form,
                               {calc.lastListedPeak > calc.product1PeakIndex ? FormParam::Product1PeakIndex
                                                                             : FormParam::Product2PeakIndex},
                               refocus);
        if (s.product2Charge == 0)
            return refuseEntry(prompter, kProductChargeZero, form, {FormParam::Product2Charge}, refocus);
        step =
            enterProduct(2, s.product2Formula, s.product2Charge, calc.product2, s.product2FormulaText, s, calc,
                         prompter, s.product2MassA0, calc.product, calc.product2PeakIndex,
                         calc.msSteps == 4 ? "3G precursor ion index number exceeds maximum possible value!" : nullptr,
                         form, refocus);
        if (step != Step::Yes) return step;
        if (!buildLoss(calc.product, calc.product2, calc.loss2, false, prompter))
            return backToField(prompter, form, {FormParam::Product2Formula}, refocus);
        countPolyAtoms(calc.loss2);

        if (calc.msSteps == 4) {
            if (calc.product2PeakIndex > calc.product1PeakIndex) {
                prompter.message(kProductIndexAbove);
                refocus = fieldOf(form, {FormParam::Product2PeakIndex});
                return Step::BackToDialog;
            }
            if (calc.precursorPeakIndex + calc.product1PeakIndex + calc.product2PeakIndex > 637)
                return refuseEntry(prompter, kIndexSum, form, {FormParam::Product2PeakIndex}, refocus);
            if (s.product3Charge == 0)
                return refuseEntry(prompter, kProductChargeZero, form, {FormParam::Product3Charge}, refocus);
            step = enterProduct(3, s.product3Formula, s.product3Charge, calc.product3, s.product3FormulaText, s, calc,
                                prompter, s.product3MassA0, calc.product2, 0, nullptr, form, refocus);
            if (step != Step::Yes) return step;
            if (!buildLoss(calc.product2, calc.product3, calc.loss3, false, prompter))
                return backToField(prompter, form, {FormParam::Product3Formula}, refocus);
            countPolyAtoms(calc.loss3);
        }
    }

    // Monoisotopic elements leave the compositions; their mass is in each role's monoMass.
    const ElementTable& table = elementTable();
    // An element the ion holds without heavy isotopes is cleared from all four roles. No product
    // can hold an element its parent lacks, since buildLoss refused that.
    for (int e = 0; e < kElementCount; ++e) {
        if (calc.ion.comp.count[e] != 0 && table.heavyIsotopeCount[e] == 0) {
            calc.ion.comp.count[e] = 0;
            calc.product.comp.count[e] = 0;
            calc.product2.comp.count[e] = 0;
            calc.product3.comp.count[e] = 0;
        }
    }
    return Step::Yes;
}

Step ionOnce(CalcSession& s, CalcParams& calc, Prompter& prompter, int& refocus) {
    s.formulaInCheck = -1;
    const auto scan = calc.scanType;
    // These scans list no components, so the option is switched off before the form is built from
    // calc.
    if (scan == ScanType::Precursor || scan == ScanType::Product) calc.listComponentsOption = false;
    Form form = ionParameterForm(scan, s, calc);
    form.focusFieldId = refocus;
    refocus = 0;
    if (!prompter.runForm(form)) return Step::No;
    storeParameterForm(form, s, calc);

    const std::initializer_list<FormParam> lastPeak = {FormParam::LastListedPeak,
                                                       FormParam::LastListedFromPrecursorPeak};
    if (s.ionCharge == 0)
        return refuseEntry(prompter, "Precursor ion charge cannot be zero!", form, {FormParam::IonCharge}, refocus);
    if (calc.listComponentsOption) {
        // For example, first 0 and last 20 give 21 rows. The rows must not pass kMaxListedRows,
        // and maxIonsToList must not pass kMaxComponentEntries divided (as integers) by the rows.
        if (calc.firstListedPeak > calc.lastListedPeak)
            return refuseEntry(prompter, "First individual component peak index cannot be greater than the last!", form,
                               {FormParam::FirstListedPeak}, refocus);
        const int rows = calc.lastListedPeak - calc.firstListedPeak + 1;
        if (rows > kMaxListedRows)
            return refuseEntry(prompter, "The number of individual peak indices requested is too large (>166)!", form,
                               lastPeak, refocus);
        // MSn bounds the last listed peak by the precursor peak index, other scans by
        // peakSlotCount.
        const int limit = scan == ScanType::MSn ? calc.precursorPeakIndex : calc.peakSlotCount;
        if (calc.lastListedPeak > limit) return refuseEntry(prompter, kLastListedTooHigh, form, lastPeak, refocus);
        if (s.maxIonsToList > kMaxComponentEntries / rows)
            return refuseEntry(prompter, "The maximum number of individual peaks to be listed is too large!", form,
                               {FormParam::MaxIonsToList}, refocus);
    }
    // 0 marks the ion's formula as the one being parsed.
    s.formulaInCheck = 0;
    const ParseResult parsed = parseFormula(s.ionFormula, calc.ion.comp, prompter);
    if (parsed == ParseResult::Failed) return Step::No;
    if (parsed == ParseResult::Retry) {
        refocus = fieldOf(form, {FormParam::IonFormula});
        return Step::BackToDialog;
    }
    s.formulaInCheck = -1;
    s.ionFormulaText = formatComposition(calc.ion.comp);

    // The cursors restart on each pass, so a reopened dialog enters the user elements afresh;
    // exact masses are asked only when components are listed, and a refused element ends the
    // command.
    s.userElementCursors = UserElementCursors{};
    for (int e = kFirstUserElement; e < kElementCount; ++e)
        if (calc.ion.comp.count[e] != 0 &&
            !enterUserElement(e, calc.listComponentsOption, s.userElementCursors, prompter))
            return Step::No;

    if (scan == ScanType::MSn && calc.precursorPeakIndex > largestPeakIndex(calc.ion.comp))
        return refuseEntry(prompter, "Precursor ion index number exceeds maximum possible value!", form,
                           {FormParam::PrecursorPeakIndex}, refocus);
    s.ionMassA0 =
        checkComposition(calc.ion.comp, s.ionCharge, s.electronMass, scan, calc.ion, calc.lastPolyAtomTotal, prompter);
    if (s.ionMassA0 == 0) return backToField(prompter, form, {FormParam::IonFormula}, refocus);
    calc.ion.polyAtomTotal = calc.lastPolyAtomTotal;
    // maxIonsPerPeak takes the entered value only when components are listed; otherwise it keeps
    // what it held.
    if (calc.listComponentsOption) calc.maxIonsPerPeak = s.maxIonsToList;
    return Step::Yes;
}

}  // namespace

void resetStoredParameters(CalcParams& calc) {
    // With these defaults no components are listed; the range 0 to 20 would give 21 rows once they
    // are.
    calc.stopFA = calc.reportedFA = calc.reportedFA2 = 0.9999;
    calc.maxPrecursorPeak = 3;
    calc.listComponentsOption = false;
    calc.firstListedPeak = 0;
    calc.lastListedPeak = 20;
    calc.maxIonsPerPeak = 0;
    calc.precursorPeakIndex = 1;
    calc.msSteps = 2;
    calc.product1PeakIndex = 1;
    calc.product2PeakIndex = 1;
}

long long largestPeakIndex(const Composition& comp) {
    const ElementTable& table = elementTable();
    long long sum = 0;
    for (int e = 0; e < kElementCount; ++e) {
        // Monoisotopic elements add nothing; each polyisotopic element adds its count times its
        // largest heavy-isotope shift, summed in long long.
        if (comp.count[e] == 0 || table.heavyIsotopeCount[e] == 0) continue;
        int largest = 0;
        for (int h = 0; h < table.heavyIsotopeCount[e]; ++h)
            largest = std::max(largest, table.heavyDeltaA[table.firstHeavy[e] + h]);
        sum += static_cast<long long>(comp.count[e]) * largest;
    }
    return sum;
}

bool enterIonParameters(CalcSession& session, CalcParams& calc, CalcTarget& target, Prompter& prompter) {
    if (!target.readyForCalculation()) {
        prompter.message("Click 'File, New' (Ctrl+N) before another calculation!");
        return false;
    }
    target.prepareForCalculation();
    // refocus lives across passes, so the refused field is focused when the form comes back.
    int refocus = 0;
    for (;;) {
        const Step step = ionOnce(session, calc, prompter, refocus);
        if (step != Step::BackToDialog) return step == Step::Yes;
    }
}

bool enterTandemParameters(CalcSession& session, CalcParams& calc, Prompter& prompter) {
    int refocus = 0;
    for (;;) {
        const Step step = tandemOnce(session, calc, prompter, refocus);
        if (step != Step::BackToDialog) return step == Step::Yes;
    }
}

}  // namespace mv
