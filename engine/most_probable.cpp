#include "engine/most_probable.h"

#include "engine/components.h"
#include "engine/engine_tables.h"
#include "engine/engine_state.h"
#include "isodata/element_table.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace mv {

namespace {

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

// A formula's column-width order as one additive number: its symbol characters first, then its
// digits (noteComponentWidth's order).
constexpr int64_t kWidthSymbol = int64_t{1} << 32;

int64_t groupWidth(int element, int64_t massNumber, bool withMass, int32_t count) {
    if (count == 0) return 0;
    return symbolChars(element) * kWidthSymbol + (withMass ? digits(massNumber) : 0) + (count != 1 ? digits(count) : 0);
}

int64_t widthOf(const FormulaText& f) {
    return f.symbolChars * kWidthSymbol + (f.length - 2 * f.groups - f.symbolChars);
}

using Layer = SpeciesLayer;
using Drawn = SpeciesDrawn;
using Head = SpeciesHead;

class Graph {
public:
    Graph(const EngineRun& calc, const SlotLayout& lay, const int32_t* atoms, int32_t maxLevel, const MonoPart& mono,
          const Extended* levelFactor, bool countsEverySpecies)
        : calc_(calc),
          lay_(lay),
          atoms_(atoms),
          mono_(mono),
          tb_(tablesOf(calc.state).species),
          levelFactor_(levelFactor),
          levelStride_(maxLevel + 1),
          layers_(tb_.layers),
          heavy_(tb_.heavy) {
        last_ = calc.params.lastListedPeak;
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
        splitWidths_ = countsEverySpecies;
        monoLength_ = 0;
        for (int32_t m = 0; m < mono.elemCount && m < kMaxMonoElements; ++m) {
            monoLength_ += groupLength(mono.elem[m], 0, false, mono.count[m]);
            monoWidth_ += groupWidth(mono.elem[m], 0, false, mono.count[m]);
        }
    }

    void build();
    void recordRow(int32_t row, Extended factor);

private:
    // One listed row's drawing: its peak, its cells' longest text and the first level holding a
    // text too long to keep, whether a too-long text marks the lists, the species kept so far and
    // the FA at the cut, and the species drawn beyond the cut (pending until it is recorded).
    struct RowDraw {
        int32_t s = 0;
        int32_t longest = -1;
        int32_t firstLongLevel = 1 << 30;
        bool flagged = false;
        int32_t kept = 0;
        double cut = 0;
        Drawn next{};
        bool pending = false;
    };

    int32_t slotsOf(int32_t e) const { return lay_.firstSlot[e + 1] - lay_.firstSlot[e]; }
    int32_t minDelta(int32_t e, int32_t isotopes) const {
        int32_t d = 1 << 30;
        for (int32_t h = lay_.firstSlot[e]; h < lay_.firstSlot[e] + isotopes; ++h)
            d = std::min(d, calc_.state.heavyDelta[h]);
        return d;
    }
    int32_t maxDelta(int32_t e, int32_t isotopes) const {
        int32_t d = 0;
        for (int32_t h = lay_.firstSlot[e]; h < lay_.firstSlot[e] + isotopes; ++h)
            d = std::max(d, calc_.state.heavyDelta[h]);
        return d;
    }
    int32_t topLevel(int32_t e) const { return atoms_[e] < levelCap_ ? atoms_[e] : levelCap_; }

    // The graph's phases.
    void layOut();
    void resetCells();
    void fillFactors();
    void buildElement(int32_t e);
    void joinPosition(int32_t e);
    int32_t addLayer(bool position, int32_t index, int32_t isotopes, int32_t rows, int32_t minD, int32_t maxD);
    int64_t cellAt(int32_t layer, int32_t t, int32_t s) const {
        const Layer& l = layers_[static_cast<size_t>(layer)];
        if (t < 0 || t >= l.rows) return -1;
        const size_t row = static_cast<size_t>(l.firstRow) + static_cast<size_t>(t);
        if (s < tb_.rowLo[row] || s > tb_.rowHi[row]) return -1;
        return tb_.rowOffset[row] + (s - tb_.rowLo[row]);
    }
    bool reached(int64_t cell) const { return cell >= 0 && tb_.bestLevel[static_cast<size_t>(cell)] >= 0; }
    void offer(int64_t cell, Extended v, int32_t level, int32_t length, int64_t width, bool byLevel);
    int64_t lightWidth(int32_t e, int32_t t) const {
        const int element = calc_.state.posElem[e];
        return groupWidth(element, elementTable().nominalMass[element], true, atoms_[e] - t);
    }
    int64_t heavyWidth(int32_t slot, int32_t c) const {
        const int element = calc_.state.posElem[lay_.slotPosition[slot]];
        return groupWidth(element, int64_t{elementTable().nominalMass[element]} + calc_.state.heavyDelta[slot], true,
                          c);
    }
    int32_t lightLength(int32_t e, int32_t t) const {
        const int element = calc_.state.posElem[e];
        return groupLength(element, elementTable().nominalMass[element], true, atoms_[e] - t);
    }
    int32_t heavyLength(int32_t slot, int32_t c) const {
        const int element = calc_.state.posElem[lay_.slotPosition[slot]];
        return groupLength(element, int64_t{elementTable().nominalMass[element]} + calc_.state.heavyDelta[slot], true,
                           c);
    }
    Extended weightOf(int32_t slot, int32_t c) const { return tb_.weight[static_cast<size_t>(weightStart_[slot] + c)]; }
    Extended lightOf(int32_t e, int32_t t) const { return tb_.light[static_cast<size_t>(lightStart_[e] + t)]; }

    // Ranked paths.
    int32_t listOf(int64_t cell);
    void addCandidate(int32_t list, const SpeciesPath& x);
    void makeRoom(int64_t& start, int32_t count, int32_t& room);
    SpeciesPath& candidate(int32_t list, int32_t i) {
        return tb_.paths[static_cast<size_t>(tb_.lists[static_cast<size_t>(list)].candidates + i)];
    }
    void siftDown(int64_t cell, int32_t list, int32_t i, int32_t count);
    void siftUp(int64_t cell, int32_t list, int32_t i);
    bool promote(int64_t cell, int32_t list, int32_t upper, int32_t lower);
    bool path(int64_t cell, int32_t rank, SpeciesPath& out);
    void successors(int64_t cell, int32_t list, const SpeciesPath& x);
    void heavyCounts(int64_t cell, const SpeciesPath& x, int32_t* out);
    int compareVectors(int64_t cellA, const SpeciesPath& a, int64_t cellB, const SpeciesPath& b);

    // A listed row's phases.
    void openRow(int32_t row, Extended factor, RowDraw& r);
    bool headWorse(const Head& a, const Head& b);
    bool drawNext(const RowDraw& r, Drawn& out);
    void judgeLong(RowDraw& r, const Drawn& x);
    void drawToCut(RowDraw& r);
    bool chooseAtCut(const RowDraw& r);
    bool drawLongBeyondCut(RowDraw& r);
    bool fullRowHasEqualMasses();
    void recordChosen(int32_t s);

