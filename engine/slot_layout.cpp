#include "engine/slot_layout.h"
#include "engine/engine_state.h"

namespace mv {

namespace {

// Largest j ≤ limit with v[j] > 0, or -1.
inline int32_t lastNonZero(const int32_t* v, int32_t limit) {
    for (int32_t j = limit; j >= 0; --j)
        if (v[j] > 0) return j;
    return -1;
}

// First position whose heavy slots in v hold more atoms than caps allows, or -1.
int32_t firstOverfullPosition(const SlotLayout& lay, const int32_t* caps, const int32_t* v) {
    for (int32_t i = 0; i < lay.n; ++i) {
        int32_t heavy = 0;
        for (int32_t h = lay.firstSlot[i]; h < lay.firstSlot[i + 1]; ++h) heavy += v[h];
        if (heavy > caps[i]) return i;
    }
    return -1;
}

// First slot h such that every split sharing v[0..h] is inadmissible, or -1 when v is admissible:
// the part may take no more of a slot than the parent holds, no more heavy atoms of an element than
// it has atoms of it, and no more lightest atoms than the parent has.
int32_t firstInvalidSplitSlot(const SlotLayout& lay, const int32_t* parent, const int32_t* parentAtoms,
                              const int32_t* partAtoms, const int32_t* v) {
    for (int32_t i = 0; i < lay.n; ++i) {
        int32_t parentHeavy = 0;
        int32_t partHeavy = 0;
        const int32_t end = lay.firstSlot[i + 1];
        for (int32_t h = lay.firstSlot[i]; h < end; ++h) {
            parentHeavy += parent[h];
            partHeavy += v[h];
            if (v[h] > parent[h] || partHeavy > partAtoms[i]) return h;
        }
        if (end > lay.firstSlot[i] && partAtoms[i] - partHeavy > parentAtoms[i] - parentHeavy) return end - 1;
    }
    return -1;
}

// One successor step on v: the next vector of the level, or the first of the next lower level.
// False when every level is done.
bool stepSplitVector(const SlotLayout& lay, int32_t* v, int32_t* levelStart) {
    const int32_t k = lay.k;
    if (v[k - 1] == 0) {
        const int32_t j = lastNonZero(v, k - 2);
        if (j >= 0) {
            --v[j];
            ++v[j + 1];
            return true;
        }
    } else {
        const int32_t c = v[k - 1];
        v[k - 1] = 0;
        const int32_t j = lastNonZero(v, k - 2);
        if (j >= 0) {
            --v[j];
            v[j + 1] += c + 1;
            return true;
        }
    }
    // The level is exhausted: start the next lower one.
    const int32_t j = lastNonZero(levelStart, k - 1);
    if (j < 0) return false;
    --levelStart[j];
    for (int32_t h = 0; h < k; ++h) v[h] = levelStart[h];
    return true;
}

}  // namespace

SlotLayout makeSlotLayout(const EngineState& state, int32_t positionCount) {
    SlotLayout lay;
    lay.n = positionCount;
    int32_t k = 0;
    for (int32_t i = 0; i < positionCount; ++i) {
        lay.firstSlot[i] = k;
        for (int32_t h = 0; h < state.posHeavyCount[i]; ++h) lay.slotPosition[k + h] = i;
        k += state.posHeavyCount[i];
    }
    lay.firstSlot[positionCount] = k;
    lay.k = k;
    return lay;
}

bool nextSpeciesVector(const SlotLayout& lay, const int32_t* caps, int32_t* v, int32_t& carry, int32_t& changedFrom) {
    const int32_t k = lay.k;
    const int32_t lastFirst = lay.firstSlot[lay.n - 1];
    int32_t lowest;
    if (v[k - 1] == 0) {
        const int32_t j = lastNonZero(v, k - 2);
        if (j < 0) return false;  // only the all-zero vector; never reached from level 1 on
        --v[j];
        ++v[j + 1];
        lowest = j;
    } else {
        carry = v[k - 1];
        v[k - 1] = 0;
        lowest = k - 1;
        for (;;) {
            const int32_t j = lastNonZero(v, k - 2);
            if (j < 0) return false;
            --v[j];
            v[j + 1] += carry + 1;
            carry = 0;
            if (j < lowest) lowest = j;
            bool moved = false;
            while (firstOverfullPosition(lay, caps, v) >= 0) {
                int32_t u = 0;
                for (int32_t h = lastFirst; h < k; ++h) u += v[h];
                if (u == 0) {
                    const int32_t jj = lastNonZero(v, k - 2);
                    --v[jj];
                    ++v[jj + 1];
                    if (jj < lowest) lowest = jj;
                    continue;
                }
                carry = u;
                for (int32_t h = lastFirst; h < k; ++h) v[h] = 0;
                if (lastFirst < lowest) lowest = lastFirst;
                moved = true;
                break;
            }
            if (!moved) break;
        }
    }
    changedFrom = lowest;
    return true;
}

// The vectors are those of the plain successor walk with the inadmissible ones left out; a vector
// inadmissible by its prefix up to slot h jumps to the last vector sharing that prefix, so long runs
// of inadmissible vectors cost one step.
bool nextSplitVector(const SlotLayout& lay, const int32_t* parent, const int32_t* parentAtoms, const int32_t* partAtoms,
                     int32_t* v, int32_t* levelStart) {
    const int32_t k = lay.k;
    for (;;) {
        if (!stepSplitVector(lay, v, levelStart)) return false;
        const int32_t h = firstInvalidSplitSlot(lay, parent, parentAtoms, partAtoms, v);
        if (h < 0) return true;
        if (h < k - 1) {
            int32_t rest = 0;
            for (int32_t s = h + 1; s < k; ++s) {
                rest += v[s];
                v[s] = 0;
            }
            v[k - 1] = rest;
        }
    }
}

}  // namespace mv
