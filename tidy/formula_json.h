#pragma once

#include "control/formula_report.h"

#include <string>

namespace mv {

// The formula command's report as one JSON object on one line, every number in full: formula,
// labels, polyisotopic, monoisotopic, polyisotopic_atoms, charge, electron_mass, mass_a0, mz_a0
// (null for the neutral molecule), monoisotopic_mass and average_mass.
std::string renderFormulaJson(const FormulaReport& report);

}  // namespace mv
