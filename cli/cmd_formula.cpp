#include "base/form.h"
#include "base/textfmt.h"
#include "cli/calc_command.h"
#include "cli/cli.h"
#include "cli/cli_prompter.h"
#include "cli/notation_options.h"
#include "cli/options.h"
#include "isodata/formula.h"
#include "isodata/user_element.h"
#include "tidy/tidy.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

namespace mv::cli {

namespace {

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

std::optional<ScanType> scanTypeNamed(const std::string& name) {
    if (name == "regular") return ScanType::Regular;
    if (name == "precursor") return ScanType::Precursor;
    if (name == "neutral-loss") return ScanType::NeutralLoss;
    if (name == "product") return ScanType::Product;
    if (name == "msn") return ScanType::MSn;
    return std::nullopt;
}

std::string elementList(const Composition& comp, bool polyisotopic) {
    const ElementTable& table = elementTable();
    std::string list;
    for (int e = 0; e < kElementCount; ++e) {
        if (comp.count[e] == 0 || (table.heavyIsotopeCount[e] > 0) != polyisotopic) continue;
        if (!list.empty()) list += ", ";
        list += ElementTable::symbol(e) + formatC(" %u", comp.count[e]);
    }
    return list.empty() ? "none" : list;
}

// The neutral molecule's monoisotopic mass (every atom its lightest isotope) and average mass (each
// element's isotope masses weighted by their abundances), from the element table as the user
// elements of the labels have filled it.
struct NeutralMasses {
    double monoisotopic = 0;
    double average = 0;
};

NeutralMasses neutralMasses(const Composition& comp) {
    const ElementTable& t = elementTable();
    long double mono = 0, average = 0;
    for (int e = 0; e < kElementCount; ++e) {
        if (comp.count[e] == 0) continue;
        const int heavy = t.heavyIsotopeCount[e];
        long double mean = t.lightMass[e];
        if (heavy > 0) {
            // A monoisotopic element lists no abundance; a polyisotopic one its lightest isotope's first.
            mean *= t.abundance[t.firstAbundance[e]];
            for (int i = 0; i < heavy; ++i)
                mean += static_cast<long double>(t.heavyMass[t.firstHeavy[e] + i]) *
                        t.abundance[t.firstAbundance[e] + 1 + i];
        }
        mono += static_cast<long double>(comp.count[e]) * t.lightMass[e];
        average += static_cast<long double>(comp.count[e]) * mean;
    }
    return {static_cast<double>(mono), static_cast<double>(average)};
}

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
    const auto into = [](std::optional<std::string>& target) {
        return [&target](const std::string& v) {
            target = v;
            return std::string();
        };
    };
    std::vector<OptionRow> rows = {{"--charge", "Z", into(chargeText)},
                                   {"--scan", "TYPE", into(scanText)},
                                   {"--output", "FILE", into(outputPath), "-o"},
                                   {"--masses", nullptr,
                                    [&masses](const std::string&) {
                                        masses = true;
                                        return std::string();
                                    }},
                                   {"--format", "F", [&formatText](const std::string& v) {
                                        formatText = v;
                                        return v == "text" || v == "json"
                                                   ? std::string()
                                                   : "--format is text or json, not '" + excerpt(v) + "'";
                                    }}};
    NotationChoice notation;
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
    if (options.help) {
        out << kFormulaHelp << kNotationHelp << kFormulaHelpOutput;
        return kExitOk;
    }
    if (options.operands.empty() && !notation.peptide) return refuse(err, "no formula given");
    const std::string formula = options.operands.empty() ? std::string() : options.operands.front();
    if (outputPath && outputPath->empty()) return refuse(err, "the output file name is empty");
    if (outputPath && outputPath->find('\0') != std::string::npos)  // the system would cut the name there
        return refuse(err, "the output file name contains a NUL character");

    int charge = 1;
    if (chargeText) {
        const auto value = parseIntegerText(*chargeText);
        if (!value) return refuse(err, "--charge must be an integer, not '" + excerpt(*chargeText) + "'");
        charge = *value;
    }
    ScanType scan = ScanType::Regular;
    if (scanText) {
        const auto value = scanTypeNamed(*scanText);
        if (!value)
            return refuse(err, "--scan must be regular, precursor, neutral-loss, product or msn, not '" +
                                   excerpt(*scanText) + "'");
        scan = *value;
    }

