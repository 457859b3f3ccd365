/*
 * Checks the precursor, neutral-loss and product workers against isotope fractions worked out by
 * hand. Each test runs setUpScan, which answers the scan dialogs by field id, and then reads the
 * shared workspace through workspace(). It may set cancelRequest, then calls one worker with a
 * CalcCallbacks whose partTwo and complete hooks record what they see. Results are read back from
 * the peakFA slots, the cluster totals and the reported totals. So each test follows the same
 * order: set up, optionally request a cancel, run the worker, inspect.
 */
#include "control/parameter_entry.h"
#include "control/parameter_forms.h"
#include "control/workers.h"
#include "isodata/element_table.h"
#include "tests/support/calc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>

namespace mv {
namespace {

// The command handler's steps up to the start of the worker, the dialogs answered by field id.
void setUpScan(ScanType scan, std::map<int, std::string> ionFields, std::map<int, std::string> productFields) {
    // The session ends when setUpScan returns; the tests that follow read their state only through
    // workspace().
    CalcSession session;
    test::enterScan(
        scan,
        [&](Form& form) {
            // Only the daughter dialog (kDaughtDlg) is filled from productFields; every other form
            // gets ionFields, and returning true accepts the form.
            test::typeInto(form, form.resourceId == kDaughtDlg ? productFields : ionFields);
            return true;
        },
        session);
}

// peakFA holds Extended values; EXPECT_NEAR compares doubles, so each slot is converted first.
double d(Extended x) { return static_cast<double>(x); }

// [A+0] of the water lost by C6H12O6 -> C6H10O5, and of that product: every atom its lightest isotope.
const double kWaterA0 = std::pow(0.999885, 2) * 0.99757;
// Six C, ten H and five O, each at its lightest isotope's abundance; kWaterA0 above is two H and
// one O in the same way.
const double kProductA0 = std::pow(0.9893, 6) * std::pow(0.999885, 10) * std::pow(0.99757, 5);

TEST(TandemWorkers, EachCancelledPassLowersItsOwnTotalAndPartTwoAlwaysRuns) {
    // Cancel requested before a pass starts: it stops at its first level with only the lightest
    // species, and its reported total becomes that FA less 0.000001.
    for (const ScanType scan : {ScanType::Precursor, ScanType::NeutralLoss}) {
        // All four cancel combinations are run for both tandem scan types, so each pass's cancel
        // is checked on its own and with the other.
        for (const bool cancelOne : {false, true}) {
            for (const bool cancelTwo : {false, true}) {
                SCOPED_TRACE(std::string(scan == ScanType::Precursor ? "precursor" : "neutral loss") +
                             (cancelOne ? ", part one cancelled" : "") + (cancelTwo ? ", part two cancelled" : ""));
                const std::map<int, std::string> ion =
                    scan == ScanType::Precursor ? std::map<int, std::string>{{ParPrecurDlg::kFormula, "C6H12O6"}}
                                                : std::map<int, std::string>{{ParDlg::kFormula, "C6H12O6"}};
                setUpScan(scan, ion, {{DaughtDlg::kFormula, "C6H10O5"}});
                CalcWorkspace& ws = workspace();
                // A request set before the worker starts cancels the first pass at its first
                // level.
                ws.cancelRequest = cancelOne;
                int partTwoCalls = 0;
                bool requestSeenAtPartTwo = false;
                bool completed = false, cancelled = false;
                CalcCallbacks cb;
                // partTwo fires once between the passes. It records whether the first pass left
                // its request set, clears it through resetCancelForPartTwo, and then sets the
                // request for the second pass.
                cb.partTwo = [&] {
                    ++partTwoCalls;
                    requestSeenAtPartTwo = ws.cancelRequest;
                    resetCancelForPartTwo(ws);
                    ws.cancelRequest = cancelTwo;  // the user cancels the second part as well
                };
                // The comma operator sets both flags in one expression.
                cb.complete = [&](bool c) { completed = true, cancelled = c; };
                const int worker = scan == ScanType::Precursor ? precursorWorker(ws, cb) : neutralLossWorker(ws, cb);

                EXPECT_EQ(partTwoCalls, 1);
                EXPECT_EQ(requestSeenAtPartTwo, cancelOne);
                // progressPhase reaches 2 even when part one was cancelled, which shows the second
                // pass still runs.
                EXPECT_EQ(ws.progressPhase, 2);
                EXPECT_TRUE(completed);
                EXPECT_EQ(cancelled, cancelOne || cancelTwo);
                EXPECT_EQ(worker, cancelOne || cancelTwo ? 1 : 0);

                // Precursor: the loss first in slots 0..319; Neutral Loss: the product first.
                const bool lossCancelled = scan == ScanType::Precursor ? cancelOne : cancelTwo;
                // The two species trade halves by scan type. Precursor writes the loss from slot 0
                // and the product from kHalfPeakSlotCount; Neutral Loss does the reverse.
                const bool productCancelled = scan == ScanType::Precursor ? cancelTwo : cancelOne;
                const int lossSlot = scan == ScanType::Precursor ? 0 : kHalfPeakSlotCount;
                const int productSlot = scan == ScanType::Precursor ? kHalfPeakSlotCount : 0;

                // The lightest species is filled before any cancel is honoured, so this slot holds
                // [A+0] in every combination.
                EXPECT_NEAR(d(ws.peakFA[lossSlot]), kWaterA0, 1e-15);
                EXPECT_NEAR(d(ws.peakFA[productSlot]), kProductA0, 1e-15);
                // A cancelled pass leaves its higher slots at zero. Its cluster total is its [A+0]
                // alone, and its reported total is that value less 0.000001.
                if (lossCancelled) {
                    EXPECT_EQ(ws.peakFA[lossSlot + 1], 0);
                    EXPECT_EQ(ws.peakFA[lossSlot + 2], 0);
                    EXPECT_NEAR(ws.clusterFALoss, kWaterA0, 1e-15);
                    EXPECT_NEAR(ws.reportedFA, kWaterA0 - 0.000001, 1e-15);
                } else {
                    // 18O water, the only species of shift 2 in the first level.
                    EXPECT_NEAR(d(ws.peakFA[lossSlot + 2]), std::pow(0.999885, 2) * 0.00205, 1e-15);
                    // A completed pass sums past 0.9999, and its reported total is exactly 0.9999.
                    EXPECT_GT(ws.clusterFALoss, 0.9999);
                    EXPECT_EQ(ws.reportedFA, 0.9999);
                }
                if (productCancelled) {
                    EXPECT_EQ(ws.peakFA[productSlot + 1], 0);
                    EXPECT_NEAR(ws.clusterFAProduct, kProductA0, 1e-15);
                    EXPECT_NEAR(ws.reportedFA2, kProductA0 - 0.000001, 1e-15);
                } else {
                    EXPECT_GT(ws.peakFA[productSlot + 1], 0);
                    EXPECT_GT(ws.clusterFAProduct, 0.9999);
                    EXPECT_EQ(ws.reportedFA2, 0.9999);
                }
            }
        }
    }
}

TEST(TandemWorkers, WithoutAPartTwoHandlerTheCancelRequestIsStillCleared) {
    setUpScan(ScanType::Precursor, {{ParPrecurDlg::kFormula, "C6H12O6"}}, {{DaughtDlg::kFormula, "C6H10O5"}});
    CalcWorkspace& ws = workspace();
    ws.cancelRequest = true;
    EXPECT_EQ(precursorWorker(ws, {}), 1);
    EXPECT_NEAR(ws.reportedFA, kWaterA0 - 0.000001, 1e-15);
    EXPECT_EQ(ws.reportedFA2, 0.9999);
    EXPECT_GT(ws.peakFA[kHalfPeakSlotCount + 1], 0);
}

// Cl2 -> Cl: 35Cl 0.7576, 37Cl 0.2424. Precursor [A+0] 35Cl2, [A+2] 35Cl37Cl split evenly into the
// product 35Cl and 37Cl, [A+4] 37Cl2; nothing at odd shifts.
constexpr double kCl35 = 0.7576, kCl37 = 0.2424;

// Product scan of Cl2 up to precursor peak 4, with Cl as the product.
TEST(TandemWorkers, ProductTriangleOfChlorine) {
    setUpScan(ScanType::Product, {{ParMSMSDlg::kFormula, "Cl2"}, {ParMSMSDlg::kMaxPrecursorPeak, "4"}},
              {{DaughtDlg::kFormula, "Cl"}});
    CalcWorkspace& ws = workspace();
    bool cancelled = true;
    // The callbacks are given in order, partTwo (null here) and then complete. cancelled starts
    // true, so the check below proves complete was called with false.
    EXPECT_EQ(productWorker(ws, {nullptr, [&](bool c) { cancelled = c; }}), 0);
    EXPECT_FALSE(cancelled);
    const double half = kCl35 * kCl37;  // 2 x 35Cl37Cl / 2
    // Precursor shift k fills slots k(k+1)/2 through k(k+1)/2+k, one for each product shift j from
    // 0 to k. So 35Cl37Cl at shift 2 lands in slot 3+0 as 35Cl and slot 3+2=5 as 37Cl, and 37Cl2
    // at shift 4 lands in slot 10+2=12.
    const double expected[15] = {kCl35 * kCl35, 0, 0, half, 0, half, 0, 0, 0, 0, 0, 0, kCl37 * kCl37, 0, 0};
    for (int s = 0; s < 15; ++s) EXPECT_NEAR(d(ws.peakFA[s]), expected[s], 1e-15) << "slot " << s;
    EXPECT_EQ(ws.peakFA[15], 0);
    EXPECT_EQ(ws.levelsDone, 2);
    // Every Cl2 peak up to shift 4 is included, so the cluster sums to 1.
    EXPECT_NEAR(ws.clusterFALoss, 1.0, 1e-15);
    EXPECT_EQ(ws.reportedFA, 0.9999);
}

TEST(TandemWorkers, ProductPassBelowTheStopValueLowersItsTotal) {
    // Peaks [A+0]..[A+3] of Cl2 hold 0.7576^2 + 2 x 0.7576 x 0.2424 = 0.94124224: a complete pass,
    // not cancelled, whose window holds less than the stop value.
    setUpScan(ScanType::Product, {{ParMSMSDlg::kFormula, "Cl2"}, {ParMSMSDlg::kMaxPrecursorPeak, "3"}},
              {{DaughtDlg::kFormula, "Cl"}});
    CalcWorkspace& ws = workspace();
    bool cancelled = true;
    EXPECT_EQ(productWorker(ws, {nullptr, [&](bool c) { cancelled = c; }}), 0);
    EXPECT_FALSE(cancelled);
    EXPECT_NEAR(ws.clusterFALoss, 0.94124224, 1e-15);
    EXPECT_NEAR(ws.reportedFA, 0.94124224 - 0.000001, 1e-15);
    // With the maximum precursor peak at 3, row 4 (slots 10 to 14) is never filled.
    for (int s = 10; s < 15; ++s) EXPECT_EQ(ws.peakFA[s], 0) << "slot " << s;
}

// A cancel before the product pass stops it with no level done, keeping only 35Cl2 in slot 0 and
// lowering reportedFA by 0.000001.
TEST(TandemWorkers, CancelledProductPassKeepsThePrecursorsLightestSpecies) {
    setUpScan(ScanType::Product, {{ParMSMSDlg::kFormula, "Cl2"}, {ParMSMSDlg::kMaxPrecursorPeak, "4"}},
              {{DaughtDlg::kFormula, "Cl"}});
    CalcWorkspace& ws = workspace();
    ws.cancelRequest = true;
    bool cancelled = false;
    EXPECT_EQ(productWorker(ws, {nullptr, [&](bool c) { cancelled = c; }}), 1);
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(ws.levelsDone, 0);
    EXPECT_NEAR(d(ws.peakFA[0]), kCl35 * kCl35, 1e-15);
    for (int s = 1; s < 15; ++s) EXPECT_EQ(ws.peakFA[s], 0) << "slot " << s;
    EXPECT_NEAR(ws.reportedFA, kCl35 * kCl35 - 0.000001, 1e-15);
    // The cancelled product pass leaves reportedFA2 at 0.9999.
    EXPECT_EQ(ws.reportedFA2, 0.9999);
}

}  // namespace
}  // namespace mv
