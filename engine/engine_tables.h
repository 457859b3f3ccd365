#pragma once

// The fixed tables of the aggregated engine, one set per workspace (CalcWorkspace::engineTables).
// A pass reaches them through currentEngineTables() inside an EngineTablesScope, which the engine
// opens at the start of every pass on the workspace's own thread.

#include "engine/aggregate.h"
#include "engine/most_probable.h"
#include "engine/workspace.h"

namespace mv {

struct EngineTables {
    AggregateTables aggregate;
    SpeciesTables species;
    // Address space only until a pass carries weighted masses: its entries are not initialised, so
    // the pages a pass never writes are never touched. Part of the workspace, so that no pass
    // allocates.
    MassTables mass;
};

// Makes ws's tables the current ones of this thread for its lifetime.
class EngineTablesScope {
public:
    explicit EngineTablesScope(CalcWorkspace& ws);
    ~EngineTablesScope();
    EngineTablesScope(const EngineTablesScope&) = delete;
    EngineTablesScope& operator=(const EngineTablesScope&) = delete;

private:
    EngineTables* previous_;
};

EngineTables& currentEngineTables();

}  // namespace mv
