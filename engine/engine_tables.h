#pragma once

// The fixed tables of the aggregated engine, one set per workspace (CalcWorkspace::engineTables).
// A pass reaches them through currentEngineTables() inside an EngineTablesScope, which the engine
// opens at the start of every pass on the workspace's own thread.

#include "engine/aggregate.h"
#include "engine/most_probable.h"
#include "engine/workspace.h"

#include <memory>

namespace mv {

struct EngineTables {
    AggregateTables aggregate;
    SpeciesTables species;
    std::unique_ptr<MassTables> mass;  // made by the first pass that carries weighted masses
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