    bool walkVisitsFirst(const Drawn& a, const Drawn& b) const;
    bool widthsSettled(int32_t row, Extended factor, const std::vector<int32_t>& chosen, const Drawn* pending);
    void splitWidths(int32_t row, Extended factor);

    // The walk's own order, for the rows whose outcome depends on it.
    bool replayRow(int32_t row, Extended factor);
    bool prepareReplay();
    bool replayTablesFit();
    void fillSlotBest();
    void fillPositionBest();
    Extended& slotBest(int32_t h, int32_t t, int32_t s) {
        return tb_.replaySlot[static_cast<size_t>(h) * replayStride_ + static_cast<size_t>(t) * (last_ + 1) +
                              static_cast<size_t>(s)];
    }
    Extended& positionBest(int32_t e, int32_t t, int32_t s) {
        return tb_.replayPosition[static_cast<size_t>(e) * replayStride_ + static_cast<size_t>(t) * (last_ + 1) +
                                  static_cast<size_t>(s)];
    }
    Extended replayBound(int32_t h, int32_t e, int32_t u, int32_t tRem, int32_t sRem);
    void replayFrom(int32_t h, int32_t e, int32_t u, int32_t tRem, int32_t sRem, Extended f);
    void replayVisit(Extended p);
    int32_t textLength(const int32_t* heavy) const;
    FormulaText textWidth(const int32_t* heavy) const;
    double massOf(const int32_t* heavy) const;
    bool better(int64_t cellA, const SpeciesPath& a, int64_t cellB, const SpeciesPath& b) {
        if (a.p != b.p) return a.p > b.p;
        if (a.level != b.level) return a.level > b.level;
        return compareVectors(cellA, a, cellB, b) < 0;
    }

    const EngineRun& calc_;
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
    int64_t monoWidth_ = 0;
    bool splitWidths_ = false;  // the widths count every species, as an MSn run's split tables do
    std::vector<Layer>& layers_;
    int32_t isoLayer_[kMaxPositions] = {};  // layer of (e, 0); (e, h) follows it
    int32_t posLayer_[kMaxPositions] = {};
    int64_t weightStart_[kMaxHeavySlots] = {};
    int64_t lightStart_[kMaxPositions] = {};
    std::vector<int32_t>& heavy_;  // heavy counts of the drawn species, lay.k each

