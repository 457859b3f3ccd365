#include "engine/most_probable.h"

#include "engine/components.h"
#include "engine/engine_tables.h"
#include "isodata/element_table.h"

#include <algorithm>
#include <cstring>

namespace mv {

namespace {

SpeciesTables& speciesTables() { return currentEngineTables().species; }

int32_t digits(int64_t v) {
    int32_t d = 1;
    while (v >= 10) {
        v /= 10;
        ++d;
    }
    return d;
}

int32_t symbolChars(int element) { return ElementTable::symbols[2 * element + 1] != ' ' ? 2 : 1; }

// Characters of one formula group "(A Sym)count"; 0 for a count of 0.
int32_t groupLength(int element, int64_t massNumber, bool withMass, int32_t count) {
    if (count == 0) return 0;
    return 2 + (withMass ? digits(massNumber) : 0) + symbolChars(element) + (count != 1 ? digits(count) : 0);
}

// Cells (t, s), row t holding the shifts lo..hi.
struct Layer {
    bool position = false;  // a position layer (else an element's isotope layer)
    int32_t index = 0;      // the element's or position's index
    int32_t isotopes = 0;   // isotope layers: heavy isotopes taken so far
    int32_t rows = 0;
    int32_t firstRow = 0;
    int64_t firstCell = 0;
    int64_t cells = 0;
};

// How a row of the listing takes its species, and what it keeps of them.
struct Drawn {
    Extended p;
    double fa;
    int32_t level;
    bool tooLong;
    int64_t heavyAt;  // its heavy counts in Graph::heavy
};

class Graph {
public:
    Graph(CalcWorkspace& ws, const SlotLayout& lay, const int32_t* atoms, int32_t maxLevel, const MonoPart& mono,
          const Extended* levelFactor)
        : ws_(ws),
          lay_(lay),
          atoms_(atoms),
          mono_(mono),
          tb_(speciesTables()),
          levelFactor_(levelFactor),
          levelStride_(maxLevel + 1) {
        last_ = ws.lastListedPeak;
        levelCap_ = maxLevel < last_ ? maxLevel : last_;
        if (levelCap_ < 0) levelCap_ = 0;
        // The most heavy atoms a species of shift at most `last` can hold: smallest shifts first.
        int64_t room = last_;
        int64_t most = 0;
        bool used[kMaxPositions] = {};
        for (int32_t round = 0; round < lay.n; ++round) {
            int32_t bestE = -1;
            int32_t bestDelta = 0;
            for (int32_t e = 0; e < lay.n; ++e) {
                if (used[e] || atoms[e] == 0) continue;
                const int32_t d = minDelta(e, slotsOf(e));
                if (bestE < 0 || d < bestDelta) {
                    bestE = e;
                    bestDelta = d;
                }
            }
            if (bestE < 0) break;
            used[bestE] = true;
            const int64_t take = room / bestDelta < atoms[bestE] ? room / bestDelta : atoms[bestE];
            most += take;
            room -= take * bestDelta;
        }
        collapse_ = most <= maxLevel && !levelFactor;
        monoLength_ = 0;
        for (int32_t m = 0; m < mono.elemCount && m < kMaxMonoElements; ++m)
            monoLength_ += groupLength(mono.elem[m], 0, false, mono.count[m]);
    }

    void build();
    void recordRow(int32_t row, Extended factor);

private:
    int32_t slotsOf(int32_t e) const { return lay_.firstSlot[e + 1] - lay_.firstSlot[e]; }
    int32_t minDelta(int32_t e, int32_t isotopes) const {
        int32_t d = 1 << 30;
        for (int32_t h = lay_.firstSlot[e]; h < lay_.firstSlot[e] + isotopes; ++h) d = std::min(d, ws_.heavyDelta[h]);
        return d;
    }
    int32_t maxDelta(int32_t e, int32_t isotopes) const {
        int32_t d = 0;
        for (int32_t h = lay_.firstSlot[e]; h < lay_.firstSlot[e] + isotopes; ++h) d = std::max(d, ws_.heavyDelta[h]);
        return d;
    }
    int32_t topLevel(int32_t e) const { return atoms_[e] < levelCap_ ? atoms_[e] : levelCap_; }

