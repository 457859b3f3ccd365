/*
 * Keeps the Ctrl+C state in lock-free atomics shared by the handler and InterruptScope: the press
 * count, the press that starts cancelling and kSlots watched cancel flags. Creating a scope resets
 * all three and installs the handler. Calculations register their flags with watch, and once the
 * count reaches the threshold each press sets every registered flag. Ending the scope restores the
 * earlier handler and clears the slots, but the count stays readable.
 */
#include "cli/interrupt.h"

#include "cli/interrupt_gate.h"

namespace mv::cli {

namespace {

std::atomic<int> gPresses{0};
std::atomic<int> gCancelFrom{1};
std::atomic<std::atomic<bool>*> gWatched[InterruptScope::kSlots];
static_assert(std::atomic<std::atomic<bool>*>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "the signal handler works without a lock");

extern "C" void onInterrupt(int) {
    gInterruptsTaken.fetch_add(1, std::memory_order_relaxed);
    // With cancelFrom 2, the first press makes the count 1 and returns; the second makes it 2 and
    // sets the flags.
    if (gPresses.fetch_add(1, std::memory_order_relaxed) + 1 < gCancelFrom.load(std::memory_order_relaxed)) return;
    for (auto& slot : gWatched)
        if (auto* cancel = slot.load(std::memory_order_relaxed)) cancel->store(true, std::memory_order_relaxed);
}

}  // namespace

InterruptScope::InterruptScope(int cancelFrom, bool keepIgnored) {
    gPresses.store(0, std::memory_order_relaxed);
    gCancelFrom.store(cancelFrom, std::memory_order_relaxed);
    for (auto& slot : gWatched) slot.store(nullptr, std::memory_order_relaxed);
    struct sigaction sa = {};
    sa.sa_handler = onInterrupt;
    sigemptyset(&sa.sa_mask);
    // The earlier disposition is read before installing so that the destructor can restore it;
    // when an ignored SIGINT is kept, installed_ stays false and the destructor leaves the
    // disposition alone.
    sigaction(SIGINT, nullptr, &previous_);
    if (keepIgnored && previous_.sa_handler == SIG_IGN) return;
    sigaction(SIGINT, &sa, nullptr);
    installed_ = true;
}

InterruptScope::~InterruptScope() {
    if (installed_) sigaction(SIGINT, &previous_, nullptr);
    for (auto& slot : gWatched) slot.store(nullptr, std::memory_order_relaxed);
}

void InterruptScope::watch(int slot, std::atomic<bool>* cancel) {
    if (slot >= 0 && slot < kSlots) gWatched[slot].store(cancel, std::memory_order_relaxed);
}

int InterruptScope::presses() { return gPresses.load(std::memory_order_relaxed); }

void InterruptScope::cancelPartTwoAfterSecondPress(std::atomic<bool>& cancel) {
    if (presses() >= 2) cancel.store(true, std::memory_order_relaxed);
}

}  // namespace mv::cli
