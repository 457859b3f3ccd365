#pragma once

// Parks a calculation's worker in the engine's cancel poll, so that a test presses Cancel at a known
// point of a pass however fast the machine or the engine is. The engines poll at the start of every
// level (and inside long loops); the gate counts the polls and holds the worker at the one it was
// told, until the test releases it. Everything the test did meanwhile (the cancel byte above all)
// is seen by the engine when the poll goes on to read the byte.

#include "engine/workspace.h"

#include <condition_variable>
#include <functional>
#include <mutex>

namespace mv::test {

class CancelGate {
public:
    enum class State { Running, Parked, Finished };

    // Parks the worker at the parkAt-th poll from now (1: the first; 0: never).
    explicit CancelGate(CalcWorkspace& ws, int parkAt = 1) : ws_(ws), parkAt_(parkAt) {
        ws_.cancelPollContext = this;
        ws_.cancelPollHook = [](void* gate) { static_cast<CancelGate*>(gate)->poll(); };
    }
    // The worker must have been joined (or released for good) before the gate goes.
    ~CancelGate() {
        ws_.cancelPollHook = nullptr;
        ws_.cancelPollContext = nullptr;
    }
    CancelGate(const CancelGate&) = delete;
    CancelGate& operator=(const CancelGate&) = delete;

    // Blocks until the worker is parked or has reported that it finished (see finished()).
    State waitParked() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return state_ != State::Running; });
        return state_;
    }
    State state() const {
        std::lock_guard lock(mutex_);
        return state_;
    }
    // Lets the parked worker go on, to park again at the parkAgainAt-th poll after this one (0: never).
    void release(int parkAgainAt = 0) {
        std::lock_guard lock(mutex_);
        if (state_ == State::Parked) state_ = State::Running;
        polls_ = 0;
        parkAt_ = parkAgainAt;
        changed_.notify_all();
    }
    // The worker's completion: a test that waits for a park it may never reach calls this from the
    // complete callback.
    void finished() {
        std::lock_guard lock(mutex_);
        state_ = State::Finished;
        changed_.notify_all();
        if (onChange_) onChange_();
    }
    // Lets the worker go and never parks it again: a test that ends early calls it so that the
    // calculation can still be stopped and joined.
    void open() { release(0); }
    // Rearms a finished gate for the next calculation.
    void rearm(int parkAt = 1) {
        std::lock_guard lock(mutex_);
        state_ = State::Running;
        polls_ = 0;
        parkAt_ = parkAt;
    }
    // Called on the worker thread whenever it parks or finishes, under the gate's lock (so it must
    // not block, and is never called once replaced): a test whose thread must keep handling events
    // (Part Two is sent to it synchronously) posts a wake-up to its event loop from here.
    void setOnChange(std::function<void()> notify) {
        std::lock_guard lock(mutex_);
        onChange_ = std::move(notify);
    }
    // How many times the worker parked since the gate was made.
    int parks() const {
        std::lock_guard lock(mutex_);
        return parks_;
    }

private:
    void poll() {
        std::unique_lock lock(mutex_);
        if (parkAt_ == 0 || ++polls_ < parkAt_) return;
        state_ = State::Parked;
        ++parks_;
        changed_.notify_all();
        if (onChange_) onChange_();
        changed_.wait(lock, [this] { return state_ != State::Parked; });
    }

    CalcWorkspace& ws_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::function<void()> onChange_;
    State state_ = State::Running;
    int parkAt_;
    int polls_ = 0;
    int parks_ = 0;
};

}  // namespace mv::test
