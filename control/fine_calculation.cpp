#include "control/fine_calculation.h"

#include "base/textfmt.h"
#include "isodata/element_table.h"

namespace mv {

void prepareFineRequest(CalcRequest& request) {
    if (request.scan != ScanType::Regular) return;
    // The dialog asks exact isotope masses when components are listed; one row of one peak is the
    // least it takes, and nothing is listed since the engine never runs.
    request.listComponents = true;
    request.firstListedPeak = FieldEntry(0);
    request.lastListedPeak = FieldEntry(0);
}

FineOutcome runFineStructure(CalcRequest request, const FineRequest& fine, CalcWorkspace& ws) {
    FineOutcome outcome;
    prepareFineRequest(request);
    const bool product = request.scan == ScanType::Product;
    FineIon ion;
    FineIon productIon;
    FineIon loss;
    CalcHooks hooks;
    // The isotope data is copied out while the parameter entry holds the element table's user
    // elements; the engine is not run.
    hooks.beforeRun = [&](CalcWorkspace& w) {
        const ElementTable& table = elementTable();
        const double* exact = w.userHeavyMass;
        if (product) {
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
    if (calc.refusal) {
        outcome.refusal = calc.refusal;
        return outcome;
    }
    if (!outcome.error.empty()) return outcome;
    if (product) {
        productIon.charge = calc.session.product1Charge;
        outcome.ok =
            computeProductFineStructure(productIon, loss, ws.maxPrecursorPeak, fine, outcome.structure, outcome.error);
    } else {
        ion.charge = calc.session.ionCharge;
        outcome.ok = computeFineStructure(ion, fine, outcome.structure, outcome.error);
    }
    return outcome;
}

}  // namespace mv
