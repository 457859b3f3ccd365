#include "engine/workspace.h"

namespace mv {

CalcWorkspace& workspace() {
    // Static storage: about 0.3 MB, made once, never on a thread's stack.
    static CalcWorkspace instance;
    return instance;
}

int32_t listedRowCount(const CalcParams& params) {
    if (params.firstListedPeak < 0 || params.lastListedPeak < params.firstListedPeak) return 0;
    if (params.maxIonsPerPeak < 1) return 0;
    const int64_t rows = int64_t{params.lastListedPeak} - params.firstListedPeak + 1;
    if (rows > kMaxListedRows || rows * params.maxIonsPerPeak > kMaxComponentEntries) return 0;
    return static_cast<int32_t>(rows);
}

}  // namespace mv
