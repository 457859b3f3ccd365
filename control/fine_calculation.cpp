/*
 * Computes the fine structure of the ion a calculation request describes by running the ordinary
 * parameter entry with a hook that copies the accepted ions' isotope data and then stops.
 * runCalculation drives the dialogs and checks on a prepared copy of the request. The beforeRun
 * hook fills the FineIon values, and for MSn the chain through fineMsnChainOf. Once the call
 * returns, the charges and formula texts come from the session, and the scan type picks one of
 * three fine structure computations.
 */
#include "control/fine_calculation.h"

#include "base/textfmt.h"
#include "isodata/element_table.h"

#include <algorithm>

namespace mv {

// Only Regular and MSn requests are changed; Product, Precursor and Neutral Loss requests pass as
// given.
void prepareFineRequest(CalcRequest& request) {
    if (request.scan != ScanType::Regular && request.scan != ScanType::MSn) return;
    // The dialog asks exact isotope masses when components are listed; one row of one peak is the
    // least it takes, and nothing is listed since the engine never runs.
    request.listComponents = true;
    request.firstListedPeak = FieldEntry(0);
    request.lastListedPeak = FieldEntry(0);
}

std::string fineMsnChainOf(const CalcParams& calc, int32_t productCharge, FineIon& product,
                           std::vector<FineDissociation>& chain) {
    const ElementTable& table = elementTable();
    const IonDefinition* const products[3] = {&calc.product, &calc.product2, &calc.product3};
    const IonDefinition* const losses[3] = {&calc.loss, &calc.loss2, &calc.loss3};
    const int32_t peaks[3] = {calc.precursorPeakIndex, calc.product1PeakIndex, calc.product2PeakIndex};
    // Two to four MS steps give one to three dissociations. With msSteps 3 there are two: the
    // precursor peak split by the first loss, then the 1G peak split by the second, with product2
    // as the product.
    const auto splits = static_cast<size_t>(std::clamp(calc.msSteps, 2, 4)) - 1;
    chain.assign(splits, {});
    for (size_t g = 0; g < splits; ++g) {
        chain[g].parentPeak = peaks[g];
        // Losses are neutral, hence charge 0; the first isotope without an exact mass stops the
        // chain with its error text.
        if (std::string error = fineIonOf(*losses[g], 0, table, calc.userHeavyMass, chain[g].loss); !error.empty())
            return error;
    }
    return fineIonOf(*products[splits - 1], productCharge, table, calc.userHeavyMass, product);
}

// The request is taken by value, so prepareFineRequest leaves the caller's untouched.
FineOutcome runFineStructure(CalcRequest request, const FineRequest& fine, CalcWorkspace& ws) {
    FineOutcome outcome;
    prepareFineRequest(request);
    const bool product = request.scan == ScanType::Product;
    const bool msn = request.scan == ScanType::MSn;
    FineIon ion;
    FineIon productIon;
    FineIon loss;
    std::vector<FineDissociation> chain;
    CalcHooks hooks;
    // The isotope data is copied out while the parameter entry holds the element table's user
    // elements; the engine is not run.
    hooks.beforeRun = [&](CalcWorkspace& w) {
        const ElementTable& table = elementTable();
        const double* exact = w.userHeavyMass;
        if (msn) {
            // Charge 1 is given here; once the run returns, it is replaced by the charge entered
            // for the product.
            outcome.error = fineMsnChainOf(w, 1, productIon, chain);
        } else if (product) {
            outcome.error = fineIonOf(w.product, 1, table, exact, productIon);
            if (outcome.error.empty()) outcome.error = fineIonOf(w.loss, 0, table, exact, loss);
        } else {
            outcome.error = fineIonOf(w.ion, 1, table, exact, ion);
        }
        return false;
    };
    CalcOutcome calc = runCalculation(request, ws, hooks);
    outcome.messages = calc.messages;
    outcome.session = calc.session;
    // A refusal is returned with the messages and session already copied, ahead of any error the
    // hook set.
    if (calc.refusal) {
        outcome.refusal = calc.refusal;
        return outcome;
    }
    if (!outcome.error.empty()) return outcome;
    const CalcSession& s = calc.session;
    if (msn) {
        const int32_t charges[3] = {s.product1Charge, s.product2Charge, s.product3Charge};
        const std::string* const texts[3] = {&s.product1FormulaText, &s.product2FormulaText, &s.product3FormulaText};
        // The chain's last dissociation is the last generation: one split reads product1's charge
        // and text, three read product3's.
        productIon.charge = charges[chain.size() - 1];
        outcome.formulaText = *texts[chain.size() - 1];
        for (const FineDissociation& d : chain) outcome.selectedPeaks.push_back(d.parentPeak);
        outcome.ok = computeMsnFineStructure(productIon, chain, fine, outcome.structure, outcome.error);
    } else if (product) {
        productIon.charge = s.product1Charge;
        outcome.formulaText = s.product1FormulaText;
        outcome.selectedPeaks = {ws.maxPrecursorPeak};
        outcome.ok =
            computeProductFineStructure(productIon, loss, ws.maxPrecursorPeak, fine, outcome.structure, outcome.error);
    } else {
        ion.charge = s.ionCharge;
        outcome.formulaText = s.ionFormulaText;
        outcome.ok = computeFineStructure(ion, fine, outcome.structure, outcome.error);
    }
    return outcome;
}

}  // namespace mv