    int32_t addLayer(bool position, int32_t index, int32_t isotopes, int32_t rows, int32_t minD, int32_t maxD);
    int64_t cellAt(int32_t layer, int32_t t, int32_t s) const {
        const Layer& l = layers_[static_cast<size_t>(layer)];
        if (t < 0 || t >= l.rows) return -1;
        const size_t row = static_cast<size_t>(l.firstRow) + static_cast<size_t>(t);
        if (s < tb_.rowLo[row] || s > tb_.rowHi[row]) return -1;
        return tb_.rowOffset[row] + (s - tb_.rowLo[row]);
    }
    bool reached(int64_t cell) const { return cell >= 0 && tb_.bestLevel[static_cast<size_t>(cell)] >= 0; }
    void offer(int64_t cell, Extended v, int32_t level, int32_t length, bool byLevel);
    int32_t lightLength(int32_t e, int32_t t) const {
        const int element = ws_.posElem[e];
        return groupLength(element, elementTable().nominalMass[element], true, atoms_[e] - t);
    }
    int32_t heavyLength(int32_t slot, int32_t c) const {
        const int element = ws_.posElem[lay_.slotPosition[slot]];
        return groupLength(element, int64_t{elementTable().nominalMass[element]} + ws_.heavyDelta[slot], true, c);
    }
    Extended weightOf(int32_t slot, int32_t c) const { return tb_.weight[static_cast<size_t>(weightStart_[slot] + c)]; }
    Extended lightOf(int32_t e, int32_t t) const { return tb_.light[static_cast<size_t>(lightStart_[e] + t)]; }

    // Ranked paths.
    SpeciesCellList& listOf(int64_t cell);
    bool path(int64_t cell, int32_t rank, SpeciesPath& out);
    void successors(int64_t cell, SpeciesCellList& list, const SpeciesPath& x);
    void heavyCounts(int64_t cell, const SpeciesPath& x, int32_t* out);
    int compareVectors(int64_t cellA, const SpeciesPath& a, int64_t cellB, const SpeciesPath& b);
    bool better(int64_t cellA, const SpeciesPath& a, int64_t cellB, const SpeciesPath& b) {
        if (a.p != b.p) return a.p > b.p;
        if (a.level != b.level) return a.level > b.level;
        return compareVectors(cellA, a, cellB, b) < 0;
    }

