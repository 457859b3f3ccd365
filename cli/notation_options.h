#pragma once

#include "cli/calc_command.h"
#include "cli/options.h"
#include "isodata/notation.h"

#include <optional>
#include <string>
#include <vector>

namespace mv::cli {

// What the extended-notation options of a command say.
struct NotationChoice {
    std::optional<std::string> notation;  // --notation plain|extended
    std::optional<std::string> ion;       // --ion ADDUCT
    std::optional<std::string> peptide;   // --peptide SEQUENCE
    std::optional<std::string> mods;      // --mods LIST

    // --ion and --peptide read the extended notation by themselves.
    bool extended() const { return notation == "extended" || ion || peptide; }
    // Whether translateIon has a say: the extended notation, or --mods, refused without --peptide.
    bool active() const { return extended() || mods; }
};

// The option rows, for the formula command's reader, and their help lines.
std::vector<OptionRow> notationRows(NotationChoice& choice);
extern const char* const kNotationHelp;

// The same rows for the calculation commands, which read their values back from what was given.
std::vector<CalcOption> notationOptions();

// The ion of FORMULA (none with --peptide) in the extended notation, with the adduct of --ion. A
// refusal names the argument it concerns; chargeText is a --charge given, refused when it is not
// the adduct's.
Translation translateIon(const NotationChoice& choice, const std::optional<std::string>& formula,
                         const std::optional<std::string>& chargeText, NotationTranslator& translator);

// Once a calculation command's arguments are read: when they ask for the extended notation, its
// formulas become plain ones, the adduct the charge and the isotope labels user-element data. An
// error text, or empty; without those options the request is left exactly as it was.
std::string applyNotation(CalcArguments& args);

}  // namespace mv::cli
