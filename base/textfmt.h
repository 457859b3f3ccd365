#pragma once

#include <cstddef>
#include <string>
#include <type_traits>

namespace mv {

// printf-style formatting as the system's texts and files need it: always the "C" locale, whatever
// the process locale is, and "E"/"e" conversions with a sign and at least three exponent digits
// (5.000000E-001). Supports flags, width, precision (also '*') and the d i u x X o c s f F e E g G %
// conversions with the hh, h, l, ll, z, j, t and (for floating point) L length modifiers.
//
// The format is checked against the arguments when the program is compiled: each conversion must
// have an argument of its kind and size (L takes a long double), and %p, %a, %A, %n or any other
// conversion is refused, so that no call can read the wrong argument.

namespace textfmt_detail {

enum class ArgKind { Int32, Int64, Double, LongDouble, CString, Other };

template <typename T>
constexpr ArgKind argKind() {
    using U = std::remove_cv_t<T>;
    if constexpr (std::is_enum_v<U>)
        return argKind<std::underlying_type_t<U>>();
    else if constexpr (std::is_integral_v<U> && !std::is_same_v<U, bool>)
        return sizeof(U) <= 4 ? ArgKind::Int32 : ArgKind::Int64;
    else if constexpr (std::is_same_v<U, float> || std::is_same_v<U, double>)
        return ArgKind::Double;
    else if constexpr (std::is_same_v<U, long double>)
        return ArgKind::LongDouble;
    else if constexpr (std::is_same_v<U, const char*> || std::is_same_v<U, char*>)
        return ArgKind::CString;
    else
        return ArgKind::Other;  // bool among them: no conversion takes it
}

// Why format does not suit arguments of the given kinds; nullptr when it does.
constexpr const char* formatMismatch(const char* format, const ArgKind* kinds, std::size_t count) {
    std::size_t used = 0;
    const auto take = [&](ArgKind want) -> const char* {
        if (used == count) return "formatC: more conversions than arguments";
        if (kinds[used++] != want) return "formatC: an argument does not suit its conversion";
        return nullptr;
    };
    for (const char* p = format; *p; ++p) {
        if (*p != '%') continue;
        ++p;
        if (*p == '%') continue;
        while (*p == '-' || *p == '+' || *p == ' ' || *p == '#' || *p == '0') ++p;
        if (*p == '*') {
            if (const char* e = take(ArgKind::Int32)) return e;
            ++p;
        } else {
            while (*p >= '0' && *p <= '9') ++p;
        }
        if (*p == '.') {
            ++p;
            if (*p == '*') {
                if (const char* e = take(ArgKind::Int32)) return e;
                ++p;
            } else {
                while (*p >= '0' && *p <= '9') ++p;
            }
        }
        bool wide = false;  // a 64-bit integer: ll and j, and l, z and t where long, size_t and ptrdiff_t are
        bool longDouble = false;
        if (*p == 'h') {
            ++p;
            if (*p == 'h') ++p;
        } else if (*p == 'l') {
            ++p;
            wide = sizeof(long) > 4;
            if (*p == 'l') {
                ++p;
                wide = true;
            }
        } else if (*p == 'z' || *p == 't') {
            wide = (*p == 'z' ? sizeof(std::size_t) : sizeof(std::ptrdiff_t)) > 4;
            ++p;
        } else if (*p == 'j') {
            ++p;
            wide = true;
        } else if (*p == 'L') {
            ++p;
            longDouble = true;
        }
        const char* e = nullptr;
        switch (*p) {
        case 'd':
        case 'i':
        case 'u':
        case 'x':
        case 'X':
        case 'o':
        case 'c':
            if (longDouble) return "formatC: L goes with a floating-point conversion";
            e = take(wide ? ArgKind::Int64 : ArgKind::Int32);
            break;
        case 'f':
        case 'F':
        case 'e':
        case 'E':
        case 'g':
        case 'G': e = take(longDouble ? ArgKind::LongDouble : ArgKind::Double); break;
        case 's':
            if (wide || longDouble) return "formatC: %s takes a plain char string";
            e = take(ArgKind::CString);
            break;
        default: return "formatC: %p, %a, %A, %n and unknown conversions are not supported";
        }
        if (e) return e;
    }
    return used == count ? nullptr : "formatC: more arguments than conversions";
}

// Not a constant expression: a format refused at compile time names this function.
void formatRefused(const char* why);

template <typename... Args>
struct CheckedFormat {
    const char* text;
    consteval CheckedFormat(const char* format) : text(format) {  // NOLINT: implicit from a literal
        constexpr ArgKind kinds[sizeof...(Args) + 1] = {argKind<Args>()..., ArgKind::Other};
        if (const char* why = formatMismatch(format, kinds, sizeof...(Args))) formatRefused(why);
    }
};

std::string formatV(const char* format, ...);

template <typename T>
auto passed(T value) {
    if constexpr (std::is_enum_v<T>)
        return static_cast<std::underlying_type_t<T>>(value);
    else
        return value;
}

}  // namespace textfmt_detail

// A format that is known only when the program runs (chosen from a table); checked then, and a
// mismatch throws std::invalid_argument.
struct RuntimeFormat {
    const char* text;
};

template <typename... Args>
std::string formatC(textfmt_detail::CheckedFormat<std::decay_t<Args>...> format, Args... args) {
    return textfmt_detail::formatV(format.text, textfmt_detail::passed(args)...);
}

template <typename... Args>
std::string formatC(RuntimeFormat format, Args... args);

// strtod in the "C" locale over the whole text; the caller has checked its form.
double parseCDouble(const std::string& text);

// The shortest text that reads back as the same double, written as std::to_chars writes it (fixed
// or scientific, whichever is shorter, fixed on a tie; "inf", "-inf", "nan").
std::string shortestText(double value);

// The same, found by printing ever more significant digits until the text reads back: for standard
// libraries without a floating-point std::to_chars (emscripten's), which shortestText then uses.
std::string shortestTextBySearch(double value);

}  // namespace mv

#include <stdexcept>

template <typename... Args>
std::string mv::formatC(RuntimeFormat format, Args... args) {
    using namespace textfmt_detail;
    constexpr ArgKind kinds[sizeof...(Args) + 1] = {argKind<std::decay_t<Args>>()..., ArgKind::Other};
    if (const char* why = formatMismatch(format.text, kinds, sizeof...(Args))) throw std::invalid_argument(why);
    return formatV(format.text, passed(args)...);
}
