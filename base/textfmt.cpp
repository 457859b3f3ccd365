/*
 * Formats printf-style text and converts doubles to and from text, all under the "C" locale so the
 * decimal point is always '.' whatever the process locale is. formatV walks the format and parses
 * each directive's flags, width, precision and length. It reads the argument with the type those
 * imply and hands one rebuilt directive at a time to snprintf through formatOne. For %e and %E it
 * widens the exponent to three digits and does its own padding. shortestText uses to_chars where
 * the library has it; otherwise shortestTextBySearch finds the fewest digits that read back and
 * then picks the shorter of fixed and scientific form.
 */
#include "base/textfmt.h"

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string_view>
#include <locale.h>
#include <stdexcept>

namespace mv {

namespace {

// The locale is created on the first call and kept for the process; both CLocaleScope and
// parseCDouble use it.
locale_t cLocale() {
    static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return loc;
}

// Switches this thread to the "C" locale for the scope's lifetime.
class CLocaleScope {
public:
    // uselocale returns the thread's previous locale, which the destructor puts back; copying is
    // deleted so it is restored only once.
    CLocaleScope() : previous_(uselocale(cLocale())) {}
    ~CLocaleScope() { uselocale(previous_); }
    CLocaleScope(const CLocaleScope&) = delete;
    CLocaleScope& operator=(const CLocaleScope&) = delete;

private:
    locale_t previous_;
};

// Concatenation by appending: GCC 12 at -O3 reports a false -Wrestrict on chained operator+.
std::string joined(std::initializer_list<std::string_view> parts) {
    std::string r;
    for (auto p : parts) r.append(p);
    return r;
}

// snprintf returns the length it needs, not counting the null. Up to 127 characters fit the stack
// buffer; for 200, n is 200, so the text is formatted again into 201 bytes and the null is
// trimmed. A negative n gives an empty string.
template <typename T>
std::string formatOne(const std::string& directive, T value) {
    char small[128];
    const int n = std::snprintf(small, sizeof small, directive.c_str(), value);
    if (n < 0) return {};
    if (static_cast<size_t>(n) < sizeof small) return std::string(small, static_cast<size_t>(n));
    std::string big(static_cast<size_t>(n) + 1, '\0');
    std::snprintf(big.data(), big.size(), directive.c_str(), value);
    big.resize(static_cast<size_t>(n));
    return big;
}

// Widens a two-digit exponent to three digits.
void widenExponent(std::string& s) {
    // For example, "1.5e+05" has e at 3 and two digits after the sign, so one '0' goes in after
    // the sign, giving "1.5e+005". Text with no sign after the e, such as "inf", is left alone.
    const size_t e = s.find_last_of("eE");
    if (e == std::string::npos || e + 1 >= s.size() || (s[e + 1] != '+' && s[e + 1] != '-')) return;
    const size_t digits = s.size() - (e + 2);
    if (digits < 3) s.insert(e + 2, 3 - digits, '0');
}

}  // namespace

namespace textfmt_detail {

void formatRefused(const char* why) { throw std::invalid_argument(why); }

std::string formatV(const char* format, ...) {
    CLocaleScope scope;
    va_list args;
    va_start(args, format);
    std::string out;
    const char* p = format;
    while (*p) {
        if (*p != '%') {
            out += *p++;
            continue;
        }
        // "%%" emits one percent and consumes no argument.
        if (p[1] == '%') {
            out += '%';
            p += 2;
            continue;
        }
        // Parse one directive.
        const char* start = p++;
        std::string flags;
        while (*p && std::strchr("-+ #0", *p)) flags += *p++;
        int width = -1;
        // Width -1 means none was given; a '*' width is read before a '*' precision, in printf's
        // argument order.
        if (*p == '*') {
            width = va_arg(args, int);
            ++p;
        } else if (*p >= '0' && *p <= '9') {
            width = 0;
            while (*p >= '0' && *p <= '9') width = width * 10 + (*p++ - '0');
        }
        std::string precision;
        if (*p == '.') {
            ++p;
            int prec = 0;
            if (*p == '*') {
                prec = va_arg(args, int);
                ++p;
            } else {
                while (*p >= '0' && *p <= '9') prec = prec * 10 + (*p++ - '0');
            }
            precision = joined({".", std::to_string(prec < 0 ? 0 : prec)});
        }
        std::string length;
        while (*p && std::strchr("hlzjtL", *p)) length += *p++;
        // Every integer wider than 32 bits is 64 bits here, as the compile-time check assumes; long,
        // size_t and ptrdiff_t are 32 bits on 32-bit targets (WebAssembly).
        const bool wide = length == "ll" || length == "j" || (length == "l" && sizeof(long) > 4) ||
                          (length == "z" && sizeof(size_t) > 4) || (length == "t" && sizeof(ptrdiff_t) > 4);
        // At the end of the string the conversion is '\0', so the default case copies the partial
        // directive.
        const char conv = *p ? *p++ : '\0';
        // The length modifier is left out here; each case appends the one matching the type it
        // reads with va_arg.
        const std::string directive =
            joined({"%", flags, width >= 0 ? std::to_string(width) : std::string(), precision});
        switch (conv) {
        case 'd':
        case 'i':
            // 'h' and 'hh' are kept so snprintf narrows the promoted int as printf would.
            if (wide)
                out += formatOne(joined({directive, "lld"}), va_arg(args, long long));
            else
                out += formatOne(joined({directive, length == "h" || length == "hh" ? length : "", "d"}),
                                 va_arg(args, int));
            break;
        case 'u':
        case 'x':
        case 'X':
        case 'o': {
            const std::string c(1, conv);
            if (wide)
                out += formatOne(joined({directive, "ll", c}), va_arg(args, unsigned long long));
            else
                out += formatOne(joined({directive, length == "h" || length == "hh" ? length : "", c}),
                                 va_arg(args, unsigned));
            break;
        }
        // A char argument arrives promoted to int.
        case 'c': out += formatOne(joined({directive, "c"}), va_arg(args, int)); break;
        case 's': {
            const char* s = va_arg(args, const char*);
            // A null string prints "(null)".
            out += formatOne(joined({directive, "s"}), s ? s : "(null)");
            break;
        }
        case 'f':
        case 'F':
        case 'g':
        case 'G':
            if (length == "L")
                out += formatOne(joined({directive, "L", std::string(1, conv)}), va_arg(args, long double));
            else
                out += formatOne(joined({directive, std::string(1, conv)}), va_arg(args, double));
            break;
        case 'e':
        case 'E': {
            // Format without the width, widen the exponent, then pad as the flags ask.
            std::string bare = "%";
            for (char f : flags)
                if (f != '-' && f != '0') bare += f;
            std::string piece =
                length == "L"
                    ? formatOne(joined({bare, precision, "L", std::string(1, conv)}), va_arg(args, long double))
                    : formatOne(joined({bare, precision, std::string(1, conv)}), va_arg(args, double));
            widenExponent(piece);
            if (width > 0 && piece.size() < static_cast<size_t>(width)) {
                const size_t pad = static_cast<size_t>(width) - piece.size();
                if (flags.find('-') != std::string::npos)
                    piece.append(pad, ' ');
                else if (flags.find('0') != std::string::npos &&
                         piece.find_first_of("0123456789") != std::string::npos) {
                    const size_t at = (piece[0] == '+' || piece[0] == '-' || piece[0] == ' ') ? 1 : 0;
                    piece.insert(at, pad, '0');
                } else
                    piece.insert(0, pad, ' ');
            }
            out += piece;
            break;
        }
        default:
            // An unknown directive is copied as it stands rather than guessed at.
            out.append(start, p);
            break;
        }
    }
    va_end(args);
    return out;
}

}  // namespace textfmt_detail

// With the C locale, strtod_l reads '.' as the decimal point regardless of the thread's locale.
double parseCDouble(const std::string& text) { return strtod_l(text.c_str(), nullptr, cLocale()); }

std::string shortestText(double value) {
#if defined(__cpp_lib_to_chars)
    char buffer[64];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    // If to_chars fails, the result is an empty string.
    return std::string(buffer, ec == std::errc() ? end : buffer);
#else
    return shortestTextBySearch(value);
#endif
}

std::string shortestTextBySearch(double value) {
    // NaN never compares equal to itself, so the search below could not stop on it; the special
    // values are named directly.
    if (std::isnan(value)) return std::signbit(value) ? "-nan" : "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    if (value == 0) return std::signbit(value) ? "-0" : "0";
    // The correctly rounded d.ddde±x with the fewest digits that reads back: of the texts with that
    // many digits, the one nearest the value, as to_chars chooses.
    std::string e;
    // Seventeen significant digits always read back for a double, so the loop leaves e set. For
    // example, 0.1 stops at "1e-01".
    for (int digits = 1; digits <= 17; ++digits) {
        e = formatC("%.*e", digits - 1, value);
        if (parseCDouble(e) == value) break;
    }
    const bool negative = e[0] == '-';
    const size_t mark = e.find('e');
    std::string digits;
    for (size_t i = negative ? 1 : 0; i < mark; ++i)
        if (e[i] != '.') digits += e[i];
    const int exponent = std::atoi(e.c_str() + mark + 1);
    const int n = static_cast<int>(digits.size());

    std::string scientific = digits.substr(0, 1);
    if (n > 1) scientific.append(".").append(digits, 1);
    const int magnitude = exponent < 0 ? -exponent : exponent;
    // The exponent has at least two digits, so 0.1 gives "1e-01".
    scientific += std::string(exponent < 0 ? "e-" : "e+") + (magnitude < 10 ? "0" : "") + std::to_string(magnitude);

    std::string fixed;
    // For example, 0.001 ("1e-03") gives "0." + "00" + "1" = "0.001".
    if (exponent < 0)
        fixed.append("0.").append(static_cast<size_t>(-exponent - 1), '0').append(digits);
    else if (n <= exponent + 1)  // an integer: to_chars writes its exact digits, not zeros
        fixed = formatC("%.0f", std::fabs(value));
    else {
        // For example, 123.45 has digits "12345" and exponent 2, so point is 3, giving "123.45".
        const size_t point = static_cast<size_t>(exponent) + 1;  // digits before the decimal point
        fixed.append(digits, 0, point).append(".").append(digits, point);
    }
    std::string text = negative ? "-" : "";
    // When the two lengths tie, the fixed form is chosen.
    return text.append(fixed.size() <= scientific.size() ? fixed : scientific);
}

}  // namespace mv
