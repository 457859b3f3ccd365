#pragma once

#include <atomic>
#include <cstdint>

namespace mv {

// The worker's channel to the front end that started it, written and read on both sides.
struct RunControl {
    bool cancelFlag = false;  // the cancel request as the engine last saw it
    // The progress dialog's cancel byte: written by the user-interface thread, polled by the engine.
    std::atomic<bool> cancelRequest{false};
    // Called by the engines each time they poll the cancel byte, before reading it. Null in the
    // programs; tests set it to park the worker at a known point and press Cancel there, so that no
    // test depends on how fast a pass runs.
    void (*cancelPollHook)(void* context) = nullptr;
    void* cancelPollContext = nullptr;
    int32_t progressPhase = 0;
    // totalFA rounded to double for the progress display on the user-interface thread.
    std::atomic<double> publishedTotalFA{0.0};
};

static_assert(std::atomic<double>::is_always_lock_free, "the published total must be lock-free");
static_assert(std::atomic<bool>::is_always_lock_free, "the cancel byte must be lock-free");

// The engines' one way to read the cancel byte: at the start of every level (the first included, so a
// pass always polls at least once) and inside any loop that can run long. Sets and returns cancelFlag.
inline bool pollCancel(RunControl& control) {
    if (control.cancelPollHook) control.cancelPollHook(control.cancelPollContext);
    control.cancelFlag = control.cancelRequest.load(std::memory_order_relaxed);
    return control.cancelFlag;
}

}  // namespace mv
