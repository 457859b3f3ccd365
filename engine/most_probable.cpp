#include "engine/most_probable.h"

#include "engine/components.h"
#include "engine/engine_tables.h"

namespace mv {

namespace {

SpeciesTables& speciesTables() { return currentEngineTables().species; }

// What the programme works on: per position its atoms, abundances and shifts, in the order of
// prepareElements (the order of the heavy-count vector).
struct Programme {
    const CalcWorkspace* ws;
    const SlotLayout* lay;
    const int32_t* atoms;
    int32_t last = 0;       // highest listed shift
    int32_t width = 0;      // shifts 0..last
    int32_t levelCap = 0;   // highest level kept
    bool collapse = false;  // the level cut cannot matter: cells by shift alone
    int32_t perCell = 0;    // N
};

// Lexicographic order of two counts vectors (smaller: visited later by the walk).
int compareCounts(const uint16_t* a, const uint16_t* b, int32_t n) {
    for (int32_t h = 0; h < n; ++h)
        if (a[h] != b[h]) return a[h] < b[h] ? -1 : 1;
    return 0;
}

// Options of an element: a better first. Ties: higher level, then the smaller counts vector.
bool optionBetter(const SpeciesOption& x, const SpeciesOption& y, int32_t isotopes) {
    if (x.p != y.p) return x.p > y.p;
    if (x.level != y.level) return x.level > y.level;
    return compareCounts(x.count, y.count, isotopes) < 0;
}

// Inserts x into the best-first list (count entries, room for cap); false when it does not enter.
template <class T, class Better>
bool insertBounded(T* list, int32_t& count, int32_t cap, const T& x, Better better) {
    if (count == cap && !better(x, list[count - 1])) return false;
    int32_t at = count < cap ? count : cap - 1;
    while (at > 0 && better(x, list[at - 1])) {
        list[at] = list[at - 1];
        --at;
    }
    list[at] = x;
    if (count < cap) ++count;
    return true;
}

int32_t slotsOf(const Programme& g, int32_t e) { return g.lay->firstSlot[e + 1] - g.lay->firstSlot[e]; }

// The options of position e, grouped into cells, appended to the option pool. False when the
// tables are too small.
bool elementOptions(const Programme& g, int32_t e, int32_t& optionsUsed, int32_t& cellsUsed, WorkMeter& meter) {
    SpeciesTables& tb = speciesTables();
    const CalcWorkspace& ws = *g.ws;
    const int32_t n = g.atoms[e];
    const int32_t isotopes = slotsOf(g, e);
    const int32_t first = g.lay->firstSlot[e];
    const int32_t entry = first + e;
    const int32_t maxT = n < g.levelCap ? n : g.levelCap;
    const int32_t width = g.width;
    const int32_t cells = (maxT + 1) * width;
    if (isotopes > kMaxIsotopesPerElement || static_cast<int64_t>(cells) * g.perCell > kOptionScratch) return false;

    // Isotope by isotope over dense (t, s) cells, weights Π a^c / c!.
    int32_t* count = tb.denseCount;
    SpeciesOption* cur = tb.optionScratch[0];
    SpeciesOption* next = tb.optionScratch[1];
    for (int32_t c = 0; c < cells; ++c) count[c] = 0;
    SpeciesOption root{};
    root.p = 1;
    cur[0] = root;
    count[0] = 1;
    int32_t* nextCount = tb.touched;  // the next layer's counts per cell
    for (int32_t h = 0; h < isotopes; ++h) {
        const Extended a = ws.isoAbund[entry + 1 + h];
        const int32_t d = ws.heavyDelta[first + h];
        for (int32_t c = 0; c < cells; ++c) nextCount[c] = 0;
        for (int32_t t = 0; t <= maxT; ++t)
            for (int32_t s = 0; s < width; ++s) {
                const int32_t from = t * width + s;
                if (count[from] == 0) continue;
                const SpeciesOption* src = cur + static_cast<int64_t>(from) * g.perCell;
                Extended g_c = 1;  // a^c / c!
                for (int32_t c = 0; t + c <= maxT && s + c * d < width; ++c) {
                    if (c > 0) g_c = g_c * (a / static_cast<Extended>(c));
                    const int32_t to = (t + c) * width + s + c * d;
                    SpeciesOption* dst = next + static_cast<int64_t>(to) * g.perCell;
                    for (int32_t i = 0; i < count[from]; ++i) {
                        SpeciesOption x = src[i];
                        x.p = x.p * g_c;
                        x.level = t + c;
                        x.shift = s + c * d;
                        x.count[h] = static_cast<uint16_t>(c);
                        if (!insertBounded(dst, nextCount[to], g.perCell, x,
                                           [&](const SpeciesOption& p, const SpeciesOption& q) {
                                               return optionBetter(p, q, isotopes);
                                           }))
                            break;
                    }
                    meter.spend(count[from]);
                }
            }
        SpeciesOption* t = cur;
        cur = next;
        next = t;
        for (int32_t c = 0; c < cells; ++c) count[c] = nextCount[c];
        if (meter.cancelled()) return false;
    }

    // Probabilities, then the cells of the position DP: by (level, shift), or by shift alone.
    lightFactors(n, static_cast<Extended>(ws.isoAbund[entry]), maxT, tb.factor);
    tb.optionCellStart[e] = cellsUsed;
    const int32_t groups = g.collapse ? 1 : maxT + 1;
    for (int32_t grp = 0; grp < groups; ++grp)
        for (int32_t s = 0; s < width; ++s) {
            const int32_t start = optionsUsed;
            if (start + g.perCell > kOptionPool) return false;
            int32_t got = 0;
            const int32_t tFrom = g.collapse ? 0 : grp;
            const int32_t tTo = g.collapse ? maxT : grp;
            for (int32_t t = tFrom; t <= tTo; ++t) {
                const int32_t cell = t * width + s;
                for (int32_t i = 0; i < count[cell]; ++i) {
                    SpeciesOption x = cur[static_cast<int64_t>(cell) * g.perCell + i];
                    x.p = x.p * tb.factor[t];
                    insertBounded(tb.options + start, got, g.perCell, x,
                                  [&](const SpeciesOption& p, const SpeciesOption& q) {
                                      return optionBetter(p, q, isotopes);
                                  });
                }
            }
            if (got == 0) continue;
            if (cellsUsed >= kCellList) return false;
            tb.optionCells[cellsUsed++] = SpeciesCell{g.collapse ? 0 : grp, s, start, got};
            optionsUsed = start + got;
        }
    tb.optionCellStart[e + 1] = cellsUsed;
    return true;
}

// The option of each position 0..m of a partial (chain[m] = its own option).
void optionChain(int32_t partial, int32_t m, int32_t* chain) {
    const SpeciesTables& tb = speciesTables();
    for (int32_t x = partial, e = m; e >= 0; --e) {
        chain[e] = tb.pool[x].option;
        x = tb.pool[x].parent;
    }
}

// The walk visits a species later when its heavy-count vector is lexicographically smaller.
// Partials over positions 0..m given as (parent, option of m).
int comparePrefixes(const Programme& g, int32_t parentA, int32_t optionA, int32_t parentB, int32_t optionB, int32_t m) {
    SpeciesTables& tb = speciesTables();
    int32_t* a = tb.chain[0];
    int32_t* b = tb.chain[1];
    if (m > 0) {
        optionChain(parentA, m - 1, a);
        optionChain(parentB, m - 1, b);
    }
    a[m] = optionA;
    b[m] = optionB;
    for (int32_t e = 0; e <= m; ++e) {
        const int c = compareCounts(tb.options[a[e]].count, tb.options[b[e]].count, slotsOf(g, e));
        if (c != 0) return c;
    }
    return 0;
}

}  // namespace

bool recordTopSpecies(CalcWorkspace& ws, const SlotLayout& lay, const int32_t* atoms, int32_t maxLevel,
                      const Extended* rowFactor, const MonoPart& mono, WorkMeter& meter) {
    const int32_t rows = listedRowCount(ws);
    if (rows == 0) return true;
    SpeciesTables& tb = speciesTables();
    Programme g;
    g.ws = &ws;
    g.lay = &lay;
    g.atoms = atoms;
    g.last = ws.lastListedPeak < kTableShifts - 1 ? ws.lastListedPeak : kTableShifts - 1;
    g.width = g.last + 1;
    g.perCell = ws.maxIonsPerPeak;
    g.levelCap = maxLevel < g.last ? maxLevel : g.last;
    // The most heavy atoms a species of shift at most `last` can hold: smallest shifts first.
    {
        int64_t room = g.last;
        int64_t most = 0;
        bool used[kMaxPositions] = {};
        for (int32_t round = 0; round < lay.n; ++round) {
            int32_t best = -1;
            int32_t bestDelta = 0;
            for (int32_t e = 0; e < lay.n; ++e) {
                if (used[e] || atoms[e] == 0) continue;
                int32_t d = 1 << 30;
                for (int32_t h = lay.firstSlot[e]; h < lay.firstSlot[e + 1]; ++h)
                    if (ws.heavyDelta[h] < d) d = ws.heavyDelta[h];
                if (best < 0 || d < bestDelta) {
                    best = e;
                    bestDelta = d;
                }
            }
            if (best < 0) break;
            used[best] = true;
            const int64_t take = room / bestDelta < atoms[best] ? room / bestDelta : atoms[best];
            most += take;
            room -= take * bestDelta;
        }
        g.collapse = most <= maxLevel;
    }
    const int32_t levelDim = g.collapse ? 1 : g.levelCap + 1;
    if (static_cast<int64_t>(levelDim) * g.width * g.perCell > kPartialScratch) return false;

    // Options of every position.
    int32_t optionsUsed = 0, optionCellsUsed = 0;
    for (int32_t e = 0; e < lay.n; ++e)
        if (!elementOptions(g, e, optionsUsed, optionCellsUsed, meter)) return false;

    // The positions one by one. Layer −1 is the one empty partial.
    SpeciesCell* prev = tb.layerCells[0];
    SpeciesCell* nextCells = tb.layerCells[1];
    int32_t prevCount = 1;
    prev[0] = SpeciesCell{0, 0, -1, 1};  // start −1: the root, handled below
    int32_t poolUsed = 0;
    int32_t* count = tb.denseCount;
    for (int32_t c = 0; c < levelDim * g.width; ++c) count[c] = 0;
    for (int32_t m = 0; m < lay.n; ++m) {
        int32_t touchedCount = 0;
        for (int32_t a = 0; a < prevCount; ++a) {
            const SpeciesCell& A = prev[a];
            for (int32_t b = tb.optionCellStart[m]; b < tb.optionCellStart[m + 1]; ++b) {
                const SpeciesCell& B = tb.optionCells[b];
                const int32_t s = A.shift + B.shift;
                const int32_t t = g.collapse ? 0 : A.level + B.level;
                if (s > g.last || t > g.levelCap) continue;
                const int32_t cell = t * g.width + s;
                PartialSpecies* dst = tb.scratch + static_cast<int64_t>(cell) * g.perCell;
                if (count[cell] == 0) tb.touched[touchedCount++] = cell;
                auto better = [&](const PartialSpecies& x, const PartialSpecies& y) {
                    if (x.p != y.p) return x.p > y.p;
                    if (x.level != y.level) return x.level > y.level;
                    return comparePrefixes(g, x.parent, x.option, y.parent, y.option, m) < 0;
                };
                for (int32_t i = 0; i < A.count; ++i) {
                    const int32_t parent = A.start < 0 ? -1 : A.start + i;
                    const Extended pa = parent < 0 ? 1.0L : tb.pool[parent].p;
                    const int32_t la = parent < 0 ? 0 : tb.pool[parent].level;
                    bool any = false;
                    for (int32_t j = 0; j < B.count; ++j) {
                        const SpeciesOption& o = tb.options[B.start + j];
                        const PartialSpecies x{pa * o.p, la + o.level, parent, B.start + j};
                        if (!insertBounded(dst, count[cell], g.perCell, x, better)) break;
                        any = true;
                    }
                    meter.spend(B.count);
                    if (!any) break;  // a lesser parent cannot enter either
                }
            }
            if (meter.cancelled()) return false;
        }
        // Compact the touched cells into the pool.
        int32_t cellsOut = 0;
        for (int32_t x = 0; x < touchedCount; ++x) {
            const int32_t cell = tb.touched[x];
            const int32_t got = count[cell];
            if (poolUsed + got > kPartialPool || cellsOut >= kCellList) return false;
            for (int32_t i = 0; i < got; ++i)
                tb.pool[poolUsed + i] = tb.scratch[static_cast<int64_t>(cell) * g.perCell + i];
            nextCells[cellsOut++] = SpeciesCell{g.collapse ? 0 : cell / g.width, cell % g.width, poolUsed, got};
            poolUsed += got;
            count[cell] = 0;
        }
        SpeciesCell* t = prev;
        prev = nextCells;
        nextCells = t;
        prevCount = cellsOut;
    }

    // Each listed row: the best N over its cells, then recorded in the walk's visiting order.
    const int32_t last = lay.n - 1;
    for (int32_t r = 0; r < rows; ++r) {
        const int32_t s = ws.firstListedPeak + r;
        if (s > g.last) break;
        if (rowFactor && rowFactor[r] == 0) continue;  // no parent reaches this peak
        int32_t got = 0;
        int32_t* chosen = tb.chosen;
        auto better = [&](int32_t x, int32_t y) {
            const PartialSpecies& px = tb.pool[x];
            const PartialSpecies& py = tb.pool[y];
            if (px.p != py.p) return px.p > py.p;
            if (px.level != py.level) return px.level > py.level;
            return comparePrefixes(g, px.parent, px.option, py.parent, py.option, last) < 0;
        };
        for (int32_t c = 0; c < prevCount; ++c) {
            if (prev[c].shift != s) continue;
            for (int32_t i = 0; i < prev[c].count; ++i)
                if (!insertBounded(chosen, got, g.perCell, prev[c].start + i, better)) break;
        }
        // Visiting order: level ascending, then the larger vector first.
        for (int32_t x = 1; x < got; ++x)
            for (int32_t y = x; y > 0; --y) {
                const PartialSpecies& a = tb.pool[chosen[y - 1]];
                const PartialSpecies& b = tb.pool[chosen[y]];
                const bool swap =
                    a.level > b.level ||
                    (a.level == b.level && comparePrefixes(g, a.parent, a.option, b.parent, b.option, last) < 0);
                if (!swap) break;
                const int32_t tmp = chosen[y];
                chosen[y] = chosen[y - 1];
                chosen[y - 1] = tmp;
            }
        for (int32_t x = 0; x < got; ++x) {
            const PartialSpecies& sp = tb.pool[chosen[x]];
            optionChain(chosen[x], last, tb.chain[0]);
            for (int32_t e = 0; e < lay.n; ++e) {
                const SpeciesOption& o = tb.options[tb.chain[0][e]];
                for (int32_t h = 0; h < slotsOf(g, e); ++h) ws.heavyCount[lay.firstSlot[e] + h] = o.count[h];
            }
            ws.speciesShift = s;
            ws.speciesFA = rowFactor ? sp.p * rowFactor[r] : sp.p;
            recordComponent(ws, lay.n, mono.elemCount, mono.mass, mono.elem, mono.count, atoms);
        }
    }
    return true;
}

}  // namespace mv
