// Workspaces calculate at the same time (the batch command runs several): each has its own engine
// tables, so passes on two threads give what each gives alone. The thread sanitizer run checks that
// nothing is shared.

#include "engine/cluster_engine.h"
#include "tests/engine/engine_support.h"

#include <gtest/gtest.h>

#include <thread>

namespace mv {
namespace {

using test::freshWorkspace;
using test::makeIon;

// Each formula is first run alone in its own workspace to give the reference results; both are
// then run at once on two threads, five rounds, and every peak FA and listed component must match
// the reference exactly.
TEST(Workspaces, PassesOnTwoThreadsGiveWhatEachGivesAlone) {
    const char* formulas[2] = {"C2934H4615N781O897S39", "C254H377N65O75S6Cl4Br2"};
    std::unique_ptr<CalcWorkspace> alone[2];
    for (int x = 0; x < 2; ++x) {
        alone[x] = freshWorkspace();
        alone[x]->listComponents = true;
        alone[x]->firstListedPeak = 0;
        alone[x]->lastListedPeak = 30;
        alone[x]->maxIonsPerPeak = 25;
        runClusterPass(engineRun(*alone[x]), makeIon(formulas[x]), nullptr, 0);
    }
    // Both ions are built before any thread starts, so only the cluster passes run at the same
    // time.
    const IonDefinition ions[2] = {makeIon(formulas[0]), makeIon(formulas[1])};
    std::unique_ptr<CalcWorkspace> together[2];
    for (int x = 0; x < 2; ++x) {
        together[x] = freshWorkspace();
        together[x]->listComponents = true;
        together[x]->firstListedPeak = 0;
        together[x]->lastListedPeak = 30;
        together[x]->maxIonsPerPeak = 25;
    }
    for (int round = 0; round < 5; ++round) {
        // The second workspace's pass runs on another thread while the first runs here; the join
        // comes before the comparison so both results are complete.
        std::thread other([&] { runClusterPass(engineRun(*together[1]), ions[1], nullptr, 0); });
        runClusterPass(engineRun(*together[0]), ions[0], nullptr, 0);
        other.join();
        for (int x = 0; x < 2; ++x) {
            SCOPED_TRACE(formulas[x]);
            for (int s = 0; s < kPeakSlotCount; ++s) ASSERT_EQ(together[x]->peakFA[s], alone[x]->peakFA[s]) << s;
            for (int r = 0; r <= 30; ++r) {
                ASSERT_EQ(together[x]->peakCompCount[r], alone[x]->peakCompCount[r]);
                for (int c = 0; c < alone[x]->peakCompCount[r]; ++c) {
                    // Row r's components start at r × 25, 25 being maxIonsPerPeak; row 2's first
                    // component, for example, is at index 50.
                    EXPECT_STREQ(together[x]->compFormulas[r * 25 + c], alone[x]->compFormulas[r * 25 + c]);
                    EXPECT_EQ(together[x]->compFAs[r * 25 + c], alone[x]->compFAs[r * 25 + c]);
                }
            }
            // peakFA is cleared after each comparison, so no round can pass on values left by the
            // round before.
            for (int s = 0; s < kPeakSlotCount; ++s) together[x]->peakFA[s] = 0;
        }
    }
}

}  // namespace
}  // namespace mv