    // Replay state: the tables' stride, whether they are built (or cannot be), the simulated row
    // and the work left before the replay gives up.
    size_t replayStride_ = 0;
    int replayTables_ = 0;  // 0 not built, 1 built, −1 too large
    int32_t rpCount_ = 0;
    int32_t rpMinIndex_ = 0;
    double rpMinFA_ = 0;
    bool rpLong_ = false;
    bool rpAbort_ = false;
    int64_t rpBudget_ = 0;
    int32_t rpHeavy_[kMaxHeavySlots] = {};
};

// A replay's tables hold at most this many values, and it gives up after this much work (tables'
// entries looked at plus species visited); the drawn rule stands for the rows it cannot settle.
constexpr int64_t kReplayEntries = int64_t{1} << 20;
constexpr int64_t kReplayWork = int64_t{1} << 22;
// Species of a tie at a row's cut drawn beyond the row's room; when the replay cannot settle a
// larger tie, the row keeps those of the drawn ones the walk visits last.
constexpr int32_t kTiesDrawn = 4096;
// The room made before a pass for the ranked paths and their candidates: per cell of the graph and
// per listed entry. A pass that needs more still gets it, as the one place a pass may allocate.
constexpr int64_t kPathsPerCell = 8;
constexpr int64_t kPathsPerEntry = 128;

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

void Graph::offer(int64_t cell, Extended v, int32_t level, int32_t length, int64_t width, bool byLevel) {
    if (cell < 0) return;
    const size_t c = static_cast<size_t>(cell);
    if (tb_.bestLevel[c] < 0 || v > tb_.best[c] || (byLevel && v == tb_.best[c] && level > tb_.bestLevel[c])) {
        tb_.best[c] = v;
        tb_.bestLevel[c] = level;
    }
    if (length > tb_.longest[c]) tb_.longest[c] = length;
    if (width > tb_.widest[c]) tb_.widest[c] = width;
}

// The graph's layers: per position one layer per isotope taken so far, then the position's layer
// joining the positions before it; cells only within each row's reachable shifts.
void Graph::layOut() {
    tb_.rowLo.clear();
    tb_.rowHi.clear();
    tb_.rowOffset.clear();
    tb_.lists.clear();
    tb_.paths.clear();
    layers_.clear();
    int32_t reachLevels = 0;
    int32_t minAll = 1 << 30;
    int32_t maxAll = 0;
    for (int32_t e = 0; e < lay_.n; ++e) {
        const int32_t top = topLevel(e);
        isoLayer_[e] = addLayer(false, e, 0, 1, 0, 0);
        for (int32_t h = 1; h <= slotsOf(e); ++h) addLayer(false, e, h, top + 1, minDelta(e, h), maxDelta(e, h));
        minAll = std::min(minAll, minDelta(e, slotsOf(e)));
        maxAll = std::max(maxAll, maxDelta(e, slotsOf(e)));
        reachLevels = std::min(levelCap_, reachLevels + top);
        posLayer_[e] = addLayer(true, e, 0, collapse_ ? 1 : reachLevels + 1, minAll, maxAll);
    }
}

// Every cell unreached, with its level and shift at hand for the ranked lists.
void Graph::resetCells() {
    const Layer& end = layers_.back();
    const size_t cells = static_cast<size_t>(end.firstCell + end.cells);
    tb_.best.assign(cells, 0);
    tb_.bestLevel.assign(cells, -1);
    tb_.longest.assign(cells, -1);
    tb_.widest.assign(cells, -1);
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
}

// The edges' factors: a^c / c! per heavy slot and the light factors per position.
void Graph::fillFactors() {
    tb_.weight.clear();
    tb_.light.clear();
    for (int32_t e = 0; e < lay_.n; ++e) {
        const int32_t top = topLevel(e);
        const int32_t entry = lay_.firstSlot[e] + e;
        for (int32_t h = 0; h < slotsOf(e); ++h) {
            const int32_t slot = lay_.firstSlot[e] + h;
            weightStart_[slot] = static_cast<int64_t>(tb_.weight.size());
            const Extended a = calc_.state.isoAbund[entry + 1 + h];
            Extended g = 1;
            tb_.weight.push_back(g);
            for (int32_t c = 1; c <= top; ++c) {
                g = g * (a / static_cast<Extended>(c));
                tb_.weight.push_back(g);
            }
        }
        lightStart_[e] = static_cast<int64_t>(tb_.light.size());
        tb_.light.resize(tb_.light.size() + static_cast<size_t>(top) + 1);
        lightFactors(atoms_[e], static_cast<Extended>(calc_.state.isoAbund[entry]), top,
                     tb_.light.data() + lightStart_[e]);
    }
}

// Position e's element isotope by isotope: c atoms of the next heavy isotope per edge.
void Graph::buildElement(int32_t e) {
    offer(cellAt(isoLayer_[e], 0, 0), 1, 0, 0, 0, false);
    const int32_t top = topLevel(e);
    for (int32_t h = 1; h <= slotsOf(e); ++h) {
        const int32_t from = isoLayer_[e] + h - 1;
        const int32_t to = from + 1;
        const int32_t slot = lay_.firstSlot[e] + h - 1;
        const int32_t d = calc_.state.heavyDelta[slot];
        const Layer& src = layers_[static_cast<size_t>(from)];
        for (int32_t t = 0; t < src.rows; ++t) {
            const size_t row = static_cast<size_t>(src.firstRow) + static_cast<size_t>(t);
            for (int32_t s = tb_.rowLo[row]; s <= tb_.rowHi[row]; ++s) {
                const int64_t a = tb_.rowOffset[row] + (s - tb_.rowLo[row]);
                if (!reached(a)) continue;
                const Extended v = tb_.best[static_cast<size_t>(a)];
                const int32_t len = tb_.longest[static_cast<size_t>(a)];
                const int64_t width = tb_.widest[static_cast<size_t>(a)];
                for (int32_t c = 0; t + c <= top && s + int64_t{c} * d <= last_; ++c)
                    offer(cellAt(to, t + c, s + c * d), v * weightOf(slot, c), t + c, len + heavyLength(slot, c),
                          width + heavyWidth(slot, c), false);
            }
        }
    }
}

// Position e joins the positions before it: each of their reached cells with each of the
// element's, the element's light atoms added.
void Graph::joinPosition(int32_t e) {
    const Layer& el = layers_[static_cast<size_t>(isoLayer_[e]) + static_cast<size_t>(slotsOf(e))];
    const int32_t to = posLayer_[e];
    auto join = [&](Extended v1, int32_t t1, int32_t s1, int32_t level1, int32_t len1, int64_t width1) {
        for (int32_t t = 0; t < el.rows; ++t) {
            if (!collapse_ && t1 + t > levelCap_) break;
            const size_t row = static_cast<size_t>(el.firstRow) + static_cast<size_t>(t);
            const Extended f = lightOf(e, t);
            const int32_t lightLen = lightLength(e, t);
            const int64_t lightWid = lightWidth(e, t);
            for (int32_t s = tb_.rowLo[row]; s <= tb_.rowHi[row] && s1 + s <= last_; ++s) {
                const int64_t b = tb_.rowOffset[row] + (s - tb_.rowLo[row]);
                if (!reached(b)) continue;
                const size_t bc = static_cast<size_t>(b);
                offer(cellAt(to, collapse_ ? 0 : t1 + t, s1 + s), v1 * (tb_.best[bc] * f), level1 + t,
                      len1 + tb_.longest[bc] + lightLen, width1 + tb_.widest[bc] + lightWid, true);
            }
        }
    };
    if (e == 0) {
        join(1, 0, 0, 0, 0, 0);
        return;
    }
    const Layer& src = layers_[static_cast<size_t>(posLayer_[e - 1])];
    for (int32_t t = 0; t < src.rows; ++t) {
        const size_t row = static_cast<size_t>(src.firstRow) + static_cast<size_t>(t);
        for (int32_t s = tb_.rowLo[row]; s <= tb_.rowHi[row]; ++s) {
            const int64_t a = tb_.rowOffset[row] + (s - tb_.rowLo[row]);
            if (!reached(a)) continue;
            const size_t ac = static_cast<size_t>(a);
            join(tb_.best[ac], t, s, tb_.bestLevel[ac], tb_.longest[ac], tb_.widest[ac]);
        }
    }
}

// Every cell's best path (probability, then level), longest text and widest columns, layer by layer.
void Graph::build() {
    layOut();
    resetCells();
    fillFactors();
    for (int32_t e = 0; e < lay_.n; ++e) {
        buildElement(e);
        joinPosition(e);
    }
}

// Gives a range room for one more path, moving it to the end of the pool when it is full.
void Graph::makeRoom(int64_t& start, int32_t count, int32_t& room) {
    if (count < room) return;
    const int32_t grown = room == 0 ? 4 : 2 * room;
    const int64_t at = static_cast<int64_t>(tb_.paths.size());
    tb_.paths.resize(tb_.paths.size() + static_cast<size_t>(grown));
    std::copy_n(tb_.paths.begin() + static_cast<std::ptrdiff_t>(start), count,
                tb_.paths.begin() + static_cast<std::ptrdiff_t>(at));
    start = at;
    room = grown;
}

void Graph::addCandidate(int32_t list, const SpeciesPath& x) {
    SpeciesCellList& l = tb_.lists[static_cast<size_t>(list)];
    makeRoom(l.candidates, l.candidateCount, l.candidateRoom);
    tb_.paths[static_cast<size_t>(l.candidates + l.candidateCount)] = x;
    ++l.candidateCount;
}

int32_t Graph::listOf(int64_t cell) {
    const size_t c = static_cast<size_t>(cell);
    if (tb_.list[c] >= 0) return tb_.list[c];
    const auto index = static_cast<int32_t>(tb_.lists.size());
    tb_.list[c] = index;
    tb_.lists.emplace_back();
    // The layer of the cell.
    size_t li = 0;
    while (layers_[li].firstCell + layers_[li].cells <= cell) ++li;
    const Layer l = layers_[li];
    const int32_t t = tb_.cellLevel[c];
    const int32_t s = tb_.cellShift[c];
    if (!l.position && l.isotopes == 0) {
        SpeciesCellList& list = tb_.lists[static_cast<size_t>(index)];
        makeRoom(list.ranked, list.rankedCount, list.rankedRoom);
        tb_.paths[static_cast<size_t>(list.ranked)] = SpeciesPath{1, 0, -1, 0, 0};
        list.rankedCount = 1;
        return index;
    }
    if (!l.position) {
        const int32_t slot = lay_.firstSlot[l.index] + l.isotopes - 1;
        const int32_t d = calc_.state.heavyDelta[slot];
        for (int32_t k = 0; k <= t && int64_t{k} * d <= s; ++k) {
            const int64_t tail = cellAt(static_cast<int32_t>(li) - 1, t - k, s - k * d);
            if (!reached(tail)) continue;
            addCandidate(index, SpeciesPath{tb_.best[static_cast<size_t>(tail)] * weightOf(slot, k), t, k, 0, 0});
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
                addCandidate(index, SpeciesPath{v1 * (tb_.best[static_cast<size_t>(b)] * lightOf(e, T)),
                                                collapse_ ? level1 + T : t, static_cast<int32_t>(b), 0, 0});
            }
        }
    }
    const int32_t count = tb_.lists[static_cast<size_t>(index)].candidateCount;
    for (int32_t i = count / 2 - 1; i >= 0; --i) siftDown(cell, index, i, count);
    return index;
}

