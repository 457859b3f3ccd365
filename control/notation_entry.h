#pragma once

#include "isodata/notation.h"

#include <optional>
#include <string>

namespace mv {

// What a person asks of the extended notation for one calculation: the command line's options or
// the desktop dialog's notation fields, read alike.
struct NotationChoice {
    std::optional<std::string> notation;  // "plain" or "extended"
    std::optional<std::string> ion;       // an adduct such as [M+H]+
    std::optional<std::string> peptide;   // one-letter residues in place of the formula
    std::optional<std::string> mods;      // "carbamidomethyl", "oxidation", or both separated by a comma

    // An adduct and a peptide read the extended notation by themselves.
    bool extended() const { return notation == "extended" || ion || peptide; }
    // Whether translateIon has a say: the extended notation, or mods, refused without a peptide.
    bool active() const { return extended() || mods; }
};

// How a refusal names what it concerns: the command line's options by default; the desktop names
// its dialog's fields.
struct NotationNames {
    std::string ion = "--ion";
    std::string peptide = "--peptide";
    std::string mods = "--mods";
    std::string charge = "--charge";
    std::string formula = "FORMULA";
    std::string plainNotation = "--notation plain";
};

// The ion of formula (none with a peptide) in the extended notation, with the adduct of
// choice.ion. A refusal names what it concerns; chargeText is a charge given, refused when it is
// not the adduct's.
Translation translateIon(const NotationChoice& choice, const std::optional<std::string>& formula,
                         const std::optional<std::string>& chargeText, NotationTranslator& translator,
                         const NotationNames& names = {});

// Whether the extended notation reads a formula that the plain one refused, for the hint that says so.
bool extendedNotationReads(const std::string& formula);

// An entry as a message quotes it: a long one is cut, so that a refusal stays readable.
std::string excerpt(const std::string& text);

}  // namespace mv
