#pragma once

// Ctrl+C while a command calculates: one handler for the calculation commands and batch. Every
// press is counted; from the press the scope names on, the cancel flags of the calculations under
// way are set, so that each stops at its next level as Cancel stops it.

#include <atomic>
#include <csignal>

namespace mv::cli {

class InterruptScope {
public:
    static constexpr int kSlots = 64;  // calculations watched at once: batch's most jobs

    // cancelFrom: the press that starts cancelling (1: the first, as for one calculation; 2: batch,
    // whose first press only stops it taking rows). keepIgnored: a program started with SIGINT
    // ignored (a background job) keeps ignoring it.
    InterruptScope(int cancelFrom, bool keepIgnored);
    ~InterruptScope();
    InterruptScope(const InterruptScope&) = delete;
    InterruptScope& operator=(const InterruptScope&) = delete;

    // Watches the cancel flag of the calculation on slot, or none with nullptr.
    static void watch(int slot, std::atomic<bool>* cancel);
    // The presses since the last scope began; still readable once it has ended.
    static int presses();
    // The second part of a two-part scan starts with its cancel cleared: a second press has
    // ended the whole calculation, so the part is cancelled at once.
    static void cancelPartTwoAfterSecondPress(std::atomic<bool>& cancel);

private:
    struct sigaction previous_ = {};
    bool installed_ = false;
};

}  // namespace mv::cli
