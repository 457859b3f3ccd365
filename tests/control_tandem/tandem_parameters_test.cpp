/*
 * Tests the entry of tandem-scan parameters as a command does it: beginCommand, then
 * enterIonParameters with the precursor dialog, then enterTandemParameters with the product
 * dialog. A scripted prompter fills each dialog and records every message and form it was shown.
 * The fixture runs on the shared workspace(), so SetUp clears its stored parameters and the user
 * elements before each case. The tests cover refusals, accepted charges, the composition and mass
 * of the loss, retry after a formula error, and Cancel.
 */
#include "control/parameter_entry.h"
#include "control/parameter_forms.h"
#include "control/workers.h"
#include "isodata/element_table.h"
#include "tests/support/calc.h"
#include "tests/support/scripted_prompter.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <string>

namespace mv {
namespace {

// The refusal texts, compared exactly with what the prompter records.
const char* const kNoPolyLoss = "(Neutral) Fragment must contain at least one polyisotopic element!";
const char* const kMismatch = "Element mismatch between product ion and precursor ion!";
const char* const kMoreAtoms = "Product ion has more atoms of an element than Precursor!";
const char* const kNLCharges = "For NL scans, Precursor and Product ions must have equal charges!";
const char* const kZeroCharge = "Product ion charge cannot be zero!";

// Each unit of positive product charge takes one of these from the [A+0] mass and each negative
// unit adds one, as the expected masses below do.
constexpr double kElectron = 0.000548579909065;

using test::AlwaysReady;

struct IonIds {
    int formula, charge;
};

// The formula and charge ids of the dialog each scan opens first. Neutral Loss and every scan not
// named take the regular dialog's ids.
IonIds ionIds(ScanType scan) {
    switch (scan) {
    case ScanType::Precursor: return {ParPrecurDlg::kFormula, ParPrecurDlg::kCharge};
    case ScanType::Product: return {ParMSMSDlg::kFormula, ParMSMSDlg::kCharge};
    default: return {ParDlg::kFormula, ParDlg::kCharge};
    }
}

// Used only in trace labels.
const char* scanName(ScanType scan) {
    switch (scan) {
    case ScanType::Precursor: return "precursor";
    case ScanType::NeutralLoss: return "neutral loss";
    case ScanType::Product: return "product";
    default: return "other";
    }
}

// One tandem command as the view runs it: the precursor dialog, then the product ion dialog, each
// showing of the product dialog answered by the next entry of productFills (by field id).
class TandemParameters : public ::testing::Test {
protected:
    // Also called at the top of each loop case, because the cases of one test share one fixture.
    void SetUp() override {
        ws = &workspace();
        resetStoredParameters(*ws);
        resetUserElements();
    }

    // The deque is moved into the fill lambda. Each showing of the product dialog takes its front
    // entry, and a showing after the deque runs out is accepted as it stands. Returns false, with
    // a test failure, when the precursor dialog is refused; otherwise returns what tandem entry
    // returns.
    bool enter(ScanType scan, const std::string& formula, int charge,
               std::deque<std::map<int, std::string>> productFills) {
        beginCommand(*ws, scan);
        const IonIds ids = ionIds(scan);
        // Captured by copy, so formula, charge and ids stay valid after enter returns. The lambda
        // is mutable so it can pop from its own copy of the fills.
        prompter.fillForm = [=, fills = std::move(productFills)](Form& form) mutable {
            if (form.resourceId == kDaughtDlg) {
                if (fills.empty()) return true;
                for (const auto& [id, text] : fills.front()) form.field(id).text = text;
                fills.pop_front();
            } else {
                form.field(ids.formula).text = formula;
                form.setInt(ids.charge, charge);
            }
            return true;
        };
        AlwaysReady target;
        if (!enterIonParameters(session, *ws, target, prompter)) {
            ADD_FAILURE() << "precursor refused: " << ::testing::PrintToString(prompter.messages);
            return false;
        }
        return enterTandemParameters(session, *ws, prompter);
    }

