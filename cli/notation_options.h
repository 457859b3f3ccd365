#pragma once

#include "cli/calc_command.h"
#include "cli/options.h"
#include "control/notation_entry.h"
#include "isodata/notation.h"

#include <optional>
#include <string>
#include <vector>

namespace mv::cli {

// The option rows, for the formula command's reader, and their help lines.
std::vector<OptionRow> notationRows(NotationChoice& choice);
extern const char* const kNotationHelp;

// The same rows for the calculation commands, which read their values back from what was given.
std::vector<CalcOption> notationOptions();

// Whether the extended notation reads a formula that the plain one refused, for the hint that says so.
bool extendedNotationReads(const std::string& formula);

// Once a calculation command's arguments are read: when they ask for the extended notation, its
// formulas become plain ones, the adduct the charge and the isotope labels user-element data. An
// error text, or empty; without those options the request is left exactly as it was.
std::string applyNotation(CalcArguments& args);

}  // namespace mv::cli
