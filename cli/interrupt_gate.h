#pragma once

#include "engine/workspace.h"

#include <atomic>

namespace mv::cli {

// A seam for the tests of Ctrl+C, off unless MARVOLEN_INTERRUPT_GATE names an inherited socket
// (a file descriptor number). The worker then stops at each cancel poll, writes
// "<thread id> <part>\n" there (part 1, or 2 after Part Two) and waits for one byte: 'c' goes on and
// stops at the next poll again, anything else or the socket's end lets the calculation run on. A
// test sends SIGINT to the waiting thread before it answers, so the signal has been handled when
// the poll reads the cancel byte, however fast the calculation. Before it answers, the test may
// send 'q' any number of times; each gets "taken <n>\n", the number of SIGINTs the program's
// handlers have run so far: two signals pending at once count as one, so a test that presses
// twice waits until the first has been taken (a sanitizer's runtime may hold a delivered signal
// back until the thread next enters the library, so the kernel's pending mask cannot tell).
void attachInterruptGate(CalcWorkspace& ws);

// Counted by every SIGINT handler of the program, for the gate's answer.
extern std::atomic<int> gInterruptsTaken;
static_assert(std::atomic<int>::is_always_lock_free, "counted inside a signal handler");

}  // namespace mv::cli