    CalcWorkspace* ws = nullptr;
    CalcSession session;
    test::ScriptedPrompter prompter;
};

// Each case expects exactly one message, the product dialog shown once, and the typed product kept
// in the session.
TEST_F(TandemParameters, RefusalsShowTheirOneMessageAndKeepTheEntries) {
    const struct {
        ScanType scan;
        const char* precursor;
        int charge;
        const char* product;
        const char* productCharge;
        const char* message;
    } cases[] = {
        // Nothing polyisotopic is lost.
        {ScanType::Precursor, "C6H12O6", 1, "C6H12O6", "1", kNoPolyLoss},
        {ScanType::Product, "C6H11F2O6", 1, "C6H11FO6", "1", kNoPolyLoss},
        {ScanType::NeutralLoss, "C6H11NaO6", 1, "C6H11O6", "1", kNoPolyLoss},
        // An element the precursor lacks: more polyisotopic elements, one more in place of another,
        // and a monoisotopic one.
        {ScanType::NeutralLoss, "C6H12O6", 1, "C6H10NO5", "1", kMismatch},
        {ScanType::Precursor, "C6H12O6", 1, "C5H10N", "1", kMismatch},
        {ScanType::Product, "C6H12O6", 1, "C5H10FO", "1", kMismatch},
        {ScanType::Precursor, "C6H12O6", 1, "C7H10O5", "1", kMoreAtoms},
        {ScanType::Product, "C6H11NaO6", 1, "C6H10Na2O5", "1", kMoreAtoms},
        // Neutral Loss scans keep one charge for precursor and product, sign included.
        {ScanType::NeutralLoss, "C6H12O6", 1, "C6H10O5", "2", kNLCharges},
        {ScanType::NeutralLoss, "C6H12O6", -1, "C6H10O5", "1", kNLCharges},
        // A zero charge is refused before the formula is read.
        {ScanType::Precursor, "C6H12O6", 1, "C6H10O5", "0", kZeroCharge},
        {ScanType::NeutralLoss, "C6H12O6", 1, "bad", "0", kZeroCharge},
        {ScanType::Product, "C6H12O6", 1, "C6H10O5", "0", kZeroCharge},
        // A formula error answered with Cancel ends the command.
        {ScanType::Product, "C6H12O6", 1, "C6H10O5 ", "1", "Formula Entry Error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(scanName(c.scan)) + " " + c.precursor + " -> " + c.product + " z " + c.productCharge);
        SetUp();
        // Session and prompter are replaced too, so no stored product, message or form carries
        // over from the case before.
        session = CalcSession{};
        prompter = test::ScriptedPrompter{};
        EXPECT_FALSE(enter(c.scan, c.precursor, c.charge,
                           {{{DaughtDlg::kFormula, c.product}, {DaughtDlg::kCharge, c.productCharge}}}));
        EXPECT_EQ(prompter.messages, std::vector<std::string>{c.message});
        // The precursor dialog and one product dialog: each refusal ends the command instead of
        // reopening the product dialog.
        EXPECT_EQ(prompter.formsShown.size(), 2u);  // no second showing of the product dialog
        // What was typed stays for the next dialog.
        EXPECT_EQ(session.product1Formula, c.product);
        EXPECT_EQ(session.product1Charge, std::stoi(c.productCharge));
    }
}

// Each case is checked for charge, [A+0] mass and formula text. For example, product at z 1 with
// "-3" expects 162.0528 + 3 x 0.000548579909065 = 162.054445739727.
TEST_F(TandemParameters, DifferentChargesAndNegativeChargesAreAccepted) {
    // [A+0] of C6H10O5: 6 x 12 + 10 x 1.007825 + 5 x 15.99491 = 162.0528 less charge x electron.
    const struct {
        ScanType scan;
        int charge;
        const char* productCharge;
        double productMass;
    } cases[] = {
        {ScanType::Precursor, 1, "2", 162.0528 - 2 * kElectron},
        {ScanType::Precursor, 1, "-1", 162.0528 + kElectron},
        {ScanType::Product, 2, "1", 162.0528 - kElectron},
        {ScanType::Product, 1, "-3", 162.0528 + 3 * kElectron},
        {ScanType::NeutralLoss, -2, "-2", 162.0528 + 2 * kElectron},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(scanName(c.scan)) + " z " + std::to_string(c.charge) + " / " + c.productCharge);
        SetUp();
        session = CalcSession{};
        prompter = test::ScriptedPrompter{};
        ASSERT_TRUE(enter(c.scan, "C6H12O6", c.charge,
                          {{{DaughtDlg::kFormula, "C6H10O5"}, {DaughtDlg::kCharge, c.productCharge}}}))
            << ::testing::PrintToString(prompter.messages);
        EXPECT_TRUE(prompter.messages.empty());
        EXPECT_EQ(session.product1Charge, std::stoi(c.productCharge));
        EXPECT_NEAR(session.product1MassA0, c.productMass, 1e-9);
        EXPECT_EQ(session.product1FormulaText, "C6H10O5");
    }
}

TEST_F(TandemParameters, LossHoldsTheLostPolyisotopicAtomsAndMonoisotopicMass) {
    // C6H11NaO6 -> C6H9O5 loses H2 O (polyisotopic) and Na (monoisotopic, 22.98977).
    ASSERT_TRUE(enter(ScanType::Precursor, "C6H11NaO6", 1, {{{DaughtDlg::kFormula, "O5H9C6"}}}))
        << ::testing::PrintToString(prompter.messages);
    const int H = *elementIndex("H"), O = *elementIndex("O"), C = *elementIndex("C"), Na = *elementIndex("Na");
    for (int e = 0; e < kElementCount; ++e) {
        SCOPED_TRACE(ElementTable::symbol(e));
        // Only H (2) and O (1) appear in the loss's composition; Na, monoisotopic, is held apart
        // in the mono fields below.
        EXPECT_EQ(ws->loss.comp.count[e], e == H ? 2u : e == O ? 1u : 0u);
    }
    EXPECT_EQ(ws->loss.polyElemCount, 2);
    EXPECT_EQ(ws->loss.polyAtomTotal, 3);  // 23 polyisotopic atoms less 20
    ASSERT_EQ(ws->loss.monoElemCount, 1);
    EXPECT_EQ(ws->loss.monoElem[0], Na);
    EXPECT_EQ(ws->loss.monoCount[0], 1);
    EXPECT_NEAR(ws->loss.monoMass, 22.98977, 1e-12);
    // The precursor's monoisotopic sodium has left its composition; its polyisotopic part stays.
    EXPECT_EQ(ws->ion.comp.count[Na], 0u);
    EXPECT_EQ(ws->ion.comp.count[C], 6u);
    EXPECT_EQ(ws->product.comp.count[H], 9u);
    EXPECT_EQ(ws->product.polyAtomTotal, 20);
    EXPECT_EQ(session.product1FormulaText, "C6H9O5");
    // 6 x 12 + 9 x 1.007825 + 5 x 15.99491 - 0.000548579909065
    EXPECT_NEAR(session.product1MassA0, 161.04442642009093, 1e-9);
}

// One retry answer is scripted. The first product showing holds "C6h10O5", which is refused, and
// the second showing takes the corrected formula.
TEST_F(TandemParameters, RetryAfterAProductFormulaErrorReopensTheDialogWithTheWrongFormula) {
    prompter.retryAnswers = {true};
    ASSERT_TRUE(enter(ScanType::NeutralLoss, "C6H12O6", 1,
                      {{{DaughtDlg::kFormula, "C6h10O5"}}, {{DaughtDlg::kFormula, "C6H10O5"}}}));
    EXPECT_EQ(prompter.messages, std::vector<std::string>{"Formula Entry Error"});
    // Three showings: precursor, the refused product, and the product again.
    ASSERT_EQ(prompter.formsShown.size(), 3u);
    const Form& again = prompter.formsShown[2];
    EXPECT_EQ(again.resourceId, kDaughtDlg);
    EXPECT_EQ(again.caption, "Product (Fragment) Ion Parameters");
    EXPECT_EQ(again.field(DaughtDlg::kFormula).text, "C6h10O5");
    EXPECT_EQ(session.product1Formula, "C6H10O5");
    // C6H12O6 less C6H10O5 leaves H2O: three polyisotopic atoms.
    EXPECT_EQ(ws->loss.polyAtomTotal, 3);
}

// Returning false from the product dialog stands for Cancel. The typed H2O is dropped and the
// stored product survives with no message shown.
TEST_F(TandemParameters, CancelInTheProductDialogKeepsTheStoredProduct) {
    session.product1Formula = "C6H10O5";
    session.product1Charge = 2;
    beginCommand(*ws, ScanType::Precursor);
    prompter.fillForm = [](Form& form) {
        if (form.resourceId == kDaughtDlg) {
            form.field(DaughtDlg::kFormula).text = "H2O";
            return false;
        }
        form.field(ParPrecurDlg::kFormula).text = "C6H12O6";
        return true;
    };
    AlwaysReady target;
    ASSERT_TRUE(enterIonParameters(session, *ws, target, prompter));
    EXPECT_FALSE(enterTandemParameters(session, *ws, prompter));
    EXPECT_TRUE(prompter.messages.empty());
    EXPECT_EQ(session.product1Formula, "C6H10O5");
    EXPECT_EQ(session.product1Charge, 2);
    // The dialog opened with the stored product.
    EXPECT_EQ(prompter.formsShown.at(1).field(DaughtDlg::kFormula).text, "C6H10O5");
    EXPECT_EQ(prompter.formsShown.at(1).field(DaughtDlg::kCharge).text, "2");
}

}  // namespace
}  // namespace mv
