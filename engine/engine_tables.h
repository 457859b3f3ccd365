#pragma once

// The fixed tables of the aggregated engine, one set per workspace (EngineState::engineTables),
// handed down by the passes of that workspace to the functions that work in them.

#include "engine/aggregate.h"
#include "engine/most_probable.h"
#include "engine/engine_run.h"

namespace mv {

struct EngineTables {
    AggregateTables aggregate;
    SpeciesTables species;
    // Address space only until a pass carries weighted masses: its entries are not initialised, so
    // the pages a pass never writes are never touched. Part of the workspace, so that no pass
    // allocates.
    MassTables mass;
};

// The tables of a workspace's engine state.
EngineTables& tablesOf(EngineState& state);

}  // namespace mv
