#pragma once

// The individual component ions without visiting every species: a dynamic programme over the
// positions that keeps, per (level, shift), the N most probable partial species. It is exact
// because two partial species of the same level and shift can swap their tails: if a species is
// among the N most probable of its peak, its part on the first m positions is among the N most
// probable of its own (level, shift). Elements with several heavy isotopes get their sub-species
// the same way, isotope by isotope.
//
// Order among equals. Where the walk's history decided (it kept, of species of equal FA at a full
// row's cut-off, the one visited later), the rule is stated here: a higher probability first; at
// equal probability the species the walk visits later (a higher level, then at the same level the
// lexicographically smaller heavy-count vector). The kept species are recorded in the walk's
// visiting order, so that entries of equal mass keep that order through the sort by mass, and the
// listing's column widths come from the listed components only.

#include "engine/aggregate.h"
#include "engine/cluster_engine.h"
#include "engine/workspace.h"
#include "isodata/formula.h"

#include <cstdint>

namespace mv {

// The monoisotopic part of the ion whose species are listed.
struct MonoPart {
    int32_t elemCount = 0;
    const int32_t* elem = nullptr;
    const int32_t* count = nullptr;
    double mass = 0;
};

// Storage of the programme, part of the engine tables of a workspace.
constexpr int kMaxIsotopesPerElement = 9;  // heavy isotopes of one element (Sn; user elements)
constexpr int32_t kPartialScratch = 1 << 19;
constexpr int32_t kPartialPool = 1 << 19;
constexpr int32_t kOptionScratch = 1 << 17;
constexpr int32_t kOptionPool = 1 << 18;
constexpr int32_t kCellList = 1 << 18;
constexpr int32_t kDenseCells = kTableLevels * kTableShifts;

// A sub-species of one element: its probability (while built isotope by isotope, the weight
// Π a_h^c_h / c_h!), heavy atoms, shift and counts per heavy isotope.
struct SpeciesOption {
    Extended p;
    int32_t level;
    int32_t shift;
    uint16_t count[kMaxIsotopesPerElement];
};

// A partial species over positions 0..m: its probability and level, the partial over 0..m−1 it
// extends (−1 for none) and the option of position m.
struct PartialSpecies {
    Extended p;
    int32_t level;
    int32_t parent;
    int32_t option;
};

// The entries of one (level, shift) cell: start and count in a pool, best first.
struct SpeciesCell {
    int32_t level;
    int32_t shift;
    int32_t start;
    int32_t count;
};

struct SpeciesTables {
    SpeciesOption optionScratch[2][kOptionScratch];
    SpeciesOption options[kOptionPool];
    SpeciesCell optionCells[kCellList];
    int32_t optionCellStart[kMaxPositions + 1];
    PartialSpecies scratch[kPartialScratch];
    PartialSpecies pool[kPartialPool];
    SpeciesCell layerCells[2][kCellList];
    int32_t denseCount[kDenseCells];
    int32_t touched[kDenseCells];
    Extended factor[kTableLevels];
    int32_t chain[2][kMaxPositions];
    int32_t chosen[kMaxComponentEntries];
};

// Records into the component rows, for each listed peak [A+s], the maxIonsPerPeak most probable
// species of s among those of the part (atoms per position) with at most maxLevel heavy atoms, with
// FA = probability × rowFactor[s − firstListedPeak]. False, with nothing recorded, when the
// programme would not fit its fixed tables (the caller then walks the species) or when cancelled
// (meter.cancelled() tells which).
bool recordTopSpecies(CalcWorkspace& ws, const SlotLayout& lay, const int32_t* atoms, int32_t maxLevel,
                      const Extended* rowFactor, const MonoPart& mono, WorkMeter& meter);

}  // namespace mv
