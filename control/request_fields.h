#pragma once

// A request's fields against the parameter forms: which field of a CalcRequest holds the entry of
// each stored parameter, in one table that the front ends fill their requests through and the
// dialogs' fields are read from and filled with; and the extended notation made into the plain
// entries the dialogs take.

#include "base/form.h"
#include "control/calculation.h"
#include "control/notation_entry.h"
#include "control/parameter_forms.h"

#include <string>

namespace mv {

// Sets the entry of a stored parameter as a person would type it; the component check is "1" or
// "0". A parameter a request does not hold (the save reminder) is left alone.
void setRequestEntry(CalcRequest& request, FormParam param, const std::string& text);

// The entries of a filled parameter form as a request holds them. A field the dialog has disabled
// (the formula a peptide replaces, the charge an adduct fixes, the component fields while none are
// listed) is no entry.
CalcRequest formRequest(const Form& form);

// The request's entries typed into a parameter form's fields; a field whose entry the request
// leaves keeps what it holds.
void fillForm(Form& form, const CalcRequest& request);

// A user-element dialog (either form) filled with an entry's isotope data, at most its nine rows.
void fillUserElementForm(Form& form, const UserElementEntry& data);

// The isotope data of an isotope label as a user element's entry: per heavy isotope its exact mass
// when accurate (the dialog then asks exact masses), else its mass-number increment with the exact
// mass beside it for the centroids.
UserElementEntry labelEntry(const LabelElement& label, bool accurate);

// The extended notation applied to a request, step by step as the dialogs are entered: the ion,
// then the products with the ion's isotope labels, then those labels as user-element data. Each
// step does nothing unless the choice asks for the notation (active()). A refusal names what it
// concerns by names.
class RequestNotation {
public:
    RequestNotation() = default;
    explicit RequestNotation(NotationChoice choice, NotationNames names = {})
        : choice_(std::move(choice)), names_(std::move(names)) {}

    bool active() const { return choice_.active(); }
    const NotationChoice& choice() const { return choice_; }
    // The isotope labels the ion brought (and the user elements they occupy).
    const std::vector<LabelElement>& labels() const { return translator_.labels(); }

    // The ion: the formula (a peptide stands in its place unless formulaGiven) becomes a plain one
    // and the adduct the charge, unless a charge was given, which must then be the adduct's. Starts
    // the labels afresh. An error text, or empty.
    std::string ion(CalcRequest& request, bool formulaGiven);
    // The product formulas the request holds, read with the ion's labels and none new. Refused,
    // the request is left as it was and refused (when given) receives the formula's parameter.
    std::string products(CalcRequest& request, FormParam* refused = nullptr) const;
    // The labels as the request's user-element data; a user element the request already holds data
    // for is refused.
    std::string userElements(CalcRequest& request) const;

private:
    NotationChoice choice_;
    NotationNames names_;
    NotationTranslator translator_;
};

// Once a request is filled: when choice asks for the extended notation, the request's formulas
// become plain ones, the adduct the charge (unless a charge was given) and the isotope labels
// user-element data. formulaGiven says whether the request's formula was entered (a peptide
// stands in its place). An error text naming the command line's options, or empty; a choice that
// asks nothing leaves the request exactly as it was.
std::string applyNotation(const NotationChoice& choice, bool formulaGiven, CalcRequest& request);

}  // namespace mv
