#pragma once

// The fixed capacities of the engines' working arrays.

#include "document/calc_result.h"
#include "engine/msn_tables.h"
#include "isodata/formula.h"

namespace mv {

constexpr int kMaxPositions = kMaxPolyElements;                     // 18
constexpr int kMaxHeavySlots = kMaxHeavyIsotopes;                   // 88
constexpr int kMaxIsotopeEntries = kMaxPositions + kMaxHeavySlots;  // 106
constexpr int kLossWeightCount = 1280;
constexpr int kMaxMaxPrecursorPeak = 34;  // the Product triangle of 35 rows fills 630 slots

static_assert(kMsnListedRows == kMaxListedRows && kMsnComponentEntries == kMaxComponentEntries &&
                  kMsnComponentTextSize == kComponentTextSize,
              "MSn component lists mirror the final lists");
static_assert((kMaxMaxPrecursorPeak + 1) * (kMaxMaxPrecursorPeak + 2) / 2 <= kPeakSlotCount);

}  // namespace mv
