#pragma once

// The x87 unit's 80-bit value as the software Extended holds it, bit for bit: for tests that hold
// the software arithmetic to the hardware on x86.

#include "base/soft_extended.h"

#include <cstdint>
#include <cstring>

namespace mv::test {

inline SoftExtended softOf(long double x) {
    uint64_t significand = 0;
    uint16_t signExponent = 0;
    std::memcpy(&significand, &x, sizeof significand);
    std::memcpy(&signExponent, reinterpret_cast<const unsigned char*>(&x) + sizeof significand, sizeof signExponent);
    return SoftExtended::fromBits(significand, signExponent);
}

}  // namespace mv::test
