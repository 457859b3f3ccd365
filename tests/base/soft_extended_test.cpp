// SoftExtended against the x87 unit of this machine, bit for bit: the unit is the oracle.

#include "base/soft_extended.h"
#include "tests/support/x87_bits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)

namespace mv {
namespace {

SoftExtended soft(long double x) { return test::softOf(x); }

long double hard(SoftExtended x) {
    long double r = 0;
    const uint64_t significand = x.significand();
    const uint16_t signExponent = x.signExponent();
    std::memcpy(&r, &significand, sizeof significand);
    std::memcpy(reinterpret_cast<unsigned char*>(&r) + sizeof significand, &signExponent, sizeof signExponent);
    return r;
}

std::string show(SoftExtended x) {
    char text[64];
    std::snprintf(text, sizeof text, "%04x:%016llx", x.signExponent(),
                  static_cast<unsigned long long>(x.significand()));
    return text;
}

::testing::AssertionResult sameBits(SoftExtended got, long double want) {
    const SoftExtended w = soft(want);
    if (got.significand() == w.significand() && got.signExponent() == w.signExponent())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "soft " << show(got) << ", x87 " << show(w);
}

// The unit's results for the four operations; volatile keeps the compiler from folding them.
long double hardOp(char op, long double a, long double b) {
    volatile long double x = a, y = b;
    switch (op) {
    case '+': return x + y;
    case '-': return x - y;
    case '*': return x * y;
    default: return x / y;
    }
}

SoftExtended softOp(char op, SoftExtended a, SoftExtended b) {
    switch (op) {
    case '+': return a + b;
    case '-': return a - b;
    case '*': return a * b;
    default: return a / b;
    }
}

// Every operation and comparison on one pair, against the unit.
void expectPairMatches(long double a, long double b) {
    const SoftExtended sa = soft(a), sb = soft(b);
    for (char op : {'+', '-', '*', '/'})
        EXPECT_TRUE(sameBits(softOp(op, sa, sb), hardOp(op, a, b))) << show(sa) << ' ' << op << ' ' << show(sb);
    volatile long double x = a, y = b;
    EXPECT_EQ(sa == sb, x == y) << show(sa) << " == " << show(sb);
    EXPECT_EQ(sa < sb, x < y) << show(sa) << " < " << show(sb);
    EXPECT_EQ(sa <= sb, x <= y) << show(sa) << " <= " << show(sb);
    EXPECT_EQ(sa > sb, x > y) << show(sa) << " > " << show(sb);
    EXPECT_EQ(sa >= sb, x >= y) << show(sa) << " >= " << show(sb);
    EXPECT_EQ(sa != sb, x != y) << show(sa) << " != " << show(sb);
}

// Conversions, square root, truncation and scaling of one value, against the unit.
void expectValueMatches(long double a) {
    const SoftExtended s = soft(a);
    volatile long double x = a;
    const double d = static_cast<double>(x);
    const double sd = static_cast<double>(s);
    EXPECT_EQ(soft::bitCast<uint64_t>(d), soft::bitCast<uint64_t>(sd))
        << show(s) << " to double: " << d << " against " << sd;
    EXPECT_TRUE(sameBits(SoftExtended(d), static_cast<long double>(d))) << d;
    EXPECT_TRUE(sameBits(sqrt(s), std::sqrt(x))) << "sqrt " << show(s);
    EXPECT_TRUE(sameBits(SoftExtended::truncated(s), std::trunc(x))) << "trunc " << show(s);
    for (int n : {-16500, -300, -1, 1, 64, 300})
        EXPECT_TRUE(sameBits(SoftExtended::scaled(s, n), std::ldexp(x, n))) << show(s) << " × 2^" << n;
    if (std::isfinite(x) && std::fabs(x) < 0x1p62L) {
        EXPECT_EQ(static_cast<int64_t>(s), static_cast<int64_t>(x)) << show(s);
        if (std::fabs(x) < 0x1p30L) {
            EXPECT_EQ(static_cast<int32_t>(s), static_cast<int32_t>(x)) << show(s);
        }
    }
}

const long double kMin = std::numeric_limits<long double>::min();
const long double kDenorm = std::numeric_limits<long double>::denorm_min();
const long double kMax = std::numeric_limits<long double>::max();
const long double kInf = std::numeric_limits<long double>::infinity();
const long double kNaN = std::numeric_limits<long double>::quiet_NaN();

TEST(SoftExtended, EdgeCasesMatchTheUnit) {
    const long double ulp = 0x1p-63L;  // of 1
    const std::vector<std::pair<long double, long double>> pairs = {
        // Ties to even, below and above an odd last bit, and just off the tie.
        {1.0L, 0x1p-64L},
        {1.0L + ulp, 0x1p-64L},
        {1.0L, 0x1.0000000000000002p-64L},
        {1.0L, -0x1p-65L},
        {1.0L + ulp, -0x1p-64L},
        // Carries out of the significand and borrows into it.
        {2.0L - ulp, 0x1p-64L},
        {2.0L - ulp, ulp},
        {0x1.fffffffffffffffep0L, 0x1.fffffffffffffffep0L},
        {1.0L, -(1.0L - 0x1p-64L)},
        {1.0L + ulp, -1.0L},
        // Operands far apart: the smaller one only as sticky bits.
        {1.0L, 0x1p-100L},
        {1.0L, -0x1p-100L},
        {1.0L, -0x1p-64L},
        {1.0L, -0x1.8p-64L},
        {0x1p64L, -0x1p-1L},
        {0x1p5000L, 0x1p-5000L},
        // Products and quotients with ties and their neighbours.
        {1.0L + 0x1p-32L, 1.0L + 0x1p-32L},
        {1.0L + 0x1p-32L + ulp, 1.0L + 0x1p-32L},
        {1.0L, 3.0L},
        {2.0L, 3.0L},
        {1.0L, 1.0L + ulp},
        {1.0L + ulp, 1.0L + ulp},
        {0.6931471805599453094L, 1.4426950408889634074L},
        // Cancellation to zero and signed zeros.
        {0.1L, 0.1L},
        {0.0L, -0.0L},
        {-0.0L, -0.0L},
        {-0.0L, 5.0L},
        // Denormals: reached, rounded, left upward, and operated on.
        {kMin, 0.5L},
        {kMin, 0x1.8p-1L},
        {kMin, -kDenorm},
        {kDenorm, kDenorm},
        {kDenorm * 3, 0.5L},
        {kMin - kDenorm, kDenorm},
        {kMin * 0x1.fffffffep-1L, 1.0L + 0x1p-40L},
        {kDenorm, 0x1p63L},
        {0x1p-16000L, 0x1p-400L},
        {0x1p-16000L, 0x1.fffffffffffffffep-430L},
        {kMin, 0x1p64L},
        // Overflow to infinity, infinities and NaNs.
        {kMax, 2.0L},
        {kMax, kMax},
        {kMax, 0x1p-16000L},
        {kInf, kInf},
        {kInf, -kInf},
        {kInf, 0.0L},
        {0.0L, 0.0L},
        {1.0L, 0.0L},
        {-1.0L, 0.0L},
        {kNaN, 1.0L},
        {1.0L, -kNaN},
        {kNaN, -kNaN},
    };
    for (const auto& [a, b] : pairs) {
        expectPairMatches(a, b);
        expectPairMatches(b, a);
        expectValueMatches(a);
    }
}

TEST(SoftExtended, ConversionsAtTheirLimitsMatchTheUnit) {
    // Doubles: the smallest denormal, the largest, and ties of the 53-bit rounding.
    for (long double x : {0x1p-1074L, 0x1.8p-1075L, 0x1p-1075L, 0x1.0000000000001p-1075L, 0x1.fffffffffffff8p1023L,
                          0x1.fffffffffffff7ffp1023L, 0x1p1024L, 1.0L + 0x1p-53L, 1.0L + 0x1.8p-52L, 0x1p-1022L,
                          0x1.ffffffffffffffffp-1023L, 0x1p-16382L, -0x1.00000000000008p0L})
        expectValueMatches(x);
    for (int64_t v : {int64_t{0}, int64_t{1}, int64_t{-1}, int64_t{65500}, std::numeric_limits<int64_t>::max(),
                      std::numeric_limits<int64_t>::min(), int64_t{-3} << 61}) {
        volatile int64_t h = v;
        EXPECT_TRUE(sameBits(SoftExtended(v), static_cast<long double>(h))) << v;
    }
    EXPECT_TRUE(sameBits(SoftExtended(~uint64_t{0}), static_cast<long double>(~uint64_t{0})));
    // fistp's integer indefinite out of range, as the engines never rely on.
    EXPECT_EQ(static_cast<int32_t>(SoftExtended(0x1p40L)), std::numeric_limits<int32_t>::min());
    EXPECT_EQ(static_cast<int32_t>(SoftExtended::quietNaN()), std::numeric_limits<int32_t>::min());
    EXPECT_EQ(static_cast<int32_t>(SoftExtended(-2147483648.0)), std::numeric_limits<int32_t>::min());
    EXPECT_EQ(static_cast<int32_t>(SoftExtended(-2147483647.9)), -2147483647);
    // Literals are rounded once, as the compiler rounds them for the unit.
    constexpr SoftExtended third = 0.333333333333333333333333333333333333L;
    EXPECT_TRUE(sameBits(third, 0.333333333333333333333333333333333333L));
    constexpr SoftExtended big = 0x1p8192L;
    EXPECT_TRUE(sameBits(big, 0x1p8192L));
    constexpr SoftExtended small = -0x1.23456789abcdef01p-8000L;
    EXPECT_TRUE(sameBits(small, -0x1.23456789abcdef01p-8000L));
}

// Significands with long runs of ones and zeros reach the carries and ties that uniform random bits
// almost never do.
uint64_t randomSignificand(std::mt19937_64& rng) {
    switch (rng() % 4) {
    case 0: return rng() | (uint64_t{1} << 63);
    case 1: return ~uint64_t{0} << (rng() % 64);
    case 2: return (uint64_t{1} << 63) | (rng() % 4 == 0 ? 1 : (uint64_t{1} << (rng() % 63)));
    default: return (uint64_t{1} << 63) | ((~uint64_t{0} >> (rng() % 64)) & ~(uint64_t{1} << (rng() % 63)));
    }
}

long double randomValue(std::mt19937_64& rng, int32_t centre, int32_t spread) {
    const int32_t field = centre + static_cast<int32_t>(rng() % (2 * spread + 1)) - spread;
    const auto signExponent = static_cast<uint16_t>((rng() % 2 ? 0x8000 : 0) | (field < 1 ? 0 : field));
    uint64_t significand = randomSignificand(rng);
    if (field < 1) significand >>= 1 + rng() % 63;  // a denormal
    return hard(SoftExtended::fromBits(significand, signExponent));
}

TEST(SoftExtended, RandomOperandsMatchTheUnit) {
    std::mt19937_64 rng(20261213);
    const int32_t bias = SoftExtended::kBias;
    // Where the engines compute (probabilities and masses), where operands lie within a
    // significand of each other, and at both ends of the range.
    const struct {
        int32_t centre, spread;
    } ranges[] = {{bias, 70}, {bias, 2}, {bias - 200, 200}, {40, 40}, {0x7FFE - 40, 40}};
    int checked = 0;
    for (const auto& r : ranges) {
        for (int i = 0; i < 20000 && !HasFailure(); ++i) {
            const long double a = randomValue(rng, r.centre, r.spread);
            long double b = randomValue(rng, r.centre, r.spread);
            if (i % 4 == 0) b = a * (1.0L + static_cast<long double>(static_cast<int64_t>(rng() % 9) - 4) * 0x1p-63L);
            expectPairMatches(a, b);
            if (i % 8 == 0) expectValueMatches(a);
            ++checked;
        }
    }
    EXPECT_EQ(checked, 100000);
}

TEST(SoftExtended, PortableWideArithmeticMatchesTheNativeOne) {
    std::mt19937_64 rng(7);
    for (int i = 0; i < 100000; ++i) {
        const uint64_t a = rng() >> (rng() % 64), b = rng() >> (rng() % 64);
        uint64_t hi = 0, lo = 0;
        soft::multiplyHalves(a, b, hi, lo);
        const auto p = static_cast<soft::Unsigned128>(a) * b;
        ASSERT_EQ(hi, static_cast<uint64_t>(p >> 64)) << a << " × " << b;
        ASSERT_EQ(lo, static_cast<uint64_t>(p)) << a << " × " << b;
        const uint64_t v = rng() | (uint64_t{1} << 63);
        const uint64_t u1 = (rng() >> (rng() % 64)) % v;
        const uint64_t u0 = i % 3 == 0 ? 0 : rng();
        uint64_t rem = 0;
        const uint64_t q = soft::divideDigits(u1, u0, v, rem);
        const auto u = (static_cast<soft::Unsigned128>(u1) << 64) | u0;
        ASSERT_EQ(q, static_cast<uint64_t>(u / v)) << u1 << ":" << u0 << " / " << v;
        ASSERT_EQ(rem, static_cast<uint64_t>(u % v)) << u1 << ":" << u0 << " / " << v;
    }
}

}  // namespace
}  // namespace mv

#endif
