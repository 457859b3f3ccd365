/*
 * Runs the formula command. Options are parsed against one table of rows, the command's own plus
 * the notation rows. Their setter lambdas fill local optionals, so every value is known only once
 * parseOptions returns. Help is answered before any check. After that the operand and output path
 * are checked, and the formula, charge, scan and notation go to formulaReport. A refusal at any
 * stage goes through refuse. An accepted report is written as JSON or as text lines, to standard
 * output or to the -o file.
 */
#include "base/form.h"
#include "base/textfmt.h"
#include "cli/calc_command.h"
#include "cli/cli.h"
#include "cli/cli_prompter.h"
#include "cli/notation_options.h"
#include "cli/options.h"
#include "control/formula_report.h"
#include "isodata/formula.h"
#include "isodata/user_element.h"
#include "tidy/formula_json.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

namespace mv::cli {

namespace {

// Printed first, then kNotationHelp, then kFormulaHelpOutput, so the notation options appear
// between the command's options and the output description.
const char* const kFormulaHelp =
    "Usage: marvolen-cli formula FORMULA [--charge Z] [--scan TYPE] [--masses] [--format F] [-o FILE]\n"
    "Parses and checks an ion formula and shows its composition and the mass of its [A+0]\n"
    "species (every atom its lightest isotope) less the electrons of its charge.\n"
    "\n"
    "FORMULA is element symbols each with an optional atom count, such as C6H12O6 or CH3CH2OH:\n"
    "no spaces, parentheses, charges or hydrates; at most 65500 atoms of one element. The user\n"
    "elements Jx, Jy, Jz, Qx, Qy and Qz need isotope data, which only the calculation commands\n"
    "take (--user-element). --notation extended, --ion and --peptide read more (below).\n"
    "\n"
    "Options:\n"
    "  --charge Z    the ion's charge, an integer, negative for anions (default 1); 0 for the\n"
    "                neutral molecule, which only this command takes\n"
    "  --scan TYPE   the calculation the formula is checked for: regular (default), precursor,\n"
    "                neutral-loss, product or msn; every scan has the same limits\n"
    "  --masses      also show the [A+0] m/z and the neutral molecule's (with --ion: M's)\n"
    "                monoisotopic and average mass (always shown for charge 0)\n"
    "  --format F    text (default) or json: one JSON object with every value in full\n"
    "  -o, --output FILE  write to FILE instead of standard output\n"
    "  --help        show this help\n";
const char* const kFormulaHelpOutput =
    "\n"
    "Output: the formula text, the user element of each isotope label (extended notation), the\n"
    "polyisotopic and the monoisotopic elements with their counts,\n"
    "the number of polyisotopic atoms and the [A+0] mass. A refused formula or option prints the\n"
    "reason on stderr and exits with status 2. The electron mass is 0.000548579909065 u.\n";

// Returns kExitRefused so that each check can end the command with a single return refuse(...);
// every message gets the command prefix and a pointer to --help.
int refuse(std::ostream& err, const std::string& text) {
    err << "marvolen-cli formula: " << text << "\n(run 'marvolen-cli formula --help' for the options)\n";
    return kExitRefused;
}

}  // namespace

int formulaCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    std::optional<std::string> chargeText;
    std::optional<std::string> scanText;
    std::optional<std::string> outputPath;
    std::optional<std::string> formatText;
    bool masses = false;
    // Builds the setter for one option. The returned lambda keeps a reference to target, a local
    // of formulaCommand that outlives parseOptions. An empty string accepts the value, as the
    // --format row shows by returning text only for a bad value.
    const auto into = [](std::optional<std::string>& target) {
        return [&target](const std::string& v) {
            target = v;
            return std::string();
        };
    };
    // --output also answers to -o; --masses has no value name, so it is a flag and its setter
    // ignores the argument.
    std::vector<OptionRow> rows = {{"--charge", "Z", into(chargeText)},
                                   {"--scan", "TYPE", into(scanText)},
                                   {"--output", "FILE", into(outputPath), "-o"},
                                   {"--masses", nullptr,
                                    [&masses](const std::string&) {
                                        masses = true;
                                        return std::string();
                                    }},
                                   {"--format", "F", [&formatText](const std::string& v) {
                                        // The value is stored even when it is refused, but the
                                        // refusal ends the command before formatText is read; only
                                        // text and json return an empty string.
                                        formatText = v;
                                        return v == "text" || v == "json"
                                                   ? std::string()
                                                   : "--format is text or json, not '" + excerpt(v) + "'";
                                    }}};
    NotationChoice notation;
    // The notation rows go into the same table, so their options get the same unknown, repeated
    // and missing-value checks and write into notation.
    for (auto& row : notationRows(notation)) rows.push_back(std::move(row));
    ParsedOptions options;
    if (const auto error = parseOptions(rows, args, 1, options)) {
        switch (error->kind) {
        case OptionError::Unknown: return refuse(err, "unknown option '" + excerpt(error->typed) + "'");
        case OptionError::NeedsValue: return refuse(err, error->name + " needs a value");
        case OptionError::TakesNoValue: return refuse(err, error->name + " takes no value");
        case OptionError::Repeated: return refuse(err, error->name + " is given more than once");
        case OptionError::ExtraOperand:
            return refuse(err, "one formula only; '" + excerpt(error->typed) + "' is one too many");
        case OptionError::Rejected: return refuse(err, error->text);
        }
    }
    // Help is answered before the operand is checked, so --help works with no formula.
    if (options.help) {
        out << kFormulaHelp << kNotationHelp << kFormulaHelpOutput;
        return kExitOk;
    }
    // With --peptide the formula operand may be left out; formula is then empty.
    if (options.operands.empty() && !notation.peptide) return refuse(err, "no formula given");
    const std::string formula = options.operands.empty() ? std::string() : options.operands.front();
    if (outputPath && outputPath->empty()) return refuse(err, "the output file name is empty");
    if (outputPath && outputPath->find('\0') != std::string::npos)  // the system would cut the name there
        return refuse(err, "the output file name contains a NUL character");