// The candidates' heap, by index: comparing two paths can make the first ranks of lower cells, which
// may move the pool (never this cell's ranges), so no reference into it is held across a comparison.
void Graph::siftDown(int64_t cell, int32_t list, int32_t i, int32_t count) {
    for (;;) {
        const int32_t left = 2 * i + 1;
        if (left >= count) return;
        int32_t child = left;
        if (left + 1 < count) {
            const SpeciesPath l = candidate(list, left);
            const SpeciesPath r = candidate(list, left + 1);
            if (better(cell, r, cell, l)) child = left + 1;
        }
        if (!promote(cell, list, i, child)) return;
        i = child;
    }
}

void Graph::siftUp(int64_t cell, int32_t list, int32_t i) {
    while (i > 0 && promote(cell, list, (i - 1) / 2, i)) i = (i - 1) / 2;
}

// Swaps candidates `upper` and `lower` when the lower one is better.
bool Graph::promote(int64_t cell, int32_t list, int32_t upper, int32_t lower) {
    const SpeciesPath u = candidate(list, upper);
    const SpeciesPath l = candidate(list, lower);
    if (!better(cell, l, cell, u)) return false;
    candidate(list, upper) = l;
    candidate(list, lower) = u;
    return true;
}

bool Graph::path(int64_t cell, int32_t rank, SpeciesPath& out) {
    const int32_t index = listOf(cell);
    for (;;) {
        const int32_t count = tb_.lists[static_cast<size_t>(index)].candidateCount;
        if (tb_.lists[static_cast<size_t>(index)].rankedCount > rank) break;
        if (count == 0) return false;
        const SpeciesPath x = candidate(index, 0);
        candidate(index, 0) = candidate(index, count - 1);
        --tb_.lists[static_cast<size_t>(index)].candidateCount;
        siftDown(cell, index, 0, count - 1);
        SpeciesCellList& list = tb_.lists[static_cast<size_t>(index)];
        makeRoom(list.ranked, list.rankedCount, list.rankedRoom);
        tb_.paths[static_cast<size_t>(list.ranked + list.rankedCount)] = x;
        ++list.rankedCount;
        successors(cell, index, x);
    }
    out = tb_.paths[static_cast<size_t>(tb_.lists[static_cast<size_t>(index)].ranked + rank)];
    return true;
}

