#include "control/workers.h"

#include "engine/cluster_engine.h"
#include "engine/most_probable.h"

namespace mv {

namespace {

// A pass that ended below the stop value reports what it reached, just under it.
void lower(double result, const CalcWorkspace& ws, double& reported) {
    if (result < ws.stopFA) reported = result - 0.000001;
}

int finish(const CalcCallbacks& callbacks, bool cancelled) {
    if (callbacks.complete) callbacks.complete(cancelled);
    return cancelled ? 1 : 0;
}

void partTwo(CalcWorkspace& ws, const CalcCallbacks& callbacks) {
    if (callbacks.partTwo)
        callbacks.partTwo();
    else
        resetCancelForPartTwo(ws);
}

}  // namespace

void beginCommand(CalcWorkspace& ws, ScanType scan) {
    ws.scanType = scan;
    if (scan == ScanType::Precursor || scan == ScanType::NeutralLoss)
        ws.peakSlotCount = kHalfPeakSlotCount;
    else if (scan != ScanType::Product)  // a Product scan keeps the previous count
        ws.peakSlotCount = kPeakSlotCount;
    if (scan == ScanType::MSn) ws.beyondSlotsCount = 0;
    for (auto& slot : ws.peakFA) slot = 0;
    for (auto& mass : ws.userHeavyMass) mass = 0;
}

void prepareRun(CalcWorkspace& ws) {
    const auto scan = ws.scanType;
    ws.listComponents = ws.listComponentsOption &&
                        (scan == ScanType::Regular || scan == ScanType::NeutralLoss || scan == ScanType::MSn);
    ws.cancelFlag = false;
    ws.cancelRequest.store(false, std::memory_order_relaxed);
    ws.progressPhase = 0;
    reserveSpeciesTables(engineRun(ws));
}

void resetCancelForPartTwo(CalcWorkspace& ws) {
    ws.cancelRequest.store(false, std::memory_order_relaxed);
    ws.cancelFlag = false;
    ws.progressPhase = 2;
}

int regularWorker(CalcWorkspace& ws, const CalcCallbacks& callbacks) {
    ws.clusterFAIon =
        callbacks.regularPass ? callbacks.regularPass(ws) : runClusterPass(engineRun(ws), ws.ion, nullptr, 0);
    lower(ws.clusterFAIon, ws, ws.reportedFA);
    return finish(callbacks, ws.cancelFlag);
}

int precursorWorker(CalcWorkspace& ws, const CalcCallbacks& callbacks) {
    ws.clusterFALoss = runClusterPass(engineRun(ws), ws.loss, nullptr, 0);
    lower(ws.clusterFALoss, ws, ws.reportedFA);
    const int32_t beyond = ws.beyondSlotsCount;
    const bool cancelled = ws.cancelFlag;
    partTwo(ws, callbacks);
    ws.clusterFAProduct = runClusterPass(engineRun(ws), ws.product, nullptr, kHalfPeakSlotCount);
    ws.beyondSlotsCount += beyond;
    lower(ws.clusterFAProduct, ws, ws.reportedFA2);
    return finish(callbacks, cancelled || ws.cancelFlag);
}

int neutralLossWorker(CalcWorkspace& ws, const CalcCallbacks& callbacks) {
    ws.clusterFAProduct = runClusterPass(engineRun(ws), ws.product, nullptr, 0);
    lower(ws.clusterFAProduct, ws, ws.reportedFA2);
    const int32_t beyond = ws.beyondSlotsCount;
    const bool cancelled = ws.cancelFlag;
    const int32_t listedLevels = ws.levelsDone;
    partTwo(ws, callbacks);
    ws.listComponents = false;
    ws.clusterFALoss = runClusterPass(engineRun(ws), ws.loss, nullptr, kHalfPeakSlotCount);
    ws.beyondSlotsCount += beyond;
    // The component lists are the first pass's: finishing them again at completion must judge the
    // listed peaks by the levels that pass reached, not by the loss pass's.
    ws.levelsDone = listedLevels;
    lower(ws.clusterFALoss, ws, ws.reportedFA);
    return finish(callbacks, cancelled || ws.cancelFlag);
}

int productWorker(CalcWorkspace& ws, const CalcCallbacks& callbacks) {
    ws.clusterFALoss = runClusterPass(engineRun(ws), ws.ion, &ws.loss.comp, 0);
    lower(ws.clusterFALoss, ws, ws.reportedFA);
    return finish(callbacks, ws.cancelFlag);
}

int runWorker(CalcWorkspace& ws, const CalcCallbacks& callbacks) {
    // Taken as the worker starts: a front end may ask for centroids after the parameters are in.
    ws.excessCarried = ws.centroids;
    switch (ws.scanType) {
    case ScanType::Regular: return regularWorker(ws, callbacks);
    case ScanType::Precursor: return precursorWorker(ws, callbacks);
    case ScanType::NeutralLoss: return neutralLossWorker(ws, callbacks);
    case ScanType::Product: return productWorker(ws, callbacks);
    case ScanType::MSn: return msnWorker(ws, callbacks);
    }
    return finish(callbacks, false);
}

CalcRunner::~CalcRunner() { join(); }

bool CalcRunner::start(CalcWorkspace& ws, CalcCallbacks callbacks) {
    if (running()) return false;
    join();  // a finished worker may still be returning from its completion
    running_.store(true, std::memory_order_release);
    // The calculation counts as finished just before its completion is reported, so a front end
    // that reacts to the completion may start the next one; start() then waits for this thread.
    auto complete = std::move(callbacks.complete);
    callbacks.complete = [this, complete = std::move(complete)](bool cancelled) {
        running_.store(false, std::memory_order_release);
        if (complete) complete(cancelled);
    };
    thread_ = std::thread([&ws, cb = std::move(callbacks)] { runWorker(ws, cb); });
    return true;
}

void CalcRunner::join() {
    if (thread_.joinable()) thread_.join();
}

}  // namespace mv