    CliPrompter prompter(err);
    // nullopt, not the empty formula, tells formulaReport that no operand was typed, which an
    // empty string typed as the operand could not show.
    const std::optional<std::string> operand = options.operands.empty() ? std::nullopt : std::optional(formula);
    const FormulaOutcome outcome = formulaReport({operand, chargeText, scanText, notation}, prompter);
    if (!outcome.refusal.empty()) return refuse(err, outcome.refusal);
    // No report and no refusal text: the command exits refused, adding only the hint when
    // extendedReads says the extended notation would have read the formula.
    if (!outcome.report) {
        if (outcome.extendedReads) err << "(the extended notation reads this formula: add --notation extended)\n";
        return kExitRefused;
    }
    const FormulaReport& r = *outcome.report;
    // An empty path can only mean that -o was absent, since an empty -o was refused above; the
    // JSON branch does not read masses.
    if (formatText == "json") return emit(renderFormulaJson(r), outputPath.value_or(""), out, err);
    // The Labels line appears only when the report has labels; the two element lists come from the
    // parsed formula, true selecting the polyisotopic elements and false the monoisotopic ones.
    std::string text = "Formula: " + formatComposition(r.parsed) + '\n' +
                       (r.labels.empty() ? std::string() : "Labels: " + r.labels + '\n') +
                       "Polyisotopic: " + formulaElementList(r.parsed, true) + '\n' +
                       "Monoisotopic: " + formulaElementList(r.parsed, false) + '\n' +
                       formatC("Polyisotopic atoms: %d\n", r.polyAtoms) + formatC("[A+0] mass: %.6f\n", r.massA0);
    // New lines only on request, or for the neutral molecule that was refused before: the ion's
    // lines above stay as they were.
    if (masses || r.charge == 0) {
        // For charge 0 no m/z line is written, only the two neutral masses; for charge 2 with
        // --masses, the m/z line and both masses follow the ion's lines.
        if (r.charge != 0) text += formatC("[A+0] m/z: %.6f\n", r.mz);
        text += formatC("Neutral monoisotopic mass: %.6f\n", r.monoisotopicMass) +
                formatC("Average mass: %.5f\n", r.averageMass);
    }
    return emit(text, outputPath.value_or(""), out, err);
}

}  // namespace mv::cli
