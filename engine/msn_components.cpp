/*
 * Collects an MSn run's component ions into bounded per-peak rows. recordSplitComponent builds one
 * product species' formula and mass and keeps it in the shared split table calc.state.splitComps,
 * replacing the smallest weight once the table is full. The merge functions then divide table or
 * list weights by the parent's weight sum and fold them either into weight lists, scaled by the
 * weight one level up, or into the final component tables as FA. Every row goes through
 * mergeIntoRow, which adds an offer to an entry of equal formula before considering eviction, so a
 * product reached from many parents accumulates. Each row caches its smallest entry so a full row
 * can refuse a smaller offer without a scan.
 */
#include "engine/msn_components.h"

#include "engine/components.h"
#include "engine/engine_state.h"

#include <cstring>

namespace mv {

namespace {

void copyText(char* to, const char* from) {
    std::strncpy(to, from, kMsnComponentTextSize - 1);
    // strncpy writes no terminator when from fills all kMsnComponentTextSize − 1 characters, so
    // the last byte is set here.
    to[kMsnComponentTextSize - 1] = '\0';
}

// weight × ratio with the weight's scale, the form in which values travel up one level.
ScaledReal scaledBy(const ScaledReal& factor, Extended ratio) { return {factor.mantissa * ratio, factor.scale}; }

// One row of a bounded component list: an offered formula adds to an entry of equal formula, is
// appended while there is room, and otherwise replaces the smallest entry when at least as large.
// Order says how values add and compare, and which of equal smallest entries is replaced.
template <class Value>
struct BoundedRow {
    char (*formula)[kMsnComponentTextSize];
    Value* value;
    double* mass;
    // References, not copies, so a merge updates the caller's count and cached minimum in place.
    int32_t& count;
    int32_t& minIndex;
    Value& minValue;
    int32_t capacity;
};

template <class Order, class Value>
void mergeIntoRow(const BoundedRow<Value>& row, const char* formula, const Value& x, double mass) {
    // An empty row also seeds the cached minimum, which clearCompWeightList leaves stale.
    if (row.count == 0) {
        copyText(row.formula[0], formula);
        row.value[0] = x;
        row.mass[0] = mass;
        row.minValue = x;
        row.minIndex = 0;
        row.count = 1;
        return;
    }
    bool merged = false;
    for (int32_t c = 0; c < row.count; ++c)
        if (std::strcmp(row.formula[c], formula) == 0) {
            Order::add(row.value[c], x);
            merged = true;
            break;
        }
    if (!merged) {
        int32_t entry;
        if (row.count < row.capacity) {
            entry = row.count++;
        } else {
            // A full row drops only offers strictly below its smallest; an equal offer replaces
            // it.
            if (Order::below(x, row.minValue)) return;
            entry = row.minIndex;
        }
        copyText(row.formula[entry], formula);
        row.value[entry] = x;
        row.mass[entry] = mass;
    }
    // Rescanned after every change, since an add or a replacement can move the minimum. With
    // values 0.1, 0.3, 0.1, FaOrder keeps index 0 while WeightOrder picks index 2.
    int32_t smallest = 0;
    for (int32_t c = 1; c < row.count; ++c)
        if (Order::replacesSmallest(row.value[c], row.value[smallest])) smallest = c;
    row.minIndex = smallest;
    row.minValue = row.value[smallest];
}

// FAs of the component tables: the first of equal smallest entries is the one replaced.
struct FaOrder {
    static void add(double& to, double x) { to += x; }
    static bool below(double a, double b) { return a < b; }
    static bool replacesSmallest(double candidate, double smallest) { return candidate < smallest; }
};

// Weights of the weight lists: they add with scaledAdd, and the last of equal smallest entries is
// the one replaced.
struct WeightOrder {
    static void add(ScaledReal& to, const ScaledReal& x) { to = scaledAdd(x, to); }
    static bool below(const ScaledReal& a, const ScaledReal& b) { return weightBelow(a, b); }
    static bool replacesSmallest(const ScaledReal& candidate, const ScaledReal& smallest) {
        return !weightBelow(smallest, candidate);
    }
};

// Row r of the component tables.
void mergeIntoFinal(const EngineRun& calc, int32_t r, const char* formula, double fa, double mass) {
    // Row r occupies entries r × maxIonsPerPeak onward; with 10 per peak, row 2 is 20..29.
    const int32_t base = r * calc.params.maxIonsPerPeak;
    mergeIntoRow<FaOrder>(BoundedRow<double>{calc.result.compFormulas + base, calc.result.compFAs + base,
                                             calc.result.compMasses + base, calc.result.peakCompCount[r],
                                             calc.state.peakCompMinIndex[r], calc.state.peakCompMinFA[r],
                                             calc.params.maxIonsPerPeak},
                          formula, fa, mass);
}

// Row p of a weight list.
void mergeIntoWeights(CompWeightList& list, int32_t capacity, int32_t p, const char* formula, const ScaledReal& x,
                      double mass) {
    const int32_t base = p * capacity;
    mergeIntoRow<WeightOrder>(BoundedRow<ScaledReal>{list.formula + base, list.weight + base, list.mass + base,
                                                     list.count[p], list.minIndex[p], list.minWeight[p], capacity},
                              formula, x, mass);
}

}  // namespace

bool weightBelow(const ScaledReal& a, const ScaledReal& b) {
    // Scale decides first: scale 3 ranks above scale 2 whatever the mantissas.
    if (a.scale != b.scale) return a.scale < b.scale;
    return a.mantissa < b.mantissa;
}

void clearSplitCompTable(SplitCompTable& table) {
    // Only the counters reset; old entries are overwritten as count grows again.
    table.count = 0;
    table.minIndex = 0;
    table.minWeight = ScaledReal{};
}

void clearCompWeightList(CompWeightList& lists) {
    // Only counts reset: mergeIntoRow re-seeds a row's minimum when its count is 0.
    for (int32_t p = 0; p < kMsnListedRows; ++p) lists.count[p] = 0;
}

void recordSplitComponent(const EngineRun& calc, int32_t positionCount, int32_t peak, const ScaledReal& weight,
                          const int32_t* species, const int32_t* productAtoms, const IonDefinition& product) {
    // Peaks outside the listed range are dropped before any formula work.
    if (peak < calc.params.firstListedPeak || peak > calc.params.lastListedPeak) return;
    SplitCompTable& t = calc.state.splitComps;
    int32_t entry;
    if (t.count < kSplitCompCapacity) {
        entry = t.count;
    } else {
        // Unlike mergeIntoRow, a weight equal to the smallest is refused here.
        if (weight.scale < t.minWeight.scale) return;
        if (weight.scale == t.minWeight.scale && !(weight.mantissa > t.minWeight.mantissa)) return;
        entry = t.minIndex;
    }

    int32_t light[kMaxPositions];
    int32_t slot = 0;
    // Each position owns the next posHeavyCount[e] slots; light atoms are its product atoms minus
    // their heavy counts. A position with slots 1 and 0 and 6 atoms gets 5 light.
    for (int32_t e = 0; e < positionCount; ++e) {
        int32_t heavy = 0;
        for (int32_t s = slot; s < slot + calc.state.posHeavyCount[e]; ++s) heavy += species[s];
        light[e] = productAtoms[e] - heavy;
        slot += calc.state.posHeavyCount[e];
    }
    char text[kMsnComponentTextSize];
    const FormulaText f = buildComponentFormula(calc.state, positionCount, species, light, product.monoElemCount,
                                                product.monoElem, product.monoCount, text, kMsnComponentTextSize);
    // Returns before anything is written or counted, so the chosen entry keeps its old content.
    if (f.length < 0) {
        calc.result.compFormulaTooLong = 1;
        return;
    }
    std::memcpy(t.formula[entry], text, static_cast<size_t>(f.length) + 1);
    // Column widths count only entries that were stored.
    noteComponentWidth(calc.result, f);
    t.peak[entry] = peak;
    t.weight[entry] = weight;

    t.mass[entry] =
        componentMass(calc.state, positionCount, species, light, product.monoMass, MassRounding::EachAddition);

    // At capacity the count stays; the new entry took the smallest's place.
    if (t.count < kSplitCompCapacity) ++t.count;
    if (t.count == 1) {
        t.minIndex = 0;
        t.minWeight = t.weight[0];
    } else {
        int32_t smallest = 0;
        for (int32_t c = 1; c < t.count; ++c)
            if (!weightBelow(t.weight[smallest], t.weight[c])) smallest = c;
        t.minIndex = smallest;
        t.minWeight = t.weight[smallest];
    }
}

void mergeSplitTableToFinal(const EngineRun& calc, Extended speciesFA, const ScaledReal& sum) {
    // Tested on the mantissa alone, so a zero sum of any scale merges nothing.
    if (sum.mantissa == 0) return;
    const int32_t rows = listedRowCount(calc.params);
    SplitCompTable& t = calc.state.splitComps;
    for (int32_t c = 0; c < t.count; ++c) {
        // FA = speciesFA × weight / sum; speciesFA 0.5 and ratio 0.2 give 0.1, stored in the table
        // before the row check.
        const double fa = static_cast<double>(speciesFA * scaledRatio(t.weight[c], sum));
        t.fa[c] = fa;
        const int32_t r = t.peak[c] - calc.params.firstListedPeak;
        // Entries whose row lies beyond listedRowCount are skipped.
        if (r < 0 || r >= rows) continue;
        mergeIntoFinal(calc, r, t.formula[c], fa, t.mass[c]);
    }
}

void mergeSplitTableToWeights(const EngineRun& calc, CompWeightList& target, const ScaledReal& factor,
                              const ScaledReal& sum) {
    if (sum.mantissa == 0) return;
    const int32_t rows = listedRowCount(calc.params);
    const SplitCompTable& t = calc.state.splitComps;
    for (int32_t c = 0; c < t.count; ++c) {
        const int32_t p = t.peak[c] - calc.params.firstListedPeak;
        if (p < 0 || p >= rows) continue;
        // The ratio is carried up one level at the factor's scale.
        mergeIntoWeights(target, calc.params.maxIonsPerPeak, p, t.formula[c],
                         scaledBy(factor, scaledRatio(t.weight[c], sum)), t.mass[c]);
    }
}

void mergeWeightListToWeights(const CalcParams& params, const CompWeightList& source, CompWeightList& target,
                              const ScaledReal& factor, const ScaledReal& sum) {
    if (sum.mantissa == 0) return;
    const int32_t rows = listedRowCount(params);
    const int32_t capacity = params.maxIonsPerPeak;
    for (int32_t p = 0; p < rows; ++p)
        for (int32_t c = 0; c < source.count[p]; ++c) {
            // Source and target share the layout p × maxIonsPerPeak + c.
            const int32_t e = p * capacity + c;
            mergeIntoWeights(target, capacity, p, source.formula[e],
                             scaledBy(factor, scaledRatio(source.weight[e], sum)), source.mass[e]);
        }
}

void mergeWeightListToFinal(const EngineRun& calc, const CompWeightList& source, Extended speciesFA,
                            const ScaledReal& sum) {
    if (sum.mantissa == 0) return;
    const int32_t rows = listedRowCount(calc.params);
    const int32_t capacity = calc.params.maxIonsPerPeak;
    for (int32_t p = 0; p < rows; ++p)
        for (int32_t c = 0; c < source.count[p]; ++c) {
            const int32_t e = p * capacity + c;
            const double fa = static_cast<double>(speciesFA * scaledRatio(source.weight[e], sum));
            mergeIntoFinal(calc, p, source.formula[e], fa, source.mass[e]);
        }
}

}  // namespace mv