    // The extended notation gives the composition, the labels' user elements and the adduct's charge.
    NotationTranslator translator;
    std::optional<Composition> translated, molecule;
    if (notation.active()) {
        const auto operand = options.operands.empty() ? std::nullopt : std::optional(formula);
        const Translation ion = translateIon(notation, operand, chargeText, translator);
        if (!ion.ok()) return refuse(err, ion.error);
        translated = ion.comp;
        charge = ion.charge.value_or(charge);
        if (notation.ion) {
            // The neutral molecule of an adduct ion is its M. Read alone, M's labels take the
            // slots they take in the ion, whose labels come first.
            NotationChoice alone = notation;
            alone.ion.reset();
            NotationTranslator own;
            molecule = translateIon(alone, operand, std::nullopt, own).comp;
        }
    }

    CliPrompter prompter(err);
    Composition comp;
    // Retry cannot be answered here, so any result but Parsed is a refusal already shown.
    if (translated)
        comp = *translated;
    else if (parseFormula(formula, comp, prompter) != ParseResult::Parsed) {
        if (extendedNotationReads(formula))
            err << "(the extended notation reads this formula: add --notation extended)\n";
        return kExitRefused;
    }

    // Labels bring their isotope data, entered as the dialog would take it.
    resetUserElements();
    UserElementCursors cursors;
    std::string labels;
    for (const LabelElement& l : translator.labels()) {
        CliPrompter labelPrompter(err);
        labelPrompter.fillForm = [&l](Form& form) {
            fillUserElementForm(form, l);
            return true;
        };
        if (!enterUserElement(l.element, true, cursors, labelPrompter)) return kExitRefused;
        labels += (labels.empty() ? "" : ", ") + ElementTable::symbol(l.element) + ' ' + l.label;
    }

    std::string userElements;
    for (int e = kFirstUserElement; e < kElementCount; ++e) {
        const bool labelled = std::any_of(translator.labels().begin(), translator.labels().end(),
                                          [e](const LabelElement& l) { return l.element == e; });
        if (comp.count[e] == 0 || labelled) continue;
        userElements += (userElements.empty() ? "" : ", ") + ElementTable::symbol(e);
    }
    if (!userElements.empty()) {
        const bool several = userElements.find(',') != std::string::npos;
        prompter.message(userElements + (several ? " need" : " needs") + " isotope data: give it with --user-element " +
                         (several ? std::string("SYMBOL") : userElements) +
                         "=LIGHT[,HEAVY:FA]... (calculation commands)");
        return kExitRefused;
    }

    const Composition parsed = comp;  // a Regular scan's check clears the monoisotopic counts
    IonDefinition ion;
    int32_t polyAtoms = 0;
    const double massA0 = checkComposition(comp, charge, kElectronMass, scan, ion, polyAtoms, prompter);
    if (massA0 == 0) return kExitRefused;
    const NeutralMasses neutral = neutralMasses(molecule.value_or(parsed));
    const double mz = charge == 0 ? 0 : massA0 / std::abs(charge);

    if (formatText == "json") {
        const std::vector<std::pair<std::string, TidyValue>> members = {
            {"formula", plainFormulaText(parsed)},
            {"labels", labels},
            {"polyisotopic", elementList(parsed, true)},
            {"monoisotopic", elementList(parsed, false)},
            {"polyisotopic_atoms", int64_t{ion.polyAtomTotal}},
            {"charge", int64_t{charge}},
            {"electron_mass", kElectronMass},
            {"mass_a0", massA0},
            {"mz_a0", charge == 0 ? TidyValue() : TidyValue(mz)},
            {"monoisotopic_mass", neutral.monoisotopic},
            {"average_mass", neutral.average},
        };
        return emit(renderJsonObject(members), outputPath.value_or(""), out, err);
    }
    std::string text =
        "Formula: " + formatComposition(parsed) + '\n' + (labels.empty() ? std::string() : "Labels: " + labels + '\n') +
        "Polyisotopic: " + elementList(parsed, true) + '\n' + "Monoisotopic: " + elementList(parsed, false) + '\n' +
        formatC("Polyisotopic atoms: %d\n", ion.polyAtomTotal) + formatC("[A+0] mass: %.6f\n", massA0);
    // New lines only on request, or for the neutral molecule that was refused before: the ion's
    // lines above stay as they were.
    if (masses || charge == 0) {
        if (charge != 0) text += formatC("[A+0] m/z: %.6f\n", mz);
        text += formatC("Neutral monoisotopic mass: %.6f\n", neutral.monoisotopic) +
                formatC("Average mass: %.5f\n", neutral.average);
    }
    return emit(text, outputPath.value_or(""), out, err);
}

}  // namespace mv::cli
