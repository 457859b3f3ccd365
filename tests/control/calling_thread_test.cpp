// runCalculation with its worker on the calling thread: the same outcome as on a thread of its own,
// cancel from another thread, Part Two and progress where the caller expects them.

#include "control/calculation.h"
#include "document/data_set_file.h"
#include "tests/support/cancel_gate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <thread>
#include <vector>

namespace mv {
namespace {

CalcRequest request(ScanType scan, const char* formula, const char* product = nullptr) {
    CalcRequest r;
    r.scan = scan;
    r.formula = formula;
    if (product) r.products[0].formula = product;
    return r;
}

CalcRequest listing(CalcRequest r, int first, int last) {
    r.listComponents = true;
    r.firstListedPeak = first;
    r.lastListedPeak = last;
    return r;
}

CalcHooks on(WorkerThread worker) {
    CalcHooks hooks;
    hooks.worker = worker;
    return hooks;
}

// Everything a caller reads of an outcome: its flags and messages, and the data set's file.
void expectSameOutcome(const CalcOutcome& own, const CalcOutcome& calling) {
    EXPECT_EQ(calling.ran, own.ran);
    EXPECT_EQ(calling.cancelled, own.cancelled);
    EXPECT_EQ(calling.messages, own.messages);
    ASSERT_EQ(calling.refusal.has_value(), own.refusal.has_value());
    if (own.refusal) {
        EXPECT_FALSE(own.refusal->message.empty());
        EXPECT_EQ(calling.refusal->message, own.refusal->message);
        EXPECT_EQ(calling.refusal->param, own.refusal->param);
    }
    if (own.ran) {
        EXPECT_EQ(renderDataSetFile(calling.data), renderDataSetFile(own.data));
        for (int s = 0; s < kPeakSlots; ++s) ASSERT_EQ(calling.data.peakFA()[s], own.data.peakFA()[s]) << s;
    }
}

TEST(CallingThread, EachScanGivesTheOutcomeOfItsOwnThread) {
    CalcRequest msn2 = listing(request(ScanType::MSn, "C20H30N4O8S2", "C12H18N2O4S2"), 0, 3);
    msn2.msSteps = 2;
    msn2.precursorPeak = 3;
    CalcRequest msn4 = request(ScanType::MSn, "C20H30N4O8S2", "C16H24N3O6S2");
    msn4.msSteps = 4;
    msn4.precursorPeak = 4;
    msn4.products[0].peak = 3;
    msn4.products[1].formula = "C12H18N2O4S2";
    msn4.products[1].peak = 2;
    msn4.products[2].formula = "C6H9NO2S";
    CalcRequest product = request(ScanType::Product, "C20H30N4O8S2", "C12H18N2O4S");
    product.maxPrecursorPeak = 5;
    product.stopFA = 0.999;
    CalcRequest anion = listing(request(ScanType::Regular, "C254H377N65O75S6"), 2, 5);
    anion.charge = -3;
    CalcRequest refused = request(ScanType::Precursor, "C6H12O6", "C4H8O4");
    refused.products[0].charge = 0;
    const struct {
        const char* what;
        CalcRequest request;
    } cases[] = {
        {"regular", listing(request(ScanType::Regular, "C6H12O6"), 0, 3)},
        {"regular, an anion of insulin's size", anion},
        {"precursor", request(ScanType::Precursor, "C6H12O6", "C4H8O4")},
        {"neutral loss", listing(request(ScanType::NeutralLoss, "C20H30N4O8S", "C14H20N2O6"), 0, 2)},
        {"product", product},
        {"msn of 2 steps", msn2},
        {"msn of 4 steps", msn4},
        {"a refused product charge", refused},
    };
    // Each path on a workspace of its own, so neither result is the other's leftover.
    auto ownWs = std::make_unique<CalcWorkspace>();
    auto callingWs = std::make_unique<CalcWorkspace>();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const CalcOutcome own = runCalculation(c.request, *ownWs, on(WorkerThread::Own));
        const CalcOutcome calling = runCalculation(c.request, *callingWs, on(WorkerThread::Calling));
        expectSameOutcome(own, calling);
    }
}

// A calculation whose worker is parked by a gate runs on a thread of the test's making; the test's
// own thread presses Cancel while it is parked.
struct Parked {
    std::unique_ptr<CalcWorkspace> ws = std::make_unique<CalcWorkspace>();
    CalcOutcome outcome;
    std::thread::id caller, partTwoOn;
    int partTwoCalls = 0;

