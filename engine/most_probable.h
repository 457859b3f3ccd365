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
// characters, recorded in the walk's visiting order. Where the walk's outcome depends on its history
// (more species tied at the row's smallest FA than the row has room for, entries of equal mass in
// a full row, whose order through the sort by mass comes from the slots evictions left), the row is
// replayed in the walk's order instead: the species of its shift, level by level in descending
// heavy-count order, each offered to a simulated row under the walk's keep rule, skipping every
// subtree whose best species a full row would refuse (bounded by the best products of the remaining
// slots and positions). A formula too long to keep marks the lists as the walk would: when fewer
// than maxIonsPerPeak kept-length species of larger FA were visited before it, judged over the
// species drawn while filling the row and a bounded number beyond, and by the replay when that does
// not settle it. The listing's column widths count, as the walk's do, every species a row stores,
// evicted later or not; a row whose drawn species cannot settle them is replayed too. Replays give
// up beyond a fixed amount of work; the drawn rule then stands.
//
// An MSn run's last product species follow the same order: the first precursor species whose splits
// bring a product species is that species plus the same lightest, lexicographically largest loss
// for every product species of a peak, so the walk's merges meet them in the order in which the walk
// of the product ion alone would visit them. Each is offered once, with its whole FA.

#include "engine/aggregate.h"
#include "engine/components.h"
#include "engine/slot_layout.h"
#include "engine/engine_run.h"
#include "isodata/formula.h"

#include <cstdint>
#include <vector>

namespace mv {

// The monoisotopic part of the ion whose species are listed.
struct MonoPart {
    int32_t elemCount = 0;
    const int32_t* elem = nullptr;
    const int32_t* count = nullptr;
    double mass = 0;
    MassRounding rounding = MassRounding::Once;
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

// A cell whose ranked list has been asked for: its ranked paths and the heap of its candidates, as
// ranges of SpeciesTables::paths that move to its end when they outgrow their room.
struct SpeciesCellList {
    int64_t ranked = 0;
    int32_t rankedCount = 0;
    int32_t rankedRoom = 0;
    int64_t candidates = 0;
    int32_t candidateCount = 0;
    int32_t candidateRoom = 0;
};

// Cells (t, s) of one layer, row t holding the shifts lo..hi.
struct SpeciesLayer {
    bool position = false;  // a position layer (else an element's isotope layer)
    int32_t index = 0;      // the element's or position's index
    int32_t isotopes = 0;   // isotope layers: heavy isotopes taken so far
    int32_t rows = 0;
    int32_t firstRow = 0;
    int64_t firstCell = 0;
    int64_t cells = 0;
};

// A listed row's next path from one of its cells, and the FA of a probability of 1 there.
struct SpeciesHead {
    int64_t cell;
    int32_t rank;
    SpeciesPath x;
    Extended f;
};

// A species drawn for a row.
struct SpeciesDrawn {
    Extended p;
    double fa;
    int32_t level;
    bool tooLong;
    int64_t heavyAt;  // its heavy counts in SpeciesTables::heavy
};

// Storage of the graph, kept by a workspace's engine tables so that its capacity is reused.
struct SpeciesTables {
    // Rows of every layer: cells (t, s) with lo ≤ s ≤ hi from offset on.
    std::vector<int32_t> rowLo, rowHi;
    std::vector<int64_t> rowOffset;
    // Per cell: best probability, the level of the best path, the longest formula text of its
    // paths and the widest by the listing's column order, and the index of its ranked list (−1
    // before it is asked for).
    std::vector<Extended> best;
    std::vector<int32_t> bestLevel;
    std::vector<int32_t> longest;
    std::vector<int64_t> widest;
    std::vector<int32_t> list;
    std::vector<int32_t> cellLevel, cellShift;
    std::vector<SpeciesLayer> layers;
    std::vector<SpeciesCellList> lists;
    std::vector<SpeciesPath> paths;
    // Per heavy slot: a^c / c! for c = 0..; per position: its light factors.
    std::vector<Extended> weight;
    std::vector<Extended> light;
    // A cancelled MSn run's factors by listed row and level (rows × (maxLevel + 1)).
    std::vector<Extended> levelFactor;
    // A row replayed in the walk's order: per heavy slot the best product of its position's slots
    // from it on, per position the best species of the positions from it on, both by (heavy atoms,
    // shift); and the row's entries as the walk's keep rule leaves them.
    std::vector<Extended> replaySlot;
    std::vector<Extended> replayPosition;
    std::vector<int32_t> replayHeavy;
    std::vector<Extended> replayP;
    std::vector<double> replayFA;
    std::vector<double> masses;
    // One row's drawing.
    std::vector<SpeciesHead> heads;
    std::vector<SpeciesDrawn> drawn;
    std::vector<int32_t> heavy;
    std::vector<int32_t> chosen, tied, levels;
};

// Sizes the tables for the component lists of calc's calculation before its passes start, from the
// request (the listed ion's elements and atoms, the listed rows and maxIonsPerPeak), so that the
// passes allocate nothing.
void reserveSpeciesTables(const EngineRun& calc);

// Records into the component rows, for each listed peak [A+s], the maxIonsPerPeak most probable
// species of s among those of the part (atoms per position) with at most maxLevel heavy atoms, with
// FA = probability × rowFactor[s − firstListedPeak]. A row whose factor is 0 is left empty. With
// levelFactor (row r, level t at r × (maxLevel + 1) + t) a species' FA is its probability times
// the factor of its row and level instead.
void recordTopSpecies(const EngineRun& calc, const SlotLayout& lay, const int32_t* atoms, int32_t maxLevel,
                      const Extended* rowFactor, const MonoPart& mono, const Extended* levelFactor = nullptr);

}  // namespace mv
