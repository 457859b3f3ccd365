#pragma once

// Regular calculations of many ions, one after another on one workspace, each with the outcome
// runCalculation gives it: for the callers that run a whole column of ions (the Python package's
// clusters, the command line's batch). A row costs less than a calculation of its own in two ways.
// The ion dialog's fields other than the formula and the charge are checked and entered once for
// each set of options, not per row. And the pass of a composition met in a recent row is restored
// instead of run again: the charge does not enter a pass, only the m/z that are formed afterwards
// from the [A+0] mass, so the rows of one ion at several charges share it. A row that asks for
// anything else (another scan, user elements, components) or that a check refuses goes through
// runCalculation itself, which words the refusal.

#include "control/calculation.h"

#include <cstddef>
#include <memory>

namespace mv {

class RegularRows {
public:
    // ws is used by this object alone while it exists; it may hold anything an earlier
    // calculation left.
    explicit RegularRows(CalcWorkspace& ws);
    ~RegularRows();
    RegularRows(const RegularRows&) = delete;
    RegularRows& operator=(const RegularRows&) = delete;

    // One calculation as runCalculation(request, ws, hooks) makes it. The outcome stays valid until
    // the next call; its data set holds its result as runCalculation's does.
    const CalcOutcome& run(const CalcRequest& request, const CalcHooks& hooks = {});

    // The workspace the rows run on.
    CalcWorkspace& workspace() const;

    // Rows whose pass was restored instead of run, for tests and benchmarks.
    size_t passesRestored() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace mv