void Graph::successors(int64_t cell, int32_t index, const SpeciesPath& x) {
    const size_t c = static_cast<size_t>(cell);
    const int32_t t = tb_.cellLevel[c];
    const int32_t s = tb_.cellShift[c];
    auto push = [&](const SpeciesPath& y) {
        addCandidate(index, y);
        siftUp(cell, index, tb_.lists[static_cast<size_t>(index)].candidateCount - 1);
    };
    if (x.edge < 0) return;  // the root
    size_t li = 0;
    while (layers_[li].firstCell + layers_[li].cells <= cell) ++li;
    const Layer l = layers_[li];
    if (!l.position) {
        const int32_t slot = lay_.firstSlot[l.index] + l.isotopes - 1;
        const int32_t k = x.edge;
        const int64_t tail = cellAt(static_cast<int32_t>(li) - 1, t - k, s - k * calc_.state.heavyDelta[slot]);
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
                                    tb_.cellShift[c] - x.edge * calc_.state.heavyDelta[slot]);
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

int32_t Graph::textLength(const int32_t* heavy) const {
    int32_t length = monoLength_;
    for (int32_t e = 0; e < lay_.n; ++e) {
        int32_t t = 0;
        for (int32_t h = lay_.firstSlot[e]; h < lay_.firstSlot[e + 1]; ++h) {
            t += heavy[h];
            length += heavyLength(h, heavy[h]);
        }
        length += lightLength(e, t);
    }
    return length;
}

// The groups and symbol characters of a species' text, as the column widths count them.
FormulaText Graph::textWidth(const int32_t* heavy) const {
    FormulaText f;
    auto group = [&](int element, int32_t length) {
        if (length == 0) return;
        f.length += length;
        f.groups += 1;
        f.symbolChars += symbolChars(element);
    };
    for (int32_t m = 0; m < mono_.elemCount && m < kMaxMonoElements; ++m)
        group(mono_.elem[m], groupLength(mono_.elem[m], 0, false, mono_.count[m]));
    for (int32_t e = 0; e < lay_.n; ++e) {
        const int element = calc_.state.posElem[e];
        int32_t t = 0;
        for (int32_t h = lay_.firstSlot[e]; h < lay_.firstSlot[e + 1]; ++h) {
            t += heavy[h];
            group(element, heavyLength(h, heavy[h]));
        }
        group(element, lightLength(e, t));
    }
    return f;
}

// The ion mass as the component records it.
double Graph::massOf(const int32_t* heavy) const {
    int32_t light[kMaxPositions];
    for (int32_t e = 0; e < lay_.n; ++e) {
        light[e] = atoms_[e];
        for (int32_t h = lay_.firstSlot[e]; h < lay_.firstSlot[e + 1]; ++h) light[e] -= heavy[h];
    }
    return componentMass(calc_.state, lay_.n, heavy, light, mono_.mass, mono_.rounding);
}

// Whether the replay's tables fit, their cost bounded before they are built: each slot's by its
// counts, each position's by its element's (heavy atoms, shift) cells times the cells of the
// positions after it. Sets their stride.
bool Graph::replayTablesFit() {
    replayStride_ = static_cast<size_t>(levelCap_ + 1) * static_cast<size_t>(last_ + 1);
    int64_t work = 0;
    for (int32_t e = 0; e < lay_.n; ++e) {
        const int64_t cells = int64_t{topLevel(e) + 1} * (last_ + 1);
        work += slotsOf(e) * cells * (topLevel(e) + 1) + cells * static_cast<int64_t>(replayStride_);
    }
    return static_cast<int64_t>(replayStride_) * (lay_.k + lay_.n + 1) <= kReplayEntries && work <= kReplayWork;
}

// Per heavy slot h, the best product of its position's slots from h to the last by (heavy atoms,
// shift).
void Graph::fillSlotBest() {
    const int32_t shifts = last_;
    tb_.replaySlot.assign(static_cast<size_t>(lay_.k) * replayStride_, 0);
    for (int32_t e = 0; e < lay_.n; ++e) {
        const int32_t top = topLevel(e);
        const int32_t lastSlot = lay_.firstSlot[e + 1] - 1;
        for (int32_t h = lastSlot; h >= lay_.firstSlot[e]; --h) {
            const int32_t d = calc_.state.heavyDelta[h];
            for (int32_t c = 0; c <= top && int64_t{c} * d <= shifts; ++c) {
                const Extended w = weightOf(h, c);
                if (h == lastSlot) {
                    slotBest(h, c, c * d) = w;
                    continue;
                }
                for (int32_t t = 0; t + c <= top; ++t)
                    for (int32_t s = 0; s + c * d <= shifts; ++s) {
                        const Extended v = slotBest(h + 1, t, s);
                        if (v == 0) continue;
                        Extended& to = slotBest(h, t + c, s + c * d);
                        to = std::max(to, w * v);
                    }
            }
        }
    }
}

// Per position e, the best species of the positions from e on, with their light factors, by
// (heavy atoms, shift).
void Graph::fillPositionBest() {
    const int32_t n = lay_.n;
    const int32_t levels = levelCap_;
    const int32_t shifts = last_;
    tb_.replayPosition.assign(static_cast<size_t>(n + 1) * replayStride_, 0);
    positionBest(n, 0, 0) = 1;
    for (int32_t e = n - 1; e >= 0; --e) {
        const int32_t h0 = lay_.firstSlot[e];
        for (int32_t t = 0; t <= topLevel(e); ++t) {
            const Extended light = lightOf(e, t);
            for (int32_t s = 0; s <= shifts; ++s) {
                const Extended w = slotBest(h0, t, s);
                if (w == 0) continue;
                const Extended wl = w * light;
                for (int32_t t1 = 0; t1 + t <= levels; ++t1)
                    for (int32_t s1 = 0; s1 + s <= shifts; ++s1) {
                        const Extended r = positionBest(e + 1, t1, s1);
                        if (r == 0) continue;
                        Extended& to = positionBest(e, t + t1, s + s1);
                        to = std::max(to, wl * r);
                    }
            }
        }
    }
}

// The replay's bounds, built once per graph; false when they would be too large.
bool Graph::prepareReplay() {
    if (replayTables_ != 0) return replayTables_ > 0;
    if (!replayTablesFit()) {
        replayTables_ = -1;
        return false;
    }
    fillSlotBest();
    fillPositionBest();
    replayTables_ = 1;
    return true;
}

// The most any species can have that agrees with the replay's prefix: slot h of position e next, u
// heavy atoms of e placed, tRem heavy atoms and sRem shift still to place; 0 when none exists.
Extended Graph::replayBound(int32_t h, int32_t e, int32_t u, int32_t tRem, int32_t sRem) {
    Extended best = 0;
    const int32_t top = std::min(topLevel(e) - u, tRem);
    for (int32_t t = 0; t <= top; ++t) {
        const Extended light = lightOf(e, u + t);
        for (int32_t s = 0; s <= sRem; ++s) {
            const Extended w = slotBest(h, t, s);
            if (w == 0) continue;
            const Extended r = positionBest(e + 1, tRem - t, sRem - s);
            if (r != 0) best = std::max(best, w * light * r);
        }
    }
    rpBudget_ -= int64_t{top + 1} * (sRem + 1);
    return best;
}

// Species of one level and shift in the walk's order: descending heavy counts, slot 0 first.
// Subtrees whose best species a full row would not take are skipped.
void Graph::replayFrom(int32_t h, int32_t e, int32_t u, int32_t tRem, int32_t sRem, Extended f) {
    if (rpAbort_) return;
    if (h == lay_.firstSlot[e + 1]) {
        f = f * lightOf(e, u);
        ++e;
        u = 0;
        if (e == lay_.n) {
            if (tRem == 0 && sRem == 0) replayVisit(f);
            return;
        }
    }
    if (rpBudget_ < 0) {
        rpAbort_ = true;
        return;
    }
    const Extended bound = f * replayBound(h, e, u, tRem, sRem);
    if (bound == 0) return;
    // The bound is formed in another order than a species' own product: a small margin keeps
    // every species the row could take.
    if (rpCount_ == calc_.params.maxIonsPerPeak && static_cast<double>(bound * (1 + 0x1p-40L)) < rpMinFA_) return;
    const int32_t d = calc_.state.heavyDelta[h];
    const int32_t most = std::min({tRem, atoms_[e] - u, sRem / d});
    for (int32_t c = most; c >= 0 && !rpAbort_; --c) {
        rpHeavy_[h] = c;
        replayFrom(h + 1, e, u + c, tRem - c, sRem - c * d, f * weightOf(h, c));
    }
    rpHeavy_[h] = 0;
}

// The keep rule of a row as the walk applies it to each species it visits.
void Graph::replayVisit(Extended p) {
    --rpBudget_;
    const int32_t keep = calc_.params.maxIonsPerPeak;
    const double fa = static_cast<double>(p);
    const bool full = rpCount_ == keep;
    if (full && rpMinFA_ > fa) return;
    if (textLength(rpHeavy_) >= kComponentTextSize) {
        rpLong_ = true;
        return;
    }
    // The walk counts every species it stores into the column widths, evicted later or not.
    noteComponentWidth(calc_.result, textWidth(rpHeavy_));
    const int32_t entry = full ? rpMinIndex_ : rpCount_;
    const int32_t k = lay_.k;
    std::copy(rpHeavy_, rpHeavy_ + k, tb_.replayHeavy.begin() + static_cast<long>(entry) * k);
    tb_.replayP[static_cast<size_t>(entry)] = p;
    tb_.replayFA[static_cast<size_t>(entry)] = fa;
    if (!full) ++rpCount_;
    rpMinIndex_ = 0;
    for (int32_t i = 1; i < rpCount_; ++i)
        if (tb_.replayFA[static_cast<size_t>(i)] < tb_.replayFA[static_cast<size_t>(rpMinIndex_)]) rpMinIndex_ = i;
    rpMinFA_ = tb_.replayFA[static_cast<size_t>(rpMinIndex_)];
}

// Replays a row in the walk's order and records what the walk's row would hold, in its slots, each
// species' probability times the row's factor (or its level's). False, recording nothing, when the
// tables or the work would be too large.
bool Graph::replayRow(int32_t row, Extended factor) {
    if (!prepareReplay()) return false;
    const int32_t s = calc_.params.firstListedPeak + row;
    const int32_t keep = calc_.params.maxIonsPerPeak;
    const int32_t k = lay_.k;
    tb_.replayHeavy.assign(static_cast<size_t>(keep) * static_cast<size_t>(k), 0);
    tb_.replayP.assign(static_cast<size_t>(keep), 0);
    tb_.replayFA.assign(static_cast<size_t>(keep), 0);
    rpCount_ = 0;
    rpMinIndex_ = 0;
    rpMinFA_ = 0;
    rpLong_ = false;
    rpAbort_ = false;
    rpBudget_ = kReplayWork;
    std::fill(rpHeavy_, rpHeavy_ + kMaxHeavySlots, 0);
    const int32_t top = std::min(levelCap_, s);
    for (int32_t t = 0; t <= top && !rpAbort_; ++t) {
        const Extended f = levelFactor_ ? levelFactor_[row * levelStride_ + t] : factor;
        if (f != 0) replayFrom(0, 0, 0, t, s, f);
    }
    if (rpAbort_) return false;
    for (int32_t i = 0; i < rpCount_; ++i) {
        const int32_t* heavy = tb_.replayHeavy.data() + static_cast<ptrdiff_t>(i) * k;
        for (int32_t q = 0; q < k; ++q) calc_.state.heavyCount[q] = heavy[q];
        calc_.state.speciesShift = s;
        calc_.state.speciesFA = tb_.replayP[static_cast<size_t>(i)];
        recordComponent(calc_, lay_.n, mono_.elemCount, mono_.mass, mono_.elem, mono_.count, atoms_, mono_.rounding);
    }
    if (rpLong_) calc_.result.compFormulaTooLong = 1;
    return true;
}

// a before b in the walk: a lower level, or the same level and a larger vector.
bool Graph::walkVisitsFirst(const Drawn& a, const Drawn& b) const {
    if (a.level != b.level) return a.level < b.level;
    for (int32_t q = 0; q < lay_.k; ++q) {
        const int32_t x = heavy_[static_cast<size_t>(a.heavyAt + q)];
        const int32_t y = heavy_[static_cast<size_t>(b.heavyAt + q)];
        if (x != y) return x > y;
    }
    return false;
}

// The column widths count every species the walk stores in a row, evicted later or not: those
// kept, those drawn beyond the cut with fewer than maxIonsPerPeak larger species before them, and
// any undrawn one. An undrawn species is no larger than the last drawn, so none of a cell is
// stored when maxIonsPerPeak species drawn from lower levels are larger; the cells that could
// still widen the columns otherwise are left to the replay (false).
bool Graph::widthsSettled(int32_t row, Extended factor, const std::vector<int32_t>& chosen, const Drawn* pending) {
    const int32_t keep = calc_.params.maxIonsPerPeak;
    const std::vector<Drawn>& drawn = tb_.drawn;
    for (const int32_t i : chosen)
        noteComponentWidth(calc_.result, textWidth(heavy_.data() + drawn[static_cast<size_t>(i)].heavyAt));
    auto noted = [&] { return calc_.result.compSymbolChars * kWidthSymbol + calc_.result.compDigitChars; };
    // Drawn in descending FA: no undrawn species is larger than the last drawn.
    double last = pending ? pending->fa : std::numeric_limits<double>::infinity();
    for (const Drawn& x : drawn) {
        last = std::min(last, x.fa);
        if (x.tooLong) continue;
        const FormulaText f = textWidth(heavy_.data() + x.heavyAt);
        if (widthOf(f) <= noted()) continue;
        int32_t ahead = 0;
        for (const Drawn& y : drawn)
            if (!y.tooLong && y.fa > x.fa && walkVisitsFirst(y, x)) ++ahead;
        if (ahead < keep) noteComponentWidth(calc_.result, f);
    }
    if (pending && !pending->tooLong) {
        // Drawn but not kept: judged as the others.
        const FormulaText f = textWidth(heavy_.data() + pending->heavyAt);
        if (widthOf(f) > noted()) {
            int32_t ahead = 0;
            for (const Drawn& y : drawn)
                if (!y.tooLong && y.fa > pending->fa && walkVisitsFirst(y, *pending)) ++ahead;
            if (ahead < keep) noteComponentWidth(calc_.result, f);
        }
    }
    if (tb_.heads.empty()) return true;  // every species of the row was drawn
    const int32_t s = calc_.params.firstListedPeak + row;
    const Layer& top = layers_[static_cast<size_t>(posLayer_[lay_.n - 1])];
    for (int32_t t = 0; t < top.rows; ++t) {
        const int64_t cell = cellAt(posLayer_[lay_.n - 1], t, s);
        if (!reached(cell) || tb_.widest[static_cast<size_t>(cell)] + monoWidth_ <= noted()) continue;
        if ((levelFactor_ ? levelFactor_[row * levelStride_ + t] : factor) == 0) continue;
        if (collapse_) return false;
        int32_t below = 0;
        for (const Drawn& y : drawn)
            if (!y.tooLong && y.level < t && y.fa > last) ++below;
        if (below < keep) return false;
    }
    return true;
}

// An MSn run's split tables count every product species they store into the column widths, kept
// in a row or not: the widest of each cell that some parent reaches, where no text in the cell is
// too long to store (else its drawn species).
void Graph::splitWidths(int32_t row, Extended factor) {
    const int32_t s = calc_.params.firstListedPeak + row;
    const Layer& top = layers_[static_cast<size_t>(posLayer_[lay_.n - 1])];
    for (int32_t t = 0; t < top.rows; ++t) {
        const int64_t cell = cellAt(posLayer_[lay_.n - 1], t, s);
        if (!reached(cell) || (levelFactor_ ? levelFactor_[row * levelStride_ + t] : factor) == 0) continue;
        if (tb_.longest[static_cast<size_t>(cell)] + monoLength_ >= kComponentTextSize) continue;
        const int64_t widest = tb_.widest[static_cast<size_t>(cell)] + monoWidth_;
        FormulaText f;
        f.symbolChars = static_cast<int32_t>(widest / kWidthSymbol);
        f.length = f.symbolChars + static_cast<int32_t>(widest % kWidthSymbol);
        noteComponentWidth(calc_.result, f);
    }
}

// The row's cells, one per level unless the levels are merged, each a head drawn in rank order.
void Graph::openRow(int32_t row, Extended factor, RowDraw& r) {
    const Layer& top = layers_[static_cast<size_t>(posLayer_[lay_.n - 1])];
    std::vector<Head>& heads = tb_.heads;
    heads.clear();
    for (int32_t t = 0; t < top.rows; ++t) {
        const int64_t cell = cellAt(posLayer_[lay_.n - 1], t, r.s);
        if (!reached(cell)) continue;
        const int32_t len = tb_.longest[static_cast<size_t>(cell)] + monoLength_;
        r.longest = std::max(r.longest, len);
        if (len >= kComponentTextSize && !collapse_) r.firstLongLevel = std::min(r.firstLongLevel, t);
        Head h{cell, 0, {}, levelFactor_ ? levelFactor_[row * levelStride_ + t] : factor};
        if (h.f != 0 && path(cell, 0, h.x)) heads.push_back(h);
    }
    if (collapse_ && r.longest >= kComponentTextSize) r.firstLongLevel = 0;
    std::make_heap(heads.begin(), heads.end(), [this](const Head& a, const Head& b) { return headWorse(a, b); });
    tb_.drawn.clear();
    heavy_.clear();
}

// The heads' heap order: a larger FA on top, then the walk's tie order.
bool Graph::headWorse(const Head& a, const Head& b) {
    const Extended pa = a.x.p * a.f;
    const Extended pb = b.x.p * b.f;
    if (pa != pb) return pb > pa;
    if (a.x.level != b.x.level) return b.x.level > a.x.level;
    return compareVectors(b.cell, b.x, a.cell, a.x) < 0;
}

// The row's next species into out, its heavy counts appended to heavy_; its head moves on to the
// cell's next rank. False when every species of the row has been drawn.
bool Graph::drawNext(const RowDraw& r, Drawn& out) {
    std::vector<Head>& heads = tb_.heads;
    if (heads.empty()) return false;
    auto worse = [this](const Head& a, const Head& b) { return headWorse(a, b); };
    std::pop_heap(heads.begin(), heads.end(), worse);
    Head h = heads.back();
    heads.pop_back();
    const int32_t n = lay_.n;
    out.p = h.x.p * h.f;
    out.fa = static_cast<double>(out.p);
    out.level = h.x.level;
    out.heavyAt = static_cast<int64_t>(heavy_.size());
    heavy_.resize(heavy_.size() + static_cast<size_t>(lay_.k), 0);
    heavyCounts(h.cell, h.x, heavy_.data() + out.heavyAt);
    int32_t light[kMaxPositions];
    for (int32_t e = 0; e < n; ++e) {
        int32_t sum = 0;
        for (int32_t q = lay_.firstSlot[e]; q < lay_.firstSlot[e + 1]; ++q)
            sum += heavy_[static_cast<size_t>(out.heavyAt + q)];
        light[e] = atoms_[e] - sum;
    }
    char text[kComponentTextSize];
    out.tooLong = r.longest >= kComponentTextSize &&
                  buildComponentFormula(calc_.state, n, heavy_.data() + out.heavyAt, light, mono_.elemCount, mono_.elem,
                                        mono_.count, text, kComponentTextSize)
                          .length < 0;
    if (path(h.cell, h.rank + 1, h.x)) {
        ++h.rank;
        heads.push_back(h);
        std::push_heap(heads.begin(), heads.end(), worse);
    }
    return true;
}

// A formula too long to keep marks the lists when the walk would have offered it to a row with
// room, or to a full row whose smallest FA it reaches.
void Graph::judgeLong(RowDraw& r, const Drawn& x) {
    if (r.flagged) return;
    int32_t ahead = 0;
    for (const Drawn& y : tb_.drawn)
        if (!y.tooLong && y.fa > x.fa && walkVisitsFirst(y, x)) ++ahead;
    if (ahead < calc_.params.maxIonsPerPeak) r.flagged = true;
}

// The first maxIonsPerPeak species that fit, then those of equal FA at the cut; the first species
// beyond them is left pending.
void Graph::drawToCut(RowDraw& r) {
    const int32_t keep = calc_.params.maxIonsPerPeak;
    std::vector<Drawn>& drawn = tb_.drawn;
    Drawn& x = r.next;
    while (drawNext(r, x)) {
        if (r.kept >= keep && (x.fa != r.cut || r.kept - keep >= kTiesDrawn)) {
            r.pending = true;
            break;
        }
        if (x.tooLong) {
            judgeLong(r, x);
            drawn.push_back(x);
            continue;
        }
        drawn.push_back(x);
        ++r.kept;
        r.cut = x.fa;
    }
}

// The row's species into tb_.chosen: those above the cut, and of the species at the cut those the
// walk visits last. True when more are tied than the row has room for: which of them the walk
// keeps, and in which slots, depends on every species it took before, so the row needs the replay.
bool Graph::chooseAtCut(const RowDraw& r) {
    const int32_t keep = calc_.params.maxIonsPerPeak;
    const std::vector<Drawn>& drawn = tb_.drawn;
    std::vector<int32_t>& chosen = tb_.chosen;
    std::vector<int32_t>& tied = tb_.tied;
    chosen.clear();
    tied.clear();
    for (int32_t i = 0; i < static_cast<int32_t>(drawn.size()); ++i) {
        const Drawn& d = drawn[static_cast<size_t>(i)];
        if (d.tooLong) continue;
        if (r.kept > keep && d.fa == r.cut)
            tied.push_back(i);
        else
            chosen.push_back(i);
    }
    const bool replay = tied.size() > static_cast<size_t>(keep) - chosen.size();
    if (!tied.empty()) {
        std::sort(tied.begin(), tied.end(), [&](int32_t a, int32_t b) {
            return walkVisitsFirst(drawn[static_cast<size_t>(b)], drawn[static_cast<size_t>(a)]);
        });
        const size_t room = static_cast<size_t>(keep) - chosen.size();
        chosen.insert(chosen.end(), tied.begin(), tied.begin() + static_cast<long>(room));
    }
    return replay;
}

// Too-long formulas beyond the cut can still mark the lists; they need fewer than maxIonsPerPeak
// larger species before them, so none at a level above the keep-th lowest level drawn can. Draws
// until that settles it; false when a bounded number of draws did not.
bool Graph::drawLongBeyondCut(RowDraw& r) {
    const int32_t keep = calc_.params.maxIonsPerPeak;
    std::vector<Drawn>& drawn = tb_.drawn;
    std::vector<int32_t>& levels = tb_.levels;
    Drawn& x = r.next;
    int64_t budget = 4 * int64_t{keep} + 256;
    for (;;) {
        levels.clear();
        for (const Drawn& d : drawn)
            if (!d.tooLong) levels.push_back(d.level);
        if (static_cast<int32_t>(levels.size()) >= keep) {
            std::nth_element(levels.begin(), levels.begin() + (keep - 1), levels.end());
            if (r.firstLongLevel > levels[static_cast<size_t>(keep - 1)]) return true;
        }
        if (!r.pending && !drawNext(r, x)) return true;
        r.pending = false;
        if (x.tooLong) judgeLong(r, x);
        drawn.push_back(x);
        if (r.flagged) return true;
        if (--budget == 0) return false;
    }
}

// A full row's entries of equal mass keep through the sort by mass the order of the walk's slots,
// which its evictions decided: such a row needs the replay.
bool Graph::fullRowHasEqualMasses() {
    const int32_t keep = calc_.params.maxIonsPerPeak;
    const std::vector<int32_t>& chosen = tb_.chosen;
    if (static_cast<int32_t>(chosen.size()) != keep || keep <= 1) return false;
    std::vector<double>& masses = tb_.masses;
    masses.clear();
    for (const int32_t i : chosen) masses.push_back(massOf(heavy_.data() + tb_.drawn[static_cast<size_t>(i)].heavyAt));
    std::sort(masses.begin(), masses.end());
    return std::adjacent_find(masses.begin(), masses.end()) != masses.end();
}

// The chosen species into the row of peak s, in the walk's visiting order.
void Graph::recordChosen(int32_t s) {
    const std::vector<Drawn>& drawn = tb_.drawn;
    std::vector<int32_t>& chosen = tb_.chosen;
    std::sort(chosen.begin(), chosen.end(), [&](int32_t a, int32_t b) {
        return walkVisitsFirst(drawn[static_cast<size_t>(a)], drawn[static_cast<size_t>(b)]);
    });
    for (const int32_t i : chosen) {
        const Drawn& d = drawn[static_cast<size_t>(i)];
        for (int32_t q = 0; q < lay_.k; ++q) calc_.state.heavyCount[q] = heavy_[static_cast<size_t>(d.heavyAt + q)];
        calc_.state.speciesShift = s;
        calc_.state.speciesFA = d.p;
        recordComponent(calc_, lay_.n, mono_.elemCount, mono_.mass, mono_.elem, mono_.count, atoms_, mono_.rounding);
    }
}

// One listed row: its species drawn in order to the cut, the walk's choice among ties there and
// the too-long formulas that mark the lists; where the drawn species cannot settle what the walk's
// row holds, the row is replayed in the walk's order.
void Graph::recordRow(int32_t row, Extended factor) {
    RowDraw r;
    r.s = calc_.params.firstListedPeak + row;
    if (r.s > last_) return;
    r.flagged = calc_.result.compFormulaTooLong != 0;
    openRow(row, factor, r);
    drawToCut(r);
    bool replay = chooseAtCut(r);
    if (!r.flagged && r.longest >= kComponentTextSize && !drawLongBeyondCut(r)) replay = true;  // undecided
    if (r.flagged) calc_.result.compFormulaTooLong = 1;
    if (!replay) replay = fullRowHasEqualMasses();
    if (splitWidths_)
        splitWidths(row, factor);
    else if (!replay)
        replay = !widthsSettled(row, factor, tb_.chosen, r.pending ? &r.next : nullptr);
    if (replay && replayRow(row, factor)) return;
    recordChosen(r.s);
}

}  // namespace

