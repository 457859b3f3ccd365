#pragma once

// Peak sums without visiting species. A peak is a sum over species, and the species of an ion are
// the independent choices of each element's isotopes, so the probabilities of all sub-species of
// some positions can be held by (heavy-atom level t, nominal shift s) and combined by convolution.
// For one element of N atoms the entry is b_t × Q_t(s): b_t = C(N, t) a0^(N−t) A^t is the chance of
// t heavy atoms (A the sum of the heavy abundances) and Q_t the shift distribution of t heavy atoms
// drawn with weights a_h / A. Every term is a product and sum of positive numbers, so nothing
// cancels; b_t is formed with a binary exponent of its own because a0^N and C(N, t) leave the
// extended range long before their product does. The cluster engine and the MSn engine sum their
// peaks from these tables and distributions.

#include "engine/slot_layout.h"
#include "engine/fpu.h"
#include "engine/capacities.h"
#include "engine/engine_run.h"

#include <cstdint>
#include <type_traits>

namespace mv {

constexpr int kTableLevels = kPeakSlotCount + 1;  // levels 0..640
constexpr int kTableShifts = kPeakSlotCount;      // shifts 0..639

// A probability with the probability-weighted mass excess of the same species over the part's
// all-lightest species: (P, W) = Σ (p, p × excess). Products follow the product rule (the excesses of
// independent parts add), so tables of these carry the abundance-weighted mass of every entry beside
// its probability; every term stays positive and nothing cancels. The p side of each operation is
// the very operation on plain probabilities, so the probabilities come out bit for bit the same.
// Trivially constructible, so that large tables of it take memory only where written.
struct ProbMass {
    Extended p;
    Extended w;
    ProbMass() = default;
    constexpr ProbMass(Extended probability) : p(probability), w(0) {}
    // The table constants 0 and 1, which a class-type Extended cannot reach from int on its own;
    // an int only, so that no other number reaches a ProbMass through it.
    template <typename I, std::enable_if_t<std::is_same_v<I, int>, int> = 0>
    constexpr ProbMass(I probability) : p(probability), w(0) {}
    constexpr ProbMass(Extended probability, Extended weighted) : p(probability), w(weighted) {}
    ProbMass& operator+=(const ProbMass& x) {
        p += x.p;
        w += x.w;
        return *this;
    }
    ProbMass& operator*=(Extended f) {
        p *= f;
        w *= f;
        return *this;
    }
};

inline ProbMass operator*(const ProbMass& a, const ProbMass& b) { return {a.p * b.p, a.p * b.w + a.w * b.p}; }
inline ProbMass operator*(const ProbMass& a, Extended f) { return {a.p * f, a.w * f}; }
inline ProbMass operator*(Extended f, const ProbMass& a) { return {f * a.p, f * a.w}; }

// The probability of an entry, of either kind.
inline Extended probabilityOf(Extended x) { return x; }
inline Extended probabilityOf(const ProbMass& x) { return x.p; }

// Entries by (level, shift). Row t holds the shifts lo[t]..hi[t] (empty when hi < lo); the entries
// outside a row's band are not kept and read as 0.
template <class T>
struct LevelShiftGrid {
    int32_t levels = 0;  // rows 0..levels−1
    int32_t lo[kTableLevels];
    int32_t hi[kTableLevels];
    T v[kTableLevels][kTableShifts];
};

using LevelShiftTable = LevelShiftGrid<Extended>;  // probabilities
using MassShiftTable = LevelShiftGrid<ProbMass>;   // probabilities with weighted mass excesses

// One ion or fragment as the aggregated engine sees it: per element with atoms, its lightest
// abundance, the sum of its heavy ones, and each heavy isotope's share of that sum and shift.
struct Part {
    int32_t n = 0;
    int32_t atoms[kMaxPositions] = {};
    Extended a0[kMaxPositions] = {};
    Extended heavySum[kMaxPositions] = {};
    int32_t first[kMaxPositions] = {};  // heavy isotopes first[e] .. first[e]+count[e]−1 below
    int32_t count[kMaxPositions] = {};
    int32_t minDelta[kMaxPositions] = {};
    int32_t maxDelta[kMaxPositions] = {};
    Extended share[kMaxHeavySlots] = {};
    int32_t delta[kMaxHeavySlots] = {};
    // Exact mass over the element's lightest isotope; read only when weighted masses are asked for.
    Extended excess[kMaxHeavySlots] = {};
};

// The fixed working storage of the aggregated passes, part of a workspace's engine tables.
struct AggregateTables {
    LevelShiftTable table[4];
    Extended levelTotal[kTableLevels];
    Extended factor[kTableLevels];
    Extended convolved[kTableLevels];
    Extended column[2][kTableLevels];
    Extended dist[6][kTableShifts];
};

// The same for the passes that also carry weighted masses (about 50 MB of address space, resident
// only where a pass has written).
struct MassTables {
    MassShiftTable table[4];
    ProbMass dist[3][kTableShifts];
};

// The part whose atoms per position (in the order of prepareElements) are atoms; positions without
// atoms are left out. Elements are ordered by the width of their one-atom shift range, narrowest
// first, so that the widest is the last factor.
Part makePart(const EngineRun& calc, const SlotLayout& lay, const int32_t* atoms);

// Whether a pass over the positions of calc should carry weighted masses: asked for, and every
// isotope's exact mass known. A user element's heavy isotopes have exact masses when they were
// entered for a component listing or handed over beside their mass-number increments (isotope
// labels); otherwise only the increments are known. Reads the masses prepareElements placed.
bool carriesMasses(const EngineRun& calc, int32_t positions);

// Marks slots from..to−1 of peakExcess unknown (NaN).
void clearPeakExcess(CalcResult& result, int32_t from, int32_t to);

// The mean mass excess of an entry: W / P, NaN when it holds no probability.
Extended meanExcess(const ProbMass& x);

// Expected number of heavy atoms of the part.
Extended expectedHeavyAtoms(const Part& p);

// Largest nominal shift of a species of the part with at most `levels` heavy atoms.
int64_t largestShiftWithin(const Part& p, int32_t levels);

// Polls the cancel byte after every so much arithmetic, so that a long table build can be stopped.
class WorkMeter {
public:
    explicit WorkMeter(RunControl& control) : control_(control) {}
    // Counts ops multiply-adds; true once a poll has found the cancel request set.
    bool spend(int64_t ops);
    bool cancelled() const { return cancelled_; }

private:
    static constexpr int64_t kOpsPerPoll = int64_t{1} << 22;
    RunControl& control_;
    int64_t budget_ = kOpsPerPoll;
    bool cancelled_ = false;
};

// f[t] = n! / (n − t)! × a0^(n − t) for t = 0..levels (0 above n): an element's sub-species of t
// heavy atoms with counts c_h has the probability f[t] × Π a_h^c_h / c_h!.
void lightFactors(int32_t n, Extended a0, int32_t levels, Extended* f);

// Chance of 0..levels heavy atoms in the part: total[t] for t = 0..levels. Works in the factor and
// convolved rows of scratch.
void levelTotals(const Part& p, int32_t levels, Extended* total, AggregateTables& scratch);

// The part's (level, shift) table for levels 0..maxLevel and shifts below shiftCount, into out;
// s1, s2 and factor (a row of kTableLevels) are scratch. False when cancelled (out is then unusable).
// With T = ProbMass each entry also carries its weighted mass excess.
template <class T>
bool buildTable(const Part& p, int32_t maxLevel, int32_t shiftCount, LevelShiftGrid<T>& out, LevelShiftGrid<T>& s1,
                LevelShiftGrid<T>& s2, Extended* factor, WorkMeter& meter);

// Replaces each row by the sum of the rows up to it: row m becomes the part's sub-species of at
// most m heavy atoms.
template <class T>
void sumOverLevels(LevelShiftGrid<T>& t);

// dist[s] = the part's species of at most maxLevel heavy atoms and shift s, s < shiftCount. Uses
// three of the tables and the factor row as scratch. False when cancelled.
template <class T>
bool shiftDistribution(const Part& p, int32_t maxLevel, int32_t shiftCount, T* dist, LevelShiftGrid<T>& a,
                       LevelShiftGrid<T>& b, LevelShiftGrid<T>& c, Extended* factor, WorkMeter& meter);

// Entry (t, s) of a table, 0 outside its rows and bands.
template <class T>
inline T tableAt(const LevelShiftGrid<T>& t, int32_t level, int32_t shift) {
    if (level < 0 || level >= t.levels || shift < t.lo[level] || shift > t.hi[level]) return T(0);
    return t.v[level][shift];
}

}  // namespace mv
