/*
 * Builds the workspace with its engine state, keeps one program-wide instance, and counts the
 * listed peak rows a parameter set asks for.
 */
#include "engine/workspace.h"

#include "engine/engine_state.h"

namespace mv {

CalcWorkspace::CalcWorkspace() : engine(std::make_unique<EngineState>()) {}

CalcWorkspace::~CalcWorkspace() = default;

CalcWorkspace& workspace() {
    static CalcWorkspace instance;
    return instance;
}

int32_t listedRowCount(const CalcParams& params) {
    if (params.firstListedPeak < 0 || params.lastListedPeak < params.firstListedPeak) return 0;
    if (params.maxIonsPerPeak < 1) return 0;
    // The difference is taken in 64 bits, so extreme peak numbers cannot overflow. A refused range
    // gives 0 rows; for example, peaks 3..7 give 5 rows.
    const int64_t rows = int64_t{params.lastListedPeak} - params.firstListedPeak + 1;
    if (rows > kMaxListedRows || rows * params.maxIonsPerPeak > kMaxComponentEntries) return 0;
    return static_cast<int32_t>(rows);
}

}  // namespace mv