void recordTopSpecies(const EngineRun& calc, const SlotLayout& lay, const int32_t* atoms, int32_t maxLevel,
                      const Extended* rowFactor, const MonoPart& mono, const Extended* levelFactor) {
    const int32_t rows = listedRowCount(calc.params);
    if (rows == 0 || lay.n < 1) return;
    Graph g(calc, lay, atoms, maxLevel, mono, levelFactor, rowFactor != nullptr || levelFactor != nullptr);
    g.build();
    for (int32_t r = 0; r < rows; ++r) {
        if (rowFactor && rowFactor[r] == 0) continue;  // no parent reaches this peak
        g.recordRow(r, rowFactor ? rowFactor[r] : 1.0L);
    }
}

namespace {

// The role whose species a scan lists, or null when its components come from no graph.
const IonDefinition* listedRole(const CalcParams& params) {
    switch (params.scanType) {
    case ScanType::Regular: return &params.ion;
    case ScanType::NeutralLoss: return &params.product;
    case ScanType::MSn:
        return params.msSteps <= 2 ? &params.product : (params.msSteps == 3 ? &params.product2 : &params.product3);
    default: return nullptr;
    }
}

// The most a graph for the listed role can hold, counted from the request alone.
struct SpeciesSizes {
    int64_t levels = 0;
    int64_t shifts = 0;
    int64_t layers = 0;
    int64_t rows = 0;
    int64_t cells = 0;
    int64_t weights = 0;
    int64_t light = 0;
    int64_t slots = 0;
    int64_t positions = 0;
};

// At least the layers, rows and cells Graph::layOut makes, whatever the positions' order.
// The positions are the listed ion's elements, or the precursor's in an MSn run.
SpeciesSizes speciesSizes(const CalcParams& params, const IonDefinition& role) {
    const Composition& elements = params.scanType == ScanType::MSn ? params.ion.comp : role.comp;
    const ElementTable& table = elementTable();
    const int64_t last = params.lastListedPeak;
    SpeciesSizes z;
    z.shifts = last + 1;
    int64_t atoms = 0;
    for (int e = 0; e < kElementCount; ++e)
        if (table.heavyIsotopeCount[e] > 0) atoms += role.comp.count[e];
    z.levels = std::min(atoms, last);
    for (int e = 0; e < kElementCount; ++e) {
        const int32_t heavy = table.heavyIsotopeCount[e];
        if (heavy <= 0 || elements.count[e] == 0) continue;
        ++z.positions;
        z.slots += heavy;
        const int64_t top = std::min<int64_t>(role.comp.count[e], z.levels);
        z.layers += heavy + 2;
        z.rows += 1 + heavy * (top + 1) + z.levels + 1;
        z.cells += 1 + (z.levels + 1) * z.shifts;
        z.weights += heavy * (top + 1);
        z.light += top + 1;
        int64_t minD = 1 << 30, maxD = 0;
        for (int32_t h = 0; h < heavy; ++h) {
            const int64_t d = table.heavyDeltaA[table.firstHeavy[e] + h];
            minD = std::min(minD, d);
            maxD = std::max(maxD, d);
            for (int64_t t = 0; t <= top; ++t) {
                const int64_t lo = t * minD;
                const int64_t hi = std::min(last, t * maxD);
                if (hi >= lo) z.cells += hi - lo + 1;
            }
        }
    }
    return z;
}

}  // namespace

