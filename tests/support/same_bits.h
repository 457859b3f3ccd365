#pragma once

#include <cstring>
#include <type_traits>

namespace mv {

// Whether a and b hold the same bits. Restored or recomputed numbers must be the very doubles they
// were, which == does not tell (it takes -0.0 for 0.0 and refuses a NaN equal to itself). Only for
// types without padding, whose bytes are all values.
template <typename T>
bool sameBits(const T& a, const T& b) {
    static_assert(std::is_trivially_copyable_v<T>);
    return std::memcmp(&a, &b, sizeof a) == 0;  // NOLINT(bugprone-suspicious-memory-comparison): bits wanted
}

}  // namespace mv
