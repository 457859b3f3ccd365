#include "engine/msn_engine.h"

#include "engine/aggregate.h"
#include "engine/cluster_engine.h"
#include "engine/engine_tables.h"
#include "engine/components.h"
#include "engine/scaled_real.h"
#include "engine/most_probable.h"
#include "engine/reference_walk.h"
#include "engine/engine_state.h"
#include "isodata/element_table.h"

#include <limits>
#include <type_traits>
#include <vector>

namespace mv {

namespace {

// The constants of one run: the layout and the selected peaks.
struct MsnRun {
    SlotLayout lay;
    int32_t steps = 2;
    int32_t i = 0;
    int32_t j = 0;
    int32_t k = 0;
    bool list = false;
};

// out[g] = Σ over ta + tx + ty ≤ levels of u[ta] × x(tx, xBase − g) × y(ty, g), g = 0..count−1,
// with ySums summed over levels. With weighted masses in y (the product ion's), excess[g] gets the
// peak's mean mass excess.
template <class T>
void restrictedBlock(const Extended* u, int32_t levels, const LevelShiftTable& x, int32_t xBase,
                     const LevelShiftGrid<T>& ySums, int32_t count, Extended* out, Extended* excess) {
    for (int32_t g = 0; g < count; ++g) {
        T sum = 0;
        for (int32_t tx = 0; tx <= levels; ++tx) {
            const Extended xv = tableAt(x, tx, xBase - g);
            if (xv == 0) continue;
            for (int32_t ta = 0; ta + tx <= levels; ++ta)
                if (u[ta] != 0) sum += u[ta] * xv * tableAt(ySums, levels - ta - tx, g);
        }
        if constexpr (std::is_same_v<T, ProbMass>) {
            out[g] = sum.p;
            excess[g] = meanExcess(sum);
        } else {
            out[g] = sum;
        }
    }
}

// For the listed peaks [g] of the last generation, the chance that the losses reach them from a
// last product species of t heavy atoms within `levels` heavy atoms in all: Σ over ta + tx ≤
// levels − t of u[ta] × x(tx, xBase − g), by row and level into the species tables' level factors.
void lastFactors(const EngineRun& calc, const Extended* u, int32_t levels, const LevelShiftTable& x, int32_t xBase,
                 int32_t count) {
    const int32_t rows = listedRowCount(calc.params);
    std::vector<Extended>& f = tablesOf(calc.state).species.levelFactor;
    f.assign(static_cast<size_t>(rows) * static_cast<size_t>(levels + 1), 0);
    for (int32_t r = 0; r < rows; ++r) {
        const int32_t g = calc.params.firstListedPeak + r;
        if (g >= count) continue;
        for (int32_t t = 0; t <= levels; ++t) {
            Extended sum = 0;
            for (int32_t tx = 0; tx <= levels - t; ++tx) {
                const Extended xv = tableAt(x, tx, xBase - g);
                if (xv == 0) continue;
                for (int32_t ta = 0; ta + tx <= levels - t; ++ta) sum += u[ta] * xv;
            }
            f[static_cast<size_t>(r) * (static_cast<size_t>(levels) + 1) + static_cast<size_t>(t)] = sum;
        }
    }
}

// The generations from the precursor species of at most `levels` heavy atoms only: the parts'
// (level, shift) tables, combined so that the heavy atoms of all parts add up to at most levels.
bool restrictedRun(const EngineRun& calc, const MsnRun& run, int32_t levels, WorkMeter& meter) {
    const SlotLayout& lay = run.lay;
    const int32_t i = run.i, j = run.j, k = run.k;
    Extended* peak = calc.result.peakFA;
    for (int32_t s = 0; s < kPeakSlotCount; ++s) peak[s] = 0;
    if (calc.params.centroids) clearPeakExcess(calc.result, 0, kPeakSlotCount);
    if (levels == 0) return true;  // shift i > 0 needs a heavy atom
    AggregateTables& tables = tablesOf(calc.state).aggregate;
    LevelShiftTable* tb = tables.table;
    const int32_t shifts = i + 1;
    MassTables* mt = carriesMasses(calc, lay.n) ? &tablesOf(calc.state).mass : nullptr;
    const int32_t lastSlot = run.steps == 2 ? 0 : (run.steps == 3 ? i + 1 : i + j + 2);
    // One generation's block from its product ion's table summed over levels; x (a loss's table)
    // lies in tb[3], which the product's tables leave alone.
    auto generation = [&](const Part& product, const Extended* reach, int32_t xBase, int32_t count, int32_t slot) {
        if (run.list && slot == lastSlot) lastFactors(calc, reach, levels, tb[3], xBase, count);
        if (mt) {
            if (!buildTable(product, levels, shifts, mt->table[0], mt->table[1], mt->table[2], tables.factor, meter))
                return false;
            sumOverLevels(mt->table[0]);
            restrictedBlock(reach, levels, tb[3], xBase, mt->table[0], count, peak + slot,
                            calc.result.peakExcess + slot);
        } else {
            if (!buildTable(product, levels, shifts, tb[0], tb[1], tb[2], tables.factor, meter)) return false;
            sumOverLevels(tb[0]);
            restrictedBlock(reach, levels, tb[3], xBase, tb[0], count, peak + slot, nullptr);
        }
        return true;
    };
    Extended* one = tables.column[0];  // the level distribution of "nothing": 1 at level 0
    Extended* u = tables.column[1];
    for (int32_t t = 0; t <= levels; ++t) one[t] = 0;
    one[0] = 1;

    const Part l1 = makePart(calc, lay, calc.state.posAtoms2);
    const Part g1 = makePart(calc, lay, calc.state.posProduct1Atoms);
    if (!buildTable(l1, levels, shifts, tb[3], tb[0], tb[1], tables.factor, meter)) return false;
    for (int32_t t = 0; t <= levels; ++t) u[t] = tableAt(tb[3], t, i - j);
    if (!generation(g1, one, i, i + 1, 0)) return false;
    if (run.steps < 3) return true;

    const Part l2 = makePart(calc, lay, calc.state.posLoss2Atoms);
    const Part g2 = makePart(calc, lay, calc.state.posProduct2Atoms);
    if (!buildTable(l2, levels, shifts, tb[3], tb[0], tb[1], tables.factor, meter)) return false;
    if (!generation(g2, u, j, j + 1, i + 1)) return false;
    if (run.steps < 4) return true;

    // u becomes the level distribution of reaching [1G+j] and then [2G+k].
    Extended* c = tables.convolved;
    for (int32_t t = 0; t <= levels; ++t) {
        Extended v = 0;
        for (int32_t t1 = 0; t1 <= t; ++t1) v += u[t1] * tableAt(tb[3], t - t1, j - k);
        c[t] = v;
    }
    for (int32_t t = 0; t <= levels; ++t) u[t] = c[t];
    const Part l3 = makePart(calc, lay, calc.state.posLoss3Atoms);
    const Part g3 = makePart(calc, lay, calc.state.posProduct3Atoms);
    if (!buildTable(l3, levels, shifts, tb[3], tb[0], tb[1], tables.factor, meter)) return false;
    return generation(g3, u, k, k + 1, i + j + 2);
}

// The levels (precursor heavy atoms) of shift i that complete before Cancel, polled one by one.
int32_t completedLevels(RunControl& control, int32_t i) {
    for (int32_t h = 1; h <= i; ++h)
        if (pollCancel(control)) return h - 1;
    return i;
}

// What the full run's distributions are built in: the tables, the mass tables when the run
// carries weighted masses (else null), the meter, and the shifts 0..i of the precursor's peak.
struct DistributionWork {
    AggregateTables& tables;
    MassTables* mt;
    WorkMeter& meter;
    int32_t i;

