#pragma once

#include "base/form.h"
#include "isodata/formula.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mv {

// The extended ion notation, an opt-in beside the plain formula syntax: groups with multipliers
// ("CH3(CH2)4CH3"), hydrates ("CuSO4·5H2O", "CuSO4.5H2O"), isotope labels ("[13C]2C4H12O6", a
// fixed isotope; "[13C:0.99]6", an enriched element), adducts ("[M+H]+", "[2M+NH4]+") and peptide
// sequences. Everything is translated into what the calculation already takes: a composition, the
// isotope data of user elements and a charge, so nothing downstream knows the notation exists.

// A user element standing for one isotope label: its isotopes as the user-element dialog takes
// them (the lightest present isotope as reference, the others above it).
struct LabelElement {
    int element = 0;          // user-element index, kFirstUserElement and up
    std::string label;        // as written: "[13C]", "[13C:0.99]"
    int labelledElement = 0;  // the natural element and isotope labelled
    int massNumber = 0;
    double enrichment = 1;  // fraction of the isotope, the rest natural; 1 for a fixed isotope
    int32_t nominalMass = 0;
    double lightMass = 0;
    double lightAbundance = 1;
    struct Heavy {
        int32_t deltaA = 0;
        double mass = 0;
        double abundance = 0;
    };
    std::vector<Heavy> heavy;  // ascending mass; empty for a fixed isotope
};

// Fills the user-element dialog (either form, as userElementForm made it) with a label's data, as
// a person would type it: the lightest isotope's exact mass, then per heavy isotope its mass-number
// increment (delta form) or exact mass (accurate form) and its fractional abundance.
void fillUserElementForm(Form& form, const LabelElement& label);

// A translated formula or ion; error is empty on success and otherwise says where and what.
struct Translation {
    Composition comp;
    std::optional<int> charge;  // set when an adduct fixed it
    std::string error;

    bool ok() const { return error.empty(); }
};

// Modifications of a peptide's residues, every residue of a modification's kinds.
struct PeptideModifications {
    bool carbamidomethyl = false;    // every C carries C2H3NO (iodoacetamide alkylation)
    bool oxidation = false;          // every M carries one O
    std::vector<std::string> names;  // the others, as parsePeptideModifications reads them, lower-case
};

// Translates the formulas of one calculation. Its isotope labels share the user-element slots:
// the same label written in the precursor and a product is the same user element. Slots the
// formulas name themselves (Jx, ...) are left to them.
class NotationTranslator {
public:
    // An extended formula. With newLabels false (a product ion), a label the earlier formulas did
    // not use is refused, since a product can only hold atoms of its precursor.
    Translation formula(std::string_view text, bool newLabels = true);

    // The ion an adduct such as "[M+H]+" or "[2M+NH4]+" makes of the neutral composition m: k times
    // m with the adduct's atoms added and taken away, and the adduct's charge. The electrons are
    // left to the charge, as for any ion: [M+H]+ is M plus one hydrogen atom at charge +1.
    Translation adduct(const Composition& m, std::string_view text);

    // The neutral peptide of a sequence of one-letter residue codes (the 20 standard amino acids,
    // upper-case) with its terminal water, between optional terminal groups "H-" or "Ac-" and
    // "-OH" or "-NH2". A lower-case "c" or "m" marks that one residue as carbamidomethylated or
    // oxidised whatever mods say. Isotope-labelled modifications take user elements as labels do.
    Translation peptide(std::string_view sequence, const PeptideModifications& mods);

    // The user elements the labels occupy, in slot order.
    const std::vector<LabelElement>& labels() const { return labels_; }

private:
    friend class NotationParser;
    std::vector<LabelElement> labels_;
    bool named_[kElementCount - kFirstUserElement] = {};  // user elements written by name
};

// Reads a comma-separated list of modification names (spaces around them and case do not matter):
// carbamidomethyl (C), oxidation (M), phospho (STY), acetyl (K), acetyl-nterm, deamidation (NQ),
// methyl and dimethyl (KR), trimethyl (K), carbamyl (K, N-term), pyro-glu (N-terminal Q or E),
// amidation (C-term), tmt6plex, tmt10plex, tmt11plex, tmtpro, itraq4plex, itraq8plex (K, N-term),
// silac-k8 and silac-r10 (13C and 15N labels of K and R). An error text, or empty.
std::string parsePeptideModifications(std::string_view list, PeptideModifications& mods);

// NotationTranslator::peptide on a translator of its own.
Translation peptideComposition(std::string_view sequence, const PeptideModifications& mods);

// The composition written in the plain formula syntax, complete (formatComposition shortens its
// display text; this one never does). Elements in element-table order.
std::string plainFormulaText(const Composition& comp);

}  // namespace mv
