#pragma once

// The single-stage cluster engine. A pass places the ion's polyisotopic elements, takes the stop
// level from the level totals alone (the walk's rule: the first level after which the total exceeds
// the stop FA), and sums the peaks from (level, shift) tables of the ion (engine/aggregate.h); a
// Product pass combines the tables of the product ion and the neutral loss, whose make-ups are
// independent under the split model. Component lists come from each listed peak's most probable
// species (engine/most_probable.h). The species walk this engine replaced is kept as the test
// reference in engine/reference_walk.h; it shares the layout and the successor functions below.

#include "engine/fpu.h"
#include "engine/workspace.h"
#include "isodata/formula.h"

#include <cstdint>

namespace mv {

// One pass over the species of role. second is the neutral loss's composition for a Product pass
// (nullptr otherwise); slotOffset is 0, or 320 for the second pass of a two-pass scan. Reads
// scanType, peakSlotCount, stopFA, maxPrecursorPeak, listComponents and the cancel byte of ws;
// returns storedFA rounded to double. role is left unchanged. Runs on any one thread at a time; the
// user-interface thread may meanwhile read ws.publishedTotalFA and set ws.cancelRequest.
double runClusterPass(CalcWorkspace& ws, const IonDefinition& role, const Composition* second, int32_t slotOffset);

// Orders the polyisotopic elements of comp by descending expected number of heavy atoms and fills
// the per-position, per-slot and per-isotope arrays of ws. Each element placed is removed from comp.
// Elements without heavy isotopes are skipped. Returns the number of positions filled (at most
// positionCount).
int32_t prepareElements(CalcWorkspace& ws, int32_t positionCount, Composition& comp, const Composition* second);

// The heavy slots of each position after prepareElements.
struct SlotLayout {
    int32_t n = 0;                              // positions
    int32_t k = 0;                              // heavy slots
    int32_t firstSlot[kMaxPositions + 1] = {};  // slots of position i: firstSlot[i] .. firstSlot[i+1]-1
    int32_t slotPosition[kMaxHeavySlots] = {};
};

SlotLayout makeSlotLayout(const CalcWorkspace& ws, int32_t positionCount);

// The species successor on v: the next vector with the same total in descending lexicographic
// order (slot 0 most significant) whose positions hold at most caps[i] heavy atoms, skipping in one
// step every vector that shares an over-full prefix before the last position's slots. carry is the
// successor's carry (0 at a level start). False when the level is exhausted; otherwise changedFrom
// receives the lowest slot that changed.
bool nextSpeciesVector(const SlotLayout& lay, const int32_t* caps, int32_t* v, int32_t& carry, int32_t& changedFrom);

// The split successor on v (the part's heavy atoms per slot) with its level start: the next split of
// the same total in descending lexicographic order, or, once the level is exhausted, the first of
// the next lower total, down to the all-zero split. Only admissible splits are returned: v(s) ≤
// parent(s), at most partAtoms(i) heavy atoms per position, and the part's lightest atoms no more
// than the parent's (partAtoms(i) − v_i ≤ parentAtoms(i) − parent_i). False when every level is done.
bool nextSplitVector(const SlotLayout& lay, const int32_t* parent, const int32_t* parentAtoms, const int32_t* partAtoms,
                     int32_t* v, int32_t* levelStart);

// What a pass works on once its elements are placed.
struct PassSetup {
    SlotLayout lay;
    Extended* peak = nullptr;      // peakFA from the slot offset on
    int32_t slotCount = 0;         // slots available to this pass from the offset
    int32_t maxPrecursorPeak = 0;  // Product: clamped to the triangle that fits
    int32_t atomTotal = 0;         // polyisotopic atoms
    bool product = false;
    const IonDefinition* role = nullptr;
};

}  // namespace mv
