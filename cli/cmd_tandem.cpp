// The three MS/MS scans of one precursor and one product ion: Precursor, Neutral Loss and Product.

#include "cli/calc_command.h"
#include "cli/cli.h"
#include "control/parameter_forms.h"

#include <ostream>

namespace mv::cli {

namespace {

// Shared by all three scans; it fills FormParam::Product1Formula, the field that msn's --product
// also fills, and is marked required.
CalcOption productOption() {
    return fieldOption("--product", "FORMULA",
                       "the product (fragment) ion's formula, part of the precursor's, leaving\n"
                       "                             at least one polyisotopic atom to the fragment (required)",
                       FormParam::Product1Formula, true);
}

// The help text is passed in because the charge rule it states differs by scan: neutral-loss wants
// the precursor's charge, the other two scans any non-zero charge.
CalcOption productChargeOption(const char* help) {
    return fieldOption("--product-charge", "Z", help, FormParam::Product1Charge);
}

// Each shape is a function-local static built on first call, and the command functions and
// accessors below return that same object. The precursor scan lists no component ions, so it takes
// neither --components nor --max-ions.
const CalcCommandShape& precursorShape() {
    static const CalcCommandShape cmd{
        "precursor",
        "FORMULA --product FORMULA [--charge Z] [--product-charge Z] [--stop-fa F] [--user-element DATA]... "
        "[--no-progress]",
        "Precursor ion MS/MS scan of the precursor ion FORMULA dissociating into the product ion: writes\n"
        "the isotope cluster of the neutral fragment (precursor minus product) as seen within the spectrum\n"
        "of a single product ion, then the relative intensities among the spectra of the product's [A+i]\n"
        "ions (the product ion's own cluster). Precursor and product may carry different charges.",
        ScanType::Precursor,
        {
            productOption(),
            chargeOption(),
            productChargeOption("product ion charge, a non-zero integer (default 1)"),
            stopOption(),
            userElementOption("precursor", false),
        }};
    return cmd;
}

// Of the three scans, only neutral-loss takes --components and --max-ions; its component ions
// belong to the product ion's cluster, with the limits stated in its help.
const CalcCommandShape& neutralLossShape() {
    static const CalcCommandShape cmd{
        "neutral-loss",
        "FORMULA --product FORMULA [--charge Z] [--product-charge Z] [--stop-fa F] [--components FIRST:LAST] "
        "[--max-ions N] [--user-element DATA]... [--no-progress]",
        "Neutral loss MS/MS scan of the precursor ion FORMULA losing the neutral fragment that leaves the\n"
        "product ion: writes the isotope cluster of the product ion as seen within the spectrum of a single\n"
        "neutral loss, then the relative intensities among the spectra of the neutral fragment's [A+i]\n"
        "species. Precursor and product must carry equal charges. Component ions, when asked for, are\n"
        "listed for the product ion's cluster.",
        ScanType::NeutralLoss,
        {
            productOption(),
            chargeOption(),
            productChargeOption("product ion charge, equal to the precursor's (default 1)"),
            stopOption(),
            componentsOption("list the individual component ions of the product ion's peaks [A+FIRST] to [A+LAST]\n"
                             "                             (at most 166 peaks, LAST at most 320)"),
            maxIonsOption(),
            userElementOption("precursor", true),
        }};
    return cmd;
}

// Product adds --max-precursor-peak, which fills FormParam::MaxPrecursorPeak and sets S, the last
// of the precursor peaks [A+0] to [A+S] whose spectra are written.
const CalcCommandShape& productShape() {
    static const CalcCommandShape cmd{
        "product",
        "FORMULA --product FORMULA [--charge Z] [--product-charge Z] [--stop-fa F] [--max-precursor-peak S] "
        "[--user-element DATA]... [--no-progress]",
        "Product ion MS/MS scan: for each precursor peak [A+k] of the ion FORMULA, k = 0 to S, writes the\n"
        "spectrum of the product ions that its isotopic species give, [A+0] to [A+k] of the product ion,\n"
        "each species split between product ion and neutral fragment by the number of ways of choosing\n"
        "the fragment's atoms. It stops early once the spectra written account for more than the stop\n"
        "value.",
        ScanType::Product,
        {
            productOption(),
            chargeOption(),
            productChargeOption("product ion charge, a non-zero integer (default 1)"),
            stopOption(),
            fieldOption("--max-precursor-peak", "S",
                        "index of the heaviest precursor peak [A+S] evaluated, 0 to 34 (default 3)",
                        FormParam::MaxPrecursorPeak),
            userElementOption("precursor", false),
        }};
    return cmd;
}

}  // namespace

// Each command only pairs its shape with runCalcCommand.
int precursorCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    return runCalcCommand(precursorShape(), args, out, err);
}

int neutralLossCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    return runCalcCommand(neutralLossShape(), args, out, err);
}

int productCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    return runCalcCommand(productShape(), args, out, err);
}

// Hand out the same static shapes that the commands run with.
const CalcCommandShape& precursorCommandShape() { return precursorShape(); }
const CalcCommandShape& neutralLossCommandShape() { return neutralLossShape(); }
const CalcCommandShape& productCommandShape() { return productShape(); }

}  // namespace mv::cli
