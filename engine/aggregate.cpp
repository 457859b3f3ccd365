#include "engine/aggregate.h"

#include "engine/engine_tables.h"
#include "engine/engine_state.h"
#include "isodata/element_table.h"

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

namespace mv {

namespace {

// value = m × 2^e: the range of b_t's factors. m is kept within 2^±8000 by exact power-of-two
// steps, so that the product of two never leaves the extended range.
struct Wide {
    Extended m = 1;
    int64_t e = 0;
};

constexpr Extended kStepUp = 0x1p8000L;
constexpr Extended kStepDown = 0x1p-8000L;

void normalise(Wide& w) {
    while (w.m > kStepUp) {
        w.m *= kStepDown;
        w.e += 8000;
    }
    while (w.m < kStepDown && w.m > 0) {
        w.m *= kStepUp;
        w.e -= 8000;
    }
}

Wide times(const Wide& a, const Wide& b) {
    Wide r{a.m * b.m, a.e + b.e};
    normalise(r);
    return r;
}

// x^n by repeated squaring: about 2 log2 n roundings, against n × |log2 x| × 2^−64 for 2^(n log2 x).
Wide power(Extended x, int64_t n) {
    Wide base{x, 0};
    normalise(base);
    Wide r;  // 1
    while (n > 0) {
        if (n & 1) r = times(r, base);
        n >>= 1;
        if (n > 0) base = times(base, base);
    }
    return r;
}

// Back to plain extended: what lies below its range becomes a denormal or 0, as in the walk.
Extended toExtended(const Wide& w) {
    if (w.e == 0 || w.m == 0) return w.m;
    if (w.e < -40000) return 0;
    if (w.e > 40000) return std::numeric_limits<Extended>::infinity();
    return fpu::scaledBy(w.m, static_cast<int32_t>(w.e));
}

// b_t = C(N, t) a0^(N−t) A^t for t = 0..levels (0 above N).
void levelFactors(const Part& p, int32_t e, int32_t levels, Extended* b) {
    const int32_t n = p.atoms[e];
    const int32_t top = levels < n ? levels : n;
    Wide w = power(p.a0[e], n);
    b[0] = toExtended(w);
    const Extended ratio = p.heavySum[e] / p.a0[e];
    for (int32_t t = 1; t <= top; ++t) {
        w.m = w.m * (static_cast<Extended>(n - t + 1) / static_cast<Extended>(t) * ratio);
        normalise(w);
        b[t] = toExtended(w);
    }
    for (int32_t t = top + 1; t <= levels; ++t) b[t] = 0;
}

// out[s] += sum over s2 of a[s - s2] * b[s2] for s from alo + blo to top, a non-zero on [alo, ahi]
// and b on [blo, bhi]. Output by output, so that each sum stays in a register: storing an extended
// value costs more than the multiply-add. Returns the multiply-adds done.
template <class T>
inline int64_t addBandProduct(const T* a, int32_t alo, int32_t ahi, const T* b, int32_t blo, int32_t bhi, int32_t top,
                              T* out) {
    int64_t ops = 0;
    for (int32_t s = alo + blo; s <= top; ++s) {
        const int32_t from = s - ahi > blo ? s - ahi : blo;
        const int32_t to = s - alo < bhi ? s - alo : bhi;
        if constexpr (std::is_same_v<T, ProbMass>) {
            // Two plain accumulators: a pair is not kept in registers, and its stores cost more
            // than the arithmetic. The probability side is the plain sum, term for term.
            Extended p = 0, w = 0;
            for (int32_t s2 = from; s2 <= to; ++s2) {
                const ProbMass& x = a[s - s2];
                const ProbMass& y = b[s2];
                p += x.p * y.p;
                w += x.p * y.w + x.w * y.p;
            }
            out[s].p += p;
            out[s].w += w;
        } else {
            T sum = 0;
            for (int32_t s2 = from; s2 <= to; ++s2) sum += a[s - s2] * b[s2];
            out[s] += sum;
        }
        ops += to - from + 1;
    }
    return ops;
}

template <class T>
void clearRows(LevelShiftGrid<T>& t, int32_t levels) {
    t.levels = levels;
    for (int32_t r = 0; r < levels; ++r) {
        t.lo[r] = kTableShifts;
        t.hi[r] = -1;
    }
}

template <class T>
inline bool rowEmpty(const LevelShiftGrid<T>& t, int32_t r) {
    return t.hi[r] < t.lo[r];
}

// What one heavy atom of isotope h multiplies a row by: its share, and with weighted masses the
// share times its mass excess beside it.
template <class T>
inline T isotopeFactor(const Part& p, int32_t h);
template <>
inline Extended isotopeFactor<Extended>(const Part& p, int32_t h) {
    return p.share[h];
}
template <>
inline ProbMass isotopeFactor<ProbMass>(const Part& p, int32_t h) {
    return {p.share[h], p.share[h] * p.excess[h]};
}

// One element's table: E[t][s] = b_t × Q_t(s), Q_t = Q_(t−1) ⊗ Σ_h share_h y^delta_h.
template <class T>
void elementTable(const Part& p, int32_t e, int32_t maxLevel, int32_t shiftCount, Extended* b, LevelShiftGrid<T>& out,
                  WorkMeter& meter) {
    clearRows(out, maxLevel + 1);
    levelFactors(p, e, maxLevel, b);
    out.lo[0] = out.hi[0] = 0;
    out.v[0][0] = 1;
    const int32_t top = maxLevel < p.atoms[e] ? maxLevel : p.atoms[e];
    const int32_t first = p.first[e];
    const int32_t count = p.count[e];
    int32_t rows = 1;
    for (int32_t t = 1; t <= top; ++t) {
        const int32_t plo = out.lo[t - 1];
        const int32_t phi = out.hi[t - 1];
        const int32_t lo = plo + p.minDelta[e];
        if (lo >= shiftCount) break;
        const int32_t hi = phi + p.maxDelta[e] < shiftCount ? phi + p.maxDelta[e] : shiftCount - 1;
        T* row = out.v[t];
        const T* prev = out.v[t - 1];
        for (int32_t s = lo; s <= hi; ++s) row[s] = 0;
        for (int32_t h = first; h < first + count; ++h) {
            const T r = isotopeFactor<T>(p, h);
            const int32_t d = p.delta[h];
            const int32_t end = hi - d < phi ? hi - d : phi;
            for (int32_t s = plo; s <= end; ++s) row[s + d] += r * prev[s];
        }
        meter.spend(int64_t{count} * (phi - plo + 1));
        out.lo[t] = lo;
        out.hi[t] = hi;
        rows = t + 1;
    }
    for (int32_t t = 0; t < rows; ++t) {
        const Extended f = b[t];
        for (int32_t s = out.lo[t]; s <= out.hi[t]; ++s) out.v[t][s] *= f;
    }
}

// out = a ⊗ e over levels ≤ maxLevel and shifts < shiftCount.
template <class T>
bool convolve(const LevelShiftGrid<T>& a, const LevelShiftGrid<T>& e, int32_t maxLevel, int32_t shiftCount,
              LevelShiftGrid<T>& out, WorkMeter& meter) {
    clearRows(out, maxLevel + 1);
    for (int32_t t1 = 0; t1 < a.levels; ++t1) {
        if (rowEmpty(a, t1)) continue;
        for (int32_t t2 = 0; t2 < e.levels && t1 + t2 <= maxLevel; ++t2) {
            if (rowEmpty(e, t2)) continue;
            const int32_t lo = a.lo[t1] + e.lo[t2];
            if (lo >= shiftCount) continue;
            const int32_t hi = a.hi[t1] + e.hi[t2] < shiftCount ? a.hi[t1] + e.hi[t2] : shiftCount - 1;
            const int32_t t = t1 + t2;
            if (lo < out.lo[t]) out.lo[t] = lo;
            if (hi > out.hi[t]) out.hi[t] = hi;
        }
    }
    for (int32_t t = 0; t <= maxLevel; ++t)
        for (int32_t s = out.lo[t]; s <= out.hi[t]; ++s) out.v[t][s] = 0;
    for (int32_t t1 = 0; t1 < a.levels; ++t1) {
        if (rowEmpty(a, t1)) continue;
        const T* ra = a.v[t1];
        const int32_t alo = a.lo[t1];
        for (int32_t t2 = 0; t2 < e.levels && t1 + t2 <= maxLevel; ++t2) {
            if (rowEmpty(e, t2)) continue;
            T* ro = out.v[t1 + t2];
            const T* re = e.v[t2];
            const int32_t elo = e.lo[t2], ehi = e.hi[t2], ahi = a.hi[t1];
            const int32_t top = ahi + ehi < shiftCount - 1 ? ahi + ehi : shiftCount - 1;
            const int64_t ops = addBandProduct(ra, alo, ahi, re, elo, ehi, top, ro);
            if (meter.spend(ops)) return false;
        }
    }
    return true;
}

template <class T>
void copyTable(const LevelShiftGrid<T>& from, LevelShiftGrid<T>& to) {
    to.levels = from.levels;
    for (int32_t t = 0; t < from.levels; ++t) {
        to.lo[t] = from.lo[t];
        to.hi[t] = from.hi[t];
        for (int32_t s = from.lo[t]; s <= from.hi[t]; ++s) to.v[t][s] = from.v[t][s];
    }
}

// The table of the part's elements 0..count−1 into out; s1 and s2 are scratch.
template <class T>
bool combineElements(const Part& p, int32_t count, int32_t maxLevel, int32_t shiftCount, LevelShiftGrid<T>& out,
                     LevelShiftGrid<T>& s1, LevelShiftGrid<T>& s2, Extended* b, WorkMeter& meter) {
    if (count == 0) {
        clearRows(out, maxLevel + 1);
        out.lo[0] = out.hi[0] = 0;
        out.v[0][0] = 1;
        return true;
    }
    // Alternate between out and s1 so that the last product lands in out.
    LevelShiftGrid<T>* acc = (count % 2 == 1) ? &out : &s1;
    LevelShiftGrid<T>* other = (count % 2 == 1) ? &s1 : &out;
    elementTable(p, 0, maxLevel, shiftCount, b, *acc, meter);
    for (int32_t e = 1; e < count; ++e) {
        elementTable(p, e, maxLevel, shiftCount, b, s2, meter);
        if (meter.cancelled()) return false;
        if (!convolve(*acc, s2, maxLevel, shiftCount, *other, meter)) return false;
        LevelShiftGrid<T>* t = acc;
        acc = other;
        other = t;
    }
    if (acc != &out) copyTable(*acc, out);
    return !meter.cancelled();
}

}  // namespace

EngineTables* makeEngineTables() { return new EngineTables; }

void EngineTablesDeleter::operator()(EngineTables* tables) const { delete tables; }

EngineTables& tablesOf(EngineState& state) { return *state.engineTables; }

bool WorkMeter::spend(int64_t ops) {
    if (cancelled_) return true;
    budget_ -= ops;
    if (budget_ > 0) return false;
    budget_ = kOpsPerPoll;
    cancelled_ = pollCancel(control_);
    return cancelled_;
}

bool carriesMasses(const EngineRun& calc, int32_t positions) {
    if (!calc.params.centroids) return false;
    int32_t entry = 0;
    for (int32_t i = 0; i < positions; ++i)
        for (int32_t k = 0; k <= calc.state.posHeavyCount[i]; ++k)
            if (!std::isfinite(calc.state.isoMass[entry++])) return false;
    return true;
}

void clearPeakExcess(CalcResult& result, int32_t from, int32_t to) {
    // Copied as bytes from a row of NaNs: storing extended values one by one cost a small ion's pass
    // a tenth of its time.
    static const auto unknown = [] {
        std::array<Extended, kPeakSlotCount> row;
        row.fill(std::numeric_limits<Extended>::quiet_NaN());
        return row;
    }();
    if (from < 0) from = 0;
    if (to > kPeakSlotCount) to = kPeakSlotCount;
    if (from < to)
        std::memcpy(result.peakExcess + from, unknown.data() + from, static_cast<size_t>(to - from) * sizeof(Extended));
}

Extended meanExcess(const ProbMass& x) { return x.p > 0 ? x.w / x.p : std::numeric_limits<Extended>::quiet_NaN(); }

Part makePart(const EngineRun& calc, const SlotLayout& lay, const int32_t* atoms) {
    Part p;
    int32_t order[kMaxPositions];
    int32_t n = 0;
    for (int32_t i = 0; i < lay.n; ++i)
        if (atoms[i] > 0) order[n++] = i;
    // Narrowest one-atom shift range first; a stable insertion sort keeps the positions' order
    // among equals.
    auto width = [&](int32_t i) {
        int32_t lo = 1 << 30, hi = 0;
        for (int32_t h = lay.firstSlot[i]; h < lay.firstSlot[i + 1]; ++h) {
            if (calc.state.heavyDelta[h] < lo) lo = calc.state.heavyDelta[h];
            if (calc.state.heavyDelta[h] > hi) hi = calc.state.heavyDelta[h];
        }
        return hi - lo;
    };
    for (int32_t x = 1; x < n; ++x)
        for (int32_t y = x; y > 0 && width(order[y - 1]) > width(order[y]); --y) {
            const int32_t t = order[y];
            order[y] = order[y - 1];
            order[y - 1] = t;
        }
    int32_t slot = 0;
    for (int32_t e = 0; e < n; ++e) {
        const int32_t i = order[e];
        const int32_t entry = lay.firstSlot[i] + i;  // the lightest isotope; heavy ones follow
        p.atoms[e] = atoms[i];
        p.a0[e] = calc.state.isoAbund[entry];
        Extended sum = 0;
        for (int32_t h = lay.firstSlot[i]; h < lay.firstSlot[i + 1]; ++h)
            sum += static_cast<Extended>(calc.state.isoAbund[h + i + 1]);
        p.heavySum[e] = sum;
        p.first[e] = slot;
        p.count[e] = lay.firstSlot[i + 1] - lay.firstSlot[i];
        p.minDelta[e] = 1 << 30;
        p.maxDelta[e] = 0;
        for (int32_t h = lay.firstSlot[i]; h < lay.firstSlot[i + 1]; ++h) {
            const int32_t d = calc.state.heavyDelta[h];
            p.delta[slot] = d;
            p.share[slot] = sum > 0 ? static_cast<Extended>(calc.state.isoAbund[h + i + 1]) / sum : 0;
            if (calc.params.centroids)  // isoMass holds the masses only then (or with components listed)
                p.excess[slot] = static_cast<Extended>(calc.state.isoMass[h + i + 1]) -
                                 static_cast<Extended>(calc.state.isoMass[entry]);
            if (d < p.minDelta[e]) p.minDelta[e] = d;
            if (d > p.maxDelta[e]) p.maxDelta[e] = d;
            ++slot;
        }
    }
    p.n = n;
    return p;
}

void lightFactors(int32_t n, Extended a0, int32_t levels, Extended* f) {
    const int32_t top = levels < n ? levels : n;
    Wide w = power(a0, n);
    f[0] = toExtended(w);
    for (int32_t t = 1; t <= top; ++t) {
        w.m = w.m * (static_cast<Extended>(n - t + 1) / a0);
        normalise(w);
        f[t] = toExtended(w);
    }
    for (int32_t t = top + 1; t <= levels; ++t) f[t] = 0;
}

Extended expectedHeavyAtoms(const Part& p) {
    Extended x = 0;
    for (int32_t e = 0; e < p.n; ++e) x += static_cast<Extended>(p.atoms[e]) * p.heavySum[e];
    return x;
}

int64_t largestShiftWithin(const Part& p, int32_t levels) {
    bool used[kMaxPositions] = {};
    int64_t left = levels;
    int64_t shift = 0;
    for (int32_t round = 0; round < p.n && left > 0; ++round) {
        int32_t best = -1;
        for (int32_t e = 0; e < p.n; ++e)
            if (!used[e] && (best < 0 || p.maxDelta[e] > p.maxDelta[best])) best = e;
        used[best] = true;
        const int64_t take = left < p.atoms[best] ? left : p.atoms[best];
        shift += take * p.maxDelta[best];
        left -= take;
    }
    return shift;
}

void levelTotals(const Part& p, int32_t levels, Extended* total, AggregateTables& scratch) {
    Extended* b = scratch.factor;
    Extended* c = scratch.convolved;
    total[0] = 1;
    for (int32_t t = 1; t <= levels; ++t) total[t] = 0;
    int32_t reach = 0;  // highest level with a non-zero total so far
    for (int32_t e = 0; e < p.n; ++e) {
        levelFactors(p, e, levels, b);
        const int32_t top = p.atoms[e] < levels ? p.atoms[e] : levels;
        const int32_t newReach = reach + top < levels ? reach + top : levels;
        for (int32_t t = 0; t <= newReach; ++t) c[t] = 0;
        for (int32_t t1 = 0; t1 <= reach; ++t1) {
            const Extended x = total[t1];
            for (int32_t t2 = 0; t2 <= top && t1 + t2 <= newReach; ++t2) c[t1 + t2] += x * b[t2];
        }
        for (int32_t t = 0; t <= newReach; ++t) total[t] = c[t];
        reach = newReach;
    }
}

template <class T>
bool buildTable(const Part& p, int32_t maxLevel, int32_t shiftCount, LevelShiftGrid<T>& out, LevelShiftGrid<T>& s1,
                LevelShiftGrid<T>& s2, Extended* factor, WorkMeter& meter) {
    return combineElements(p, p.n, maxLevel, shiftCount, out, s1, s2, factor, meter);
}

template <class T>
void sumOverLevels(LevelShiftGrid<T>& t) {
    for (int32_t m = 1; m < t.levels; ++m) {
        const int32_t plo = t.lo[m - 1], phi = t.hi[m - 1];
        if (phi < plo) continue;
        T* row = t.v[m];
        if (rowEmpty(t, m)) {
            for (int32_t s = plo; s <= phi; ++s) row[s] = t.v[m - 1][s];
            t.lo[m] = plo;
            t.hi[m] = phi;
            continue;
        }
        const int32_t lo = plo < t.lo[m] ? plo : t.lo[m];
        const int32_t hi = phi > t.hi[m] ? phi : t.hi[m];
        for (int32_t s = lo; s < t.lo[m]; ++s) row[s] = 0;
        for (int32_t s = t.hi[m] + 1; s <= hi; ++s) row[s] = 0;
        t.lo[m] = lo;
        t.hi[m] = hi;
        for (int32_t s = plo; s <= phi; ++s) row[s] += t.v[m - 1][s];
    }
}

template <class T>
bool shiftDistribution(const Part& p, int32_t maxLevel, int32_t shiftCount, T* dist, LevelShiftGrid<T>& a,
                       LevelShiftGrid<T>& b, LevelShiftGrid<T>& c, Extended* factor, WorkMeter& meter) {
    for (int32_t s = 0; s < shiftCount; ++s) dist[s] = 0;
    if (p.n == 0) {
        dist[0] = 1;
        return true;
    }
    // All but the last (widest) element combined in a; the last summed over its levels in c, so
    // that dist[s] = Σ over t1 of a[t1] ⊗ c[maxLevel − t1] and the full table is never built.
    if (!combineElements(p, p.n - 1, maxLevel, shiftCount, a, b, c, factor, meter)) return false;
    elementTable(p, p.n - 1, maxLevel, shiftCount, factor, c, meter);
    if (meter.cancelled()) return false;
    if (p.n == 1) {  // one element: its rows summed, without the running sums over levels
        for (int32_t t = 0; t < c.levels; ++t)
            for (int32_t s = c.lo[t]; s <= c.hi[t]; ++s) dist[s] += c.v[t][s];
        return true;
    }
    sumOverLevels(c);
    for (int32_t t1 = 0; t1 < a.levels; ++t1) {
        if (rowEmpty(a, t1)) continue;
        const int32_t m = maxLevel - t1 < c.levels - 1 ? maxLevel - t1 : c.levels - 1;
        if (m < 0 || rowEmpty(c, m)) continue;
        const T* rc = c.v[m];
        const T* ra = a.v[t1];
        const int32_t alo = a.lo[t1], ahi = a.hi[t1], clo = c.lo[m], chi = c.hi[m];
        const int32_t top = ahi + chi < shiftCount - 1 ? ahi + chi : shiftCount - 1;
        const int64_t ops = addBandProduct(ra, alo, ahi, rc, clo, chi, top, dist);
        if (meter.spend(ops)) return false;
    }
    return true;
}

template bool buildTable(const Part&, int32_t, int32_t, LevelShiftTable&, LevelShiftTable&, LevelShiftTable&, Extended*,
                         WorkMeter&);
template bool buildTable(const Part&, int32_t, int32_t, MassShiftTable&, MassShiftTable&, MassShiftTable&, Extended*,
                         WorkMeter&);
template void sumOverLevels(LevelShiftTable&);
template void sumOverLevels(MassShiftTable&);
template bool shiftDistribution(const Part&, int32_t, int32_t, Extended*, LevelShiftTable&, LevelShiftTable&,
                                LevelShiftTable&, Extended*, WorkMeter&);
template bool shiftDistribution(const Part&, int32_t, int32_t, ProbMass*, MassShiftTable&, MassShiftTable&,
                                MassShiftTable&, Extended*, WorkMeter&);

}  // namespace mv
