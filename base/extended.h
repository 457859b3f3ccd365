#pragma once

// The extended (64-bit significand) type of the engines' probabilities and of the mass sums: the x87
// unit's long double on x86; elsewhere, and on x86 configured with MARVOLEN_PORTABLE_EXTENDED,
// SoftExtended, which rounds as the unit does, so that every build prints the same numbers.

#include <limits>

#include "base/soft_extended.h"

namespace mv {

#if (defined(__x86_64__) || defined(__i386__)) && !defined(MARVOLEN_PORTABLE_EXTENDED)
#define MARVOLEN_X87 1
using Extended = long double;
static_assert(std::numeric_limits<Extended>::digits == 64, "long double must be the x87 80-bit format");
#else
#define MARVOLEN_X87 0
using Extended = SoftExtended;
#endif

}  // namespace mv
