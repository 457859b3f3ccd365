/*
 * Tests the step that reads the ion parameters for one command. beginCommand sets the scan on the
 * workspace, then enterIonParameters shows a form through a scripted prompter and checks the
 * entries. On acceptance it fills the session and workspace and prepares the target once. The
 * workspace from workspace() keeps stored parameters and user elements from one call to the next,
 * so every test starts by resetting both. A refusal is read back from the prompter's messages, its
 * validation messages, or the forms it was shown.
 */
#include "control/parameter_entry.h"
#include "control/parameter_forms.h"
#include "control/workers.h"
#include "isodata/element_table.h"
#include "tests/support/scripted_prompter.h"

#include <gtest/gtest.h>

#include <map>

namespace mv {
namespace {

// Stands for the document that would receive the result. With ready false, entry is refused before
// any form is shown. prepared counts how many accepted entries readied it.
class FakeTarget : public CalcTarget {
public:
    bool ready = true;
    int prepared = 0;
    bool readyForCalculation() const override { return ready; }
    void prepareForCalculation() override { ++prepared; }
};

// One command as the view runs it, with the dialogs answered from a table of field texts.
class IonParameters : public ::testing::Test {
protected:
    // RefusalsWithTheirMessages calls this again for each case, so no case sees the entries that
    // the case before it stored.
    void SetUp() override {
        ws = &workspace();
        resetStoredParameters(*ws);
        resetUserElements();
    }

    // beginCommand must come first, because the dialog and its initial values depend on the scan.
    // fields is captured by value because the same lambda fills every form shown during the call,
    // including the user element dialogs. An id that a form lacks makes find return null and is
    // skipped, so one map can serve several dialogs.
    bool enter(ScanType scan, const std::map<int, std::string>& fields) {
        beginCommand(*ws, scan);
        prompter.fillForm = [fields](Form& form) {
            for (const auto& [id, text] : fields) {
                if (Field* f = form.find(id)) {
                    // Only the text "1" checks a box; any other text clears it.
                    if (f->kind == FieldKind::Check)
                        f->checked = text == "1";
                    else
                        f->text = text;
                }
            }
            // true presses OK. Returning false is Cancel, as CancelKeepsTheStoredParameters does.
            return true;
        };
        return enterIonParameters(session, *ws, target, prompter);
    }

    // Gives an empty string when no message was shown.
    std::string lastMessage() const { return prompter.messages.empty() ? "" : prompter.messages.back(); }

