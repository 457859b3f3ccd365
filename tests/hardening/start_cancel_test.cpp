// Repeated start and cancel of every scan, as a person pressing Cancel again and again would do:
// each worker thread is joined, nothing leaks (the sanitizer builds check that), and each data set
// holds together.

#include "control/parameter_entry.h"
#include "control/parameter_forms.h"
#include "control/workers.h"
#include "document/data_set_file.h"
#include "control/store_data_set.h"
#include "isodata/element_table.h"
#include "tests/support/calc.h"
#include "tests/support/cancel_gate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <random>
#include <regex>

namespace mv {
namespace {

constexpr int kCycles = 100;
constexpr double kStop = 0.99999;

struct ScanCase {
    ScanType scan;
    const char* ion;
    const char* product;
};

// Insulin's chain B and a fragment: passes of many levels, so that Cancel can land early, late or
// not at all.
const ScanCase kScans[] = {
    {ScanType::Regular, "C254H377N65O75S6", ""},
    {ScanType::Precursor, "C254H377N65O75S6", "C127H188N32O37S3"},
    {ScanType::NeutralLoss, "C254H377N65O75S6", "C127H188N32O37S3"},
    {ScanType::Product, "C254H377N65O75S6", "C127H188N32O37S3"},
    {ScanType::MSn, "C254H377N65O75S6", "C127H188N32O37S3"},  // two steps, precursor peak [P+8]
};

// Counts worker threads that have ended: a thread-local object made on the worker is destroyed as
// its thread exits, before join() returns.
struct ExitMark {
    std::atomic<int>* exits = nullptr;
    ~ExitMark() {
        if (exits) ++*exits;
    }
};

// The command's parameter entry, answered by field: formula, charge 1, stop value, product.
void enterParameters(const ScanCase& c, CalcWorkspace& ws, CalcSession& session) {
    const std::map<int, std::string> fields = {
        {ParDlg::kFormula, c.ion},
        {ParDlg::kStopFA, "0.99999"},
        {ParMSMSDlg::kFormula, c.ion},
        {ParMSMSDlg::kStopFA, "0.99999"},
        {ParMSMSDlg::kMaxPrecursorPeak, "34"},
        {ParMSnDlg::kFormula, c.ion},
        {ParMSnDlg::kPrecursorPeak, "8"},
        {ParMSnDlg::kSteps, "2"},
    };
    test::enterScan(
        c.scan,
        [&](Form& f) {
            switch (f.resourceId) {
            case kParDlg:
            case kParMSMSDlg:
            case kParMSnDlg: test::typeInto(f, fields); break;
            case kParPrecurDlg:
                test::typeInto(f, {{ParPrecurDlg::kFormula, c.ion}, {ParPrecurDlg::kStopFA, "0.99999"}});
                break;
            case kDaughtDlg: test::typeInto(f, {{DaughtDlg::kFormula, c.product}}); break;
            default: ADD_FAILURE() << "unexpected form " << f.resourceId;
            }
            return true;
        },
        session, ws);
}

double sumOf(const CalcWorkspace& ws, int first, int count) {
    double sum = 0;
    for (int i = first; i < first + count; ++i) sum += static_cast<double>(ws.peakFA[i]);
    return sum;
}

// The peaks of a pass add up to what the pass says it stored.
void expectPassSum(const CalcWorkspace& ws, int first, int count, double stored, const char* pass) {
    EXPECT_NEAR(sumOf(ws, first, count), stored, 1e-12 + 1e-9 * stored) << pass;
}

void expectConsistent(const ScanCase& c, const CalcWorkspace& ws, bool cancelled, int cycle) {
    SCOPED_TRACE("cycle " + std::to_string(cycle));
    for (int i = 0; i < kPeakSlotCount; ++i) {
        const double fa = static_cast<double>(ws.peakFA[i]);
        ASSERT_TRUE(std::isfinite(fa) && fa >= 0) << "slot " << i << ": " << fa;
    }
    EXPECT_LE(ws.reportedFA, ws.stopFA);
    EXPECT_LE(ws.reportedFA2, ws.stopFA);
    switch (c.scan) {
    case ScanType::Regular:
        expectPassSum(ws, 0, kPeakSlotCount, ws.clusterFAIon, "ion");
        if (cancelled) {
            EXPECT_LT(ws.clusterFAIon, kStop);
        }
        break;
    case ScanType::Precursor:
        expectPassSum(ws, 0, kHalfPeakSlotCount, ws.clusterFALoss, "neutral fragment");
        expectPassSum(ws, kHalfPeakSlotCount, kHalfPeakSlotCount, ws.clusterFAProduct, "product ion");
        break;
    case ScanType::NeutralLoss:
        expectPassSum(ws, 0, kHalfPeakSlotCount, ws.clusterFAProduct, "product ion");
        expectPassSum(ws, kHalfPeakSlotCount, kHalfPeakSlotCount, ws.clusterFALoss, "neutral fragment");
        break;
    case ScanType::Product:
        // Every precursor species within the chosen peaks is split over its product ions in full.
        expectPassSum(ws, 0, kPeakSlotCount, ws.clusterFALoss, "product spectra");
        break;
    case ScanType::MSn:
        // Its tables are fractions of all precursor ions: together never more than the whole.
        EXPECT_LE(sumOf(ws, 0, kPeakSlotCount), 1.0 + 1e-9);
        break;
    }
}

// What the data-set file states: each total at most what the passes stored, rounding aside, and
// below the stop value once a pass was cancelled before reaching it.
void expectFileTotals(const CalcWorkspace& ws, CalcSession& session) {
    DataSet data;
    storeDataSet(data, ws, session);
    const std::string file = renderDataSetFile(data);
    static const std::regex line(
        "(Total fractional abundance: |The total fractional abundance for this calculation is |"
        "Total fractional abundance in this spectrum: )([0-9.E+-]+)\r\n");
    int found = 0;
    const double most =
        ws.scanType == ScanType::MSn ? 1.0 : std::max({ws.clusterFAIon, ws.clusterFALoss, ws.clusterFAProduct});
    for (auto it = std::sregex_iterator(file.begin(), file.end(), line); it != std::sregex_iterator(); ++it, ++found) {
        const double total = std::stod((*it)[2].str());
        EXPECT_GE(total, 0.0);
        EXPECT_LE(total, most + 0.000005);
    }
    EXPECT_GE(found, 1);
}

class StartCancel : public ::testing::TestWithParam<ScanCase> {};

// Where a cycle presses Cancel: at the n-th cancel poll of a part (0: not in that part). The worker
// is parked there while the button is pressed, so each press lands where it was meant to.
int pickPoll(std::mt19937& random, int cycle, bool mayRunToTheEnd) {
    if (cycle % 4 == 0) return 1;  // at once
    return std::uniform_int_distribution<int>(mayRunToTheEnd ? 0 : 1, 6)(random);
}

TEST_P(StartCancel, EveryCycleJoinsItsWorkerAndLeavesAConsistentDataSet) {
    const ScanCase& c = GetParam();
    const bool twoParts = c.scan == ScanType::Precursor || c.scan == ScanType::NeutralLoss;
    // A product scan of this size left to itself runs for a minute; every other one may run to its end.
    const bool mayRunToTheEnd = c.scan != ScanType::Product;
    CalcWorkspace& ws = workspace();
    CalcSession session;
    std::mt19937 random(20240611);
    test::CancelGate gate(ws, 0);
    std::atomic<int> exits{0};
    CalcRunner runner;  // one runner for all cycles, as one view holds one
    int cancelledCycles = 0;
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        SCOPED_TRACE("cycle " + std::to_string(cycle));
        enterParameters(c, ws, session);
        if (::testing::Test::HasFatalFailure()) return;
        const int cancelAt[2] = {pickPoll(random, cycle, mayRunToTheEnd), pickPoll(random, cycle + 1, true)};
        std::atomic<int> partTwoCalls{0};
        bool cancelled = false;
        CalcCallbacks callbacks;
        callbacks.partTwo = [&] {
            resetCancelForPartTwo(ws);
            ++partTwoCalls;
            gate.rearm(cancelAt[1]);
        };
        callbacks.complete = [&](bool wasCancelled) {
            thread_local ExitMark mark;
            mark.exits = &exits;
            cancelled = wasCancelled;
            gate.finished();
        };
        gate.rearm(cancelAt[0]);
        ASSERT_TRUE(runner.start(ws, callbacks));
        bool pressed[2] = {false, false};
        while (gate.waitParked() == test::CancelGate::State::Parked) {
            // The worker is parked inside a part; Part Two has been announced once it moved on.
            pressed[partTwoCalls.load()] = true;
            ws.cancelRequest.store(true, std::memory_order_relaxed);
            gate.release();
        }
        runner.join();
        EXPECT_EQ(exits.load(), cycle + 1) << "the worker thread has not ended";
        EXPECT_FALSE(runner.running());
        EXPECT_EQ(partTwoCalls.load(), twoParts ? 1 : 0);
        // A poll reads the cancel byte right after the gate, so every press stops its part.
        EXPECT_EQ(cancelled, pressed[0] || pressed[1]);
        if (cancelAt[0] == 1) {
            EXPECT_TRUE(pressed[0]) << "the first part did not poll for Cancel";
        }
        cancelledCycles += cancelled ? 1 : 0;
        expectConsistent(c, ws, cancelled, cycle);
        expectFileTotals(ws, session);
        if (::testing::Test::HasFatalFailure()) return;
    }
    // Most cycles end by Cancel, a few run to their end.
    EXPECT_GT(cancelledCycles, kCycles / 2);
}

INSTANTIATE_TEST_SUITE_P(Scans, StartCancel, ::testing::ValuesIn(kScans),
                         [](const ::testing::TestParamInfo<ScanCase>& scanInfo) {
                             switch (scanInfo.param.scan) {
                             case ScanType::Regular: return std::string("Regular");
                             case ScanType::Precursor: return std::string("Precursor");
                             case ScanType::NeutralLoss: return std::string("NeutralLoss");
                             case ScanType::Product: return std::string("Product");
                             case ScanType::MSn: return std::string("MSn");
                             }
                             return std::string("Unknown");
                         });

}  // namespace
}  // namespace mv