    // A part's species of shift 0..i, all of them: none of shift i has more than i heavy atoms.
    bool plain(const Part& part, Extended* out) {
        LevelShiftTable* tb = tables.table;
        return shiftDistribution(part, i, i + 1, out, tb[0], tb[1], tb[2], tables.factor, meter);
    }
    // A generation's product ion: its distribution into out, and with weighted masses the same with
    // them into weighted. A peak's species share the losses' factors, so its mean mass excess is
    // that of the product ion's distribution at its shift.
    bool product(const Part& part, Extended* out, ProbMass* weighted) {
        if (!mt) return plain(part, out);
        if (!shiftDistribution(part, i, i + 1, weighted, mt->table[0], mt->table[1], mt->table[2], tables.factor,
                               meter))
            return false;
        for (int32_t s = 0; s <= i; ++s) out[s] = weighted[s].p;
        return true;
    }
};

// Every generation's product ion and loss as shift distributions, into dist[0..5] (product 1,
// loss 1, loss 2, product 2, loss 3, product 3) and the mass tables' dist[0..2]. False when cancelled.
bool generationDistributions(const EngineRun& calc, const MsnRun& run, DistributionWork& w) {
    auto& dist = w.tables.dist;
    auto weighted = [&](int32_t g) { return w.mt ? w.mt->dist[g] : nullptr; };
    if (!w.product(makePart(calc, run.lay, calc.state.posProduct1Atoms), dist[0], weighted(0)) ||
        !w.plain(makePart(calc, run.lay, calc.state.posAtoms2), dist[1]))
        return false;
    if (run.steps < 3) return true;
    if (!w.plain(makePart(calc, run.lay, calc.state.posLoss2Atoms), dist[2]) ||
        !w.product(makePart(calc, run.lay, calc.state.posProduct2Atoms), dist[3], weighted(1)))
        return false;
    if (run.steps < 4) return true;
    return w.plain(makePart(calc, run.lay, calc.state.posLoss3Atoms), dist[4]) &&
           w.product(makePart(calc, run.lay, calc.state.posProduct3Atoms), dist[5], weighted(2));
}

// The peaks from the distributions: [1G+g] = M_G1(g) M_L1(i−g), and each further step multiplies
// in the chance that the previous losses reach its selected peak; with weighted masses each peak's
// mean mass excess.
void distributionPeaks(const EngineRun& calc, const MsnRun& run, const DistributionWork& w) {
    const int32_t i = run.i, j = run.j, k = run.k;
    const auto& dist = w.tables.dist;
    Extended* peak = calc.result.peakFA;
    auto setExcess = [&](int32_t slot, const ProbMass& x) {
        calc.result.peakExcess[slot] = peak[slot] > 0 ? meanExcess(x) : std::numeric_limits<Extended>::quiet_NaN();
    };
    for (int32_t g = 0; g <= i; ++g) peak[g] = dist[0][g] * dist[1][i - g];
    if (w.mt)
        for (int32_t g = 0; g <= i; ++g) setExcess(g, w.mt->dist[0][g]);
    if (run.steps < 3) return;
    const Extended reachJ = dist[1][i - j];
    for (int32_t g = 0; g <= j; ++g) peak[i + 1 + g] = reachJ * dist[2][j - g] * dist[3][g];
    if (w.mt)
        for (int32_t g = 0; g <= j; ++g) setExcess(i + 1 + g, w.mt->dist[1][g]);
    if (run.steps < 4) return;
    const Extended reachK = reachJ * dist[2][j - k];
    for (int32_t g = 0; g <= k; ++g) peak[i + j + 2 + g] = reachK * dist[4][k - g] * dist[5][g];
    if (w.mt)
        for (int32_t g = 0; g <= k; ++g) setExcess(i + j + 2 + g, w.mt->dist[2][g]);
}

// The run's total, the sum of the precursor's selected peak, published, and the levels it holds.
void finishLevels(const EngineRun& calc, int32_t i, int32_t levels) {
    Extended total = 0;
    for (int32_t g = 0; g <= i; ++g) total += calc.result.peakFA[g];
    calc.state.totalFA = total;
    calc.control.publishedTotalFA.store(static_cast<double>(total), std::memory_order_relaxed);
    calc.result.levelsDone = levels;
}

// Peaks of the generations from products of the parts' shift distributions: a precursor species of
// shift i splits into independent product and loss make-ups, so each generation's peaks are
// products of its parts' distributions. Every species of shift i has at most i heavy atoms, so no
// level is cut off. Levels (precursor heavy atoms) are polled one by one for Cancel; a cancelled
// run holds exactly the species of the completed levels.
void aggregatedRun(const EngineRun& calc, const MsnRun& run) {
    int32_t levels = completedLevels(calc.control, run.i);
    WorkMeter meter(calc.control);
    bool done = true;
    if (levels == run.i) {
        DistributionWork w{tablesOf(calc.state).aggregate,
                           carriesMasses(calc, run.lay.n) ? &tablesOf(calc.state).mass : nullptr, meter, run.i};
        done = generationDistributions(calc, run, w);
        if (done) distributionPeaks(calc, run, w);
    } else {
        done = restrictedRun(calc, run, levels, meter);
    }
    if (!done) {
        // Cancelled inside the tables: no level with a species of shift i is complete.
        levels = 0;
        for (int32_t s = 0; s < kPeakSlotCount; ++s) calc.result.peakFA[s] = 0;
        if (calc.params.centroids) clearPeakExcess(calc.result, 0, kPeakSlotCount);
    }
    finishLevels(calc, run.i, levels);
}

bool isPolyisotopic(int element) { return elementTable().heavyIsotopeCount[element] > 0; }

// What the parameter checks guarantee, enforced here too so that no input can index outside the
// fixed arrays: the steps and peak indices, the pool, the atom limits, and each loss being its
// parent minus its product in every polyisotopic element.
bool inputsWithinLimits(const CalcParams& params, int32_t elementCount, const Composition& precursor,
                        const Composition& loss1) {
    const int32_t n = params.msSteps;
    const int32_t i = params.precursorPeakIndex;
    const int32_t j = n >= 3 ? params.product1PeakIndex : 0;
    const int32_t k = n == 4 ? params.product2PeakIndex : 0;
    if (n < 2 || n > 4 || i < 0 || j < 0 || k < 0 || j > i || k > j) return false;
    if (n == 2 && i > kPeakSlotCount - 1) return false;
    if (n == 3 && i + j > kPeakSlotCount - 2) return false;
    if (n == 4 && i + j + k > kPeakSlotCount - 3) return false;
    const int32_t pool = (i + 1) + (n >= 3 ? 2 * (j + 1) : 0) + (n == 4 ? 3 * (k + 1) : 0);
    if (pool > kLossWeightCount) return false;
    if (elementCount < 1 || elementCount > kMaxPositions) return false;

    int32_t poly = 0;
    int64_t atoms = 0;
    for (int e = 0; e < kElementCount; ++e) {
        if (!isPolyisotopic(e)) continue;
        const uint32_t p = precursor.count[e];
        if (p > static_cast<uint32_t>(kMaxAtomsPerElement)) return false;
        atoms += p;
        if (p > 0) ++poly;
        if (loss1.count[e] + params.product.comp.count[e] != p) return false;
        if (n >= 3 && params.loss2.comp.count[e] + params.product2.comp.count[e] != params.product.comp.count[e])
            return false;
        if (n == 4 && params.loss3.comp.count[e] + params.product3.comp.count[e] != params.product2.comp.count[e])
            return false;
    }
    return poly == elementCount && atoms <= kMaxPolyAtoms;
}

// The product ion whose species are listed: that of the last generation, with its atoms per position.
struct ListedProduct {
    const IonDefinition& ion;
    const int32_t* atoms;

