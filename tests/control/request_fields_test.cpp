// The one table between a request's fields and the dialogs' stored parameters: what a front end
// sets for a parameter is what the dialog's field is filled with, and nothing else.

#include "control/request_fields.h"

#include "isodata/user_element.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mv {
namespace {

const FormParam kTextParams[] = {
    FormParam::IonFormula,
    FormParam::IonCharge,
    FormParam::StopFA,
    FormParam::MaxIonsToList,
    FormParam::FirstListedPeak,
    FormParam::LastListedPeak,
    FormParam::LastListedFromPrecursorPeak,
    FormParam::MaxPrecursorPeak,
    FormParam::PrecursorPeakIndex,
    FormParam::MsSteps,
    FormParam::Product1Formula,
    FormParam::Product1Charge,
    FormParam::Product1PeakIndex,
    FormParam::Product2Formula,
    FormParam::Product2Charge,
    FormParam::Product2PeakIndex,
    FormParam::Product3Formula,
    FormParam::Product3Charge,
};

// The two listed-peak fields of the Product and Regular dialogs store one parameter.
bool sameParameter(FormParam a, FormParam b) {
    const auto last = [](FormParam p) {
        return p == FormParam::LastListedPeak || p == FormParam::LastListedFromPrecursorPeak;
    };
    return a == b || (last(a) && last(b));
}

TEST(RequestFields, AnEntrySetIsReadBackByItsParameterAndNoOther) {
    for (const FormParam set : kTextParams) {
        CalcRequest r;
        setRequestEntry(r, set, "42");
        for (const FormParam read : kTextParams) {
            const auto entry = r.entryFor(read);
            if (sameParameter(set, read))
                EXPECT_EQ(entry, "42") << static_cast<int>(set) << " read as " << static_cast<int>(read);
            else if (read == FormParam::IonFormula)
                EXPECT_EQ(entry, "") << static_cast<int>(set);  // a request always enters its formula
            else
                EXPECT_FALSE(entry) << static_cast<int>(set) << " also set " << static_cast<int>(read);
        }
        EXPECT_FALSE(r.entryFor(FormParam::ListComponents));
    }
}

TEST(RequestFields, TheProductsAreKeptByGeneration) {
    CalcRequest r;
    setRequestEntry(r, FormParam::Product2Formula, "C2H4O2");
    setRequestEntry(r, FormParam::Product2PeakIndex, "3");
    setRequestEntry(r, FormParam::Product3Charge, "2");
    ASSERT_TRUE(r.products[1].formula && r.products[1].peak && r.products[2].charge);
    EXPECT_EQ(r.products[1].formula->text, "C2H4O2");
    EXPECT_EQ(r.products[1].peak->text, "3");
    EXPECT_EQ(r.products[2].charge->text, "2");
    EXPECT_FALSE(r.products[0].formula || r.products[2].formula);
}

TEST(RequestFields, TheComponentCheckIsAChoiceAndTheSaveReminderNoRequestsEntry) {
    CalcRequest r;
    setRequestEntry(r, FormParam::ListComponents, "1");
    EXPECT_EQ(r.listComponents, true);
    EXPECT_EQ(r.entryFor(FormParam::ListComponents), "1");
    setRequestEntry(r, FormParam::ListComponents, "0");
    EXPECT_EQ(r.entryFor(FormParam::ListComponents), "0");
    setRequestEntry(r, FormParam::SaveReminder, "1");
    EXPECT_FALSE(r.entryFor(FormParam::SaveReminder));
}

// A dialog's filled form is read into a request and filled back through the same table: a field the
// dialog has disabled is no entry, and filling writes only what the request holds.
TEST(RequestFields, AFormIsReadAndFilledThroughTheTable) {
    CalcSession session;
    CalcParams calc;
    Form form = ionParameterForm(ScanType::Regular, session, calc);
    form.setText(ParDlg::kFormula, "C6H12O6");
    form.setText(ParDlg::kCharge, "-2");
    form.setText(ParDlg::kFirstPeak, "3");  // components not listed: the field rests
    const CalcRequest r = formRequest(form);
    EXPECT_EQ(r.formula.text, "C6H12O6");
    ASSERT_TRUE(r.charge);
    EXPECT_EQ(r.charge->text, "-2");
    EXPECT_EQ(r.listComponents, false);
    EXPECT_FALSE(r.firstListedPeak || r.lastListedPeak || r.maxIonsToList);

    form.setCheck(ParDlg::kListComponents, true);
    form.applyToggles();
    EXPECT_EQ(formRequest(form).entryFor(FormParam::FirstListedPeak), "3");

    CalcRequest entries;
    entries.formula = "C2H6O";
    entries.listComponents = false;
    entries.lastListedPeak = FieldEntry(4);
    fillForm(form, entries);
    EXPECT_EQ(form.field(ParDlg::kFormula).text, "C2H6O");
    EXPECT_FALSE(form.field(ParDlg::kListComponents).checked);
    EXPECT_EQ(form.field(ParDlg::kLastPeak).text, "4");
    EXPECT_EQ(form.field(ParDlg::kCharge).text, "-2");  // left by the request
    EXPECT_EQ(form.field(ParDlg::kFirstPeak).text, "3");
}

// The notation's steps as the dialogs take them one after the other: the adduct sets a charge not
// given and refuses one that differs; a product refused is named by its parameter; the refusals
// name what the names say.
TEST(RequestFields, TheNotationStepsTranslateAndNameWhatTheyRefuse) {
    NotationChoice choice;
    choice.ion = "[M+2H]2+";
    RequestNotation notation(choice);
    CalcRequest r;
    r.formula = "C6H12O6";
    ASSERT_EQ(notation.ion(r, true), "");
    EXPECT_EQ(r.formula.text, "C6H14O6");
    ASSERT_TRUE(r.charge);
    EXPECT_EQ(r.charge->text, "2");

    CalcRequest given;
    given.formula = "C6H12O6";
    given.charge = FieldEntry(1);
    EXPECT_EQ(notation.ion(given, true), "--charge 1 disagrees with --ion [M+2H]2+, whose charge is 2");

    NotationNames dialog;
    dialog.ion = "The adduct";
    const std::string refused = RequestNotation(NotationChoice{{}, "[M+Qq]+", {}, {}}, dialog).ion(given, true);
    EXPECT_EQ(refused.rfind("The adduct '[M+Qq]+': ", 0), 0u) << refused;

    // The labels come from the ion; a product holds none the ion lacks.
    RequestNotation extended(NotationChoice{"extended", {}, {}, {}});
    CalcRequest tandem;
    tandem.formula = "[13C]2C4H12O6";
    tandem.products[0].formula = FieldEntry("[13C]C4H10O5");
    tandem.products[1].formula = FieldEntry("[15N]CH4");
    ASSERT_EQ(extended.ion(tandem, true), "");
    FormParam product = FormParam::IonFormula;
    const std::string error = extended.products(tandem, &product);
    EXPECT_EQ(error.rfind("the product formula '[15N]CH4': ", 0), 0u) << error;
    EXPECT_EQ(product, FormParam::Product2Formula);
    tandem.products[1].formula.reset();
    ASSERT_EQ(extended.products(tandem), "");
    ASSERT_EQ(extended.labels().size(), 1u);
    const std::string jx = ElementTable::symbol(extended.labels()[0].element);
    // Jx stands for the label in both formulas.
    EXPECT_EQ(tandem.formula.text, "C4H12O6" + jx + "2");
    EXPECT_EQ(tandem.products[0].formula->text, "C4H10O5" + jx);
}

// An isotope label's entry fills the user-element dialog, either form, as the label fills it itself.
TEST(RequestFields, ALabelsEntryFillsTheUserElementDialogAsTheLabelDoes) {
    for (const char* formula : {"[13C:0.99]6H12O6", "C2[2H:0.98]6O", "[18O:0.95]2", "[13C]C5H12O6"}) {
        NotationTranslator translator;
        const Translation t = translator.formula(formula);
        ASSERT_TRUE(t.ok()) << formula << ": " << t.error;
        ASSERT_EQ(translator.labels().size(), 1u) << formula;
        const LabelElement& label = translator.labels()[0];
        for (const bool accurate : {false, true}) {
            Form byLabel = userElementForm(label.element, accurate);
            Form byEntry = byLabel;
            fillUserElementForm(byLabel, label);
            const UserElementEntry entry = labelEntry(label, accurate);
            fillUserElementForm(byEntry, entry);
            for (size_t i = 0; i < byLabel.fields.size(); ++i)
                EXPECT_EQ(byEntry.fields[i].text, byLabel.fields[i].text) << formula << " field " << i;
            // Increments carry the exact masses beside them, for the centroids.
            EXPECT_EQ(entry.exactHeavyMass.size(), accurate ? 0u : label.heavy.size()) << formula;
        }
    }
}

}  // namespace
}  // namespace mv
