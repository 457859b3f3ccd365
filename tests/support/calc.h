#pragma once

// Calculations in tests go through the program's own sequence: the request's, or the dialogs
// answered by a script, as a person would answer them.

#include "control/calculation.h"
#include "control/parameter_entry.h"
#include "isodata/element_table.h"
#include "tests/support/scripted_prompter.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

namespace mv::test {

// The document side of a calculation in a test: ready, with nothing on screen to clear.
class AlwaysReady : public CalcTarget {
public:
    bool readyForCalculation() const override { return true; }
    void prepareForCalculation() override {}
};

// A calculation command of a freshly started program up to the start of its worker, its dialogs
// answered by fill. Fails the test when a step refuses.
inline void enterScan(ScanType scan, const std::function<bool(Form&)>& fill, CalcSession& session,
                      CalcWorkspace& ws = workspace()) {
    resetStoredParameters(ws);
    resetUserElements();
    ScriptedPrompter prompter;
    prompter.fillForm = fill;
    AlwaysReady target;
    ASSERT_TRUE(enterCalculation(scan, session, ws, target, prompter)) << ::testing::PrintToString(prompter.messages);
}

// One whole calculation of a request, which must be accepted; its data set is held.
inline CalcOutcome calculate(const CalcRequest& request, CalcWorkspace& ws = workspace()) {
    CalcOutcome outcome = runCalculation(request, ws);
    EXPECT_TRUE(outcome.ran) << ::testing::PrintToString(outcome.messages);
    outcome.data.readyForCalculation = false;
    return outcome;
}

}  // namespace mv::test
