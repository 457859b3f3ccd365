#include "engine/cluster_engine.h"

#include "engine/aggregate.h"
#include "engine/components.h"
#include "engine/engine_tables.h"
#include "engine/most_probable.h"
#include "engine/reference_walk.h"
#include "isodata/element_table.h"

#include <cmath>
#include <limits>
#include <type_traits>

namespace mv {

namespace {

inline void publishTotal(CalcWorkspace& ws) {
    ws.publishedTotalFA.store(static_cast<double>(ws.totalFA), std::memory_order_relaxed);
}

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

// The aggregated pass: the level totals decide the stop level with the walk's rule, then the peaks
// come from the (level, shift) tables of the ion (Product: of the product ion and the neutral loss,
// whose make-ups are independent under the split model). Returns the first level not completed.
int32_t aggregatedLevels(CalcWorkspace& ws, PassSetup& st, int32_t n, int32_t atomTotal, bool product) {
    ExtendedPrecisionScope precision;
    AggregateTables& tables = aggregateTables();
    const Part ion = makePart(ws, st.lay, ws.posAtoms);
    const int32_t levelLimit = product ? (st.maxPrecursorPeak < atomTotal ? st.maxPrecursorPeak : atomTotal)
                                       : (atomTotal < st.slotCount ? atomTotal : st.slotCount);

    // Level totals up to a guess, doubled while the stop rule has not ended inside it: a guess far
    // beyond the stop level costs more than the rest of the pass for small ions.
    const Extended expected = expectedHeavyAtoms(ion);
    // The guess is the heavy-atom count's mean plus z standard deviations and z, z = sqrt(2 ln(1/ε))
    // for the tail ε = 1 − stop value, which for peptides lies a few levels past the stop level (the
    // former fixed 8 + 8 deviations tripled a small ion's totals). Only the work depends on it: the
    // totals up to a level are the same for any guess.
    const double tail = 1.0 - ws.stopFA > 1e-300 ? 1.0 - ws.stopFA : 1e-300;
    const Extended z = std::sqrt(2.0 * std::log(1.0 / tail));
    const Extended guess = expected + z * std::sqrt(expected) + z + 1;
    int32_t known = guess < static_cast<Extended>(levelLimit) ? static_cast<int32_t>(guess) : levelLimit;
    Extended* total = tables.levelTotal;
    levelTotals(ion, known, total);

    Extended sum = total[0];
    ws.totalFA = sum;
    publishTotal(ws);
    int32_t t = 1;
    while (t <= levelLimit) {
        if (t > known) {
            known = known * 2 < levelLimit ? known * 2 : levelLimit;
            levelTotals(ion, known, total);
        }
        if (pollCancel(ws)) break;
        sum += total[t];
        ws.totalFA = sum;
        publishTotal(ws);
        t += 1;
        if (static_cast<double>(sum) > ws.stopFA) break;
    }
    int32_t levels = t - 1;

    WorkMeter meter(ws);
    LevelShiftTable* tb = tables.table;
    Extended* peak = st.peak;
    Extended stored = 0;
    const bool masses = carriesMasses(ws, n);
    Extended* excess = ws.peakExcess + (peak - ws.peakFA);
    if (!product) {
        const int32_t slots = st.slotCount;
        const int64_t reach = largestShiftWithin(ion, levels);
        if (reach > slots - 1) ws.beyondSlotsCount = 1;
        // No species lies beyond the reach: the tables stop there.
        const int32_t shifts = reach < slots ? static_cast<int32_t>(reach) + 1 : slots;
        Extended* dist = tables.dist[0];
        bool complete;
        if (masses) {
            MassTables& mt = massTables();
            ProbMass* weighted = mt.dist[0];
            complete = shiftDistribution(ion, levels, shifts, weighted, mt.table[0], mt.table[1], mt.table[2], meter);
            for (int32_t s = 0; complete && s < shifts; ++s) {
                dist[s] = weighted[s].p;
                excess[s] = meanExcess(weighted[s]);
            }
        } else {
            complete = shiftDistribution(ion, levels, shifts, dist, tb[0], tb[1], tb[2], meter);
        }
        if (!complete) {
            // Cancelled inside the tables: what is complete is level 0.
            levels = 0;
            for (int32_t s = 1; s < shifts; ++s) dist[s] = 0;
            dist[0] = total[0];
            ws.totalFA = total[0];
            ws.beyondSlotsCount = 0;
            publishTotal(ws);
            if (masses) excess[0] = meanExcess(ProbMass(total[0]));
        }
        for (int32_t s = 0; s < shifts; ++s) {
            if (s == 0)
                peak[0] = dist[0];
            else
                peak[s] += dist[s];
            stored += dist[s];
        }
    } else {
        // Entry (s, q): product ion of shift q and neutral loss of shift s − q within the stop level.
        int32_t productAtoms[kMaxPositions];
        for (int32_t i = 0; i < n; ++i) productAtoms[i] = ws.posAtoms[i] - ws.posAtoms2[i];
        const Part productIon = makePart(ws, st.lay, productAtoms);
        const Part loss = makePart(ws, st.lay, ws.posAtoms2);
        const int32_t maxPeak = st.maxPrecursorPeak;
        const int32_t shifts = maxPeak + 1;
        LevelShiftTable& g = tb[3];
        LevelShiftTable& l = tb[0];
        // With weighted masses the product ion's table carries them; the loss's mass is not the
        // listed ion's, so its table stays plain.
        MassShiftTable* weighted = masses ? &massTables().table[3] : nullptr;
        bool built = weighted ? buildTable(productIon, levels, shifts, *weighted, massTables().table[0],
                                           massTables().table[1], meter)
                              : buildTable(productIon, levels, shifts, g, tb[0], tb[1], meter);
        built = built && buildTable(loss, levels, shifts, l, tb[1], tb[2], meter);
        if (!built) {
            levels = 0;
            ws.totalFA = total[0];
            publishTotal(ws);
            peak[0] = total[0];
            stored = total[0];
            if (masses) excess[0] = meanExcess(ProbMass(total[0]));
        } else {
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
        }
    }
    ws.storedFA = stored;
    ws.speciesFA = peak[0];
    return levels + 1;
}

}  // namespace

SlotLayout makeSlotLayout(const CalcWorkspace& ws, int32_t positionCount) {
    SlotLayout lay;
    lay.n = positionCount;
    int32_t k = 0;
    for (int32_t i = 0; i < positionCount; ++i) {
        lay.firstSlot[i] = k;
        for (int32_t h = 0; h < ws.posHeavyCount[i]; ++h) lay.slotPosition[k + h] = i;
        k += ws.posHeavyCount[i];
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

namespace {

// The exact mass of heavy entry h of element e; NaN for a user element entered by mass-number
// increments whose masses the caller did not hand over, since its table entry holds no mass then.
double heavyIsotopeMass(const CalcWorkspace& ws, int e, int32_t h) {
    if (e < kFirstUserElement || ws.listComponentsOption) return elementTable().heavyMass[h];
    const double known = h >= kFirstUserHeavy && h < kHeavyEntryCount ? ws.userHeavyMass[h - kFirstUserHeavy] : 0;
    return known > 0 ? known : std::numeric_limits<double>::quiet_NaN();
}

}  // namespace

int32_t prepareElements(CalcWorkspace& ws, int32_t positionCount, Composition& comp, const Composition* second) {
    const ElementTable& table = elementTable();
    const bool tandem = ws.scanType > static_cast<int>(ScanType::NeutralLoss);
    const bool msn = ws.scanType == static_cast<int>(ScanType::MSn);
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

        ws.posAtoms[i] = static_cast<int32_t>(comp.count[best]);
        ws.posElem[i] = best;
        if (tandem) {
            ws.posAtoms2[i] = second ? static_cast<int32_t>(second->count[best]) : 0;
            ws.posProduct1Atoms[i] = static_cast<int32_t>(ws.product.comp.count[best]);
        }
        if (msn && ws.msSteps > 2) {
            ws.posLoss2Atoms[i] = static_cast<int32_t>(ws.loss2.comp.count[best]);
            ws.posProduct2Atoms[i] = static_cast<int32_t>(ws.product2.comp.count[best]);
            if (ws.msSteps > 3) {
                ws.posLoss3Atoms[i] = static_cast<int32_t>(ws.loss3.comp.count[best]);
                ws.posProduct3Atoms[i] = static_cast<int32_t>(ws.product3.comp.count[best]);
            }
        }
        ws.posHeavyCount[i] = heavy;
        const int32_t firstHeavy = table.firstHeavy[best];
        for (int32_t h = 0; h < heavy; ++h) ws.heavyDelta[slot + h] = table.heavyDeltaA[firstHeavy + h];
        if (ws.listComponents || ws.centroids) {
            ws.isoMass[entry] = table.lightMass[best];
            for (int32_t h = 0; h < heavy; ++h) ws.isoMass[entry + 1 + h] = heavyIsotopeMass(ws, best, firstHeavy + h);
        }
        const int32_t firstAbundance = table.firstAbundance[best];
        for (int32_t h = 0; h <= heavy; ++h) ws.isoAbund[entry + h] = table.abundance[firstAbundance + h];
        comp.count[best] = 0;
        slot += heavy;
        entry += heavy + 1;
        ++placed;
    }
    return placed;
}

double runClusterPass(CalcWorkspace& ws, const IonDefinition& role, const Composition* second, int32_t slotOffset) {
    const EngineTablesScope tablesOfThisWorkspace(ws);
    const bool product = ws.scanType == static_cast<int>(ScanType::Product);
    ws.cancelFlag = false;
    ws.beyondSlotsCount = 0;
    ws.levelsDone = 0;
    if (ws.listComponents) clearComponentRows(ws);

    ws.speciesFA = ws.totalFA = ws.storedFA = 0;
    ws.publishedTotalFA.store(0.0, std::memory_order_relaxed);

    // Unknown until the pass has formed them; a pass without weighted masses leaves them so.
    if (ws.centroids && slotOffset >= 0 && slotOffset < kPeakSlotCount) clearPeakExcess(ws, slotOffset, kPeakSlotCount);

    // What the checks guarantee, enforced here too: never index outside the fixed arrays. A refused
    // pass stores nothing and returns 0.
    const int32_t wanted = countPolyElements(role.comp);
    if (wanted < 1 || wanted > kMaxPositions || !compositionWithinLimits(role.comp) || slotOffset < 0 ||
        slotOffset >= kPeakSlotCount)
        return 0.0;
    if (product && second) {
        for (int e = 0; e < kElementCount; ++e)
            if (second->count[e] > role.comp.count[e]) return 0.0;  // the loss must be part of the precursor
    }

    // The pass works on a copy, so the role keeps its composition for the listing and later passes.
    Composition comp = role.comp;
    PassSetup st;
    st.role = &role;
    st.product = product;
    const int32_t n = prepareElements(ws, wanted, comp, second);
    if (n != wanted) return 0.0;  // more than 88 heavy slots
    st.lay = makeSlotLayout(ws, n);
    int32_t atomTotal = 0;
    for (int32_t i = 0; i < n; ++i) atomTotal += ws.posAtoms[i];
    st.atomTotal = atomTotal;

    st.peak = &ws.peakFA[slotOffset];
    st.slotCount = ws.peakSlotCount;
    if (st.slotCount > kPeakSlotCount - slotOffset) st.slotCount = kPeakSlotCount - slotOffset;
    if (st.slotCount < 1) st.slotCount = 1;
    st.maxPrecursorPeak = ws.maxPrecursorPeak;
    if (st.maxPrecursorPeak < 0) st.maxPrecursorPeak = 0;
    if (st.maxPrecursorPeak > kMaxMaxPrecursorPeak) st.maxPrecursorPeak = kMaxMaxPrecursorPeak;
    // The triangle of rows 0..maxPrecursorPeak must fit the slots from the offset on.
    while (product && st.maxPrecursorPeak > 0 &&
           (st.maxPrecursorPeak + 1) * (st.maxPrecursorPeak + 2) / 2 > kPeakSlotCount - slotOffset)
        --st.maxPrecursorPeak;

    int32_t t = 1;
    if (ws.speciesWalk) {
        t = walkClusterLevels(ws, st);
    } else {
        t = aggregatedLevels(ws, st, n, atomTotal, product);
        if (ws.listComponents && !product) {
            const MonoPart mono{role.monoElemCount, role.monoElem, role.monoCount, role.monoMass};
            const ExtendedPrecisionScope precision;
            recordTopSpecies(ws, st.lay, ws.posAtoms, t - 1, nullptr, mono);
        }
    }

    ws.levelsDone = t - 1;
    const double result = static_cast<double>(ws.storedFA);
    if (ws.listComponents) finishComponentLists(ws);
    return result;
}

}  // namespace mv
