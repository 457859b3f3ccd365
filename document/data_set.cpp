/*
 * Bounds what readers take from the held result: an empty result while none is held, and row and
 * component counts clamped to the fixed tables.
 */
#include "document/data_set.h"

#include <algorithm>
#include <cstdint>

namespace mv {

const CalcResult& DataSet::found() const {
    static const CalcResult none{};
    return result ? *result : none;
}

int DataSet::listedComponentRows() const {
    if (!listComponentsOption || !result || maxIonsPerPeak <= 0) return 0;
    return static_cast<int>(std::clamp<int64_t>(int64_t{lastListedPeak} - firstListedPeak + 1, 0, kMaxListedRows));
}

int DataSet::componentCount(int p) const {
    const int64_t first = int64_t{p} * maxIonsPerPeak;
    // With stride 20, row 99 starts at entry 1980 with room for 20; row 100 starts at 2000 with
    // room for none.
    const int64_t room = std::clamp<int64_t>(kMaxComponentEntries - first, 0, maxIonsPerPeak);
    return static_cast<int>(std::clamp<int64_t>(found().peakCompCount[p], 0, room));
}

}  // namespace mv
