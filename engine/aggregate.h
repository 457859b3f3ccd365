#pragma once

// Peak sums without visiting species. A peak is a sum over species, and the species of an ion are
// the independent choices of each element's isotopes, so the probabilities of all sub-species of
// some positions can be held by (heavy-atom level t, nominal shift s) and combined by convolution.
// For one element of N atoms the entry is b_t × Q_t(s): b_t = C(N, t) a0^(N−t) A^t is the chance of
// t heavy atoms (A the sum of the heavy abundances) and Q_t the shift distribution of t heavy atoms
// drawn with weights a_h / A. Every term is a product and sum of positive numbers, so nothing
// cancels; b_t is formed with a binary exponent of its own because a0^N and C(N, t) leave the
// extended range long before their product does.

#include "engine/cluster_engine.h"
#include "engine/fpu.h"
#include "engine/workspace.h"

#include <cstdint>

namespace mv {

constexpr int kTableLevels = kPeakSlotCount + 1;  // levels 0..640
constexpr int kTableShifts = kPeakSlotCount;      // shifts 0..639

// Probabilities by (level, shift). Row t holds the shifts lo[t]..hi[t] (empty when hi < lo); the
// entries outside a row's band are not kept and read as 0.
struct LevelShiftTable {
    int32_t levels = 0;  // rows 0..levels−1
    int32_t lo[kTableLevels];
    int32_t hi[kTableLevels];
    Extended v[kTableLevels][kTableShifts];
};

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

// The tables of the workspace whose pass runs on this thread (engine/engine_tables.h).
AggregateTables& aggregateTables();

// The part whose atoms per position (in the order of prepareElements) are atoms; positions without
// atoms are left out. Elements are ordered by the width of their one-atom shift range, narrowest
// first, so that the widest is the last factor.
Part makePart(const CalcWorkspace& ws, const SlotLayout& lay, const int32_t* atoms);

// Expected number of heavy atoms of the part.
Extended expectedHeavyAtoms(const Part& p);

// Largest nominal shift of a species of the part with at most `levels` heavy atoms.
int64_t largestShiftWithin(const Part& p, int32_t levels);

// Polls the cancel byte after every so much arithmetic, so that a long table build can be stopped.
class WorkMeter {
public:
    explicit WorkMeter(CalcWorkspace& ws) : ws_(ws) {}
    // Counts ops multiply-adds; true once a poll has found the cancel request set.
    bool spend(int64_t ops);
    bool cancelled() const { return cancelled_; }

private:
    static constexpr int64_t kOpsPerPoll = int64_t{1} << 22;
    CalcWorkspace& ws_;
    int64_t budget_ = kOpsPerPoll;
    bool cancelled_ = false;
};

// f[t] = n! / (n − t)! × a0^(n − t) for t = 0..levels (0 above n): an element's sub-species of t
// heavy atoms with counts c_h has the probability f[t] × Π a_h^c_h / c_h!.
void lightFactors(int32_t n, Extended a0, int32_t levels, Extended* f);

// Chance of 0..levels heavy atoms in the part: total[t] for t = 0..levels.
void levelTotals(const Part& p, int32_t levels, Extended* total);

// The part's (level, shift) table for levels 0..maxLevel and shifts below shiftCount, into out;
// s1 and s2 are scratch. False when cancelled (out is then unusable).
bool buildTable(const Part& p, int32_t maxLevel, int32_t shiftCount, LevelShiftTable& out, LevelShiftTable& s1,
                LevelShiftTable& s2, WorkMeter& meter);

// Replaces each row by the sum of the rows up to it: row m becomes the part's sub-species of at
// most m heavy atoms.
void sumOverLevels(LevelShiftTable& t);

// dist[s] = the part's species of at most maxLevel heavy atoms and shift s, s < shiftCount. Uses
// three of the tables. False when cancelled.
bool shiftDistribution(const Part& p, int32_t maxLevel, int32_t shiftCount, Extended* dist, LevelShiftTable& a,
                       LevelShiftTable& b, LevelShiftTable& c, WorkMeter& meter);

// Entry (t, s) of a table, 0 outside its rows and bands.
inline Extended tableAt(const LevelShiftTable& t, int32_t level, int32_t shift) {
    if (level < 0 || level >= t.levels || shift < t.lo[level] || shift > t.hi[level]) return 0;
    return t.v[level][shift];
}

}  // namespace mv
