#pragma once

// What the formula command tells of one ion without calculating: its composition checked for a
// scan, the user elements its isotope labels take, the [A+0] mass less the electrons of its charge
// and the neutral molecule's monoisotopic and average mass. The command line words it as text or
// JSON; Python hands the JSON on.

#include "base/prompter.h"
#include "control/notation_entry.h"
#include "isodata/formula.h"

#include <optional>
#include <string>

namespace mv {

struct FormulaQuery {
    std::optional<std::string> formula;  // nothing when a peptide stands in its place
    std::optional<std::string> charge;   // as typed; 1 when nothing is given
    std::optional<std::string> scan;     // regular (when nothing is given), precursor, neutral-loss, product or msn
    NotationChoice notation;
};

struct FormulaReport {
    Composition parsed;  // as read, before a scan's check clears anything
    std::string labels;  // "Jx [13C], ...": each label's user element
    int32_t polyAtoms = 0;
    int charge = 1;
    double massA0 = 0;            // less the electrons of the charge
    double mz = 0;                // massA0 / |charge|; 0 for the neutral molecule
    double monoisotopicMass = 0;  // of the neutral molecule (with an adduct: of its M)
    double averageMass = 0;
};

struct FormulaOutcome {
    std::optional<FormulaReport> report;  // nothing when refused
    // A refusal of the query itself (the charge or the scan not one, the notation's), for the caller
    // to word as its own; empty when the prompter has shown the reason.
    std::string refusal;
    // The plain notation refused a formula that the extended one reads.
    bool extendedReads = false;
};

// The elements of comp of one kind (polyisotopic or monoisotopic) with their counts, "C 6, H 12",
// or "none".
std::string formulaElementList(const Composition& comp, bool polyisotopic);

// The report of query. Refusals of the formula, the labels' isotope data and the composition's
// checks go through prompter, as the dialogs show them. Fills the user elements of the labels into
// the element table, as the calculation commands do.
FormulaOutcome formulaReport(const FormulaQuery& query, Prompter& prompter);

}  // namespace mv
