#include "engine/reference_walk.h"

#include "engine/components.h"
#include "engine/msn_components.h"
#include "engine/msn_enumeration.h"
#include "engine/scaled_real.h"

#include <algorithm>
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

// Probability of the current species (heavyCount, lightCount) from that of the previous one
// (prevHeavyCount, prevLightCount), whose slots before fromSlot are the same: positions and slots that did not change
// contribute no factor, so they are not visited. The factors come in the order of the full walk: lightest counts by
// position, then heavy slots.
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
            w.scale == reference ? w.mantissa : fpu::scaledBy(w.mantissa, kScaleBits * (w.scale - reference));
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

// The constants of one run: the layout, the selected peaks and where the weight blocks lie in the
// pool (lossWeight mantissas with lossWeightScale).
struct WalkRun {
    SlotLayout lay;
    int32_t steps;
    int32_t peak[3];  // the selected peaks [P+i], [1G+j], [2G+k]
    bool list;

    // The peak of generation h's spectrum whose ion splits again (h = 1 for the precursor's). The
    // clamp is for GCC's -O3, which unrolls the recursion past the last generation and reads there.
    int32_t selected(int32_t h) const { return peak[std::clamp(h, 1, 3) - 1]; }

    // The block of generation h's weights as generation g (g <= h) holds them: each generation's
    // blocks lie together, one per generation that holds them, generation 1's first.
    int32_t block(int32_t g, int32_t h) const {
        int32_t start = 0;
        for (int32_t e = 1; e < h; ++e) start += e * (selected(e) + 1);
        return start + (g - 1) * (selected(h) + 1);
    }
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

// One generation of splits: the parent species split into a loss and a product, in the
// workspace's arrays of that generation.
struct Generation {
    const int32_t* parentHeavy;
    const int32_t* parentAtoms;
    const int32_t* parentShift;
    const int32_t* lossAtoms;
    int32_t* lossHeavy;
    int32_t* levelStart;
    int32_t* lossShift;
    ScaledReal* weight;
    int32_t* productHeavy;
    const int32_t* productAtoms;
    int32_t* productShift;
    const IonDefinition* product;
    CompWeightList* lists;  // the component weights this generation's products collect
};

Generation generation(CalcWorkspace& ws, int32_t g) {
    switch (g) {
    case 1:
        return {ws.heavyCount,     ws.posAtoms,   &ws.speciesShift, ws.posAtoms2,     ws.lossHeavyCount,
                ws.lossLevelStart, &ws.lossShift, &ws.splitWeight1, ws.product1Heavy, ws.posProduct1Atoms,
                &ws.product1Shift, &ws.product,   &ws.gen1CompLists};
    case 2:
        return {ws.product1Heavy,   ws.posProduct1Atoms, &ws.product1Shift, ws.posLoss2Atoms, ws.loss2Heavy,
                ws.loss2LevelStart, &ws.loss2Shift,      &ws.splitWeight2,  ws.product2Heavy, ws.posProduct2Atoms,
                &ws.product2Shift,  &ws.product2,        &ws.gen2CompLists};
    default:
        return {ws.product2Heavy, ws.posProduct2Atoms, &ws.product2Shift, ws.posLoss3Atoms,
                ws.loss3Heavy,    ws.loss3LevelStart,  &ws.loss3Shift,    &ws.splitWeight3,
                ws.product3Heavy, ws.posProduct3Atoms, &ws.product3Shift, &ws.product3,
                nullptr};
    }
}

// The splits of generation g's parent, whose shift is the selected peak of the generation before
// (i for the precursor). A product of the selected shift of this generation splits again while
// steps remain; the weights of every later generation come back normalised by this one's sum, and
// go on to the generation before, or into peakFA from the precursor.
void dissociate(CalcWorkspace& ws, const WalkRun& run, int32_t g) {
    const SlotLayout& lay = run.lay;
    const int32_t last = run.steps - 1;  // the generation whose products are listed
    const Generation gen = generation(ws, g);
    for (int32_t h = g; h <= last; ++h) clearPool(ws, run.block(g, h), run.selected(h) + 1);
    if (run.list) {
        if (g == last)
            clearSplitCompTable(ws.splitComps);
        else
            clearCompWeightList(*gen.lists);
    }

    firstSplitVector(lay, gen.parentHeavy, gen.lossAtoms, gen.lossHeavy, gen.levelStart);
    do {
        *gen.weight = splitWeight(lay.n, gen.parentHeavy, gen.lossHeavy, gen.parentAtoms, gen.lossAtoms,
                                  ws.posHeavyCount, ws.heavyDelta, *gen.lossShift);
        addToPool(ws, run.block(g, g) + *gen.lossShift, *gen.weight);
        *gen.productShift = *gen.parentShift - *gen.lossShift;
        subtract(lay, gen.parentHeavy, gen.lossHeavy, gen.productHeavy);
        if (run.list && g == last)
            recordSplitComponent(ws, lay.n, *gen.productShift, *gen.weight, gen.productHeavy, gen.productAtoms,
                                 *gen.product);
        if (g < last && *gen.productShift == run.selected(g + 1)) dissociate(ws, run, g + 1);
    } while (nextSplitVector(lay, gen.parentHeavy, gen.parentAtoms, gen.lossAtoms, gen.lossHeavy, gen.levelStart));

    const ScaledReal sum = poolSum(ws, run.block(g, g), run.selected(g) + 1);
    if (sum.mantissa == 0) return;
    if (g == 1) {
        // Into the peaks of each generation's spectrum, in the order of their mass.
        const Extended fa = ws.speciesFA;
        int32_t firstPeak = 0;
        for (int32_t h = 1; h <= last; ++h) {
            const int32_t top = run.selected(h);
            for (int32_t t = 0; t <= top; ++t)
                ws.peakFA[firstPeak + t] += fa * scaledRatio(poolEntry(ws, run.block(1, h) + top - t), sum);
            firstPeak += top + 1;
        }
        if (run.list) {
            if (g == last)
                mergeSplitTableToFinal(ws, fa, sum);
            else
                mergeWeightListToFinal(ws, *gen.lists, fa, sum);
        }
        return;
    }
    const Generation parent = generation(ws, g - 1);
    const ScaledReal w = *parent.weight;
    for (int32_t h = g; h <= last; ++h)
        for (int32_t t = 0; t <= run.selected(h); ++t)
            addToPool(ws, run.block(g - 1, h) + t,
                      {w.mantissa * scaledRatio(poolEntry(ws, run.block(g, h) + t), sum), w.scale});
    if (run.list) {
        if (g == last)
            mergeSplitTableToWeights(ws, *parent.lists, w, sum);
        else
            mergeWeightListToWeights(ws, *gen.lists, *parent.lists, w, sum);
    }
}

// One precursor species of shift i (heavyCount). False when the cancel request stopped the run.
bool processSpecies(CalcWorkspace& ws, const WalkRun& run) {
    const SlotLayout& lay = run.lay;
    ws.speciesFA = speciesProbability(lay.n, ws.heavyCount, ws.posAtoms, ws.posHeavyCount, ws.isoAbund);
    ws.totalFA += ws.speciesFA;
    ws.publishedTotalFA.store(static_cast<double>(ws.totalFA), std::memory_order_relaxed);

    if (pollCancel(ws)) return false;
    dissociate(ws, run, 1);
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
    const WalkRun run{lay, steps, {i, j, k}, list};
    int32_t countdown = kWalkPollInterval;
    for (int32_t h = 1; h <= i; ++h) {
        if (!firstSpeciesVector(run.lay, ws.posAtoms, h, ws.heavyCount)) break;  // more atoms than the ion has
        int32_t carry = 0;
        int32_t changedFrom = 0;
        do {
            if (--countdown == 0) {
                countdown = kWalkPollInterval;
                if (pollCancel(ws)) return h;
            }
            ws.speciesShift = vectorShift(run.lay, ws.heavyCount, ws.heavyDelta);
            if (ws.speciesShift != i) continue;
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
