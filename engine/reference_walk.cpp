#include "engine/reference_walk.h"

#include "engine/components.h"
#include "engine/msn_components.h"
#include "engine/msn_enumeration.h"
#include "engine/scaled_real.h"

#include <cmath>

namespace mv {

namespace {

constexpr Extended kScaleUnit = 0x1p8192L;  // 2^8192
constexpr Extended kScaleUnitInv = 0x1p-8192L;
constexpr int kScaleBits = 8192;

inline void normalise(SplitWeight& w) {
    if (w.mantissa > kScaleUnit) {
        w.mantissa *= kScaleUnitInv;
        ++w.scale;
    } else if (w.mantissa < kScaleUnitInv && w.mantissa > 0) {
        w.mantissa *= kScaleUnit;
        --w.scale;
    }
}

inline void multiply(SplitWeight& w, const SplitWeight& by) {
    w.mantissa = w.mantissa * by.mantissa;
    w.scale += by.scale;
    normalise(w);
}

// C(a, b) as the product over c = 0..b−1 of ((a − c) / (c + 1)), kept within range by the scale.
SplitWeight binomial(int32_t a, int32_t b) {
    SplitWeight w;
    for (int32_t c = 0; c < b; ++c) {
        const Extended ratio = static_cast<Extended>(a - c) / static_cast<Extended>(c + 1);
        w.mantissa = w.mantissa * ratio;
        normalise(w);
    }
    return w;
}

// The published copy of totalFA is refreshed every this many species and at every level end.
constexpr int32_t kPublishInterval = 4096;

struct PassState : PassSetup {
    int32_t carry = 0;  // c of the successor
    int32_t publishCountdown = kPublishInterval;
};

inline void publishTotal(CalcWorkspace& ws) {
    ws.publishedTotalFA.store(static_cast<double>(ws.totalFA), std::memory_order_relaxed);
}

inline void countForPublish(CalcWorkspace& ws, PassState& st) {
    if (--st.publishCountdown == 0) {
        st.publishCountdown = kPublishInterval;
        publishTotal(ws);
    }
}

// Lightest-isotope counts of the positions from `from` on; the earlier ones are unchanged.
void computeLightCounts(CalcWorkspace& ws, const SlotLayout& lay, int32_t from) {
    for (int32_t i = from; i < lay.n; ++i) {
        int32_t heavy = 0;
        for (int32_t h = lay.firstSlot[i]; h < lay.firstSlot[i + 1]; ++h) heavy += ws.heavyCount[h];
        ws.lightCount[i] = ws.posAtoms[i] - heavy;
    }
}

// updateProbability for a species whose slots before fromSlot equal those of the previous one:
// positions and slots that did not change contribute no factor, so they are not visited. The
// factors come in the order of the full walk: lightest counts by position, then heavy slots.
Extended updateProbabilityFrom(CalcWorkspace& ws, const SlotLayout& lay, Extended p, int32_t fromSlot) {
    const int32_t fromPosition = lay.slotPosition[fromSlot];
    for (int32_t i = fromPosition; i < lay.n; ++i) {
        int32_t& prev = ws.prevLightCount[i];
        const int32_t cur = ws.lightCount[i];
        if (cur == prev) continue;
        const Extended a0 = ws.isoAbund[lay.firstSlot[i] + i];
        if (cur < prev) {
            for (int32_t m = prev - cur; m > 0; --m) {
                p = p * (static_cast<Extended>(prev) / a0);
                --prev;
            }
        } else {
            int32_t f = cur;
            for (int32_t m = cur - prev; m > 0; --m) {
                p = p * (a0 / static_cast<Extended>(f));
                --f;
            }
            prev = cur;
        }
    }
    int32_t shift = ws.speciesShift;
    for (int32_t h = fromSlot; h < lay.k; ++h) {
        int32_t& prev = ws.prevHeavyCount[h];
        const int32_t cur = ws.heavyCount[h];
        if (cur == prev) continue;
        const Extended a = ws.isoAbund[h + lay.slotPosition[h] + 1];
        if (cur < prev) {
            for (int32_t m = prev - cur; m > 0; --m) {
                p = p * (static_cast<Extended>(prev) / a);
                --prev;
                shift -= ws.heavyDelta[h];
            }
        } else {
            int32_t f = cur;
            for (int32_t m = cur - prev; m > 0; --m) {
                p = p * (a / static_cast<Extended>(f));
                --f;
                shift += ws.heavyDelta[h];
            }
            prev = cur;
        }
    }
    ws.speciesShift = shift;
    return p;
}

// Next valid species of the level; the light counts are brought up to date, the probability is
// left to the caller.
bool nextSpecies(CalcWorkspace& ws, PassState& st, int32_t& changedFrom) {
    if (!nextSpeciesVector(st.lay, ws.posAtoms, ws.heavyCount, st.carry, changedFrom)) return false;
    computeLightCounts(ws, st.lay, st.lay.slotPosition[changedFrom]);
    return true;
}

bool nextLossVector(CalcWorkspace& ws, PassState& st) {
    return nextSplitVector(st.lay, ws.heavyCount, ws.posAtoms, ws.posAtoms2, ws.lossHeavyCount, ws.lossLevelStart);
}

// The species loop of one level of a Regular, Precursor or NeutralLoss pass, from the level's
// first species (speciesFA) on. The running sums are kept in locals and written back at the end.
void regularLevel(CalcWorkspace& ws, PassState& st) {
    Extended p = ws.speciesFA;
    Extended total = ws.totalFA;
    Extended stored = ws.storedFA;
    Extended* const peak = st.peak;
    const int32_t slots = st.slotCount;
    const IonDefinition& role = *st.role;
    int32_t countdown = st.publishCountdown;
    for (;;) {
        const int32_t s = ws.speciesShift;
        if (s < slots) {
            peak[s] += p;
            stored += p;
        }
        if (s > slots - 1) ws.beyondSlotsCount = 1;
        total += p;
        if (--countdown == 0) {
            countdown = kPublishInterval;
            ws.publishedTotalFA.store(static_cast<double>(total), std::memory_order_relaxed);
        }
        if (ws.listComponents) {
            ws.speciesFA = p;
            recordComponent(ws, st.lay.n, role.monoElemCount, role.monoMass, role.monoElem, role.monoCount,
                            ws.posAtoms);
        }
        int32_t changedFrom;
        if (!nextSpecies(ws, st, changedFrom)) break;
        p = updateProbabilityFrom(ws, st.lay, p, changedFrom);
    }
    ws.speciesFA = p;
    ws.totalFA = total;
    ws.storedFA = stored;
    st.publishCountdown = countdown;
}

void accumulateProduct(CalcWorkspace& ws, PassState& st) {
    const Extended p = ws.speciesFA;
    ws.totalFA += p;
    countForPublish(ws, st);
    const int32_t s = ws.speciesShift;
    const int32_t maxPeak = st.maxPrecursorPeak;
    if (s > maxPeak) return;
    ws.storedFA += p;

    // First loss vector: greedy, slot by slot.
    const SlotLayout& lay = st.lay;
    for (int32_t i = 0; i < lay.n; ++i) {
        int32_t r = ws.posAtoms2[i];
        for (int32_t h = lay.firstSlot[i]; h < lay.firstSlot[i + 1]; ++h) {
            if (ws.heavyCount[h] <= r) {
                ws.lossHeavyCount[h] = ws.lossLevelStart[h] = ws.heavyCount[h];
                r -= ws.heavyCount[h];
            } else {
                ws.lossHeavyCount[h] = ws.lossLevelStart[h] = r;
                r = 0;
            }
        }
    }
    for (int32_t j = 0; j <= maxPeak; ++j) ws.lossWeight[j] = 0;

    // Weights are accumulated relative to 2^(8192 × reference), the scale of the first vector's
    // weight; all weights of one species lie within a factor of about 2^600 of each other, so the
    // relative values stay well inside the extended range. Within range the reference is 0.
    bool first = true;
    int32_t reference = 0;
    for (;;) {
        const SplitWeight w = lossSplitWeight(ws, lay.n);
        if (first) {
            reference = w.scale;
            first = false;
        }
        const Extended value =
            w.scale == reference ? w.mantissa : std::ldexp(w.mantissa, kScaleBits * (w.scale - reference));
        if (ws.lossShift >= 0 && ws.lossShift <= maxPeak) ws.lossWeight[ws.lossShift] += value;
        if (!nextLossVector(ws, st)) break;
    }

    Extended sum = 0;
    for (int32_t j = 0; j <= maxPeak; ++j) sum += ws.lossWeight[j];
    ws.lossWeightSum = sum;
    if (!(sum > 0)) return;  // cannot happen for a loss that is part of the precursor
    const int32_t rowStart = s * (s + 1) / 2;
    for (int32_t j = s; j >= 0; --j) {
        const int32_t q = s - j;
        st.peak[rowStart + q] += (ws.lossWeight[j] / ws.lossWeightSum) * p;
    }
}

// The species walk: every species of every level visited one by one. Returns the first level not
// completed.
int32_t walkLevels(CalcWorkspace& ws, PassState& st, const IonDefinition& role, int32_t n, int32_t atomTotal,
                   bool product) {
    const int32_t k = st.lay.k;
    int32_t t = 1;
    {
        ExtendedPrecisionScope precision;

        for (int32_t h = 0; h < k; ++h) ws.heavyCount[h] = 0;
        Extended p = initialProbability(ws, n);
        ws.totalFA = p;
        st.peak[0] = p;
        ws.speciesFA = ws.storedFA = p;
        publishTotal(ws);
        for (int32_t i = 0; i < n; ++i) ws.lightCount[i] = ws.posAtoms[i];
        if (ws.listComponents)
            recordComponent(ws, n, role.monoElemCount, role.monoMass, role.monoElem, role.monoCount, ws.posAtoms);

        // A level above the atom total has no species; with a stop value the totals never exceed,
        // the pass would otherwise run on into it.
        int32_t levelLimit;
        if (product) {
            levelLimit = st.maxPrecursorPeak < atomTotal ? st.maxPrecursorPeak : atomTotal;
        } else {
            levelLimit = atomTotal < st.slotCount ? atomTotal : st.slotCount;
        }

        while (t <= levelLimit) {
            for (int32_t h = 0; h < k; ++h) ws.heavyCount[h] = ws.prevHeavyCount[h] = 0;
            if (pollCancel(ws)) break;
            for (int32_t i = 0; i < n; ++i) ws.prevLightCount[i] = ws.posAtoms[i];
            int32_t r = t;
            for (int32_t i = 0; i < n; ++i) {
                const int32_t h = st.lay.firstSlot[i];
                if (r < ws.posAtoms[i]) {
                    ws.heavyCount[h] = ws.prevHeavyCount[h] = r;
                    ws.prevLightCount[i] -= r;
                } else {
                    ws.heavyCount[h] = ws.prevHeavyCount[h] = ws.posAtoms[i];
                    ws.prevLightCount[i] = 0;
                }
                r -= ws.posAtoms[i];
                if (r <= 0) break;
            }
            for (int32_t i = 0; i < n; ++i) ws.lightCount[i] = ws.prevLightCount[i];
            st.carry = 0;
            p = initialProbability(ws, n);
            ws.speciesFA = p;

            if (product) {
                for (;;) {
                    accumulateProduct(ws, st);
                    int32_t changedFrom;
                    if (!nextSpecies(ws, st, changedFrom)) break;
                    ws.speciesFA = updateProbabilityFrom(ws, st.lay, ws.speciesFA, changedFrom);
                }
            } else {
                regularLevel(ws, st);
            }

            publishTotal(ws);
            t += 1;
            if (static_cast<double>(ws.totalFA) > ws.stopFA) break;
        }
        publishTotal(ws);
    }

    return t;
}

// The constants of one run: the layout, the selected peaks and where the six weight blocks lie in
// the pool (lossWeight mantissas with lossWeightScale).
struct WalkRun {
    SlotLayout lay;
    int32_t steps, i, j, k;  // MS steps and the selected peaks [P+i], [1G+j], [2G+k]
    bool list;
    int32_t loss1Weight, loss2Carry, loss2Weight, loss3Carry, loss3Partial, loss3Weight;
};

// The walk polls Cancel after this many visited species besides each processed one.
constexpr int32_t kWalkPollInterval = 4096;

ScaledReal poolEntry(const CalcWorkspace& ws, int32_t index) {
    return {ws.lossWeight[index], ws.lossWeightScale[index]};
}

void setPoolEntry(CalcWorkspace& ws, int32_t index, const ScaledReal& x) {
    ws.lossWeight[index] = x.mantissa;
    ws.lossWeightScale[index] = x.scale;
}

void addToPool(CalcWorkspace& ws, int32_t index, const ScaledReal& x) {
    setPoolEntry(ws, index, scaledAdd(x, poolEntry(ws, index)));
}

void clearPool(CalcWorkspace& ws, int32_t from, int32_t count) {
    for (int32_t t = from; t < from + count; ++t) setPoolEntry(ws, t, ScaledReal{});
}

// Sum of a block, kept in lossWeightSum and lossWeightSumScale.
ScaledReal poolSum(CalcWorkspace& ws, int32_t from, int32_t count) {
    ScaledReal sum{0.0L, ws.lossWeightScale[from]};
    for (int32_t t = from; t < from + count; ++t) sum = scaledAdd(poolEntry(ws, t), sum);
    ws.lossWeightSum = sum.mantissa;
    ws.lossWeightSumScale = sum.scale;
    return sum;
}

void subtract(const SlotLayout& lay, const int32_t* parent, const int32_t* part, int32_t* rest) {
    for (int32_t s = 0; s < lay.k; ++s) rest[s] = parent[s] - part[s];
}

// The loss-3 splits of π2 (product2Heavy), whose shift is k.
void thirdDissociation(CalcWorkspace& ws, const WalkRun& run) {
    const SlotLayout& lay = run.lay;
    clearPool(ws, run.loss3Weight, run.k + 1);
    if (run.list) clearSplitCompTable(ws.splitComps);
    firstSplitVector(lay, ws.product2Heavy, ws.posLoss3Atoms, ws.loss3Heavy, ws.loss3LevelStart);
    do {
        ws.splitWeight3 = splitWeight(lay.n, ws.product2Heavy, ws.loss3Heavy, ws.posProduct2Atoms, ws.posLoss3Atoms,
                                      ws.posHeavyCount, ws.heavyDelta, ws.loss3Shift);
        addToPool(ws, run.loss3Weight + ws.loss3Shift, ws.splitWeight3);
        ws.product3Shift = ws.product2Shift - ws.loss3Shift;
        subtract(lay, ws.product2Heavy, ws.loss3Heavy, ws.product3Heavy);
        if (run.list)
            recordSplitComponent(ws, lay.n, ws.product3Shift, ws.splitWeight3, ws.product3Heavy, ws.posProduct3Atoms,
                                 ws.product3);
    } while (nextSplitVector(lay, ws.product2Heavy, ws.posProduct2Atoms, ws.posLoss3Atoms, ws.loss3Heavy,
                             ws.loss3LevelStart));

    const ScaledReal s3 = poolSum(ws, run.loss3Weight, run.k + 1);
    if (s3.mantissa == 0) return;
    for (int32_t t = 0; t <= run.k; ++t)
        addToPool(ws, run.loss3Partial + t,
                  {ws.splitWeight2.mantissa * scaledRatio(poolEntry(ws, run.loss3Weight + t), s3),
                   ws.splitWeight2.scale});
    if (run.list) mergeSplitTableToWeights(ws, ws.gen2CompLists, ws.splitWeight2, s3);
}

// The loss-2 splits of π1 (product1Heavy), whose shift is j.
void secondDissociation(CalcWorkspace& ws, const WalkRun& run) {
    const SlotLayout& lay = run.lay;
    clearPool(ws, run.loss2Weight, run.j + 1);
    if (run.steps == 4) clearPool(ws, run.loss3Partial, run.k + 1);
    if (run.list) {
        if (run.steps == 3)
            clearSplitCompTable(ws.splitComps);
        else
            clearCompWeightList(ws.gen2CompLists);
    }
    firstSplitVector(lay, ws.product1Heavy, ws.posLoss2Atoms, ws.loss2Heavy, ws.loss2LevelStart);
    do {
        ws.splitWeight2 = splitWeight(lay.n, ws.product1Heavy, ws.loss2Heavy, ws.posProduct1Atoms, ws.posLoss2Atoms,
                                      ws.posHeavyCount, ws.heavyDelta, ws.loss2Shift);
        addToPool(ws, run.loss2Weight + ws.loss2Shift, ws.splitWeight2);
        ws.product2Shift = ws.product1Shift - ws.loss2Shift;
        subtract(lay, ws.product1Heavy, ws.loss2Heavy, ws.product2Heavy);
        if (run.list && run.steps == 3)
            recordSplitComponent(ws, lay.n, ws.product2Shift, ws.splitWeight2, ws.product2Heavy, ws.posProduct2Atoms,
                                 ws.product2);
        if (run.steps == 4 && ws.product2Shift == run.k) thirdDissociation(ws, run);
    } while (nextSplitVector(lay, ws.product1Heavy, ws.posProduct1Atoms, ws.posLoss2Atoms, ws.loss2Heavy,
                             ws.loss2LevelStart));

    const ScaledReal s2 = poolSum(ws, run.loss2Weight, run.j + 1);
    if (s2.mantissa == 0) return;
    const ScaledReal w1 = ws.splitWeight1;
    for (int32_t t = 0; t <= run.j; ++t)
        addToPool(ws, run.loss2Carry + t,
                  {w1.mantissa * scaledRatio(poolEntry(ws, run.loss2Weight + t), s2), w1.scale});
    if (run.steps == 4)
        for (int32_t t = 0; t <= run.k; ++t)
            addToPool(ws, run.loss3Carry + t,
                      {w1.mantissa * scaledRatio(poolEntry(ws, run.loss3Partial + t), s2), w1.scale});
    if (run.list) {
        if (run.steps == 3)
            mergeSplitTableToWeights(ws, ws.gen1CompLists, w1, s2);
        else
            mergeWeightListToWeights(ws, ws.gen2CompLists, ws.gen1CompLists, w1, s2);
    }
}

// One precursor species of shift i (heavyCount). False when the cancel request stopped the run.
bool processSpecies(CalcWorkspace& ws, const WalkRun& run) {
    const SlotLayout& lay = run.lay;
    ws.speciesFA = speciesProbability(lay.n, ws.heavyCount, ws.posAtoms, ws.posHeavyCount, ws.isoAbund);
    ws.totalFA += ws.speciesFA;
    ws.publishedTotalFA.store(static_cast<double>(ws.totalFA), std::memory_order_relaxed);

    if (pollCancel(ws)) return false;

    clearPool(ws, run.loss1Weight, run.i + 1);
    if (run.steps >= 3) clearPool(ws, run.loss2Carry, run.j + 1);
    if (run.steps == 4) clearPool(ws, run.loss3Carry, run.k + 1);
    if (run.list) {
        if (run.steps == 2)
            clearSplitCompTable(ws.splitComps);
        else
            clearCompWeightList(ws.gen1CompLists);
    }

    firstSplitVector(lay, ws.heavyCount, ws.posAtoms2, ws.lossHeavyCount, ws.lossLevelStart);
    do {
        ws.splitWeight1 = splitWeight(lay.n, ws.heavyCount, ws.lossHeavyCount, ws.posAtoms, ws.posAtoms2,
                                      ws.posHeavyCount, ws.heavyDelta, ws.lossShift);
        addToPool(ws, run.loss1Weight + ws.lossShift, ws.splitWeight1);
        ws.product1Shift = ws.speciesShift - ws.lossShift;
        subtract(lay, ws.heavyCount, ws.lossHeavyCount, ws.product1Heavy);
        if (run.list && run.steps == 2)
            recordSplitComponent(ws, lay.n, ws.product1Shift, ws.splitWeight1, ws.product1Heavy, ws.posProduct1Atoms,
                                 ws.product);
        if (run.steps >= 3 && ws.product1Shift == run.j) secondDissociation(ws, run);
    } while (nextSplitVector(lay, ws.heavyCount, ws.posAtoms, ws.posAtoms2, ws.lossHeavyCount, ws.lossLevelStart));

    const ScaledReal s1 = poolSum(ws, run.loss1Weight, run.i + 1);
    if (s1.mantissa == 0) return true;
    const Extended fa = ws.speciesFA;
    for (int32_t g = 0; g <= run.i; ++g)
        ws.peakFA[g] += fa * scaledRatio(poolEntry(ws, run.loss1Weight + run.i - g), s1);
    if (run.steps >= 3)
        for (int32_t g = 0; g <= run.j; ++g)
            ws.peakFA[run.i + 1 + g] += fa * scaledRatio(poolEntry(ws, run.loss2Carry + run.j - g), s1);
    if (run.steps == 4)
        for (int32_t g = 0; g <= run.k; ++g)
            ws.peakFA[run.i + run.j + 2 + g] += fa * scaledRatio(poolEntry(ws, run.loss3Carry + run.k - g), s1);
    if (run.list) {
        if (run.steps == 2)
            mergeSplitTableToFinal(ws, fa, s1);
        else
            mergeWeightListToFinal(ws, ws.gen1CompLists, fa, s1);
    }
    return true;
}

}  // namespace

int32_t walkClusterLevels(CalcWorkspace& ws, const PassSetup& setup) {
    PassState st;
    static_cast<PassSetup&>(st) = setup;
    return walkLevels(ws, st, *setup.role, setup.lay.n, setup.atomTotal, setup.product);
}

int32_t walkMsnLevels(CalcWorkspace& ws, const SlotLayout& lay, int32_t steps, int32_t i, int32_t j, int32_t k,
                      bool list) {
    // The blocks in pool order: loss1Weight, loss2Carry, loss2Weight, loss3Carry, loss3Partial, loss3Weight.
    const int32_t loss2Carry = i + 1;
    const int32_t loss3Carry = loss2Carry + 2 * (j + 1);
    const WalkRun run{lay,
                      steps,
                      i,
                      j,
                      k,
                      list,
                      0,
                      loss2Carry,
                      loss2Carry + j + 1,
                      loss3Carry,
                      loss3Carry + k + 1,
                      loss3Carry + 2 * (k + 1)};
    int32_t countdown = kWalkPollInterval;
    for (int32_t h = 1; h <= run.i; ++h) {
        if (!firstSpeciesVector(run.lay, ws.posAtoms, h, ws.heavyCount)) break;  // more atoms than the ion has
        int32_t carry = 0;
        int32_t changedFrom = 0;
        do {
            if (--countdown == 0) {
                countdown = kWalkPollInterval;
                if (pollCancel(ws)) return h;
            }
            ws.speciesShift = vectorShift(run.lay, ws.heavyCount, ws.heavyDelta);
            if (ws.speciesShift != run.i) continue;
            if (!processSpecies(ws, run)) return h;
        } while (nextSpeciesVector(run.lay, ws.posAtoms, ws.heavyCount, carry, changedFrom));
    }
    return 0;
}

Extended initialProbability(CalcWorkspace& ws, int32_t positionCount) {
    Extended p = 1.0L;
    ws.speciesShift = 0;
    int32_t h = 0;
    for (int32_t i = 0; i < positionCount; ++i) {
        const int32_t entry = h + i;  // lightest isotope of position i; slot h follows it
        const double a0 = ws.isoAbund[entry];
        const Extended a1 = ws.isoAbund[entry + 1];
        const int32_t k = ws.heavyCount[h];
        const int32_t n = ws.posAtoms[i];
        if (n - k > 0) p = p * extendedPower(a0, n - k);
        for (int32_t c = 0; c < k; ++c) {
            p = p * ((static_cast<Extended>(n - c) / static_cast<Extended>(c + 1)) * a1);
            ws.speciesShift += ws.heavyDelta[h];
        }
        h += ws.posHeavyCount[i];
    }
    return p;
}

Extended updateProbability(CalcWorkspace& ws, int32_t positionCount) {
    return updateProbabilityFrom(ws, makeSlotLayout(ws, positionCount), ws.speciesFA, 0);
}

SplitWeight lossSplitWeight(CalcWorkspace& ws, int32_t positionCount) {
    ws.lossShift = 0;
    SplitWeight w;
    int32_t first = 0;
    for (int32_t i = 0; i < positionCount; ++i) {
        const int32_t end = first + ws.posHeavyCount[i];
        int32_t precursorHeavy = 0;
        int32_t lossHeavy = 0;
        for (int32_t h = first; h < end; ++h) {
            precursorHeavy += ws.heavyCount[h];
            lossHeavy += ws.lossHeavyCount[h];
        }
        const int32_t lp = ws.posAtoms[i] - precursorHeavy;
        const int32_t ll = ws.posAtoms2[i] - lossHeavy;
        SplitWeight d;
        bool firstHeavySlot = true;
        for (int32_t h = first; h < end; ++h) {
            if (ws.posAtoms2[i] <= 0 || ws.heavyCount[h] <= 0) continue;
            if (firstHeavySlot) {
                firstHeavySlot = false;
                if (lp > 0 && ll > 0) multiply(d, binomial(lp, ll));
            }
            if (ws.lossHeavyCount[h] > 0) {
                multiply(d, binomial(ws.heavyCount[h], ws.lossHeavyCount[h]));
                ws.lossShift += ws.heavyDelta[h] * ws.lossHeavyCount[h];
            }
        }
        multiply(w, d);
        first = end;
    }
    return w;
}

}  // namespace mv
