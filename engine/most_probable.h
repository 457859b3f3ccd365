#pragma once

// The individual component ions without visiting species one by one. Each listed peak's species
// are drawn in order of probability from a layered graph: an element's sub-species are built
// isotope by isotope over (heavy atoms, shift) cells, and the positions are joined over (level,
// shift) cells, or over shifts alone when no species of a listed peak can exceed the stop level.
// Every species is one path through the graph, so the k most probable paths into a peak are its k
// most probable species. A first pass keeps each cell's best probability; the ranked lists of the
// cells a peak needs are then drawn lazily, each from a heap of its incoming edges (a candidate is
// an edge with a rank in each of the cells it joins). The work grows with the request, not with
// the number of species.
//
// Order among equals: a higher probability first; at equal probability the species the walk
// visits later (a higher level, then at the same level the lexicographically smaller heavy-count
// vector). A row keeps the maxIonsPerPeak first species in that order whose formulas fit 127
// characters; of the species whose FA (as a double) equals the row's smallest kept FA, the ones
// the walk visits last are kept. The kept species are recorded in the walk's visiting order, so
// that entries of equal mass keep that order through the sort by mass, and the listing's column
// widths come from the listed components only. A formula too long to keep marks the lists as the
// walk would: when fewer than maxIonsPerPeak kept-length species of larger FA were visited before
// it (decided over the species drawn while filling the row and a bounded number beyond).

#include "engine/aggregate.h"
#include "engine/cluster_engine.h"
#include "engine/workspace.h"
#include "isodata/formula.h"

#include <cstdint>
#include <deque>
#include <vector>

namespace mv {

// The monoisotopic part of the ion whose species are listed.
struct MonoPart {
    int32_t elemCount = 0;
    const int32_t* elem = nullptr;
    const int32_t* count = nullptr;
    double mass = 0;
};

// One ranked path into a cell: its probability and heavy atoms, the edge it came by and its
// ranks in the cells that edge joins.
struct SpeciesPath {
    Extended p;
    int32_t level;
    int32_t edge;
    int32_t rank1;
    int32_t rank2;
};

// A cell whose ranked list has been asked for.
struct SpeciesCellList {
    std::vector<SpeciesPath> ranked;
    std::vector<SpeciesPath> candidates;  // a heap
};

// Storage of the graph, kept by a workspace's engine tables so that its capacity is reused.
struct SpeciesTables {
    // Rows of every layer: cells (t, s) with lo ≤ s ≤ hi from offset on.
    std::vector<int32_t> rowLo, rowHi;
    std::vector<int64_t> rowOffset;
    // Per cell: best probability, the level of the best path, the longest formula text of its
    // paths, and the index of its ranked list (−1 before it is asked for).
    std::vector<Extended> best;
    std::vector<int32_t> bestLevel;
    std::vector<int32_t> longest;
    std::vector<int32_t> list;
    std::vector<int32_t> cellLevel, cellShift;
    std::deque<SpeciesCellList> lists;
    // Per heavy slot: a^c / c! for c = 0..; per position: its light factors.
    std::vector<Extended> weight;
    std::vector<Extended> light;
    // A cancelled MSn run's factors by listed row and level (rows × (maxLevel + 1)).
    std::vector<Extended> levelFactor;
};

// Records into the component rows, for each listed peak [A+s], the maxIonsPerPeak most probable
// species of s among those of the part (atoms per position) with at most maxLevel heavy atoms, with
// FA = probability × rowFactor[s − firstListedPeak]. A row whose factor is 0 is left empty. With
// levelFactor (row r, level t at r × (maxLevel + 1) + t) a species' FA is its probability times
// the factor of its row and level instead.
void recordTopSpecies(CalcWorkspace& ws, const SlotLayout& lay, const int32_t* atoms, int32_t maxLevel,
                      const Extended* rowFactor, const MonoPart& mono, const Extended* levelFactor = nullptr);

}  // namespace mv
