#pragma once

// The fine structure of the ion a calculation request describes: its formula, charge, extended
// notation and user elements go through the same parameter entry and checks as the calculation
// commands, and the isotopologues are then computed from the accepted ion instead of running the
// cluster engine. Two spectra have a fine structure: the ion of a Regular scan, and the product
// ion spectrum of one precursor peak [A+k] of a Product scan (MS/MS; the product ion and its
// neutral loss split every precursor species of that peak). The Precursor and Neutral Loss scans
// record spectra over precursors, and MSn chains a selected product peak again, so neither has one
// here.

#include "control/calculation.h"
#include "engine/fine_structure.h"

#include <optional>
#include <string>

namespace mv {

struct FineOutcome {
    bool ok = false;
    // Set when the request was refused by the parameter checks (messages as the dialogs show them).
    std::optional<CalcRefusal> refusal;
    std::vector<std::string> messages;
    std::string error;  // a refusal of the fine structure itself (threshold, isotope masses, size)
    FineStructure structure;
    CalcSession session;  // the parameters as entered, with the [A+0] masses and formula texts
};

// request.scan is Regular (the ion) or Product (the product ion spectrum of precursor peak
// [A+request.maxPrecursorPeak]). For a Regular scan the user elements are asked with their exact
// masses (as when components are listed); set request.listComponents before reading arguments
// into it (prepareFineRequest) so that isotope labels hand theirs over the same way.
FineOutcome runFineStructure(CalcRequest request, const FineRequest& fine, CalcWorkspace& ws);

// Marks a Regular request as one whose user elements come with exact masses.
void prepareFineRequest(CalcRequest& request);

}  // namespace mv
