#include "base/textfmt.h"

#include <gtest/gtest.h>

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace mv {
namespace {

struct FormatCase {
    std::string got;
    const char* want;
};

TEST(FormatC, ExponentsHaveASignAndThreeDigits) {
    const FormatCase cases[] = {
        {formatC("%.6E", 0.5), "5.000000E-001"},      {formatC("%.5E", 0.0), "0.00000E+000"},
        {formatC("%.5E", 1.0e-300), "1.00000E-300"},  {formatC("%.6E", 123456.0), "1.234560E+005"},
        {formatC("%.2e", -2.5e-12), "-2.50e-012"},    {formatC("%14.3E", 0.25), "    2.500E-001"},
        {formatC("%-12.2E|", 0.25), "2.50E-001   |"}, {formatC("%012.2E", -0.25), "-002.50E-001"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(FormatC, OtherConversionsFollowPrintf) {
    EXPECT_EQ(formatC("A+%d, %.2f, %s%%", 3, 181.0637, "x"), "A+3, 181.06, x%");
    EXPECT_EQ(formatC("%9.3f|%-4d|%c", 100.0, 7, 'Q'), "  100.000|7   |Q");
    EXPECT_EQ(formatC("%.15g", 0.99999), "0.99999");
    EXPECT_EQ(formatC("%lld %zu", 1234567890123LL, static_cast<size_t>(42)), "1234567890123 42");
}

TEST(FormatC, LongDoublesAndRuntimeFormats) {
    // 1/3 in the 64-bit significand: more digits than a double holds.
    EXPECT_EQ(formatC("%.19Lf", 1.0L / 3.0L), "0.3333333333333333333");
    EXPECT_EQ(formatC("%.3LE", 0.5L), "5.000E-001");
    EXPECT_EQ(formatC("%hd|%lu|%o", 7, 8UL, 8), "7|8|10");
    EXPECT_EQ(formatC(RuntimeFormat{"[P+%d]; m/z %.2f"}, 3, 181.0637), "[P+3]; m/z 181.06");
    EXPECT_THROW(formatC(RuntimeFormat{"%p"}, 3), std::invalid_argument);
    EXPECT_THROW(formatC(RuntimeFormat{"%d %d"}, 3), std::invalid_argument);
    EXPECT_THROW(formatC(RuntimeFormat{"%f"}, 3), std::invalid_argument);
}

// Under the locales with a decimal comma that scripts/deps.sh generates, the "C" results must not
// change. A machine without them skips, except in CI, where a missing locale is a fault of the setup.
TEST(FormatC, IgnoresTheProcessLocale) {
    const char* previous = std::setlocale(LC_ALL, nullptr);
    const std::string saved = previous ? previous : "C";
    const char* ci = std::getenv("CI");
    const bool required = ci && std::string(ci) == "true";
    int checked = 0;
    for (const char* name : {"de_DE.UTF-8", "fr_FR.UTF-8"}) {
        SCOPED_TRACE(name);
        if (!std::setlocale(LC_ALL, name)) {
            if (required) ADD_FAILURE() << "locale " << name << " is not installed (scripts/deps.sh generates it)";
            continue;
        }
        ++checked;
        EXPECT_STREQ(std::localeconv()->decimal_point, ",");
        EXPECT_EQ(formatC("%.4f %.2E", 1.5, 0.5), "1.5000 5.00E-001");
        EXPECT_DOUBLE_EQ(parseCDouble("0.9999"), 0.9999);
        std::setlocale(LC_ALL, saved.c_str());
    }
    std::setlocale(LC_ALL, saved.c_str());
    if (checked == 0 && !required) GTEST_SKIP() << "no decimal-comma locale installed; run scripts/deps.sh";
}

// The search that stands in for std::to_chars where the standard library lacks it (the browser
// build) must write the same text: the fewest digits, the nearest of them, fixed or scientific by
// length with fixed on a tie. Checked against std::to_chars itself on chosen and random doubles.
TEST(ShortestText, SearchWritesWhatToCharsWrites) {
    const auto toChars = [](double v) {
        char buffer[64];
        const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v);
        return std::string(buffer, ec == std::errc() ? end : buffer);
    };
    std::vector<double> values = {0.0,
                                  -0.0,
                                  1.0,
                                  -1.5,
                                  0.1,
                                  0.9999,
                                  100.0,
                                  1e21,
                                  1e22,
                                  1e23,
                                  123456.0,
                                  1234567.0,
                                  1e-5,
                                  1e-7,
                                  0.000123,
                                  180.06330514200002,
                                  5e-324,
                                  2.2250738585072014e-308,
                                  1.7976931348623157e308,
                                  9007199254740993.0,
                                  0.3,
                                  2.0 / 3.0,
                                  1e15,
                                  1e16,
                                  1e17,
                                  std::ldexp(1.0, -60),
                                  std::ldexp(1.0, 70),
                                  6.02214076e23,
                                  -4.5e-10};
    std::mt19937_64 random(20261213);
    for (int i = 0; i < 4000; ++i) {
        const uint64_t bits = random();
        double v;
        std::memcpy(&v, &bits, sizeof v);
        if (std::isfinite(v)) values.push_back(v);
        // Numbers of the sizes the program prints: masses, abundances, percentages.
        values.push_back(std::ldexp(static_cast<double>(random() >> 11), -53) * std::pow(10.0, i % 12 - 6));
    }
    for (const double v : values) {
        SCOPED_TRACE(toChars(v));
        EXPECT_EQ(shortestTextBySearch(v), toChars(v));
        EXPECT_EQ(shortestText(v), toChars(v));
    }
}

}  // namespace
}  // namespace mv
