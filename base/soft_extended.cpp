#include "base/soft_extended.h"

#include <cfloat>
#include <cmath>

namespace mv {

namespace {

// IEEE quadruple precision: long double where it is that (WebAssembly), GCC's __float128 on x86-64.
// Its 15-bit exponent has the extended format's bias, so values move between them through the bits.
#if LDBL_MANT_DIG == 113
using Wide = long double;
#else
__extension__ using Wide = __float128;
#endif
static_assert(sizeof(Wide) == 16);

struct WideBits {
    uint64_t lo;
    uint64_t hi;
};

Wide wideFromBits(uint64_t hi, uint64_t lo) {
    const WideBits b{lo, hi};
    Wide w;
    std::memcpy(&w, &b, sizeof w);
    return w;
}

Wide toWide(SoftExtended x) {
    const uint64_t fraction = x.significand() & ~SoftExtended::kTopBit;  // 63 bits after the integer bit
    const uint64_t hi = (static_cast<uint64_t>(x.signExponent()) << 48) | (fraction >> 15);
    return wideFromBits(hi, fraction << 49);
}

// Rounded once to the 64-bit significand.
SoftExtended fromWide(Wide w) {
    WideBits b{};
    std::memcpy(&b, &w, sizeof b);
    const auto sign = static_cast<uint16_t>((b.hi >> 48) & 0x8000);
    const auto field = static_cast<int32_t>((b.hi >> 48) & 0x7FFF);
    const uint64_t fhi = b.hi & ((uint64_t{1} << 48) - 1);  // the fraction's top 48 of 112 bits
    if (field == SoftExtended::kMaxField)
        return SoftExtended::fromBits(SoftExtended::kTopBit | (fhi << 15) | (b.lo >> 49), 0x7FFF | sign);
    const uint64_t hi = (field != 0 ? SoftExtended::kTopBit : 0) | (fhi << 15) | (b.lo >> 49);
    return SoftExtended::round(sign, field == 0 ? 1 : field, hi, b.lo << 15);
}

const Wide kLn2 = wideFromBits(0x3ffe62e42fefa39e, 0xf35793c7673007e6);
const Wide kLog2e = wideFromBits(0x3fff71547652b82f, 0xe1777d0ffda0d23a);

}  // namespace

SoftExtended sqrt(SoftExtended x) {
    if (x.isNaN()) return SoftExtended::fromBits(x.significand() | SoftExtended::kQuietBit, x.signExponent());
    if (x.isZero()) return x;
    if (x.negative()) return SoftExtended::indefinite();
    if (x.isInfinite()) return x;
    // x = m 2^(e − 63) with m normalised; N = m 2^s with e − 63 − s even and N in [2^126, 2^128).
    uint64_t m = x.significand();
    int32_t e = x.field() - SoftExtended::kBias;
    if (x.field() == 0) {
        const int z = std::countl_zero(m);
        m <<= z;
        e = 1 - SoftExtended::kBias - z;
    }
    const int s = ((e - 63 - 64) & 1) == 0 ? 64 : 63;
    const uint64_t nHi = s == 64 ? m : m >> 1;
    const uint64_t nLo = s == 64 ? 0 : m << 63;
    // The root's integer part from a quadruple precision estimate, off by at most one, then exact.
    Wide n = static_cast<Wide>(nHi) * wideFromBits(0x403f000000000000, 0) + static_cast<Wide>(nLo);  // × 2^64
    Wide r = static_cast<Wide>(std::sqrt(static_cast<double>(n)));
    for (int i = 0; i < 3; ++i) r = (r + n / r) / 2;
    auto root = static_cast<uint64_t>(r);
    auto squareAbove = [&](uint64_t q) {  // q² > N
        uint64_t h = 0, l = 0;
        soft::multiply(q, q, h, l);
        return h > nHi || (h == nHi && l > nLo);
    };
    while (squareAbove(root)) --root;
    while (root != ~uint64_t{0} && !squareAbove(root + 1)) ++root;
    uint64_t h = 0, l = 0;
    soft::multiply(root, root, h, l);
    // N − root² against root: above it the root rounds up (never a tie: root² + root + ¼ is no integer).
    const uint64_t dLo = nLo - l;
    const uint64_t dHi = nHi - h - (nLo < l ? 1 : 0);
    uint64_t lo = 0;
    if (dHi != 0 || dLo != 0) lo = (dHi != 0 || dLo > root) ? SoftExtended::kTopBit | 1 : 1;
    return SoftExtended::round(0, (e - 63 - s) / 2 + 63 + SoftExtended::kBias, root, lo);
}

namespace soft {

SoftExtended log2(SoftExtended a) {
    // a = m 2^e with m in [√½, √2): ln m = 2 atanh((m − 1)/(m + 1)), whose series gains five bits a term.
    int32_t e = a.field() - SoftExtended::kBias;
    SoftExtended unit = SoftExtended::fromBits(a.significand(), SoftExtended::kBias);
    if (a.field() == 0) {
        const int z = std::countl_zero(a.significand());
        e = 1 - SoftExtended::kBias - z;
        unit = SoftExtended::fromBits(a.significand() << z, SoftExtended::kBias);
    }
    if (unit.significand() > 0xb504f333f9de6484u) {  // √2 (rounded): the range about 1
        unit = SoftExtended::fromBits(unit.significand(), SoftExtended::kBias - 1);
        ++e;
    }
    const Wide m = toWide(unit);
    const Wide s = (m - 1) / (m + 1);
    const Wide s2 = s * s;
    Wide power = s;
    Wide sum = 0;
    for (int k = 1; k < 200; k += 2) {
        const Wide term = power / k;
        if (sum + term == sum) break;
        sum += term;
        power *= s2;
    }
    return fromWide(static_cast<Wide>(e) + 2 * sum * kLog2e);
}

SoftExtended exp2m1(SoftExtended f) {
    // e^x − 1 for x = f ln 2 in (−0.7, 0.7) by its series: no cancellation against the 1.
    const Wide x = toWide(f) * kLn2;
    Wide term = x;
    Wide sum = x;
    for (int k = 2; k < 60; ++k) {
        term = term * x / k;
        if (sum + term == sum) break;
        sum += term;
    }
    return fromWide(sum);
}

SoftExtended log2e() { return fromWide(kLog2e); }

}  // namespace soft

}  // namespace mv
