// The MSn scans of two to four MS steps.

#include "cli/calc_command.h"
#include "cli/cli.h"

#include <charconv>
#include <ostream>

namespace mv::cli {

namespace {

// The run's step count when --steps reads as 2, 3 or 4; otherwise 0 and the form's own check speaks.
int stepsOf(const std::string& text) {
    // from_chars must consume the whole text, so "3x", a trailing space or an empty value give 0,
    // as do numbers outside 2 to 4 such as 5.
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value < 2 || value > 4) return 0;
    return value;
}

}  // namespace

std::string checkMsnGenerations(const CalcArguments& args) {
    const auto steps = args.given.find("--steps");
    const int n = steps == args.given.end() ? 0 : stepsOf(steps->second);
    if (n == 0) return {};
    // One rule per generation option: the charges stay optional even in the runs they belong to,
    // while peak indexes and formulas are required there.
    struct Rule {
        const char* option;
        int fromSteps;  // the option belongs to runs of at least this many steps
        bool required;
    };
    static const Rule kRules[] = {
        {"--product1-peak", 3, true}, {"--product2", 3, true}, {"--product2-charge", 3, false},
        {"--product2-peak", 4, true}, {"--product3", 4, true}, {"--product3-charge", 4, false},
    };
    // The first rule that fails, in table order, gives the message. With --steps 2 and --product3
    // given, it is "--product3 belongs to runs of 4 steps, not 2"; a rule starting at 3 steps adds
    // " or 4".
    for (const Rule& r : kRules) {
        const bool given = args.given.count(r.option) > 0;
        if (given && n < r.fromSteps)
            return std::string(r.option) + " belongs to runs of " + std::to_string(r.fromSteps) +
                   (r.fromSteps == 3 ? " or 4" : "") + " steps, not " + std::to_string(n);
        // With --steps 4, all three-step options present and no --product2-peak, the message is "a
        // run of 4 steps needs --product2-peak (see --help)".
        if (!given && r.required && n >= r.fromSteps)
            return "a run of " + std::to_string(n) + " steps needs " + r.option + " (see --help)";
    }
    return {};
}

namespace {

// Built once on first call and shared by msnCommand and msnCommandShape. Only --steps,
// --precursor-peak and --product are marked required. The later generations' options are not,
// because whether they are needed depends on the step count, which checkMsnGenerations, passed
// last, decides.
const CalcCommandShape& msnShape() {
    static const CalcCommandShape cmd{
        "msn",
        "FORMULA --steps N --precursor-peak I --product FORMULA [--charge Z] [--product-charge Z]\n"
        "       [--product1-peak J --product2 FORMULA [--product2-charge Z]]\n"
        "       [--product2-peak K --product3 FORMULA [--product3-charge Z]]\n"
        "       [--components FIRST:LAST [--max-ions N]] [--user-element DATA]... [--no-progress]",
        "MSn scan of N MS steps (2 to 4) of the precursor ion FORMULA. The precursor peak [P+I] is\n"
        "dissociated into the first generation product ion; its isotopic species keep their heavy atoms,\n"
        "and every choice of the neutral loss's atoms is equally likely. With 3 steps the product peak\n"
        "[1G+J] is dissociated again into the second generation product ion, with 4 steps also its peak\n"
        "[2G+K] into the third. Writes one table per generation, [1G+0] to [1G+I], [2G+0] to [2G+J] and\n"
        "[3G+0] to [3G+K], with fractional abundances relative to all precursor ions. Component ions, when\n"
        "asked for, are listed for the last generation's peaks.",
        ScanType::MSn,
        {
            fieldOption("--steps", "N", "number of MS steps, n in MSn, 2 to 4 (required)", FormParam::MsSteps, true),
            fieldOption("--precursor-peak", "I",
                        "index I of the precursor peak [P+I] selected for the first dissociation (required)",
                        FormParam::PrecursorPeakIndex, true),
            chargeOption(),
            fieldOption("--product", "FORMULA", "the first generation product ion, part of the precursor (required)",
                        FormParam::Product1Formula, true),
            fieldOption("--product-charge", "Z", "first generation product ion charge, non-zero (default 1)",
                        FormParam::Product1Charge),
            fieldOption("--product1-peak", "J",
                        "index J of the first generation peak [1G+J] dissociated again, J <= I\n"
                        "                             (3 and 4 steps, required there)",
                        FormParam::Product1PeakIndex),
            fieldOption("--product2", "FORMULA", "the second generation product ion, part of the first (3 and 4 steps)",
                        FormParam::Product2Formula),
            fieldOption("--product2-charge", "Z", "second generation product ion charge, non-zero (default 1)",
                        FormParam::Product2Charge),
            fieldOption("--product2-peak", "K",
                        "index K of the second generation peak [2G+K] dissociated again, K <= J\n"
                        "                             (4 steps, required there)",
                        FormParam::Product2PeakIndex),
            fieldOption("--product3", "FORMULA", "the third generation product ion, part of the second (4 steps)",
                        FormParam::Product3Formula),
            fieldOption("--product3-charge", "Z", "third generation product ion charge, non-zero (default 1)",
                        FormParam::Product3Charge),
            componentsOption("list the individual component ions of the last generation's peaks [A+FIRST] to\n"
                             "                             [A+LAST] (LAST at most I, J or K of that generation)"),
            maxIonsOption(),
            userElementOption("precursor", true),
        },
        checkMsnGenerations};
    return cmd;
}

}  // namespace

// Everything particular to MSn lies in the shape handed to runCalcCommand.
int msnCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    return runCalcCommand(msnShape(), args, out, err);
}

// Returns the same static object that msnCommand runs with.
const CalcCommandShape& msnCommandShape() { return msnShape(); }

}  // namespace mv::cli
