#pragma once

#include "control/notation_entry.h"
#include "control/request_fields.h"
#include "isodata/notation.h"

#include <QString>

#include <map>
#include <string>

namespace mv {

// The extended notation as the parameter dialogs take it: the notation chosen, an adduct, a
// peptide with its modifications, and the translations made of the formulas typed. Kept for the
// program's run beside the dialogs' other entries, so a dialog shown again shows what was typed.
struct DialogNotation {
    bool extended = false;
    QString adduct;
    QString peptide;
    bool carbamidomethyl = false;
    bool oxidation = false;

    // Per formula field: the text typed and the plain formula it became. A field that opens with that
    // plain formula (the stored parameter) shows the typed text again.
    struct Typed {
        QString text;
        std::string plain;
    };
    std::map<int, Typed> typed;
    // The present calculation's notation as its ion was entered: its isotope labels are the user
    // elements the calculation fills in, and a product's labels must be among them.
    RequestNotation entered;

    // What the dialog's entries ask, as the command line's options would.
    NotationChoice choice() const;
    bool active() const { return choice().active(); }
    // The label occupying a user element, if one does.
    const LabelElement* labelOf(int element) const;
    // The extended notation as the dialog's entries ask it, refusals naming the dialog's fields.
    RequestNotation notation() const;
};

// How refusals name the dialog's notation fields.
const NotationNames& dialogNotationNames();

}  // namespace mv
