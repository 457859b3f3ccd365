#pragma once

// The numbers of a peak table that the data-set file and the tidy formats share, so that both list
// the same peaks with the same values.

#include <cstdint>
#include <cstdlib>

namespace mv {

inline double absCharge(int32_t charge) { return static_cast<double>(std::abs(static_cast<int64_t>(charge))); }

// m/z of peak index: the [A+0] mass is not divided by the charge beforehand.
inline double peakMz(int index, double massA0, int32_t charge) { return (index + massA0) / absCharge(charge); }

// Relative intensity in percent. A table whose FAs are all zero has no reference peak; its peaks
// show 0 rather than nan.
inline double relativeIntensity(double fa, double maxFA) { return maxFA == 0.0 ? 0.0 : 100.0 * fa / maxFA; }

// Lines of a Regular, Precursor or Neutral Loss table: it ends after the line whose running sum has
// reached the threshold when the next slot's FA is below 0.000002, or at the end of the slots.
inline int listedPeakCount(const double* fa, int count, double threshold) {
    constexpr double kNextPeakNegligible = 0.000002;
    double sum = 0.0;
    for (int i = 0; i < count; ++i) {
        sum += fa[i];
        if (i + 1 < count && sum >= threshold && fa[i + 1] < kNextPeakNegligible) return i + 1;
    }
    return count;
}

}  // namespace mv