void reserveSpeciesTables(const EngineRun& calc) {
    const int32_t rows = listedRowCount(calc.params);
    if (!calc.params.listComponents || rows == 0) return;
    const IonDefinition* role = listedRole(calc.params);
    if (!role) return;
    const SpeciesSizes z = speciesSizes(calc.params, *role);
    SpeciesTables& tb = tablesOf(calc.state).species;
    tb.layers.reserve(static_cast<size_t>(z.layers));
    for (auto* v : {&tb.rowLo, &tb.rowHi}) v->reserve(static_cast<size_t>(z.rows));
    tb.rowOffset.reserve(static_cast<size_t>(z.rows));
    tb.best.reserve(static_cast<size_t>(z.cells));
    tb.widest.reserve(static_cast<size_t>(z.cells));
    for (auto* v : {&tb.bestLevel, &tb.longest, &tb.list, &tb.cellLevel, &tb.cellShift})
        v->reserve(static_cast<size_t>(z.cells));
    tb.weight.reserve(static_cast<size_t>(z.weights));
    tb.light.reserve(static_cast<size_t>(z.light));
    tb.lists.reserve(static_cast<size_t>(z.cells));
    const int64_t keep = calc.params.maxIonsPerPeak;
    tb.paths.reserve(static_cast<size_t>(kPathsPerCell * z.cells + kPathsPerEntry * rows * keep));
    const int64_t drawn = 5 * keep + kTiesDrawn + 512;
    tb.heads.reserve(static_cast<size_t>(z.levels + 1));
    tb.drawn.reserve(static_cast<size_t>(drawn));
    tb.heavy.reserve(static_cast<size_t>(drawn * z.slots));
    for (auto* v : {&tb.chosen, &tb.tied, &tb.levels}) v->reserve(static_cast<size_t>(drawn));
    tb.masses.reserve(static_cast<size_t>(keep));
    const int64_t replay = (z.slots + z.positions + 1) * (z.levels + 1) * z.shifts;
    if (replay <= kReplayEntries) {
        tb.replaySlot.reserve(static_cast<size_t>(z.slots * (z.levels + 1) * z.shifts));
        tb.replayPosition.reserve(static_cast<size_t>((z.positions + 1) * (z.levels + 1) * z.shifts));
    }
    tb.replayHeavy.reserve(static_cast<size_t>(keep * z.slots));
    tb.replayP.reserve(static_cast<size_t>(keep));
    tb.replayFA.reserve(static_cast<size_t>(keep));
    if (calc.params.scanType == ScanType::MSn)
        tb.levelFactor.reserve(static_cast<size_t>(rows) * static_cast<size_t>(calc.params.precursorPeakIndex + 1));
}

}  // namespace mv