    CalcWorkspace& ws_;
    const SlotLayout& lay_;
    const int32_t* atoms_;
    const MonoPart& mono_;
    SpeciesTables& tb_;
    const Extended* levelFactor_;
    int32_t levelStride_;
    int32_t last_ = 0;
    int32_t levelCap_ = 0;
    bool collapse_ = false;
    int32_t monoLength_ = 0;
    std::vector<Layer> layers_;
    int32_t isoLayer_[kMaxPositions] = {};  // layer of (e, 0); (e, h) follows it
    int32_t posLayer_[kMaxPositions] = {};
    int64_t weightStart_[kMaxHeavySlots] = {};
    int64_t lightStart_[kMaxPositions] = {};
    std::vector<int32_t> heavy_;  // heavy counts of the drawn species, lay.k each
};

int32_t Graph::addLayer(bool position, int32_t index, int32_t isotopes, int32_t rows, int32_t minD, int32_t maxD) {
    Layer l;
    l.position = position;
    l.index = index;
    l.isotopes = isotopes;
    l.rows = rows;
    l.firstRow = static_cast<int32_t>(tb_.rowLo.size());
    l.firstCell = layers_.empty() ? 0 : layers_.back().firstCell + layers_.back().cells;
    int64_t at = l.firstCell;
    for (int32_t t = 0; t < rows; ++t) {
        const int64_t lo = position && collapse_ ? 0 : int64_t{t} * minD;
        const int64_t hi = position && collapse_ ? last_ : std::min<int64_t>(last_, int64_t{t} * maxD);
        tb_.rowLo.push_back(static_cast<int32_t>(std::min<int64_t>(lo, last_ + 1)));
        tb_.rowHi.push_back(static_cast<int32_t>(hi));
        tb_.rowOffset.push_back(at);
        if (hi >= lo) at += hi - lo + 1;
    }
    l.cells = at - l.firstCell;
    layers_.push_back(l);
    return static_cast<int32_t>(layers_.size()) - 1;
}

void Graph::offer(int64_t cell, Extended v, int32_t level, int32_t length, bool byLevel) {
    if (cell < 0) return;
    const size_t c = static_cast<size_t>(cell);
    if (tb_.bestLevel[c] < 0 || v > tb_.best[c] || (byLevel && v == tb_.best[c] && level > tb_.bestLevel[c])) {
        tb_.best[c] = v;
        tb_.bestLevel[c] = level;
    }
    if (length > tb_.longest[c]) tb_.longest[c] = length;
}

// Every cell's best path (probability, then level) and longest text, layer by layer.
void Graph::build() {
    tb_.rowLo.clear();
    tb_.rowHi.clear();
    tb_.rowOffset.clear();
    tb_.lists.clear();
    tb_.weight.clear();
    tb_.light.clear();
    layers_.clear();
    const int32_t n = lay_.n;
    int32_t reachLevels = 0;
    int32_t minAll = 1 << 30;
    int32_t maxAll = 0;
    for (int32_t e = 0; e < n; ++e) {
        const int32_t top = topLevel(e);
        isoLayer_[e] = addLayer(false, e, 0, 1, 0, 0);
        for (int32_t h = 1; h <= slotsOf(e); ++h) addLayer(false, e, h, top + 1, minDelta(e, h), maxDelta(e, h));
        minAll = std::min(minAll, minDelta(e, slotsOf(e)));
        maxAll = std::max(maxAll, maxDelta(e, slotsOf(e)));
        reachLevels = std::min(levelCap_, reachLevels + top);
        posLayer_[e] = addLayer(true, e, 0, collapse_ ? 1 : reachLevels + 1, minAll, maxAll);
    }
    const Layer& end = layers_.back();
    const size_t cells = static_cast<size_t>(end.firstCell + end.cells);
    tb_.best.assign(cells, 0);
    tb_.bestLevel.assign(cells, -1);
    tb_.longest.assign(cells, -1);
    tb_.list.assign(cells, -1);
    tb_.cellLevel.resize(cells);
    tb_.cellShift.resize(cells);
    for (const Layer& l : layers_)
        for (int32_t t = 0; t < l.rows; ++t) {
            const size_t row = static_cast<size_t>(l.firstRow) + static_cast<size_t>(t);
            for (int32_t s = tb_.rowLo[row]; s <= tb_.rowHi[row]; ++s) {
                const size_t c = static_cast<size_t>(tb_.rowOffset[row] + (s - tb_.rowLo[row]));
                tb_.cellLevel[c] = t;
                tb_.cellShift[c] = s;
            }
        }

    // a^c / c! per heavy slot and the light factors per position.
    for (int32_t e = 0; e < n; ++e) {
        const int32_t top = topLevel(e);
        const int32_t entry = lay_.firstSlot[e] + e;
        for (int32_t h = 0; h < slotsOf(e); ++h) {
            const int32_t slot = lay_.firstSlot[e] + h;
            weightStart_[slot] = static_cast<int64_t>(tb_.weight.size());
            const Extended a = ws_.isoAbund[entry + 1 + h];
            Extended g = 1;
            tb_.weight.push_back(g);
            for (int32_t c = 1; c <= top; ++c) {
                g = g * (a / static_cast<Extended>(c));
                tb_.weight.push_back(g);
            }
        }
        lightStart_[e] = static_cast<int64_t>(tb_.light.size());
        tb_.light.resize(tb_.light.size() + static_cast<size_t>(top) + 1);
        lightFactors(atoms_[e], static_cast<Extended>(ws_.isoAbund[entry]), top, tb_.light.data() + lightStart_[e]);
    }

    for (int32_t e = 0; e < n; ++e) {
        // The element isotope by isotope.
        const int64_t root = cellAt(isoLayer_[e], 0, 0);
        offer(root, 1, 0, 0, false);
        const int32_t top = topLevel(e);
        for (int32_t h = 1; h <= slotsOf(e); ++h) {
            const int32_t from = isoLayer_[e] + h - 1;
            const int32_t to = from + 1;
            const int32_t slot = lay_.firstSlot[e] + h - 1;
            const int32_t d = ws_.heavyDelta[slot];
            const Layer& src = layers_[static_cast<size_t>(from)];
            for (int32_t t = 0; t < src.rows; ++t) {
                const size_t row = static_cast<size_t>(src.firstRow) + static_cast<size_t>(t);
                for (int32_t s = tb_.rowLo[row]; s <= tb_.rowHi[row]; ++s) {
                    const int64_t a = tb_.rowOffset[row] + (s - tb_.rowLo[row]);
                    if (!reached(a)) continue;
                    const Extended v = tb_.best[static_cast<size_t>(a)];
                    const int32_t len = tb_.longest[static_cast<size_t>(a)];
                    for (int32_t c = 0; t + c <= top && s + int64_t{c} * d <= last_; ++c)
                        offer(cellAt(to, t + c, s + c * d), v * weightOf(slot, c), t + c, len + heavyLength(slot, c),
                              false);
                }
            }
        }

        // The position joins the lower positions.
        const Layer& el = layers_[static_cast<size_t>(isoLayer_[e]) + static_cast<size_t>(slotsOf(e))];
        const int32_t to = posLayer_[e];
        auto join = [&](Extended v1, int32_t t1, int32_t s1, int32_t level1, int32_t len1) {
            for (int32_t t = 0; t < el.rows; ++t) {
                if (!collapse_ && t1 + t > levelCap_) break;
                const size_t row = static_cast<size_t>(el.firstRow) + static_cast<size_t>(t);
                const Extended f = lightOf(e, t);
                const int32_t lightLen = lightLength(e, t);
                for (int32_t s = tb_.rowLo[row]; s <= tb_.rowHi[row] && s1 + s <= last_; ++s) {
                    const int64_t b = tb_.rowOffset[row] + (s - tb_.rowLo[row]);
                    if (!reached(b)) continue;
                    const size_t bc = static_cast<size_t>(b);
                    offer(cellAt(to, collapse_ ? 0 : t1 + t, s1 + s), v1 * (tb_.best[bc] * f), level1 + t,
                          len1 + tb_.longest[bc] + lightLen, true);
                }
            }
        };
        if (e == 0) {
            join(1, 0, 0, 0, 0);
        } else {
            const Layer& src = layers_[static_cast<size_t>(posLayer_[e - 1])];
            for (int32_t t = 0; t < src.rows; ++t) {
                const size_t row = static_cast<size_t>(src.firstRow) + static_cast<size_t>(t);
                for (int32_t s = tb_.rowLo[row]; s <= tb_.rowHi[row]; ++s) {
                    const int64_t a = tb_.rowOffset[row] + (s - tb_.rowLo[row]);
                    if (!reached(a)) continue;
                    const size_t ac = static_cast<size_t>(a);
                    join(tb_.best[ac], t, s, tb_.bestLevel[ac], tb_.longest[ac]);
                }
            }
        }
    }
}

SpeciesCellList& Graph::listOf(int64_t cell) {
    const size_t c = static_cast<size_t>(cell);
    if (tb_.list[c] >= 0) return tb_.lists[static_cast<size_t>(tb_.list[c])];
    tb_.list[c] = static_cast<int32_t>(tb_.lists.size());
    tb_.lists.emplace_back();
    SpeciesCellList& list = tb_.lists.back();
    // The layer of the cell.
    size_t li = 0;
    while (layers_[li].firstCell + layers_[li].cells <= cell) ++li;
    const Layer l = layers_[li];
    const int32_t t = tb_.cellLevel[c];
    const int32_t s = tb_.cellShift[c];
    if (!l.position && l.isotopes == 0) {
        list.ranked.push_back(SpeciesPath{1, 0, -1, 0, 0});
        return list;
    }
    if (!l.position) {
        const int32_t slot = lay_.firstSlot[l.index] + l.isotopes - 1;
        const int32_t d = ws_.heavyDelta[slot];
        for (int32_t k = 0; k <= t && int64_t{k} * d <= s; ++k) {
            const int64_t tail = cellAt(static_cast<int32_t>(li) - 1, t - k, s - k * d);
            if (!reached(tail)) continue;
            list.candidates.push_back(SpeciesPath{tb_.best[static_cast<size_t>(tail)] * weightOf(slot, k), t, k, 0, 0});
        }
    } else {
        const int32_t e = l.index;
        const Layer& el = layers_[static_cast<size_t>(isoLayer_[e]) + static_cast<size_t>(slotsOf(e))];
        for (int32_t T = 0; T < el.rows && (collapse_ || T <= t); ++T) {
            const size_t row = static_cast<size_t>(el.firstRow) + static_cast<size_t>(T);
            for (int32_t S = tb_.rowLo[row]; S <= tb_.rowHi[row] && S <= s; ++S) {
                const int64_t b = tb_.rowOffset[row] + (S - tb_.rowLo[row]);
                if (!reached(b)) continue;
                Extended v1 = 1;
                int32_t level1 = 0;
                if (e == 0) {
                    if (S != s || (!collapse_ && T != t)) continue;
                } else {
                    const int64_t tail = cellAt(posLayer_[e - 1], collapse_ ? 0 : t - T, s - S);
                    if (!reached(tail)) continue;
                    v1 = tb_.best[static_cast<size_t>(tail)];
                    level1 = tb_.bestLevel[static_cast<size_t>(tail)];
                }
                list.candidates.push_back(SpeciesPath{v1 * (tb_.best[static_cast<size_t>(b)] * lightOf(e, T)),
                                                      collapse_ ? level1 + T : t, static_cast<int32_t>(b), 0, 0});
            }
        }
    }
    auto worse = [&](const SpeciesPath& x, const SpeciesPath& y) { return better(cell, y, cell, x); };
    std::make_heap(list.candidates.begin(), list.candidates.end(), worse);
    return list;
}

bool Graph::path(int64_t cell, int32_t rank, SpeciesPath& out) {
    SpeciesCellList& list = listOf(cell);
    auto worse = [&](const SpeciesPath& x, const SpeciesPath& y) { return better(cell, y, cell, x); };
    while (static_cast<int32_t>(list.ranked.size()) <= rank) {
        if (list.candidates.empty()) return false;
        std::pop_heap(list.candidates.begin(), list.candidates.end(), worse);
        const SpeciesPath x = list.candidates.back();
        list.candidates.pop_back();
        list.ranked.push_back(x);
        successors(cell, list, x);
    }
    out = list.ranked[static_cast<size_t>(rank)];
    return true;
}

void Graph::successors(int64_t cell, SpeciesCellList& list, const SpeciesPath& x) {
    const size_t c = static_cast<size_t>(cell);
    const int32_t t = tb_.cellLevel[c];
    const int32_t s = tb_.cellShift[c];
    auto worse = [&](const SpeciesPath& a, const SpeciesPath& b) { return better(cell, b, cell, a); };
    auto push = [&](const SpeciesPath& y) {
        list.candidates.push_back(y);
        std::push_heap(list.candidates.begin(), list.candidates.end(), worse);
    };
    if (x.edge < 0) return;  // the root
    size_t li = 0;
    while (layers_[li].firstCell + layers_[li].cells <= cell) ++li;
    const Layer l = layers_[li];
    if (!l.position) {
        const int32_t slot = lay_.firstSlot[l.index] + l.isotopes - 1;
        const int32_t k = x.edge;
        const int64_t tail = cellAt(static_cast<int32_t>(li) - 1, t - k, s - k * ws_.heavyDelta[slot]);
        SpeciesPath sub;
        if (path(tail, x.rank1 + 1, sub)) push(SpeciesPath{sub.p * weightOf(slot, k), t, k, x.rank1 + 1, 0});
        return;
    }
    const int32_t e = l.index;
    const int64_t b = x.edge;
    const int32_t T = tb_.cellLevel[static_cast<size_t>(b)];
    const Extended f = lightOf(e, T);
    const int64_t tail =
        e == 0 ? -1 : cellAt(posLayer_[e - 1], collapse_ ? 0 : t - T, s - tb_.cellShift[static_cast<size_t>(b)]);
    SpeciesPath lower{1, 0, -1, 0, 0};
    SpeciesPath own;
    if (tail >= 0) path(tail, x.rank1, lower);
    if (path(b, x.rank2 + 1, own))
        push(SpeciesPath{lower.p * (own.p * f), collapse_ ? lower.level + T : t, x.edge, x.rank1, x.rank2 + 1});
    if (x.rank2 == 0 && tail >= 0 && path(tail, x.rank1 + 1, lower)) {
        path(b, 0, own);
        push(SpeciesPath{lower.p * (own.p * f), collapse_ ? lower.level + T : t, x.edge, x.rank1 + 1, 0});
    }
}

// The heavy counts of a path into out, over the slots its cell covers.
void Graph::heavyCounts(int64_t cell, const SpeciesPath& x, int32_t* out) {
    if (x.edge < 0) return;
    const size_t c = static_cast<size_t>(cell);
    size_t li = 0;
    while (layers_[li].firstCell + layers_[li].cells <= cell) ++li;
    const Layer l = layers_[li];
    SpeciesPath sub;
    if (!l.position) {
        const int32_t slot = lay_.firstSlot[l.index] + l.isotopes - 1;
        out[slot] = x.edge;
        const int64_t tail = cellAt(static_cast<int32_t>(li) - 1, tb_.cellLevel[c] - x.edge,
                                    tb_.cellShift[c] - x.edge * ws_.heavyDelta[slot]);
        if (path(tail, x.rank1, sub)) heavyCounts(tail, sub, out);
        return;
    }
    const int32_t e = l.index;
    const int64_t b = x.edge;
    if (path(b, x.rank2, sub)) heavyCounts(b, sub, out);
    if (e > 0) {
        const int64_t tail =
            cellAt(posLayer_[e - 1], collapse_ ? 0 : tb_.cellLevel[c] - tb_.cellLevel[static_cast<size_t>(b)],
                   tb_.cellShift[c] - tb_.cellShift[static_cast<size_t>(b)]);
        if (path(tail, x.rank1, sub)) heavyCounts(tail, sub, out);
    }
}

int Graph::compareVectors(int64_t cellA, const SpeciesPath& a, int64_t cellB, const SpeciesPath& b) {
    int32_t va[kMaxHeavySlots] = {};
    int32_t vb[kMaxHeavySlots] = {};
    heavyCounts(cellA, a, va);
    heavyCounts(cellB, b, vb);
    for (int32_t h = 0; h < lay_.k; ++h)
        if (va[h] != vb[h]) return va[h] < vb[h] ? -1 : 1;
    return 0;
}

void Graph::recordRow(int32_t row, Extended factor) {
    const int32_t s = ws_.firstListedPeak + row;
    if (s > last_) return;
    const int32_t keep = ws_.maxIonsPerPeak;
    const int32_t k = lay_.k;
    const int32_t n = lay_.n;
    const Layer& top = layers_[static_cast<size_t>(posLayer_[n - 1])];

    // The row's cells, one per level unless the levels are merged, each drawn in rank order.
    struct Head {
        int64_t cell;
        int32_t rank;
        SpeciesPath x;
        Extended f;  // the FA of a probability of 1
    };
    std::vector<Head> heads;
    int32_t longest = -1;
    int32_t firstLongLevel = 1 << 30;
    for (int32_t t = 0; t < top.rows; ++t) {
        const int64_t cell = cellAt(posLayer_[n - 1], t, s);
        if (!reached(cell)) continue;
        const int32_t len = tb_.longest[static_cast<size_t>(cell)] + monoLength_;
        longest = std::max(longest, len);
        if (len >= kComponentTextSize && !collapse_) firstLongLevel = std::min(firstLongLevel, t);
        Head h{cell, 0, {}, levelFactor_ ? levelFactor_[row * levelStride_ + t] : factor};
        if (h.f != 0 && path(cell, 0, h.x)) heads.push_back(h);
    }
    if (collapse_ && longest >= kComponentTextSize) firstLongLevel = 0;
    auto worse = [&](const Head& a, const Head& b) {
        const Extended pa = a.x.p * a.f;
        const Extended pb = b.x.p * b.f;
        if (pa != pb) return pb > pa;
        if (a.x.level != b.x.level) return b.x.level > a.x.level;
        return compareVectors(b.cell, b.x, a.cell, a.x) < 0;
    };
    std::make_heap(heads.begin(), heads.end(), worse);

    std::vector<Drawn> drawn;
    heavy_.clear();
    char text[kComponentTextSize];
    auto draw = [&](Drawn& out) {
        if (heads.empty()) return false;
        std::pop_heap(heads.begin(), heads.end(), worse);
        Head h = heads.back();
        heads.pop_back();
        out.p = h.x.p * h.f;
        out.fa = static_cast<double>(out.p);
        out.level = h.x.level;
        out.heavyAt = static_cast<int64_t>(heavy_.size());
        heavy_.resize(heavy_.size() + static_cast<size_t>(k), 0);
        heavyCounts(h.cell, h.x, heavy_.data() + out.heavyAt);
        int32_t light[kMaxPositions];
        for (int32_t e = 0; e < n; ++e) {
            int32_t sum = 0;
            for (int32_t q = lay_.firstSlot[e]; q < lay_.firstSlot[e + 1]; ++q)
                sum += heavy_[static_cast<size_t>(out.heavyAt + q)];
            light[e] = atoms_[e] - sum;
        }
        out.tooLong = longest >= kComponentTextSize &&
                      buildComponentFormula(ws_, n, heavy_.data() + out.heavyAt, light, mono_.elemCount, mono_.elem,
                                            mono_.count, text, kComponentTextSize)
                              .length < 0;
        if (path(h.cell, h.rank + 1, h.x)) {
            ++h.rank;
            heads.push_back(h);
            std::push_heap(heads.begin(), heads.end(), worse);
        }
        return true;
    };
    // a before b in the walk: a lower level, or the same level and a larger vector.
    auto visitedBefore = [&](const Drawn& a, const Drawn& b) {
        if (a.level != b.level) return a.level < b.level;
        for (int32_t q = 0; q < k; ++q) {
            const int32_t x = heavy_[static_cast<size_t>(a.heavyAt + q)];
            const int32_t y = heavy_[static_cast<size_t>(b.heavyAt + q)];
            if (x != y) return x > y;
        }
        return false;
    };
    bool flagged = ws_.compFormulaTooLong != 0;
    // A formula too long to keep marks the lists when the walk would have offered it to a row with
    // room, or to a full row whose smallest FA it reaches.
    auto judgeLong = [&](const Drawn& x) {
        if (flagged) return;
        int32_t ahead = 0;
        for (const Drawn& y : drawn)
            if (!y.tooLong && y.fa > x.fa && visitedBefore(y, x)) ++ahead;
        if (ahead < keep) flagged = true;
    };

    // The first `keep` species that fit, then those of equal FA at the cut.
    int32_t kept = 0;
    double cut = 0;
    Drawn x{};
    bool pending = false;
    while (draw(x)) {
        if (kept >= keep && x.fa != cut) {
            pending = true;
            break;
        }
        if (x.tooLong) {
            judgeLong(x);
            drawn.push_back(x);
            continue;
        }
        drawn.push_back(x);
        ++kept;
        cut = x.fa;
    }

    // Of the species at the cut, those the walk visits last.
    std::vector<int32_t> chosen;
    std::vector<int32_t> tied;
    for (int32_t i = 0; i < static_cast<int32_t>(drawn.size()); ++i) {
        const Drawn& d = drawn[static_cast<size_t>(i)];
        if (d.tooLong) continue;
        if (kept > keep && d.fa == cut)
            tied.push_back(i);
        else
            chosen.push_back(i);
    }
    if (!tied.empty()) {
        std::sort(tied.begin(), tied.end(), [&](int32_t a, int32_t b) {
            return visitedBefore(drawn[static_cast<size_t>(b)], drawn[static_cast<size_t>(a)]);
        });
        const size_t room = static_cast<size_t>(keep) - chosen.size();
        chosen.insert(chosen.end(), tied.begin(), tied.begin() + static_cast<long>(room));
    }

    // Too-long formulas beyond the cut can still mark the lists; they need fewer than `keep` larger
    // species before them, so none at a level above the keep-th lowest level drawn can.
    if (!flagged && longest >= kComponentTextSize) {
        std::vector<int32_t> levels;
        int64_t budget = 4 * int64_t{keep} + 256;
        for (;;) {
            levels.clear();
            for (const Drawn& d : drawn)
                if (!d.tooLong) levels.push_back(d.level);
            if (static_cast<int32_t>(levels.size()) >= keep) {
                std::nth_element(levels.begin(), levels.begin() + (keep - 1), levels.end());
                if (firstLongLevel > levels[static_cast<size_t>(keep - 1)]) break;
            }
            if (!pending && !draw(x)) break;
            pending = false;
            if (x.tooLong) judgeLong(x);
            drawn.push_back(x);
            if (flagged || --budget == 0) break;
        }
    }
    if (flagged) ws_.compFormulaTooLong = 1;

    // Recorded in the walk's visiting order.
    std::sort(chosen.begin(), chosen.end(), [&](int32_t a, int32_t b) {
        return visitedBefore(drawn[static_cast<size_t>(a)], drawn[static_cast<size_t>(b)]);
    });
    for (const int32_t i : chosen) {
        const Drawn& d = drawn[static_cast<size_t>(i)];
        for (int32_t q = 0; q < k; ++q) ws_.heavyCount[q] = heavy_[static_cast<size_t>(d.heavyAt + q)];
        ws_.speciesShift = s;
        ws_.speciesFA = d.p;
        recordComponent(ws_, n, mono_.elemCount, mono_.mass, mono_.elem, mono_.count, atoms_);
    }
}

}  // namespace

void recordTopSpecies(CalcWorkspace& ws, const SlotLayout& lay, const int32_t* atoms, int32_t maxLevel,
                      const Extended* rowFactor, const MonoPart& mono, const Extended* levelFactor) {
    const int32_t rows = listedRowCount(ws);
    if (rows == 0 || lay.n < 1) return;
    Graph g(ws, lay, atoms, maxLevel, mono, levelFactor);
    g.build();
    for (int32_t r = 0; r < rows; ++r) {
        if (rowFactor && rowFactor[r] == 0) continue;  // no parent reaches this peak
        g.recordRow(r, rowFactor ? rowFactor[r] : 1.0L);
    }
}

}  // namespace mv
