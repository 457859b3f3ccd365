#pragma once

// The numbers of a peak table that the data-set file and the tidy formats share, so that both list
// the same peaks with the same values.

#include "base/extended.h"

#include <cstdint>
#include <cstdlib>

namespace mv {

// The peak FAs of a run of result slots as every listing reads them: the extended value rounded to
// double, slot by slot, when it is read.
class PeakFAs {
public:
    // Not "slots": Qt's headers make that word a macro.
    explicit PeakFAs(const Extended* first) : slots_(first) {}
    double operator[](int i) const { return static_cast<double>(slots_[i]); }
    PeakFAs operator+(int offset) const { return PeakFAs(slots_ + offset); }

private:
    const Extended* slots_;
};

inline double absCharge(int32_t charge) { return static_cast<double>(std::abs(static_cast<int64_t>(charge))); }

// m/z of peak index: the [A+0] mass is not divided by the charge beforehand.
inline double peakMz(int index, double massA0, int32_t charge) { return (index + massA0) / absCharge(charge); }

// Relative intensity in percent. A table whose FAs are all zero has no reference peak; its peaks
// show 0 rather than nan.
inline double relativeIntensity(double fa, double maxFA) { return maxFA == 0.0 ? 0.0 : 100.0 * fa / maxFA; }

// The largest FA of a table, the reference of its relative intensities (0 for a table of zeros).
// Four running maxima: one chain of dependent comparisons over a table of 640 slots cost a small
// ion more than its peaks' lines. The maximum is the same in any order.
inline double largestFA(PeakFAs fa, int count) {
    double m[4] = {0.0, 0.0, 0.0, 0.0};
    int i = 0;
    for (; i + 4 <= count; i += 4)
        for (int k = 0; k < 4; ++k) m[k] = fa[i + k] > m[k] ? fa[i + k] : m[k];
    for (; i < count; ++i) m[0] = fa[i] > m[0] ? fa[i] : m[0];
    const double a = m[1] > m[0] ? m[1] : m[0];
    const double b = m[3] > m[2] ? m[3] : m[2];
    return b > a ? b : a;
}

// Lines of a Regular, Precursor or Neutral Loss table: it ends after the line whose running sum has
// reached the threshold when the next slot's FA is below 0.000002, or at the end of the slots.
inline int listedPeakCount(PeakFAs fa, int count, double threshold) {
    constexpr double kNextPeakNegligible = 0.000002;
    double sum = 0.0;
    for (int i = 0; i < count; ++i) {
        sum += fa[i];
        if (i + 1 < count && sum >= threshold && fa[i + 1] < kNextPeakNegligible) return i + 1;
    }
    return count;
}

}  // namespace mv
