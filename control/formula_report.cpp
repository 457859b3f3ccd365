#include "control/formula_report.h"

#include "base/extended.h"
#include "base/form.h"
#include "base/scan_type.h"
#include "base/textfmt.h"
#include "isodata/element_table.h"
#include "isodata/user_element.h"

#include <algorithm>
#include <cmath>

namespace mv {

namespace {

std::optional<ScanType> scanTypeNamed(const std::string& name) {
    if (name == "regular") return ScanType::Regular;
    if (name == "precursor") return ScanType::Precursor;
    if (name == "neutral-loss") return ScanType::NeutralLoss;
    if (name == "product") return ScanType::Product;
    if (name == "msn") return ScanType::MSn;
    return std::nullopt;
}

// The neutral molecule's monoisotopic mass (every atom its lightest isotope) and average mass (each
// element's isotope masses weighted by their abundances), from the element table as the user
// elements of the labels have filled it.
void neutralMasses(const Composition& comp, FormulaReport& report) {
    const ElementTable& t = elementTable();
    Extended mono = 0, average = 0;
    for (int e = 0; e < kElementCount; ++e) {
        if (comp.count[e] == 0) continue;
        const int heavy = t.heavyIsotopeCount[e];
        Extended mean = t.lightMass[e];
        if (heavy > 0) {
            // A monoisotopic element lists no abundance; a polyisotopic one its lightest isotope's first.
            mean *= t.abundance[t.firstAbundance[e]];
            for (int i = 0; i < heavy; ++i)
                mean +=
                    static_cast<Extended>(t.heavyMass[t.firstHeavy[e] + i]) * t.abundance[t.firstAbundance[e] + 1 + i];
        }
        mono += static_cast<Extended>(comp.count[e]) * t.lightMass[e];
        average += static_cast<Extended>(comp.count[e]) * mean;
    }
    report.monoisotopicMass = static_cast<double>(mono);
    report.averageMass = static_cast<double>(average);
}

// A label's user-element dialog answered from the label, as a person would fill it; everything
// else goes to the caller's prompter.
class LabelPrompter : public Prompter {
public:
    LabelPrompter(Prompter& to, const LabelElement& label) : to_(to), label_(label) {}

    void message(const std::string& text) override { to_.message(text); }
    bool retryCancel(const std::string& text) override { return to_.retryCancel(text); }
    bool yesNo(const std::string& text) override { return to_.yesNo(text); }
    bool runForm(Form& form) override {
        fillUserElementForm(form, label_);
        if (const auto failure = validateForm(form)) {
            to_.message(failure->message);
            return false;
        }
        return true;
    }
    std::optional<std::string> savePath(const std::string& defaultName, const std::string& filter,
                                        const std::string& defaultExtension) override {
        return to_.savePath(defaultName, filter, defaultExtension);
    }

private:
    Prompter& to_;
    const LabelElement& label_;
};

}  // namespace

std::string formulaElementList(const Composition& comp, bool polyisotopic) {
    const ElementTable& table = elementTable();
    std::string list;
    for (int e = 0; e < kElementCount; ++e) {
        if (comp.count[e] == 0 || (table.heavyIsotopeCount[e] > 0) != polyisotopic) continue;
        if (!list.empty()) list += ", ";
        list += ElementTable::symbol(e) + formatC(" %u", comp.count[e]);
    }
    return list.empty() ? "none" : list;
}

FormulaOutcome formulaReport(const FormulaQuery& query, Prompter& prompter) {
    FormulaOutcome outcome;
    FormulaReport report;
    if (query.charge) {
        const auto value = parseIntegerText(*query.charge);
        if (!value) {
            outcome.refusal = "--charge must be an integer, not '" + excerpt(*query.charge) + "'";
            return outcome;
        }
        report.charge = *value;
    }
    ScanType scan = ScanType::Regular;
    if (query.scan) {
        const auto value = scanTypeNamed(*query.scan);
        if (!value) {
            outcome.refusal =
                "--scan must be regular, precursor, neutral-loss, product or msn, not '" + excerpt(*query.scan) + "'";
            return outcome;
        }
        scan = *value;
    }

    // The extended notation gives the composition, the labels' user elements and the adduct's charge.
    NotationTranslator translator;
    std::optional<Composition> translated, molecule;
    if (query.notation.active()) {
        const Translation ion = translateIon(query.notation, query.formula, query.charge, translator);
        if (!ion.ok()) {
            outcome.refusal = ion.error;
            return outcome;
        }
        translated = ion.comp;
        report.charge = ion.charge.value_or(report.charge);
        if (query.notation.ion) {
            // The neutral molecule of an adduct ion is its M. Read alone, M's labels take the
            // slots they take in the ion, whose labels come first.
            NotationChoice alone = query.notation;
            alone.ion.reset();
            NotationTranslator own;
            molecule = translateIon(alone, query.formula, std::nullopt, own).comp;
        }
    }

    const std::string formula = query.formula.value_or("");
    Composition comp;
    // Retry cannot be answered here, so any result but Parsed is a refusal already shown.
    if (translated) {
        comp = *translated;
    } else if (parseFormula(formula, comp, prompter) != ParseResult::Parsed) {
        outcome.extendedReads = extendedNotationReads(formula);
        return outcome;
    }

    // Labels bring their isotope data, entered as the dialog would take it.
    resetUserElements();
    UserElementCursors cursors;
    for (const LabelElement& l : translator.labels()) {
        LabelPrompter labelPrompter(prompter, l);
        if (!enterUserElement(l.element, true, cursors, labelPrompter)) return outcome;
        report.labels += (report.labels.empty() ? "" : ", ") + ElementTable::symbol(l.element) + ' ' + l.label;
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
        return outcome;
    }

    report.parsed = comp;  // a Regular scan's check clears the monoisotopic counts
    IonDefinition ion;
    int32_t lastPolyAtoms = 0;
    report.massA0 = checkComposition(comp, report.charge, kElectronMass, scan, ion, lastPolyAtoms, prompter);
    if (report.massA0 == 0) return outcome;
    report.polyAtoms = ion.polyAtomTotal;
    neutralMasses(molecule.value_or(report.parsed), report);
    report.mz = report.charge == 0 ? 0 : report.massA0 / std::abs(report.charge);
    outcome.report = report;
    return outcome;
}

}  // namespace mv
