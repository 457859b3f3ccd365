#pragma once

// The fine structure of the ion a calculation request describes: its formula, charge, extended
// notation and user elements go through the same parameter entry and checks as the calculation
// commands, and the isotopologues are then computed from the accepted ion instead of running the
// cluster engine. Three spectra have a fine structure: the ion of a Regular scan, the product ion
// spectrum of one precursor peak [A+k] of a Product scan (MS/MS; the product ion and its neutral
// loss split every precursor species of that peak), and the last generation's product ion spectrum
// of an MSn scan (its selected peaks split again). The Precursor and Neutral Loss scans record
// spectra over precursors, so they have none here.

#include "control/calculation.h"
#include "engine/fine_structure.h"

#include <optional>
#include <string>
#include <vector>

namespace mv {

struct FineOutcome {
    bool ok = false;
    // Set when the request was refused by the parameter checks (messages as the dialogs show them).
    std::optional<CalcRefusal> refusal;
    std::vector<std::string> messages;
    std::string error;  // a refusal of the fine structure itself (threshold, isotope masses, size)
    FineStructure structure;
    CalcSession session;  // the parameters as entered, with the [A+0] masses and formula texts
    // The ion listed, as formula text: the ion, the product ion, or an MSn chain's last product.
    std::string formulaText;
    // The peaks selected for dissociation, the precursor's first: none for the ion, [A+k] for a
    // product ion spectrum, [P+i], [1G+j], [2G+k] as far as an MSn chain goes.
    std::vector<int32_t> selectedPeaks;
};

// request.scan is Regular (the ion), Product (the product ion spectrum of precursor peak
// [A+request.maxPrecursorPeak]) or MSn (the last generation's product ion spectrum of the chain its
// steps, products and selected peaks describe). For Regular and MSn scans the user elements are
// asked with their exact masses (as when components are listed); set request.listComponents
// before reading arguments into it (prepareFineRequest) so that isotope labels hand theirs over
// the same way.
FineOutcome runFineStructure(CalcRequest request, const FineRequest& fine, CalcWorkspace& ws);

// Marks a Regular or MSn request as one whose user elements come with exact masses.
void prepareFineRequest(CalcRequest& request);

// The last generation's product ion (with charge productCharge) and the dissociations of the MSn
// chain that the checked roles and selected peaks of calc describe; an error text when an
// isotope's exact mass is unknown, else empty.
std::string fineMsnChainOf(const CalcParams& calc, int32_t productCharge, FineIon& product,
                           std::vector<FineDissociation>& chain);

}  // namespace mv
