/*
 * Reads the extended notation for one ion from a NotationChoice. translateIon first checks the
 * combination of options, then translates the peptide or formula, and applies the adduct last.
 * Each failure becomes a message that names the option or field concerned, taken from
 * NotationNames. excerpt shortens the entries that messages quote.
 */
#include "control/notation_entry.h"

#include "base/form.h"

namespace mv {

std::string excerpt(const std::string& text) {
    constexpr size_t kMaxQuoted = 400;  // longer than any field takes, far shorter than argv allows
    // A text over 400 characters keeps its first 397 and gains "...", so the quote is exactly 400
    // long.
    return text.size() <= kMaxQuoted ? text : text.substr(0, kMaxQuoted - 3) + "...";
}

Translation translateIon(const NotationChoice& choice, const std::optional<std::string>& formula,
                         const std::optional<std::string>& chargeText, NotationTranslator& translator,
                         const NotationNames& names) {
    Translation refused;
    const auto refuse = [&refused](std::string text) {
        refused.error = std::move(text);
        return refused;
    };
    // The combination checks come before any translation, so a conflicting choice is refused
    // whatever the formula holds.
    if (choice.notation == "plain" && (choice.ion || choice.peptide))
        return refuse((choice.ion ? names.ion : names.peptide) +
                      " reads the extended notation and cannot be combined with " + names.plainNotation);
    if (choice.mods && !choice.peptide)
        return refuse(names.mods + " modifies the residues of " + names.peptide + ", which is not given");
    if (choice.peptide && formula)
        return refuse(names.peptide + " takes the place of " + names.formula + ": give one of them");

    Translation m;
    if (choice.peptide) {
        PeptideModifications mods;
        if (choice.mods) {
            if (const std::string error = parsePeptideModifications(*choice.mods, mods); !error.empty())
                return refuse(names.mods + ": " + error);
        }
        m = translator.peptide(*choice.peptide, mods);
        if (!m.ok()) return refuse(names.peptide + ": " + m.error);
    } else {
        m = translator.formula(formula.value_or(""));
        if (!m.ok()) return refuse("the formula '" + excerpt(formula.value_or("")) + "': " + m.error);
    }
    if (!choice.ion) return m;

    Translation ion = translator.adduct(m.comp, *choice.ion);
    if (!ion.ok()) return refuse(names.ion + " '" + excerpt(*choice.ion) + "': " + ion.error);
    // A charge text that is not an integer is not refused here; only a parsed value that differs
    // from the adduct's charge is.
    if (chargeText)
        if (const auto z = parseIntegerText(*chargeText); z && *z != *ion.charge)
            return refuse(names.charge + " " + std::to_string(*z) + " disagrees with " + names.ion + " " + *choice.ion +
                          ", whose charge is " + std::to_string(*ion.charge));
    return ion;
}

bool extendedNotationReads(const std::string& formula) {
    // A fresh translator keeps this trial reading out of the labels held by the caller's
    // translator.
    NotationTranslator translator;
    return translator.formula(formula).ok();
}

}  // namespace mv
