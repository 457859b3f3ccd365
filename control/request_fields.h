#pragma once

// A request's fields against the parameter forms: which field of a CalcRequest holds the entry of
// each stored parameter, in one table that the front ends fill their requests through and the
// request's prompter reads the dialogs' fields from; and the extended notation made into the plain
// entries the dialogs take.

#include "control/calculation.h"
#include "control/notation_entry.h"
#include "control/parameter_forms.h"

#include <string>

namespace mv {

// Sets the entry of a stored parameter as a person would type it; the component check is "1" or
// "0". A parameter a request does not hold (the save reminder) is left alone.
void setRequestEntry(CalcRequest& request, FormParam param, const std::string& text);

// Once a request is filled: when choice asks for the extended notation, the request's formulas
// become plain ones, the adduct the charge (unless a charge was given) and the isotope labels
// user-element data. formulaGiven says whether the request's formula was entered (a peptide
// stands in its place). An error text naming the command line's options, or empty; a choice that
// asks nothing leaves the request exactly as it was.
std::string applyNotation(const NotationChoice& choice, bool formulaGiven, CalcRequest& request);

}  // namespace mv
