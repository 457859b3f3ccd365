#pragma once

// The single-stage cluster engine. A pass places the ion's polyisotopic elements, takes the stop
// level from the level totals alone (the walk's rule: the first level after which the total exceeds
// the stop FA), and sums the peaks from (level, shift) tables of the ion (engine/aggregate.h); a
// Product pass combines the tables of the product ion and the neutral loss, whose make-ups are
// independent under the split model. Component lists come from each listed peak's most probable
// species, replayed in the walk's order where that order decides a row (engine/most_probable.h).
// The species walk this engine replaced is kept as the test reference in engine/reference_walk.h;
// it shares the layout and the successor functions of engine/slot_layout.h.

#include "engine/fpu.h"
#include "engine/slot_layout.h"
#include "engine/engine_run.h"
#include "isodata/formula.h"

#include <cstdint>

namespace mv {

// One pass over the species of role. second is the neutral loss's composition for a Product pass
// (nullptr otherwise); slotOffset is 0, or 320 for the second pass of a two-pass scan. Reads the
// scan, slot count, stop FA, precursor peaks, listing and centroid options of calc.params and polls
// the cancel byte; returns storedFA rounded to double. role is left unchanged. Runs on any one
// thread at a time; the user-interface thread may meanwhile read calc.control.publishedTotalFA and
// set calc.control.cancelRequest.
double runClusterPass(const EngineRun& calc, const IonDefinition& role, const Composition* second, int32_t slotOffset);

// Orders the polyisotopic elements of comp by descending expected number of heavy atoms and fills
// the per-position, per-slot and per-isotope arrays of calc. Each element placed is removed from comp.
// Elements without heavy isotopes are skipped. Returns the number of positions filled (at most
// positionCount).
int32_t prepareElements(const EngineRun& calc, int32_t positionCount, Composition& comp, const Composition* second);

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
