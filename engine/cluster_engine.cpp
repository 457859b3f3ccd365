#include "engine/cluster_engine.h"

#include "engine/aggregate.h"
#include "engine/components.h"
#include "engine/engine_tables.h"
#include "engine/most_probable.h"
#include "engine/reference_walk.h"
#include "engine/slot_layout.h"
#include "engine/engine_state.h"
#include "isodata/element_table.h"

#include <cmath>
#include <limits>
#include <type_traits>

namespace mv {

namespace {

inline void publishTotal(const EngineRun& calc) {
    calc.control.publishedTotalFA.store(static_cast<double>(calc.state.totalFA), std::memory_order_relaxed);
}

// Checks what the parameter checks guarantee, so that a bad call cannot run off the arrays.
bool compositionWithinLimits(const Composition& comp) {
    int64_t total = 0;
    for (int e = 0; e < kElementCount; ++e) {
        if (comp.count[e] > kMaxAtomsPerElement) return false;
        if (elementTable().heavyIsotopeCount[e] > 0) total += comp.count[e];
    }
    return total <= kMaxPolyAtoms;
}

int32_t countPolyElements(const Composition& comp) {
    int32_t n = 0;
    for (int e = 0; e < kElementCount; ++e)
        if (comp.count[e] > 0 && elementTable().heavyIsotopeCount[e] > 0) ++n;
    return n;
}

// The stop level by the walk's rule from the level totals of ion alone: the first level after which
// the total exceeds the stop value, at most levelLimit. Sets and publishes totalFA; returns the last
// level completed.
int32_t stopLevel(const EngineRun& calc, const Part& ion, int32_t levelLimit, Extended* total) {
    // Level totals up to a guess, doubled while the stop rule has not ended inside it: a guess far
    // beyond the stop level costs more than the rest of the pass for small ions.
    const Extended expected = expectedHeavyAtoms(ion);
    // The guess is the heavy-atom count's mean plus z standard deviations and z, z = sqrt(2 ln(1/ε))
    // for the tail ε = 1 − stop value, which for peptides lies a few levels past the stop level (the
    // former fixed 8 + 8 deviations tripled a small ion's totals). Only the work depends on it: the
    // totals up to a level are the same for any guess.
    const double tail = 1.0 - calc.params.stopFA > 1e-300 ? 1.0 - calc.params.stopFA : 1e-300;
    const Extended z = std::sqrt(2.0 * std::log(1.0 / tail));
    const Extended guess = expected + z * fpu::squareRoot(expected) + z + 1;
    int32_t known = guess < static_cast<Extended>(levelLimit) ? static_cast<int32_t>(guess) : levelLimit;
    levelTotals(ion, known, total, tablesOf(calc.state).aggregate);

    Extended sum = total[0];
    calc.state.totalFA = sum;
    publishTotal(calc);
    int32_t t = 1;
    while (t <= levelLimit) {
        if (t > known) {
            known = known * 2 < levelLimit ? known * 2 : levelLimit;
            levelTotals(ion, known, total, tablesOf(calc.state).aggregate);
        }
        if (pollCancel(calc.control)) break;
        sum += total[t];
        calc.state.totalFA = sum;
        publishTotal(calc);
        t += 1;
        if (static_cast<double>(sum) > calc.params.stopFA) break;
    }
    return t - 1;
}

// What a pass cancelled inside its tables keeps: level 0, the all-lightest species.
void keepLevelZero(const EngineRun& calc, Extended levelZero, int32_t& levels, Extended* excess, bool masses) {
    levels = 0;
    calc.state.totalFA = levelZero;
    publishTotal(calc);
    if (masses) excess[0] = meanExcess(ProbMass(levelZero));
}

// The peaks of a single-stage pass from the shift distribution of the ion's levels up to levels,
// with their weighted masses when the pass carries them. Returns the peaks' sum; levels becomes 0
// when Cancel came inside the tables.
Extended singleStagePeaks(const EngineRun& calc, const PassSetup& st, const Part& ion, int32_t& levels,
                          Extended* excess, bool masses, WorkMeter& meter) {
    AggregateTables& tables = tablesOf(calc.state).aggregate;
    LevelShiftTable* tb = tables.table;
    Extended* peak = st.peak;
    const int32_t slots = st.slotCount;
    const int64_t reach = largestShiftWithin(ion, levels);
    if (reach > slots - 1) calc.result.beyondSlotsCount = 1;
    // No species lies beyond the reach: the tables stop there.
    const int32_t shifts = reach < slots ? static_cast<int32_t>(reach) + 1 : slots;
    Extended* dist = tables.dist[0];
    bool complete;
    if (masses) {
        MassTables& mt = tablesOf(calc.state).mass;
        ProbMass* weighted = mt.dist[0];
        complete = shiftDistribution(ion, levels, shifts, weighted, mt.table[0], mt.table[1], mt.table[2],
                                     tables.factor, meter);
        for (int32_t s = 0; complete && s < shifts; ++s) {
            dist[s] = weighted[s].p;
            excess[s] = meanExcess(weighted[s]);
        }
    } else {
        complete = shiftDistribution(ion, levels, shifts, dist, tb[0], tb[1], tb[2], tables.factor, meter);
    }
    if (!complete) {
        for (int32_t s = 1; s < shifts; ++s) dist[s] = 0;
        dist[0] = tables.levelTotal[0];
        calc.result.beyondSlotsCount = 0;
        keepLevelZero(calc, dist[0], levels, excess, masses);
    }
    Extended stored = 0;
    for (int32_t s = 0; s < shifts; ++s) {
        if (s == 0)
            peak[0] = dist[0];
        else
            peak[s] += dist[s];
        stored += dist[s];
    }
    return stored;
}

// The triangle of a Product pass: entry (s, q) holds the product ion of shift q and the neutral
// loss of shift s − q within the stop level, whose make-ups are independent under the split model.
// Returns the peaks' sum; levels becomes 0 when Cancel came inside the tables.
Extended productPeaks(const EngineRun& calc, const PassSetup& st, int32_t n, int32_t& levels, Extended* excess,
                      bool masses, WorkMeter& meter) {
    AggregateTables& tables = tablesOf(calc.state).aggregate;
    MassTables& mt = tablesOf(calc.state).mass;
    LevelShiftTable* tb = tables.table;
    Extended* peak = st.peak;
    int32_t productAtoms[kMaxPositions];
    for (int32_t i = 0; i < n; ++i) productAtoms[i] = calc.state.posAtoms[i] - calc.state.posAtoms2[i];
    const Part productIon = makePart(calc, st.lay, productAtoms);
    const Part loss = makePart(calc, st.lay, calc.state.posAtoms2);
    const int32_t maxPeak = st.maxPrecursorPeak;
    const int32_t shifts = maxPeak + 1;
    LevelShiftTable& g = tb[3];
    LevelShiftTable& l = tb[0];
    // With weighted masses the product ion's table carries them; the loss's mass is not the
    // listed ion's, so its table stays plain.
    MassShiftTable* weighted = masses ? &mt.table[3] : nullptr;
    bool built = weighted
                     ? buildTable(productIon, levels, shifts, *weighted, mt.table[0], mt.table[1], tables.factor, meter)
                     : buildTable(productIon, levels, shifts, g, tb[0], tb[1], tables.factor, meter);
    built = built && buildTable(loss, levels, shifts, l, tb[1], tb[2], tables.factor, meter);
    if (!built) {
        peak[0] = tables.levelTotal[0];
        keepLevelZero(calc, peak[0], levels, excess, masses);
        return peak[0];
    }
    sumOverLevels(l);
    // Entry (s, q) summed over the product ion's levels, the loss's within the rest.
    auto entry = [&](const auto& ionTable, int32_t s, int32_t q) {
        std::remove_cvref_t<decltype(ionTable.v[0][0])> v = 0;
        for (int32_t t1 = 0; t1 <= levels; ++t1) {
            const auto x = tableAt(ionTable, t1, q);
            if (probabilityOf(x) != 0) v += x * tableAt(l, levels - t1, s - q);
        }
        return v;
    };
    Extended stored = 0;
    for (int32_t s = 0; s <= maxPeak; ++s) {
        const int32_t rowStart = s * (s + 1) / 2;
        for (int32_t q = 0; q <= s; ++q) {
            Extended v;
            if (weighted) {
                const ProbMass x = entry(*weighted, s, q);
                v = x.p;
                excess[rowStart + q] = meanExcess(x);
            } else {
                v = entry(g, s, q);
            }
            if (s == 0)
                peak[0] = v;
            else
                peak[rowStart + q] += v;
            stored += v;
        }
    }
    return stored;
}

// The aggregated pass: the level totals decide the stop level with the walk's rule, then the peaks
// come from the (level, shift) tables of the ion (Product: of the product ion and the neutral loss).
// Returns the first level not completed.
int32_t aggregatedLevels(const EngineRun& calc, PassSetup& st, int32_t n, int32_t atomTotal, bool product) {
    ExtendedPrecisionScope precision;
    const Part ion = makePart(calc, st.lay, calc.state.posAtoms);
    const int32_t levelLimit = product ? (st.maxPrecursorPeak < atomTotal ? st.maxPrecursorPeak : atomTotal)
                                       : (atomTotal < st.slotCount ? atomTotal : st.slotCount);
    int32_t levels = stopLevel(calc, ion, levelLimit, tablesOf(calc.state).aggregate.levelTotal);

    WorkMeter meter(calc.control);
    const bool masses = carriesMasses(calc, n);
    Extended* excess = calc.result.peakExcess + (st.peak - calc.result.peakFA);
    calc.state.storedFA = product ? productPeaks(calc, st, n, levels, excess, masses, meter)
                                  : singleStagePeaks(calc, st, ion, levels, excess, masses, meter);
    calc.state.speciesFA = st.peak[0];
    return levels + 1;
}

}  // namespace

namespace {

// The exact mass of heavy entry h of element e; NaN for a user element entered by mass-number
// increments whose masses the caller did not hand over, since its table entry holds no mass then.
double heavyIsotopeMass(const CalcParams& params, int e, int32_t h) {
    if (e < kFirstUserElement || params.listComponentsOption) return elementTable().heavyMass[h];
    const double known = h >= kFirstUserHeavy && h < kHeavyEntryCount ? params.userHeavyMass[h - kFirstUserHeavy] : 0;
    return known > 0 ? known : std::numeric_limits<double>::quiet_NaN();
}

// A pass starts from nothing: no flags, no totals, no components, the excesses of its slots unknown
// until the pass forms them (a pass without weighted masses leaves them so).
void resetPass(const EngineRun& calc, int32_t slotOffset) {
    calc.control.cancelFlag = false;
    calc.result.beyondSlotsCount = 0;
    calc.result.levelsDone = 0;
    if (calc.params.listComponents) clearComponentRows(calc.result);
    calc.state.speciesFA = calc.state.totalFA = calc.state.storedFA = 0;
    calc.control.publishedTotalFA.store(0.0, std::memory_order_relaxed);
    if (calc.params.centroids && slotOffset >= 0 && slotOffset < kPeakSlotCount)
        clearPeakExcess(calc.result, slotOffset, kPeakSlotCount);
}

// What the checks guarantee, enforced here too so that no call indexes outside the fixed arrays:
// wanted positions, the atom limits, the offset, and a Product pass's loss within its precursor.
bool passWithinLimits(const Composition& comp, int32_t wanted, const Composition* second, int32_t slotOffset,
                      bool product) {
    if (wanted < 1 || wanted > kMaxPositions || !compositionWithinLimits(comp) || slotOffset < 0 ||
        slotOffset >= kPeakSlotCount)
        return false;
    if (product && second) {
        for (int e = 0; e < kElementCount; ++e)
            if (second->count[e] > comp.count[e]) return false;
    }
    return true;
}

// The slots of a pass from its offset, and a Product pass's precursor peaks clamped so that their
// triangle of rows 0..maxPrecursorPeak fits them.
void fitSlots(const CalcParams& params, int32_t slotOffset, PassSetup& st) {
    st.slotCount = params.peakSlotCount;
    if (st.slotCount > kPeakSlotCount - slotOffset) st.slotCount = kPeakSlotCount - slotOffset;
    if (st.slotCount < 1) st.slotCount = 1;
    st.maxPrecursorPeak = params.maxPrecursorPeak;
    if (st.maxPrecursorPeak < 0) st.maxPrecursorPeak = 0;
    if (st.maxPrecursorPeak > kMaxMaxPrecursorPeak) st.maxPrecursorPeak = kMaxMaxPrecursorPeak;
    while (st.product && st.maxPrecursorPeak > 0 &&
           (st.maxPrecursorPeak + 1) * (st.maxPrecursorPeak + 2) / 2 > kPeakSlotCount - slotOffset)
        --st.maxPrecursorPeak;
}

}  // namespace

int32_t prepareElements(const EngineRun& calc, int32_t positionCount, Composition& comp, const Composition* second) {
    const ElementTable& table = elementTable();
    const bool tandem = calc.params.scanType > ScanType::NeutralLoss;
    const bool msn = calc.params.scanType == ScanType::MSn;
    int32_t slot = 0;
    int32_t entry = 0;
    int32_t placed = 0;
    for (int32_t i = 0; i < positionCount && i < kMaxPositions; ++i) {
        int best = -1;
        float bestKey = 0.0f;
        for (int e = 0; e < kElementCount; ++e) {
            if (comp.count[e] == 0 || table.heavyIsotopeCount[e] <= 0) continue;
            const float a0 = static_cast<float>(table.abundance[table.firstAbundance[e]]);
            const float key = static_cast<float>((1.0 - static_cast<double>(a0)) * static_cast<double>(comp.count[e]));
            if (key > bestKey) {
                bestKey = key;
                best = e;
            }
        }
        if (best < 0) {
            // A user element whose heavy abundances round away in single precision has key 0; it
            // still needs a position. Equal keys go to the lower element index.
            for (int e = 0; e < kElementCount && best < 0; ++e)
                if (comp.count[e] > 0 && table.heavyIsotopeCount[e] > 0) best = e;
        }
        if (best < 0) break;
        const int32_t heavy = table.heavyIsotopeCount[best];
        if (slot + heavy > kMaxHeavySlots) break;

        calc.state.posAtoms[i] = static_cast<int32_t>(comp.count[best]);
        calc.state.posElem[i] = best;
        if (tandem) {
            calc.state.posAtoms2[i] = second ? static_cast<int32_t>(second->count[best]) : 0;
            calc.state.posProduct1Atoms[i] = static_cast<int32_t>(calc.params.product.comp.count[best]);
        }
        if (msn && calc.params.msSteps > 2) {
            calc.state.posLoss2Atoms[i] = static_cast<int32_t>(calc.params.loss2.comp.count[best]);
            calc.state.posProduct2Atoms[i] = static_cast<int32_t>(calc.params.product2.comp.count[best]);
            if (calc.params.msSteps > 3) {
                calc.state.posLoss3Atoms[i] = static_cast<int32_t>(calc.params.loss3.comp.count[best]);
                calc.state.posProduct3Atoms[i] = static_cast<int32_t>(calc.params.product3.comp.count[best]);
            }
        }
        calc.state.posHeavyCount[i] = heavy;
        const int32_t firstHeavy = table.firstHeavy[best];
        for (int32_t h = 0; h < heavy; ++h) calc.state.heavyDelta[slot + h] = table.heavyDeltaA[firstHeavy + h];
        if (calc.params.listComponents || calc.params.centroids) {
            calc.state.isoMass[entry] = table.lightMass[best];
            for (int32_t h = 0; h < heavy; ++h)
                calc.state.isoMass[entry + 1 + h] = heavyIsotopeMass(calc.params, best, firstHeavy + h);
        }
        const int32_t firstAbundance = table.firstAbundance[best];
        for (int32_t h = 0; h <= heavy; ++h) calc.state.isoAbund[entry + h] = table.abundance[firstAbundance + h];
        comp.count[best] = 0;
        slot += heavy;
        entry += heavy + 1;
        ++placed;
    }
    return placed;
}

double runClusterPass(const EngineRun& calc, const IonDefinition& role, const Composition* second, int32_t slotOffset) {
    resetPass(calc, slotOffset);
    PassSetup st;
    st.role = &role;
    st.product = calc.params.scanType == ScanType::Product;
    const int32_t wanted = countPolyElements(role.comp);
    if (!passWithinLimits(role.comp, wanted, second, slotOffset, st.product)) return 0.0;  // stores nothing

    // The pass works on a copy, so the role keeps its composition for the listing and later passes.
    Composition comp = role.comp;
    const int32_t n = prepareElements(calc, wanted, comp, second);
    if (n != wanted) return 0.0;  // more than 88 heavy slots
    st.lay = makeSlotLayout(calc.state, n);
    for (int32_t i = 0; i < n; ++i) st.atomTotal += calc.state.posAtoms[i];
    st.peak = &calc.result.peakFA[slotOffset];
    fitSlots(calc.params, slotOffset, st);

    int32_t t = 1;
    if (calc.params.speciesWalk) {
        t = walkClusterLevels(calc, st);
    } else {
        t = aggregatedLevels(calc, st, n, st.atomTotal, st.product);
        if (calc.params.listComponents && !st.product) {
            const MonoPart mono{role.monoElemCount, role.monoElem, role.monoCount, role.monoMass};
            const ExtendedPrecisionScope precision;
            recordTopSpecies(calc, st.lay, calc.state.posAtoms, t - 1, nullptr, mono);
        }
    }

    calc.result.levelsDone = t - 1;
    const double result = static_cast<double>(calc.state.storedFA);
    if (calc.params.listComponents) finishComponentLists(calc.params, calc.result);
    return result;
}

}  // namespace mv
