#pragma once

#include "engine/workspace.h"

namespace mv::cli {

// A seam for the tests of Ctrl+C, off unless MARVOLEN_INTERRUPT_GATE names an inherited socket
// (a file descriptor number). The worker then stops at each cancel poll, writes
// "<thread id> <part>\n" there (part 1, or 2 after Part Two) and waits for one byte: 'c' goes on and
// stops at the next poll again, anything else or the socket's end lets the calculation run on. A
// test sends SIGINT to the waiting thread before it answers, so the signal has been handled when
// the poll reads the cancel byte, however fast the calculation.
void attachInterruptGate(CalcWorkspace& ws);

}  // namespace mv::cli
