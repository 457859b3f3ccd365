#pragma once

// A calculation's whole state in one place, as the front ends hold it: what was asked (CalcParams,
// filled by control/), the run's channel to its front end (RunControl), the engines' tables and
// scratch (EngineState) and what the calculation found (CalcResult, all that readers of a result
// need). The engines take the four parts apart (EngineRun).

#include "engine/calc_params.h"
#include "document/calc_result.h"
#include "engine/engine_run.h"
#include "engine/run_control.h"

#include <memory>

namespace mv {

// One calculation's state. Front ends fill its parameters through control/ and hand its result
// (a const CalcResult&) to whatever reads one.
struct CalcWorkspace : CalcParams, RunControl, CalcResult {
    CalcWorkspace();
    ~CalcWorkspace();
    CalcWorkspace(const CalcWorkspace&) = delete;
    CalcWorkspace& operator=(const CalcWorkspace&) = delete;

    // The engines' tables and scratch, made with the workspace; only engine/ reads them.
    const std::unique_ptr<EngineState> engine;
};

// The engines' view of ws.
inline EngineRun engineRun(CalcWorkspace& ws) { return {ws, ws, *ws.engine, ws}; }

// The program's one workspace.
CalcWorkspace& workspace();

}  // namespace mv
