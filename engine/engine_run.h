#pragma once

// One calculation as the engines see it: what was asked, the channel to the front end that started
// it, the engines' own state and what the calculation finds, each its own object.

#include "engine/calc_params.h"
#include "document/calc_result.h"
#include "engine/run_control.h"

namespace mv {

struct EngineState;  // engine/engine_state.h

struct EngineRun {
    const CalcParams& params;
    RunControl& control;
    EngineState& state;
    CalcResult& result;
};

}  // namespace mv