    void run(const CalcRequest& r, WorkerThread worker, int parkAt, bool cancelAgainInPartTwo = false) {
        test::CancelGate gate(*ws, parkAt);
        CalcHooks hooks = on(worker);
        hooks.partTwo = [&](CalcWorkspace& w) {
            partTwoOn = std::this_thread::get_id();
            ++partTwoCalls;
            if (cancelAgainInPartTwo) w.cancelRequest.store(true);
        };
        std::thread calling([&] {
            caller = std::this_thread::get_id();
            outcome = runCalculation(r, *ws, hooks);
            gate.finished();
        });
        if (gate.waitParked() == test::CancelGate::State::Parked) {
            ws->cancelRequest.store(true);
            gate.open();
        }
        calling.join();
    }
};

TEST(CallingThread, CancelBeforeAndDuringAPassEndsItAsOnItsOwnThread) {
    const CalcRequest protein = request(ScanType::Regular, "C254H377N65O75S6");
    const double a0 = std::pow(0.9893, 6) * std::pow(0.999885, 12) * std::pow(0.99757, 6);
    for (const int parkAt : {1, 4}) {
        SCOPED_TRACE(parkAt);
        Parked own, calling;
        own.run(protein, WorkerThread::Own, parkAt);
        calling.run(protein, WorkerThread::Calling, parkAt);
        ASSERT_TRUE(calling.outcome.ran);
        EXPECT_TRUE(calling.outcome.cancelled);
        EXPECT_LT(calling.outcome.data.reportedFA, 0.9999);
        expectSameOutcome(own.outcome, calling.outcome);
    }
    // Cancelled at the first poll, only the all-light species is there.
    Parked glucose;
    glucose.run(request(ScanType::Regular, "C6H12O6"), WorkerThread::Calling, 1);
    EXPECT_TRUE(glucose.outcome.cancelled);
    EXPECT_NEAR(static_cast<double>(glucose.outcome.data.peakFA()[0]), a0, 1e-15);
    EXPECT_EQ(glucose.outcome.data.peakFA()[1], 0);
}

TEST(CallingThread, PartTwoRunsOnTheCallingThreadAfterACancelledFirstPart) {
    const CalcRequest loss = request(ScanType::Precursor, "C254H377N65O75S6", "C250H370N64O73S6");
    Parked goesOn;
    goesOn.run(loss, WorkerThread::Calling, 1);
    EXPECT_EQ(goesOn.partTwoCalls, 1);
    EXPECT_EQ(goesOn.partTwoOn, goesOn.caller);
    EXPECT_TRUE(goesOn.outcome.cancelled);
    EXPECT_LT(goesOn.outcome.data.reportedFA, 0.9999);          // the first part stopped
    EXPECT_DOUBLE_EQ(goesOn.outcome.data.reportedFA2, 0.9999);  // the second ran to its end

    // Cancelled again in Part Two, the second part ends at once too.
    Parked stops;
    stops.run(loss, WorkerThread::Calling, 1, true);
    EXPECT_EQ(stops.partTwoCalls, 1);
    EXPECT_LT(stops.outcome.data.reportedFA2, 0.9999);
}

TEST(CallingThread, ProgressComesAtThePollsAndItsCancelIsSeenAtOnce) {
    auto ws = std::make_unique<CalcWorkspace>();
    const CalcRequest protein = request(ScanType::Regular, "C254H377N65O75S6");
    // The workspace's own hook still runs, first, and is back in place afterwards.
    int polls = 0;
    ws->cancelPollContext = &polls;
    ws->cancelPollHook = [](void* count) { ++*static_cast<int*>(count); };
    const auto caller = std::this_thread::get_id();
    std::vector<double> totals;
    CalcHooks hooks = on(WorkerThread::Calling);
    hooks.progressInterval = std::chrono::milliseconds(0);  // every poll is due
    hooks.progress = [&](double total) {
        EXPECT_EQ(std::this_thread::get_id(), caller);
        totals.push_back(total);
        if (totals.size() == 3) ws->cancelRequest.store(true);
    };
    const CalcOutcome out = runCalculation(protein, *ws, hooks);
    ASSERT_TRUE(out.ran);
    EXPECT_TRUE(out.cancelled);
    EXPECT_EQ(totals.size(), 3u);  // no poll after the cancelling one
    EXPECT_EQ(polls, 3);
    for (size_t i = 1; i < totals.size(); ++i) EXPECT_GE(totals[i], totals[i - 1]);
    EXPECT_EQ(ws->cancelPollContext, &polls);
    ASSERT_NE(ws->cancelPollHook, nullptr);
}

}  // namespace
}  // namespace mv
