#include "engine/reference_walk.h"

#include "engine/components.h"
#include "engine/msn_components.h"
#include "engine/msn_enumeration.h"
#include "engine/scaled_real.h"
#include "engine/engine_state.h"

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

inline void publishTotal(const EngineRun& calc) {
    calc.control.publishedTotalFA.store(static_cast<double>(calc.state.totalFA), std::memory_order_relaxed);
}

inline void countForPublish(const EngineRun& calc, PassState& st) {
    if (--st.publishCountdown == 0) {
        st.publishCountdown = kPublishInterval;
        publishTotal(calc);
    }
}

// Lightest-isotope counts of the positions from `from` on; the earlier ones are unchanged.
void computeLightCounts(const EngineRun& calc, const SlotLayout& lay, int32_t from) {
    for (int32_t i = from; i < lay.n; ++i) {
        int32_t heavy = 0;
        for (int32_t h = lay.firstSlot[i]; h < lay.firstSlot[i + 1]; ++h) heavy += calc.state.heavyCount[h];
        calc.state.lightCount[i] = calc.state.posAtoms[i] - heavy;
    }
}

// Probability of the current species (heavyCount, lightCount) from that of the previous one
// (prevHeavyCount, prevLightCount), whose slots before fromSlot are the same: positions and slots that did not change
// contribute no factor, so they are not visited. The factors come in the order of the full walk: lightest counts by
// position, then heavy slots.
Extended updateProbabilityFrom(const EngineRun& calc, const SlotLayout& lay, Extended p, int32_t fromSlot) {
    const int32_t fromPosition = lay.slotPosition[fromSlot];
    for (int32_t i = fromPosition; i < lay.n; ++i) {
        int32_t& prev = calc.state.prevLightCount[i];
        const int32_t cur = calc.state.lightCount[i];
        if (cur == prev) continue;
        const Extended a0 = calc.state.isoAbund[lay.firstSlot[i] + i];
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
    int32_t shift = calc.state.speciesShift;
    for (int32_t h = fromSlot; h < lay.k; ++h) {
        int32_t& prev = calc.state.prevHeavyCount[h];
        const int32_t cur = calc.state.heavyCount[h];
        if (cur == prev) continue;
        const Extended a = calc.state.isoAbund[h + lay.slotPosition[h] + 1];
        if (cur < prev) {
            for (int32_t m = prev - cur; m > 0; --m) {
                p = p * (static_cast<Extended>(prev) / a);
                --prev;
                shift -= calc.state.heavyDelta[h];
            }
        } else {
            int32_t f = cur;
            for (int32_t m = cur - prev; m > 0; --m) {
                p = p * (a / static_cast<Extended>(f));
                --f;
                shift += calc.state.heavyDelta[h];
            }
            prev = cur;
        }
    }
    calc.state.speciesShift = shift;
    return p;
}

// Next valid species of the level; the light counts are brought up to date, the probability is
// left to the caller.
bool nextSpecies(const EngineRun& calc, PassState& st, int32_t& changedFrom) {
    if (!nextSpeciesVector(st.lay, calc.state.posAtoms, calc.state.heavyCount, st.carry, changedFrom)) return false;
    computeLightCounts(calc, st.lay, st.lay.slotPosition[changedFrom]);
    return true;
}

bool nextLossVector(const EngineRun& calc, PassState& st) {
    return nextSplitVector(st.lay, calc.state.heavyCount, calc.state.posAtoms, calc.state.posAtoms2,
                           calc.state.lossHeavyCount, calc.state.lossLevelStart);
}

// The species loop of one level of a Regular, Precursor or NeutralLoss pass, from the level's
// first species (speciesFA) on. The running sums are kept in locals and written back at the end.
void regularLevel(const EngineRun& calc, PassState& st) {
    Extended p = calc.state.speciesFA;
    Extended total = calc.state.totalFA;
    Extended stored = calc.state.storedFA;
    Extended* const peak = st.peak;
    const int32_t slots = st.slotCount;
    const IonDefinition& role = *st.role;
    int32_t countdown = st.publishCountdown;
    for (;;) {
        const int32_t s = calc.state.speciesShift;
        if (s < slots) {
            peak[s] += p;
            stored += p;
        }
        if (s > slots - 1) calc.result.beyondSlotsCount = 1;
        total += p;
        if (--countdown == 0) {
            countdown = kPublishInterval;
            calc.control.publishedTotalFA.store(static_cast<double>(total), std::memory_order_relaxed);
        }
        if (calc.params.listComponents) {
            calc.state.speciesFA = p;
            recordComponent(calc, st.lay.n, role.monoElemCount, role.monoMass, role.monoElem, role.monoCount,
                            calc.state.posAtoms);
        }
        int32_t changedFrom;
        if (!nextSpecies(calc, st, changedFrom)) break;
        p = updateProbabilityFrom(calc, st.lay, p, changedFrom);
    }
    calc.state.speciesFA = p;
    calc.state.totalFA = total;
    calc.state.storedFA = stored;
    st.publishCountdown = countdown;
}

void accumulateProduct(const EngineRun& calc, PassState& st) {
    const Extended p = calc.state.speciesFA;
    calc.state.totalFA += p;
    countForPublish(calc, st);
    const int32_t s = calc.state.speciesShift;
    const int32_t maxPeak = st.maxPrecursorPeak;
    if (s > maxPeak) return;
    calc.state.storedFA += p;

    // First loss vector: greedy, slot by slot.
    const SlotLayout& lay = st.lay;
    for (int32_t i = 0; i < lay.n; ++i) {
        int32_t r = calc.state.posAtoms2[i];
        for (int32_t h = lay.firstSlot[i]; h < lay.firstSlot[i + 1]; ++h) {
            if (calc.state.heavyCount[h] <= r) {
                calc.state.lossHeavyCount[h] = calc.state.lossLevelStart[h] = calc.state.heavyCount[h];
                r -= calc.state.heavyCount[h];
            } else {
                calc.state.lossHeavyCount[h] = calc.state.lossLevelStart[h] = r;
                r = 0;
            }
        }
    }
    for (int32_t j = 0; j <= maxPeak; ++j) calc.state.lossWeight[j] = 0;

    // Weights are accumulated relative to 2^(8192 × reference), the scale of the first vector's
    // weight; all weights of one species lie within a factor of about 2^600 of each other, so the
    // relative values stay well inside the extended range. Within range the reference is 0.
    bool first = true;
    int32_t reference = 0;
    for (;;) {
        const SplitWeight w = lossSplitWeight(calc, lay.n);
        if (first) {
            reference = w.scale;
            first = false;
        }
        const Extended value =
            w.scale == reference ? w.mantissa : fpu::scaledBy(w.mantissa, kScaleBits * (w.scale - reference));
        if (calc.state.lossShift >= 0 && calc.state.lossShift <= maxPeak)
            calc.state.lossWeight[calc.state.lossShift] += value;
        if (!nextLossVector(calc, st)) break;
    }

    Extended sum = 0;
    for (int32_t j = 0; j <= maxPeak; ++j) sum += calc.state.lossWeight[j];
    calc.state.lossWeightSum = sum;
    if (!(sum > 0)) return;  // cannot happen for a loss that is part of the precursor
    const int32_t rowStart = s * (s + 1) / 2;
    for (int32_t j = s; j >= 0; --j) {
        const int32_t q = s - j;
        st.peak[rowStart + q] += (calc.state.lossWeight[j] / calc.state.lossWeightSum) * p;
    }
}

// The species walk: every species of every level visited one by one. Returns the first level not
// completed.
int32_t walkLevels(const EngineRun& calc, PassState& st, const IonDefinition& role, int32_t n, int32_t atomTotal,
                   bool product) {
    const int32_t k = st.lay.k;
    int32_t t = 1;
    {
        ExtendedPrecisionScope precision;

        for (int32_t h = 0; h < k; ++h) calc.state.heavyCount[h] = 0;
        Extended p = initialProbability(calc, n);
        calc.state.totalFA = p;
        st.peak[0] = p;
        calc.state.speciesFA = calc.state.storedFA = p;
        publishTotal(calc);
        for (int32_t i = 0; i < n; ++i) calc.state.lightCount[i] = calc.state.posAtoms[i];
        if (calc.params.listComponents)
            recordComponent(calc, n, role.monoElemCount, role.monoMass, role.monoElem, role.monoCount,
                            calc.state.posAtoms);

        // A level above the atom total has no species; with a stop value the totals never exceed,
        // the pass would otherwise run on into it.
        int32_t levelLimit;
        if (product) {
            levelLimit = st.maxPrecursorPeak < atomTotal ? st.maxPrecursorPeak : atomTotal;
        } else {
            levelLimit = atomTotal < st.slotCount ? atomTotal : st.slotCount;
        }

        while (t <= levelLimit) {
            for (int32_t h = 0; h < k; ++h) calc.state.heavyCount[h] = calc.state.prevHeavyCount[h] = 0;
            if (pollCancel(calc.control)) break;
            for (int32_t i = 0; i < n; ++i) calc.state.prevLightCount[i] = calc.state.posAtoms[i];
            int32_t r = t;
            for (int32_t i = 0; i < n; ++i) {
                const int32_t h = st.lay.firstSlot[i];
                if (r < calc.state.posAtoms[i]) {
                    calc.state.heavyCount[h] = calc.state.prevHeavyCount[h] = r;
                    calc.state.prevLightCount[i] -= r;
                } else {
                    calc.state.heavyCount[h] = calc.state.prevHeavyCount[h] = calc.state.posAtoms[i];
                    calc.state.prevLightCount[i] = 0;
                }
                r -= calc.state.posAtoms[i];
                if (r <= 0) break;
            }
            for (int32_t i = 0; i < n; ++i) calc.state.lightCount[i] = calc.state.prevLightCount[i];
            st.carry = 0;
            p = initialProbability(calc, n);
            calc.state.speciesFA = p;

            if (product) {
                for (;;) {
                    accumulateProduct(calc, st);
                    int32_t changedFrom;
                    if (!nextSpecies(calc, st, changedFrom)) break;
                    calc.state.speciesFA = updateProbabilityFrom(calc, st.lay, calc.state.speciesFA, changedFrom);
                }
            } else {
                regularLevel(calc, st);
            }

            publishTotal(calc);
            t += 1;
            if (static_cast<double>(calc.state.totalFA) > calc.params.stopFA) break;
        }
        publishTotal(calc);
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

ScaledReal poolEntry(const EngineRun& calc, int32_t index) {
    return {calc.state.lossWeight[index], calc.state.lossWeightScale[index]};
}

void setPoolEntry(const EngineRun& calc, int32_t index, const ScaledReal& x) {
    calc.state.lossWeight[index] = x.mantissa;
    calc.state.lossWeightScale[index] = x.scale;
}

void addToPool(const EngineRun& calc, int32_t index, const ScaledReal& x) {
    setPoolEntry(calc, index, scaledAdd(x, poolEntry(calc, index)));
}

void clearPool(const EngineRun& calc, int32_t from, int32_t count) {
    for (int32_t t = from; t < from + count; ++t) setPoolEntry(calc, t, ScaledReal{});
}

// Sum of a block, kept in lossWeightSum and lossWeightSumScale.
ScaledReal poolSum(const EngineRun& calc, int32_t from, int32_t count) {
    ScaledReal sum{0.0L, calc.state.lossWeightScale[from]};
    for (int32_t t = from; t < from + count; ++t) sum = scaledAdd(poolEntry(calc, t), sum);
    calc.state.lossWeightSum = sum.mantissa;
    calc.state.lossWeightSumScale = sum.scale;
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

Generation generation(const EngineRun& calc, int32_t g) {
    switch (g) {
    case 1:
        return {calc.state.heavyCount,       calc.state.posAtoms,       &calc.state.speciesShift,
                calc.state.posAtoms2,        calc.state.lossHeavyCount, calc.state.lossLevelStart,
                &calc.state.lossShift,       &calc.state.splitWeight1,  calc.state.product1Heavy,
                calc.state.posProduct1Atoms, &calc.state.product1Shift, &calc.params.product,
                &calc.state.gen1CompLists};
    case 2:
        return {calc.state.product1Heavy,    calc.state.posProduct1Atoms, &calc.state.product1Shift,
                calc.state.posLoss2Atoms,    calc.state.loss2Heavy,       calc.state.loss2LevelStart,
                &calc.state.loss2Shift,      &calc.state.splitWeight2,    calc.state.product2Heavy,
                calc.state.posProduct2Atoms, &calc.state.product2Shift,   &calc.params.product2,
                &calc.state.gen2CompLists};
    default:
        return {calc.state.product2Heavy,
                calc.state.posProduct2Atoms,
                &calc.state.product2Shift,
                calc.state.posLoss3Atoms,
                calc.state.loss3Heavy,
                calc.state.loss3LevelStart,
                &calc.state.loss3Shift,
                &calc.state.splitWeight3,
                calc.state.product3Heavy,
                calc.state.posProduct3Atoms,
                &calc.state.product3Shift,
                &calc.params.product3,
                nullptr};
    }
}

// The splits of generation g's parent, whose shift is the selected peak of the generation before
// (i for the precursor). A product of the selected shift of this generation splits again while
// steps remain; the weights of every later generation come back normalised by this one's sum, and
// go on to the generation before, or into peakFA from the precursor.
void dissociate(const EngineRun& calc, const WalkRun& run, int32_t g) {
    const SlotLayout& lay = run.lay;
    const int32_t last = run.steps - 1;  // the generation whose products are listed
    const Generation gen = generation(calc, g);
    for (int32_t h = g; h <= last; ++h) clearPool(calc, run.block(g, h), run.selected(h) + 1);
    if (run.list) {
        if (g == last)
            clearSplitCompTable(calc.state.splitComps);
        else
            clearCompWeightList(*gen.lists);
    }

    firstSplitVector(lay, gen.parentHeavy, gen.lossAtoms, gen.lossHeavy, gen.levelStart);
    do {
        *gen.weight = splitWeight(lay.n, gen.parentHeavy, gen.lossHeavy, gen.parentAtoms, gen.lossAtoms,
                                  calc.state.posHeavyCount, calc.state.heavyDelta, *gen.lossShift);
        addToPool(calc, run.block(g, g) + *gen.lossShift, *gen.weight);
        *gen.productShift = *gen.parentShift - *gen.lossShift;
        subtract(lay, gen.parentHeavy, gen.lossHeavy, gen.productHeavy);
        if (run.list && g == last)
            recordSplitComponent(calc, lay.n, *gen.productShift, *gen.weight, gen.productHeavy, gen.productAtoms,
                                 *gen.product);
        if (g < last && *gen.productShift == run.selected(g + 1)) dissociate(calc, run, g + 1);
    } while (nextSplitVector(lay, gen.parentHeavy, gen.parentAtoms, gen.lossAtoms, gen.lossHeavy, gen.levelStart));

    const ScaledReal sum = poolSum(calc, run.block(g, g), run.selected(g) + 1);
    if (sum.mantissa == 0) return;
    if (g == 1) {
        // Into the peaks of each generation's spectrum, in the order of their mass.
        const Extended fa = calc.state.speciesFA;
        int32_t firstPeak = 0;
        for (int32_t h = 1; h <= last; ++h) {
            const int32_t top = run.selected(h);
            for (int32_t t = 0; t <= top; ++t)
                calc.result.peakFA[firstPeak + t] += fa * scaledRatio(poolEntry(calc, run.block(1, h) + top - t), sum);
            firstPeak += top + 1;
        }
        if (run.list) {
            if (g == last)
                mergeSplitTableToFinal(calc, fa, sum);
            else
                mergeWeightListToFinal(calc, *gen.lists, fa, sum);
        }
        return;
    }
    const Generation parent = generation(calc, g - 1);
    const ScaledReal w = *parent.weight;
    for (int32_t h = g; h <= last; ++h)
        for (int32_t t = 0; t <= run.selected(h); ++t)
            addToPool(calc, run.block(g - 1, h) + t,
                      {w.mantissa * scaledRatio(poolEntry(calc, run.block(g, h) + t), sum), w.scale});
    if (run.list) {
        if (g == last)
            mergeSplitTableToWeights(calc, *parent.lists, w, sum);
        else
            mergeWeightListToWeights(calc.params, *gen.lists, *parent.lists, w, sum);
    }
}

// One precursor species of shift i (heavyCount). False when the cancel request stopped the run.
bool processSpecies(const EngineRun& calc, const WalkRun& run) {
    const SlotLayout& lay = run.lay;
    calc.state.speciesFA = speciesProbability(lay.n, calc.state.heavyCount, calc.state.posAtoms,
                                              calc.state.posHeavyCount, calc.state.isoAbund);
    calc.state.totalFA += calc.state.speciesFA;
    calc.control.publishedTotalFA.store(static_cast<double>(calc.state.totalFA), std::memory_order_relaxed);

    if (pollCancel(calc.control)) return false;
    dissociate(calc, run, 1);
    return true;
}

}  // namespace

int32_t walkClusterLevels(const EngineRun& calc, const PassSetup& setup) {
    PassState st;
    static_cast<PassSetup&>(st) = setup;
    return walkLevels(calc, st, *setup.role, setup.lay.n, setup.atomTotal, setup.product);
}

int32_t walkMsnLevels(const EngineRun& calc, const SlotLayout& lay, int32_t steps, int32_t i, int32_t j, int32_t k,
                      bool list) {
    const WalkRun run{lay, steps, {i, j, k}, list};
    int32_t countdown = kWalkPollInterval;
    for (int32_t h = 1; h <= i; ++h) {
        if (!firstSpeciesVector(run.lay, calc.state.posAtoms, h, calc.state.heavyCount))
            break;  // more atoms than the ion has
        int32_t carry = 0;
        int32_t changedFrom = 0;
        do {
            if (--countdown == 0) {
                countdown = kWalkPollInterval;
                if (pollCancel(calc.control)) return h;
            }
            calc.state.speciesShift = vectorShift(run.lay, calc.state.heavyCount, calc.state.heavyDelta);
            if (calc.state.speciesShift != i) continue;
            if (!processSpecies(calc, run)) return h;
        } while (nextSpeciesVector(run.lay, calc.state.posAtoms, calc.state.heavyCount, carry, changedFrom));
    }
    return 0;
}

Extended initialProbability(const EngineRun& calc, int32_t positionCount) {
    Extended p = 1.0L;
    calc.state.speciesShift = 0;
    int32_t h = 0;
    for (int32_t i = 0; i < positionCount; ++i) {
        const int32_t entry = h + i;  // lightest isotope of position i; slot h follows it
        const double a0 = calc.state.isoAbund[entry];
        const Extended a1 = calc.state.isoAbund[entry + 1];
        const int32_t k = calc.state.heavyCount[h];
        const int32_t n = calc.state.posAtoms[i];
        if (n - k > 0) p = p * extendedPower(a0, n - k);
        for (int32_t c = 0; c < k; ++c) {
            p = p * ((static_cast<Extended>(n - c) / static_cast<Extended>(c + 1)) * a1);
            calc.state.speciesShift += calc.state.heavyDelta[h];
        }
        h += calc.state.posHeavyCount[i];
    }
    return p;
}

SplitWeight lossSplitWeight(const EngineRun& calc, int32_t positionCount) {
    calc.state.lossShift = 0;
    SplitWeight w;
    int32_t first = 0;
    for (int32_t i = 0; i < positionCount; ++i) {
        const int32_t end = first + calc.state.posHeavyCount[i];
        int32_t precursorHeavy = 0;
        int32_t lossHeavy = 0;
        for (int32_t h = first; h < end; ++h) {
            precursorHeavy += calc.state.heavyCount[h];
            lossHeavy += calc.state.lossHeavyCount[h];
        }
        const int32_t lp = calc.state.posAtoms[i] - precursorHeavy;
        const int32_t ll = calc.state.posAtoms2[i] - lossHeavy;
        SplitWeight d;
        bool firstHeavySlot = true;
        for (int32_t h = first; h < end; ++h) {
            if (calc.state.posAtoms2[i] <= 0 || calc.state.heavyCount[h] <= 0) continue;
            if (firstHeavySlot) {
                firstHeavySlot = false;
                if (lp > 0 && ll > 0) multiply(d, binomial(lp, ll));
            }
            if (calc.state.lossHeavyCount[h] > 0) {
                multiply(d, binomial(calc.state.heavyCount[h], calc.state.lossHeavyCount[h]));
                calc.state.lossShift += calc.state.heavyDelta[h] * calc.state.lossHeavyCount[h];
            }
        }
        multiply(w, d);
        first = end;
    }
    return w;
}

}  // namespace mv
