#pragma once

// The engines' own part of a calculation: placed elements, enumeration state, accumulators and
// tables, with fixed capacities so that nothing is allocated per calculation.

#include "document/calc_result.h"
#include "engine/capacities.h"
#include "engine/fpu.h"
#include "engine/msn_tables.h"
#include "engine/scaled_real.h"

#include <cstdint>
#include <memory>

namespace mv {

// The aggregated engine's fixed tables (engine/engine_tables.h), made with each workspace so that
// workspaces can calculate at the same time; only the rows a pass touches take memory.
struct EngineTables;
struct EngineTablesDeleter {
    void operator()(EngineTables* tables) const;
};
EngineTables* makeEngineTables();

// The engines' working arrays, enumeration state and accumulators. A workspace holds it by pointer
// (CalcWorkspace::engine), so that only engine/ and its tests see its members.
struct EngineState {
    // --- Working arrays ---
    int32_t posElem[kMaxPositions] = {};
    int32_t posAtoms[kMaxPositions] = {};
    int32_t posAtoms2[kMaxPositions] = {};
    int32_t posHeavyCount[kMaxPositions] = {};
    int32_t posProduct1Atoms[kMaxPositions] = {};
    int32_t posLoss2Atoms[kMaxPositions] = {};
    int32_t posProduct2Atoms[kMaxPositions] = {};
    int32_t posLoss3Atoms[kMaxPositions] = {};
    int32_t posProduct3Atoms[kMaxPositions] = {};
    int32_t heavyDelta[kMaxHeavySlots] = {};
    double isoAbund[kMaxIsotopeEntries] = {};
    double isoMass[kMaxIsotopeEntries] = {};

    // --- Enumeration state ---
    int32_t heavyCount[kMaxHeavySlots] = {};
    int32_t prevHeavyCount[kMaxHeavySlots] = {};
    int32_t lightCount[kMaxPositions] = {};
    int32_t prevLightCount[kMaxPositions] = {};
    int32_t lossHeavyCount[kMaxHeavySlots] = {};
    int32_t lossLevelStart[kMaxHeavySlots] = {};
    int32_t speciesShift = 0;
    int32_t lossShift = 0;

    // --- Extended accumulators ---
    Extended speciesFA = 0;
    Extended totalFA = 0;
    Extended storedFA = 0;
    Extended lossWeightSum = 0;
    // Product: weights per loss shift, relative to a power of two chosen per precursor species.
    Extended lossWeight[kLossWeightCount] = {};

    // --- MSn state ---
    // Heavy-slot vectors of the split levels: product species and the parts lost at levels 2 and 3.
    int32_t product1Heavy[kMaxHeavySlots] = {};
    int32_t loss2Heavy[kMaxHeavySlots] = {};
    int32_t loss2LevelStart[kMaxHeavySlots] = {};
    int32_t product2Heavy[kMaxHeavySlots] = {};
    int32_t loss3Heavy[kMaxHeavySlots] = {};
    int32_t loss3LevelStart[kMaxHeavySlots] = {};
    int32_t product3Heavy[kMaxHeavySlots] = {};
    int32_t product1Shift = 0;
    int32_t loss2Shift = 0;
    int32_t product2Shift = 0;
    int32_t loss3Shift = 0;
    int32_t product3Shift = 0;
    ScaledReal splitWeight1;
    ScaledReal splitWeight2;
    ScaledReal splitWeight3;
    // With lossWeight as mantissas, the MSn weight pool of 1280 extended-range values.
    int32_t lossWeightScale[kLossWeightCount] = {};
    int32_t lossWeightSumScale = 0;
    SplitCompTable splitComps;
    CompWeightList gen1CompLists;
    CompWeightList gen2CompLists;

    // The listed rows' smallest kept component, the one a stronger newcomer replaces.
    int32_t peakCompMinIndex[kMaxListedRows] = {};
    double peakCompMinFA[kMaxListedRows] = {};

    std::unique_ptr<EngineTables, EngineTablesDeleter> engineTables{makeEngineTables()};
};

}  // namespace mv
