#include "engine/fpu.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "isodata/element_table.h"
#include "tests/support/x87_bits.h"

namespace mv {
namespace {

TEST(ExtendedPower, SmallExactCases) {
    EXPECT_EQ(extendedPower(0.5, 3), 0.125L);
    EXPECT_EQ(extendedPower(1.0, 65500), 1.0L);
    for (double a : {0.9893, 0.000115, 0.0000013, 0.5069, 0.99999999}) {
        const Extended got = extendedPower(a, 1);
        EXPECT_NEAR(static_cast<double>(got / static_cast<Extended>(a)), 1.0, 8 * 0x1p-64) << a;
    }
}

TEST(ExtendedPower, AgreesWithRepeatedMultiplication) {
    struct Case {
        double a;
        int n;
        double tolerance;  // relative; the error of n × log2 a grows with the exponent
    };
    const Case cases[] = {{0.9893, 6, 1e-17},
                          {0.999885, 12, 1e-17},
                          {0.9893, 65500, 1e-13},
                          {0.0000013, 300, 1e-13},
                          {0.00005, 170, 1e-15}};
    for (const auto& c : cases) {
        Extended expected = 1;
        for (int i = 0; i < c.n; ++i) expected *= static_cast<Extended>(c.a);
        const Extended got = extendedPower(c.a, c.n);
        EXPECT_NEAR(static_cast<double>(got / expected), 1.0, c.tolerance) << c.a << "^" << c.n;
    }
    // Far below the extended range the result is 0, not NaN.
    EXPECT_EQ(extendedPower(0.0000013, 65500), 0.0L);
    EXPECT_EQ(extendedPower(0.0, 3), 0.0L);
}

TEST(ExtendedPower, TruncationRoundsTowardZeroAndLeavesTheModeAlone) {
    EXPECT_EQ(truncateExtended(2.75L), 2.0L);
    EXPECT_EQ(truncateExtended(-2.75L), -2.0L);
    EXPECT_EQ(truncateExtended(-0.5L), 0.0L);
    // Round-to-nearest is back: half an ulp of 1 rounds to even, three quarters round up.
    volatile Extended one = 1.0L;
    volatile Extended halfUlp = 0x1p-64L;
    EXPECT_EQ(one + halfUlp, 1.0L);
    volatile Extended threeQuarterUlp = 0x1.8p-64L;
    EXPECT_EQ(one + threeQuarterUlp, 1.0L + 0x1p-63L);
}

#if MARVOLEN_X87
TEST(ExtendedPrecisionScope, SetsPrecisionAndRoundingAndRestoresTheWord) {
    const uint16_t original = fpu::controlWord();
    // 53-bit precision, rounding up, one exception unmasked bit pattern kept as is.
    const uint16_t caller = static_cast<uint16_t>((original & ~0x0F00) | 0x0200 | 0x0800);
    fpu::setControlWord(caller);
    {
        ExtendedPrecisionScope scope;
        const uint16_t inside = fpu::controlWord();
        EXPECT_EQ(inside & 0x0300, 0x0300);
        EXPECT_EQ(inside & 0x0C00, 0x0000);
        EXPECT_EQ(inside & ~0x0F00, caller & ~0x0F00);
        // 64-bit precision in effect: 1 + 2^-63 is representable.
        volatile Extended one = 1.0L;
        volatile Extended tiny = 0x1p-63L;
        EXPECT_NE(one + tiny, 1.0L);
    }
    EXPECT_EQ(fpu::controlWord(), caller);
    fpu::setControlWord(original);
}

// SoftExtended's transcendental steps round the exact value once; the x87 unit's fyl2x and f2xm1
// are within an ulp but not correctly rounded (about one result in twelve differs from the
// software's by an ulp on this machine). Both must stay within an ulp of each other everywhere,
// and the powers the engines form from them within the bound the exponent's error allows.
SoftExtended soft(long double x) { return test::softOf(x); }

// Units in the last place between two finite values of one sign.
int64_t ulpsApart(SoftExtended a, long double b) {
    const SoftExtended s = soft(b);
    if (a.negative() != s.negative()) return a.isZero() && s.isZero() ? 0 : std::numeric_limits<int64_t>::max();
    auto key = [](SoftExtended x) {
        return static_cast<soft::Unsigned128>(x.field()) << 63 | (x.significand() & ~SoftExtended::kTopBit);
    };
    const soft::Unsigned128 ka = key(a), kb = key(s);
    const soft::Unsigned128 d = ka > kb ? ka - kb : kb - ka;
    return d > 1000 ? std::numeric_limits<int64_t>::max() : static_cast<int64_t>(d);
}

TEST(SoftTranscendentals, ExactCases) {
    EXPECT_EQ(ulpsApart(soft::log2e(), fpu::log2e()), 0);
    EXPECT_TRUE(soft::log2(SoftExtended(0.25)) == SoftExtended(-2));
    EXPECT_TRUE(soft::log2(SoftExtended(1.0)).isZero());
    EXPECT_TRUE(soft::exp2m1(SoftExtended(-1)) == SoftExtended(-0.5));
    EXPECT_TRUE(soft::exp2m1(SoftExtended(0)).isZero());
    // √½ − 1 and log2 3 correctly rounded to 64 bits (from 80-digit decimal values): −0x95f619980c4336f7
    // × 2^−65 and 0xcae00d1cfdeb43d0 × 2^−63.
    EXPECT_TRUE(soft::exp2m1(SoftExtended(-0.5)) == SoftExtended::fromBits(0x95f619980c4336f7u, 0x8000 | 16381));
    EXPECT_TRUE(soft::log2(SoftExtended(3)) == SoftExtended::fromBits(0xcae00d1cfdeb43d0u, 16383));
}

TEST(SoftTranscendentals, WithinAnUlpOfTheUnit) {
    const ElementTable& table = elementTable();
    for (int i = 0; i < kFirstUserAbundance; ++i) {
        const double a = table.abundance[i];
        if (!(a > 0)) continue;
        EXPECT_LE(ulpsApart(soft::log2(SoftExtended(a)), fpu::log2Of(a)), 1) << a;
        for (int32_t n : {1, 2, 7, 100, 4615, 65500}) {
            // extendedPower's steps in software: the exponent's ulps (its four roundings and the log's
            // differing one) grow with n × log2 a.
            const SoftExtended l2e = soft::log2e();
            const SoftExtended y = soft::log2(SoftExtended(a)) / l2e * SoftExtended(n) * l2e;
            const SoftExtended t = SoftExtended::truncated(y);
            const SoftExtended p = SoftExtended::scaled(SoftExtended(1) + soft::exp2m1(y - t), static_cast<int32_t>(t));
            const Extended want = extendedPower(a, n);
            if (want == 0) continue;
            const double tolerance = (4 * n * std::fabs(std::log2(a)) + 4) * 0x1p-63;
            EXPECT_NEAR(static_cast<double>(p / soft(want)), 1.0, tolerance) << a << "^" << n;
        }
    }
    std::mt19937_64 rng(11);
    for (int i = 0; i < 20000; ++i) {
        const long double f = -static_cast<long double>(rng() >> 1) * 0x1p-63L;  // (−1, 0]
        ASSERT_LE(ulpsApart(soft::exp2m1(soft(f)), fpu::exp2m1(f)), 1) << static_cast<double>(f);
        const double a = static_cast<double>(rng() >> 11) * 0x1p-53;
        if (a > 0) {
            ASSERT_LE(ulpsApart(soft::log2(SoftExtended(a)), fpu::log2Of(a)), 1) << a;
        }
    }
}
#endif

}  // namespace
}  // namespace mv
