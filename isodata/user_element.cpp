/*
 * Builds the two forms of the user-element dialog and turns a filled form into element-table
 * entries for one user element. userElementForm lays out the lightest-isotope field, then a value
 * field and a fractional-abundance field for each row. enterUserElement runs that form through the
 * prompter, checks it, and writes the light mass, heavy isotopes and abundances at the positions
 * the caller's UserElementCursors give. It then advances the cursors so the next user element of
 * the same calculation follows on. Heavy entries are stored in descending abundance, after one
 * abundance slot that holds the lightest isotope's share.
 */
#include "isodata/user_element.h"

#include "base/textfmt.h"
#include "isodata/element_table.h"

#include <array>

namespace mv {

namespace {

using namespace UsrElemDlg;

// Each form row fills one heavy-isotope entry, so the row count must equal the table's limit of
// heavy isotopes per user element.
static_assert(kRows == kMaxUserHeavyIsotopes);

// A ranged decimal field that starts at zero, in the framework's number format.
Field numberField(int id, std::string label, double min, double max) {
    Field f;
    f.id = id;
    f.label = std::move(label);
    f.kind = FieldKind::Number;
    f.ranged = true;
    f.min = min;
    f.max = max;
    f.text = formatFrameworkNumber(0);
    return f;
}

std::string userElementTitle(int element) {
    // The dialog resource's own title stands for Jx; the others replace it on opening.
    if (element == kFirstUserElement) return "Data for User ELEMENT Jx";
    return "Data for User Element " + ElementTable::symbol(element);
}

}  // namespace

Form userElementForm(int element, bool accurateMass) {
    Form form;
    form.resourceId = accurateMass ? kAccurateResource : kDeltaResource;
    form.subject = element;
    form.caption = userElementTitle(element);
    if (accurateMass) {
        form.texts = {
            "Accurate mass of the lightest isotope:",
            "   Heavy          Accurate               Fractional       Heavy              Accurate              "
            "Fractional",
            "Isotope #           Mass                 Abundance    Isotope#              Mass                "
            "Abundance"};
    } else {
        form.texts = {"Accurate Mass of the lightest isotope:",
                      "     Heavy          Delta              Fractional           Heavy            Delta              "
                      "Fractional",
                      "Isotope #        Mass             Abundance        Isotope #        Mass             Abundance"};
    }
    // The texts after the three headings number the rows, 1 to 9.
    for (int row = 1; row <= kRows; ++row) form.texts.push_back(std::to_string(row));

    // The light field takes the first heading as its label; the fields then follow as light, then
    // value and FA for each row in turn.
    form.fields.push_back(numberField(lightFieldId(accurateMass), form.texts[0], 1, 300));
    for (int row = 0; row < kRows; ++row) {
        const std::string n = std::to_string(row + 1);
        if (accurateMass) {
            form.fields.push_back(
                numberField(heavyValueFieldId(true, row), "Heavy isotope " + n + " accurate mass", 0, 300));
        } else {
            // The delta form takes mass-number increments as whole numbers from 0 to 25.
            Field f;
            f.id = heavyValueFieldId(false, row);
            f.label = "Heavy isotope " + n + " delta mass";
            f.kind = FieldKind::Integer;
            f.ranged = true;
            f.min = 0;
            f.max = 25;
            f.text = "0";
            form.fields.push_back(f);
        }
        form.fields.push_back(
            numberField(heavyFAFieldId(accurateMass, row), "Heavy isotope " + n + " fractional abundance", 0, 0.99999));
    }
    return form;
}

bool enterUserElement(int element, bool listComponentsOption, UserElementCursors& cursors, Prompter& prompter) {
    if (element < kFirstUserElement || element >= kElementCount) {
        prompter.message(formatC("Element index %d is not a user element.", element));
        return false;
    }
    // Each calculation restarts the cursors, so the reserved entries hold all six elements; a
    // caller that forgot the restart must not write past them.
    if (cursors.heavy < kFirstUserHeavy || cursors.abundance < kFirstUserAbundance ||
        cursors.heavy + kRows > kHeavyEntryCount || cursors.abundance + kRows + 1 > kAbundanceEntryCount) {
        prompter.message("No room left for the isotope data of user element " + ElementTable::symbol(element) + ".");
        return false;
    }

    // The components option picks the form: exact masses when on, mass-number deltas when off.
    const bool accurate = listComponentsOption;
    Form form = userElementForm(element, accurate);
    if (!prompter.runForm(form)) return false;
    if (const auto failure = validateForm(form)) {
        prompter.message(failure->message);
        return false;
    }

    ElementTable& table = elementTable();
    const double light = form.numberValue(lightFieldId(accurate));
    table.lightMass[element] = light;
    // Only the accurate form sets the nominal mass, rounding half up: 12.0 gives 12 and 31.972
    // gives 32.
    if (accurate) table.nominalMass[element] = static_cast<int32_t>(light + 0.5);

    std::array<bool, kRows> used{};
    int m = 0;
    // A row counts as a heavy isotope only when its mass or delta is nonzero; the FA of an unused
    // row is ignored.
    for (int row = 0; row < kRows; ++row) {
        used[row] = accurate ? form.numberValue(heavyValueFieldId(true, row)) != 0
                             : form.intValue(heavyValueFieldId(false, row)) != 0;
        if (used[row]) ++m;
    }
    table.heavyIsotopeCount[element] = m;
    // With no heavy isotopes nothing is reserved, and the cursors stay where they were.
    if (m == 0) {
        table.firstHeavy[element] = 0;
        table.firstAbundance[element] = 0;
        return true;
    }

    const int firstHeavy = cursors.heavy;
    const int a0 = cursors.abundance;
    table.firstHeavy[element] = firstHeavy;
    table.firstAbundance[element] = a0;
    // Slot a0 is kept for the light isotope's abundance, filled after the loop; the heavy
    // abundances follow it.
    ++cursors.abundance;

    std::array<bool, kRows> taken{};
    double sum = 0;
    // Each pass picks the untaken used row with the largest FA, with ties going to the earlier
    // row. So rows with FA 0.1, 0.3 and 0.2 are stored as 0.3, 0.2, 0.1.
    for (int i = 0; i < m; ++i) {
        int best = -1;
        double bestFA = 0;
        for (int row = 0; row < kRows; ++row) {
            if (!used[row] || taken[row]) continue;
            const double fa = form.numberValue(heavyFAFieldId(accurate, row));
            // Written as a negated comparison, so a NaN is refused as well as zero.
            if (!(fa > 0)) {
                prompter.message("Each FA must be greater than 0.0.");
                return false;
            }
            if (best < 0 || fa > bestFA) {
                best = row;
                bestFA = fa;
            }
        }
        const int h = cursors.heavy;
        if (accurate) {
            const double mass = form.numberValue(heavyValueFieldId(true, best));
            table.heavyMass[h] = mass;
            // The delta is the rounded mass difference: 13.00335 over a light mass of 12.0 gives
            // 1.
            table.heavyDeltaA[h] = static_cast<int32_t>(mass - light + 0.5);
            if (table.heavyDeltaA[h] <= 0) {
                prompter.message("Delta mass cannot be less than or equal to zero.");
                return false;
            }
        } else {
            table.heavyDeltaA[h] = form.intValue(heavyValueFieldId(false, best));
        }
        table.abundance[cursors.abundance] = bestFA;
        ++cursors.heavy;
        ++cursors.abundance;
        sum += bestFA;
        taken[best] = true;
    }

    // Runs after all entries are stored and compares only this element's entries, pair by pair.
    for (int i = firstHeavy; i < cursors.heavy; ++i)
        for (int j = i + 1; j < cursors.heavy; ++j)
            if (table.heavyDeltaA[i] == table.heavyDeltaA[j]) {
                prompter.message("Delta masses for two isotopes cannot be equal.");
                return false;
            }

    // The light share is whatever the heavy FAs leave: 0.3 and 0.2 leave 0.5.
    table.abundance[a0] = 1 - sum;
    if (table.abundance[a0] < 0.000001) {
        prompter.message("Total FA of heavy isotopes exceeds 0.999999");
        return false;
    }
    return true;
}

}  // namespace mv
