/*
 * Describes the regular calculation command as one CalcCommandShape, built once on first use: its
 * name, usage line, help text, scan type and option list, with no extra check after them.
 * regularCommand runs it through runCalcCommand, and regularCommandShape hands out the same
 * object.
 */
#include "cli/calc_command.h"
#include "cli/cli.h"

namespace mv::cli {

namespace {

const CalcCommandShape& regularShape() {
    static const CalcCommandShape cmd{
        "regular",
        "FORMULA [--charge Z] [--stop-fa F] [--components FIRST:LAST] [--max-ions N] "
        "[--user-element DATA]... [--no-progress]",
        "Computes the isotope cluster [A+0], [A+1], ... of the ion FORMULA (for example C6H12O6) and writes\n"
        "the data set: each peak's m/z, fractional abundance and relative intensity, and optionally the\n"
        "individual isotopic component ions of a range of peaks.",
        ScanType::Regular,
        {
            chargeOption(),
            stopOption(),
            componentsOption("list the individual component ions of peaks [A+FIRST] to [A+LAST] (at most 166 peaks)"),
            maxIonsOption(),
            userElementOption("formula", true),
        }};
    return cmd;
}

}  // namespace

int regularCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    return runCalcCommand(regularShape(), args, out, err);
}

const CalcCommandShape& regularCommandShape() { return regularShape(); }

}  // namespace mv::cli