    CalcWorkspace* ws = nullptr;
    CalcSession session;
    FakeTarget target;
    test::ScriptedPrompter prompter;
};

TEST_F(IonParameters, AcceptedRegularIonFillsTheIonRole) {
    ASSERT_TRUE(enter(ScanType::Regular, {{ParDlg::kFormula, "C6H12O6"}, {ParDlg::kStopFA, "0.999"}}));
    EXPECT_TRUE(prompter.messages.empty());
    EXPECT_EQ(session.ionFormulaText, "C6H12O6");
    // 6 C + 12 H + 6 O gives 24 atoms of 3 polyisotopic elements.
    EXPECT_EQ(ws->ion.polyAtomTotal, 24);
    EXPECT_EQ(ws->ion.polyElemCount, 3);
    EXPECT_DOUBLE_EQ(ws->stopFA, 0.999);
    // Both reported values start at the accepted stop value of 0.999.
    EXPECT_DOUBLE_EQ(ws->reportedFA, 0.999);
    EXPECT_DOUBLE_EQ(ws->reportedFA2, 0.999);
    // 6 x 12 + 12 x 1.007825 + 6 x 15.99491 - 0.000548579909065
    EXPECT_NEAR(session.ionMassA0, 180.06281142009092, 1e-9);
    // Prepared exactly once, only after the entries were accepted.
    EXPECT_EQ(target.prepared, 1);
    // The dialog opened with the initial values.
    const Form& shown = prompter.formsShown.at(0);
    EXPECT_EQ(shown.resourceId, kParDlg);
    EXPECT_EQ(shown.caption, "Ion or Precursor Ion Parameters");
    EXPECT_EQ(shown.field(ParDlg::kCharge).text, "1");
    EXPECT_EQ(shown.field(ParDlg::kStopFA).text, "0.9999");
    EXPECT_EQ(shown.field(ParDlg::kMaxIons).text, "25");
    EXPECT_EQ(shown.field(ParDlg::kLastPeak).text, "20");
    EXPECT_FALSE(shown.field(ParDlg::kMaxIons).enabled);  // the component fields follow the check box
}

// The refusal comes before the form, so formsShown stays empty.
TEST_F(IonParameters, HeldDataSetRefusesBeforeAnyDialog) {
    target.ready = false;
    EXPECT_FALSE(enter(ScanType::Regular, {{ParDlg::kFormula, "H2O"}}));
    EXPECT_EQ(prompter.messages, std::vector<std::string>{"Click 'File, New' (Ctrl+N) before another calculation!"});
    EXPECT_TRUE(prompter.formsShown.empty());
}

// The form is edited to C2H6 and then cancelled. The stored CH4 stays, and no message is shown.
TEST_F(IonParameters, CancelKeepsTheStoredParameters) {
    session.ionFormula = "CH4";
    prompter.fillForm = [](Form& f) {
        f.field(ParDlg::kFormula).text = "C2H6";
        return false;
    };
    beginCommand(*ws, ScanType::Regular);
    EXPECT_FALSE(enterIonParameters(session, *ws, target, prompter));
    EXPECT_EQ(session.ionFormula, "CH4");
    EXPECT_TRUE(prompter.messages.empty());
}

// A case with a null message must be accepted. Any other case must produce exactly that one
// message.
TEST_F(IonParameters, RefusalsWithTheirMessages) {
    struct Case {
        ScanType scan;
        std::map<int, std::string> fields;
        const char* message;  // nullptr: accepted
    };
    const char* kFirst = "First individual component peak index cannot be greater than the last!";
    const char* kTooMany = "The number of individual peak indices requested is too large (>166)!";
    const char* kLastHigh = "Last individual component peak index exceeds the maximum allowable value!";
    const char* kIons = "The maximum number of individual peaks to be listed is too large!";
    // The cases bracket each limit. First 0 and last 165 (166 peaks) pass, while last 166 is
    // refused. For peaks times ions, 20 x 100 = 2000 and 141 x 14 = 1974 pass, while 20 x 101 =
    // 2020 and 141 x 15 = 2115 are refused. A NeutralLoss last index of 320 passes and 321 is
    // refused. For MSn the last index may equal the precursor peak 3 but not exceed it. C2 accepts
    // precursor peak 2 and refuses 3. NaF has no polyisotopic element.
    const Case cases[] = {
        {ScanType::Regular,
         {{ParDlg::kFormula, "H2O"}, {ParDlg::kCharge, "0"}},
         "Precursor ion charge cannot be zero!"},
        {ScanType::Regular, {{ParDlg::kFormula, "H2O"}, {ParDlg::kCharge, "-2"}}, nullptr},
        {ScanType::Regular,
         {{ParDlg::kFormula, "C60"},
          {ParDlg::kListComponents, "1"},
          {ParDlg::kFirstPeak, "5"},
          {ParDlg::kLastPeak, "4"}},
         kFirst},
        {ScanType::Regular,
         {{ParDlg::kFormula, "C60"},
          {ParDlg::kListComponents, "1"},
          {ParDlg::kFirstPeak, "0"},
          {ParDlg::kLastPeak, "165"},
          {ParDlg::kMaxIons, "12"}},
         nullptr},
        {ScanType::Regular,
         {{ParDlg::kFormula, "C60"},
          {ParDlg::kListComponents, "1"},
          {ParDlg::kFirstPeak, "0"},
          {ParDlg::kLastPeak, "166"},
          {ParDlg::kMaxIons, "12"}},
         kTooMany},
        {ScanType::Regular,
         {{ParDlg::kFormula, "C60"},
          {ParDlg::kListComponents, "1"},
          {ParDlg::kFirstPeak, "0"},
          {ParDlg::kLastPeak, "19"},
          {ParDlg::kMaxIons, "100"}},
         nullptr},
        {ScanType::Regular,
         {{ParDlg::kFormula, "C60"},
          {ParDlg::kListComponents, "1"},
          {ParDlg::kFirstPeak, "0"},
          {ParDlg::kLastPeak, "19"},
          {ParDlg::kMaxIons, "101"}},
         kIons},
        {ScanType::Regular,
         {{ParDlg::kFormula, "C60"},
          {ParDlg::kListComponents, "1"},
          {ParDlg::kFirstPeak, "500"},
          {ParDlg::kLastPeak, "640"},
          {ParDlg::kMaxIons, "14"}},
         nullptr},
        {ScanType::Regular,
         {{ParDlg::kFormula, "C60"},
          {ParDlg::kListComponents, "1"},
          {ParDlg::kFirstPeak, "500"},
          {ParDlg::kLastPeak, "640"},
          {ParDlg::kMaxIons, "15"}},
         kIons},
        {ScanType::NeutralLoss,
         {{ParDlg::kFormula, "C60"},
          {ParDlg::kListComponents, "1"},
          {ParDlg::kFirstPeak, "300"},
          {ParDlg::kLastPeak, "321"}},
         kLastHigh},
        {ScanType::NeutralLoss,
         {{ParDlg::kFormula, "C60"},
          {ParDlg::kListComponents, "1"},
          {ParDlg::kFirstPeak, "300"},
          {ParDlg::kLastPeak, "320"}},
         nullptr},
        // The limits apply only when components are asked for.
        {ScanType::Regular, {{ParDlg::kFormula, "C60"}, {ParDlg::kFirstPeak, "5"}, {ParDlg::kLastPeak, "4"}}, nullptr},
        {ScanType::MSn,
         {{ParMSnDlg::kFormula, "C60"},
          {ParMSnDlg::kPrecursorPeak, "3"},
          {ParMSnDlg::kListComponents, "1"},
          {ParMSnDlg::kFirstPeak, "0"},
          {ParMSnDlg::kLastPeak, "4"}},
         kLastHigh},
        {ScanType::MSn,
         {{ParMSnDlg::kFormula, "C60"},
          {ParMSnDlg::kPrecursorPeak, "3"},
          {ParMSnDlg::kListComponents, "1"},
          {ParMSnDlg::kFirstPeak, "0"},
          {ParMSnDlg::kLastPeak, "3"}},
         nullptr},
        {ScanType::MSn,
         {{ParMSnDlg::kFormula, "C2"}, {ParMSnDlg::kPrecursorPeak, "3"}},
         "Precursor ion index number exceeds maximum possible value!"},
        {ScanType::MSn, {{ParMSnDlg::kFormula, "C2"}, {ParMSnDlg::kPrecursorPeak, "2"}}, nullptr},
        {ScanType::Regular, {{ParDlg::kFormula, "NaF"}}, "The ion must contain at least one polyisotopic element."},
    };
    // Each case resets the stored parameters and gets a fresh prompter, so a case is judged only
    // by its own messages.
    for (const auto& c : cases) {
        SetUp();
        prompter = test::ScriptedPrompter{};
        const bool accepted = enter(c.scan, c.fields);
        if (c.message) {
            EXPECT_FALSE(accepted) << c.message;
            EXPECT_EQ(prompter.messages, std::vector<std::string>{c.message});
        } else {
            EXPECT_TRUE(accepted) << (prompter.messages.empty() ? "" : prompter.messages[0]);
        }
    }
}

// The second call fills nothing. The form still shows C6H12O6 and charge 0, which shows that a
// refused entry is stored rather than thrown away.
TEST_F(IonParameters, RefusedEntriesAreKeptForTheNextDialog) {
    EXPECT_FALSE(enter(ScanType::Regular, {{ParDlg::kFormula, "C6H12O6"}, {ParDlg::kCharge, "0"}}));
    prompter = test::ScriptedPrompter{};
    EXPECT_FALSE(enter(ScanType::Regular, {}));
    EXPECT_EQ(prompter.formsShown.at(0).field(ParDlg::kFormula).text, "C6H12O6");
    EXPECT_EQ(prompter.formsShown.at(0).field(ParDlg::kCharge).text, "0");
}

// These bounds are enforced by the form's validation, which reports through validationMessages
// rather than messages. Both ends, 0.5 and 0.99999, are inclusive.
TEST_F(IonParameters, StopValueLimitsAreTheDialogsOwn) {
    const std::pair<const char*, bool> cases[] = {{"0.49999", false}, {"1", false}, {"0.5", true}, {"0.99999", true}};
    for (const auto& [text, ok] : cases) {
        prompter = test::ScriptedPrompter{};
        EXPECT_EQ(enter(ScanType::Regular, {{ParDlg::kFormula, "H2O"}, {ParDlg::kStopFA, text}}), ok) << text;
        if (!ok) {
            EXPECT_EQ(prompter.validationMessages.at(0), "Please enter a number between 0.5 and 0.99999.");
        }
    }
}

// A Product command clears the listing option. The next Regular form then opens with the box
// unchecked, even though it was checked before.
TEST_F(IonParameters, PrecursorAndProductScansSwitchTheListingOff) {
    ASSERT_TRUE(enter(ScanType::Regular, {{ParDlg::kFormula, "C60"}, {ParDlg::kListComponents, "1"}}));
    EXPECT_TRUE(ws->listComponentsOption);
    ASSERT_TRUE(enter(ScanType::Product, {{ParMSMSDlg::kFormula, "C60"}}));
    EXPECT_FALSE(ws->listComponentsOption);
    prompter = test::ScriptedPrompter{};
    ASSERT_TRUE(enter(ScanType::Regular, {}));
    EXPECT_FALSE(prompter.formsShown.at(0).field(ParDlg::kListComponents).checked);
}

// The last index of 20 is lowered to the precursor peak 7, both in the form and in the workspace.
// maxIonsPerPeak keeps its initial 25.
TEST_F(IonParameters, MSnDialogOpensWithTheLastIndexAtThePrecursorPeak) {
    ws->precursorPeakIndex = 7;
    ws->lastListedPeak = 20;
    ASSERT_TRUE(enter(ScanType::MSn, {{ParMSnDlg::kFormula, "C60"}, {ParMSnDlg::kListComponents, "1"}}));
    EXPECT_EQ(prompter.formsShown.at(0).field(ParMSnDlg::kLastPeak).text, "7");
    EXPECT_EQ(ws->lastListedPeak, 7);
    EXPECT_EQ(ws->maxIonsPerPeak, 25);
}

// The first answer true reopens the form, still holding the bad "C6h12" because fillForm edits
// only the first form. The second error is answered false, so entry fails after two messages.
TEST_F(IonParameters, RetryReopensTheDialogWithTheWrongFormula) {
    prompter.retryAnswers = {true, false};
    int shown = 0;
    prompter.fillForm = [&](Form& f) {
        if (shown++ == 0) f.field(ParDlg::kFormula).text = "C6h12";
        return true;
    };
    beginCommand(*ws, ScanType::Regular);
    EXPECT_FALSE(enterIonParameters(session, *ws, target, prompter));
    ASSERT_EQ(prompter.formsShown.size(), 2u);
    EXPECT_EQ(prompter.formsShown[1].field(ParDlg::kFormula).text, "C6h12");
    EXPECT_EQ(prompter.messages, (std::vector<std::string>{"Formula Entry Error", "Formula Entry Error"}));
}

// Three forms are shown: the ion form and one for each user element. Jx is asked before Jz
// although the formula names Jz first, so the order is the table's and not the formula's.
TEST_F(IonParameters, UserElementsAreAskedInTableOrderFromTheFirstReservedEntries) {
    ASSERT_TRUE(enter(ScanType::Regular, {{ParDlg::kFormula, "C2JzJx"}, {UsrElemDlg::kDeltaLightId, "12"}}));
    ASSERT_EQ(prompter.formsShown.size(), 3u);
    EXPECT_EQ(prompter.formsShown[1].caption, "Data for User ELEMENT Jx");
    EXPECT_EQ(prompter.formsShown[2].caption, "Data for User Element Jz");
}

// Precursor sets 320 slots, and Product keeps whatever count came before it. After Regular,
// Product therefore has 640.
TEST(CommandStart, ProductKeepsThePreviousSlotCount) {
    CalcWorkspace& ws = workspace();
    beginCommand(ws, ScanType::Precursor);
    EXPECT_EQ(ws.peakSlotCount, 320);
    beginCommand(ws, ScanType::Product);
    EXPECT_EQ(ws.peakSlotCount, 320);
    beginCommand(ws, ScanType::Regular);
    beginCommand(ws, ScanType::Product);
    EXPECT_EQ(ws.peakSlotCount, 640);
}

}  // namespace
}  // namespace mv
