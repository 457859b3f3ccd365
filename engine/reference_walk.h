#pragma once

// The species walk: the engines as the first design had them, visiting the isotopic species one
// by one, level by level, each probability formed from the previous species' by a few factors.
// It is the reference the aggregated engine and the component lists are compared with. Tests and
// benchmarks select it through CalcParams::speciesWalk; the programs never set it, and no
// production path walks species.

#include "engine/cluster_engine.h"
#include "engine/fpu.h"
#include "engine/engine_run.h"

#include <cstdint>

namespace mv {

// The levels of one cluster pass by the walk, from the all-lightest species on, recording
// components as they are visited; stops by the stop rule, at the level limit or at Cancel (polled
// at each level's start). Returns the first level not completed.
int32_t walkClusterLevels(const EngineRun& calc, const PassSetup& setup);

// The precursor species of shift i, level by level, each split over up to three generations into
// peakFA and, with list, the merged component lists. Returns 0, or the level at whose species
// Cancel was seen.
int32_t walkMsnLevels(const EngineRun& calc, const SlotLayout& lay, int32_t steps, int32_t i, int32_t j, int32_t k,
                      bool list);

// Probability of calc.state.heavyCount when only each position's first slot may be non-zero; sets
// speciesShift.
Extended initialProbability(const EngineRun& calc, int32_t positionCount);

// A split weight carried with a binary scale: value = mantissa × 2^(8192 × scale). Binomials of
// precursors with more than about 16400 atoms of one element exceed the extended range.
struct SplitWeight {
    Extended mantissa = 1.0L;
    int32_t scale = 0;
};

// Weight of splitting the current precursor species (heavyCount) into the neutral loss
// lossHeavyCount and the product ion: the number of ways to pick the loss's atoms. Sets lossShift.
SplitWeight lossSplitWeight(const EngineRun& calc, int32_t positionCount);

}  // namespace mv