    MonoPart mono() const {
        return {ion.monoElemCount, ion.monoElem, ion.monoCount, ion.monoMass, MassRounding::EachAddition};
    }
};

ListedProduct listedProduct(const EngineRun& calc, int32_t steps) {
    if (steps == 2) return {calc.params.product, calc.state.posProduct1Atoms};
    if (steps == 3) return {calc.params.product2, calc.state.posProduct2Atoms};
    return {calc.params.product3, calc.state.posProduct3Atoms};
}

// [P+0] selected: the all-lightest precursor, whose products are every generation's [xG+0].
void lightestPrecursorRun(const EngineRun& calc, const MsnRun& run, int32_t n, const ListedProduct& listed) {
    for (int32_t s = 0; s < run.lay.k; ++s) calc.state.heavyCount[s] = 0;
    const Extended fa0 = speciesProbability(n, calc.state.heavyCount, calc.state.posAtoms, calc.state.posHeavyCount,
                                            calc.state.isoAbund);
    calc.state.totalFA = fa0;
    calc.result.peakFA[0] = fa0;
    calc.state.speciesFA = calc.result.peakFA[1] = calc.result.peakFA[2] = fa0;
    calc.control.publishedTotalFA.store(static_cast<double>(fa0), std::memory_order_relaxed);
    // Every generation's [xG+0] is its all-lightest species.
    if (carriesMasses(calc, n))
        for (int32_t s = 0; s < 3; ++s) calc.result.peakExcess[s] = meanExcess(ProbMass(fa0));
    if (run.list) {
        calc.state.speciesShift = 0;
        recordComponent(calc, n, listed.ion.monoElemCount, listed.ion.monoMass, listed.ion.monoElem,
                        listed.ion.monoCount, listed.atoms, MassRounding::EachAddition);
        finishComponentLists(calc.params, calc.result);
    }
    calc.result.levelsDone = 0;
}

// The component lists of an aggregated run, from the last generation's most probable species.
void aggregatedComponents(const EngineRun& calc, const MsnRun& run, const ListedProduct& listed) {
    if (calc.result.levelsDone == run.i) {
        // Each species' FA is its probability as a species of the last product ion times the
        // chance that the losses reach the selected peaks.
        AggregateTables& tables = tablesOf(calc.state).aggregate;
        Extended* factor = tables.column[0];
        const int32_t last = run.steps == 2 ? run.i : (run.steps == 3 ? run.j : run.k);
        const Extended* lastLoss = tables.dist[run.steps == 2 ? 1 : (run.steps == 3 ? 2 : 4)];
        Extended reach = 1;
        if (run.steps >= 3) reach = tables.dist[1][run.i - run.j];
        if (run.steps == 4) reach = reach * tables.dist[2][run.j - run.k];
        const int32_t rows = listedRowCount(calc.params);
        for (int32_t r = 0; r < rows; ++r) {
            const int32_t g = calc.params.firstListedPeak + r;
            factor[r] = g <= last ? reach * lastLoss[last - g] : 0;
        }
        recordTopSpecies(calc, run.lay, listed.atoms, run.i, factor, listed.mono());
    } else if (calc.result.levelsDone > 0) {
        // Cancelled: the species of the completed levels, each weighted by the losses that keep the
        // precursor within them.
        recordTopSpecies(calc, run.lay, listed.atoms, calc.result.levelsDone, nullptr, listed.mono(),
                         tablesOf(calc.state).species.levelFactor.data());
    }
    finishComponentLists(calc.params, calc.result);
}

// The walk. Cancel is polled for every processed species and every so many visited ones; a
// cancelled run keeps only its completed levels, recomputed from the tables, and the component
// lists merged so far.
void walkRun(const EngineRun& calc, const MsnRun& run) {
    const int32_t cancelledAt = walkMsnLevels(calc, run.lay, run.steps, run.i, run.j, run.k, run.list);
    if (cancelledAt > 0) {
        WorkMeter meter(calc.control);
        int32_t levels = cancelledAt - 1;
        if (!restrictedRun(calc, run, levels, meter)) {
            levels = 0;
            for (int32_t s = 0; s < kPeakSlotCount; ++s) calc.result.peakFA[s] = 0;
        }
        finishLevels(calc, run.i, levels);
        calc.control.cancelFlag = true;
    } else {
        calc.result.levelsDone = run.i;
    }
    if (run.list) finishComponentLists(calc.params, calc.result);
}

}  // namespace

void runMsnEngine(const EngineRun& calc, int32_t elementCount, Composition precursor, Composition loss1) {
    calc.control.cancelFlag = false;
    calc.result.levelsDone = 0;
    calc.state.speciesFA = calc.state.totalFA = 0;
    calc.control.publishedTotalFA.store(0.0, std::memory_order_relaxed);
    if (calc.params.listComponents) clearComponentRows(calc.result);
    if (calc.params.centroids) clearPeakExcess(calc.result, 0, kPeakSlotCount);
    if (!inputsWithinLimits(calc.params, elementCount, precursor, loss1)) return;

    MsnRun run;
    run.steps = calc.params.msSteps;
    run.i = calc.params.precursorPeakIndex;
    run.j = run.steps >= 3 ? calc.params.product1PeakIndex : 0;
    run.k = run.steps == 4 ? calc.params.product2PeakIndex : 0;
    run.list = calc.params.listComponents && listedRowCount(calc.params) > 0;

    const int32_t n = prepareElements(calc, elementCount, precursor, &loss1);
    if (n != elementCount) return;  // more than 88 heavy slots
    run.lay = makeSlotLayout(calc.state, n);
    const ListedProduct listed = listedProduct(calc, run.steps);

    ExtendedPrecisionScope precision;
    if (run.i == 0) {
        lightestPrecursorRun(calc, run, n, listed);
    } else if (calc.params.speciesWalk) {
        walkRun(calc, run);
    } else {
        aggregatedRun(calc, run);
        if (run.list) aggregatedComponents(calc, run, listed);
    }
}

}  // namespace mv
