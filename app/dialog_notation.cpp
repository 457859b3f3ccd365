/*
 * Turns the entries kept in DialogNotation into a NotationChoice and a RequestNotation, and finds
 * the isotope label that occupies a given user element.
 */
#include "app/dialog_notation.h"

namespace mv {

NotationChoice DialogNotation::choice() const {
    NotationChoice c;
    if (extended) c.notation = "extended";
    // An adduct of only whitespace leaves the ion unset.
    if (!adduct.trimmed().isEmpty()) c.ion = adduct.trimmed().toStdString();
    if (!peptide.trimmed().isEmpty()) {
        c.peptide = peptide.trimmed().toStdString();
        std::string mods;
        if (carbamidomethyl) mods = "carbamidomethyl";
        // The modifications are joined by a comma, so with both boxes checked the result is
        // "carbamidomethyl,oxidation". They are only read when a peptide is given.
        if (oxidation) mods += mods.empty() ? "oxidation" : ",oxidation";
        if (!mods.empty()) c.mods = mods;
    }
    return c;
}

RequestNotation DialogNotation::notation() const { return RequestNotation(choice(), dialogNotationNames()); }

const LabelElement* DialogNotation::labelOf(int element) const {
    for (const LabelElement& l : entered.labels())
        if (l.element == element) return &l;
    return nullptr;
}

// Refusal messages begin with these names, and FormDialog matches those prefixes to choose which
// field to focus.
const NotationNames& dialogNotationNames() {
    static const NotationNames names{"The adduct", "The peptide", "The modification",
                                     "The charge", "the formula", "the plain notation"};
    return names;
}

}  // namespace mv
