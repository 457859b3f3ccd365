// The extended ion notation: a formula, then optionally an adduct applied to it.
// Input: the formula text, then optionally a newline and the adduct text.

#include "fuzz/fuzz_check.h"
#include "isodata/element_table.h"
#include "isodata/formula.h"
#include "isodata/notation.h"
#include "isodata/user_element.h"

#include <cstdint>
#include <cstring>
#include <string>

using namespace mv;

namespace {

// A translated composition stays within the engine's per-element limit and reads back through the
// plain parser as itself.
void checkComposition(const Composition& comp) {
    bool any = false;
    for (uint32_t c : comp.count) {
        FUZZ_CHECK(c <= kMaxAtomsPerElement);
        any = any || c > 0;
    }
    FUZZ_CHECK(any);
    fuzz::CountingPrompter quiet;
    Composition again;
    FUZZ_CHECK(parseFormula(plainFormulaText(comp), again, quiet) == ParseResult::Parsed);
    FUZZ_CHECK(std::memcmp(again.count, comp.count, sizeof comp.count) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t newline = input.find('\n');
    const std::string formula = input.substr(0, newline);

    NotationTranslator translator;
    const Translation m = translator.formula(formula);
    if (!m.ok()) {
        FUZZ_CHECK(translator.labels().empty());  // a refusal leaves nothing behind
        return 0;
    }
    checkComposition(m.comp);

    // Each label is data the user-element entry takes, in either form of its dialog.
    FUZZ_CHECK(translator.labels().size() <= static_cast<size_t>(kElementCount - kFirstUserElement));
    for (const bool accurate : {false, true}) {
        resetUserElements();
        UserElementCursors cursors;
        for (const LabelElement& l : translator.labels()) {
            fuzz::CountingPrompter prompter;
            prompter.fillForm = [&l](Form& form) { fillUserElementForm(form, l); };
            FUZZ_CHECK(enterUserElement(l.element, accurate, cursors, prompter));
            FUZZ_CHECK(prompter.shown == 0);
        }
    }
    resetUserElements();

    if (newline == std::string::npos) return 0;
    const size_t labelsBefore = translator.labels().size();
    const Translation ion = translator.adduct(m.comp, input.substr(newline + 1));
    if (!ion.ok()) {
        FUZZ_CHECK(translator.labels().size() == labelsBefore);
        return 0;
    }
    FUZZ_CHECK(ion.charge && *ion.charge != 0);
    checkComposition(ion.comp);
    return 0;
}
