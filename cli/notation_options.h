#pragma once

#include "cli/calc_command.h"
#include "cli/options.h"
#include "control/notation_entry.h"
#include "control/request_fields.h"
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

// Once a calculation command's arguments are read: the extended notation its options ask for applied
// to its request (control/request_fields.h).
std::string applyNotation(CalcArguments& args);

}  // namespace mv::cli
