#pragma once

// The x87 80-bit extended format done in integer arithmetic: a 64-bit significand with an explicit
// integer bit and a 15-bit exponent, every result rounded to nearest even as the unit rounds under
// a 64-bit precision control word, with gradual underflow, infinities and the unit's NaN rules.
// Where there is no x87 unit (WebAssembly) the engines compute with it, so that they produce the
// bits the x86-64 build produces; long double there is quadruple precision in software, which is
// both slower and rounded differently.

#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

// The arithmetic's common paths inline into the engines' loops: a call would pass the operands
// through memory in WebAssembly.
#define MV_SOFT_INLINE [[gnu::always_inline]] inline

namespace mv {

namespace soft {

// std::bit_cast, which emscripten's library lacks.
template <typename To, typename From>
constexpr To bitCast(const From& from) {
    static_assert(sizeof(To) == sizeof(From));
    return __builtin_bit_cast(To, from);
}

#if defined(__SIZEOF_INT128__)
__extension__ using Unsigned128 = unsigned __int128;
#endif

// The 128-bit product of two 64-bit integers. WebAssembly has no wide multiply and lowers a
// 128-bit one to a library call of four times the work, so it gets the product in 32-bit halves.
constexpr void multiplyHalves(uint64_t a, uint64_t b, uint64_t& hi, uint64_t& lo) {
    const uint64_t a0 = a & 0xFFFFFFFFu, a1 = a >> 32, b0 = b & 0xFFFFFFFFu, b1 = b >> 32;
    const uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
    const uint64_t mid = (p00 >> 32) + (p01 & 0xFFFFFFFFu) + (p10 & 0xFFFFFFFFu);
    lo = (mid << 32) | (p00 & 0xFFFFFFFFu);
    hi = p11 + (p01 >> 32) + (p10 >> 32) + (mid >> 32);
}

constexpr void multiply(uint64_t a, uint64_t b, uint64_t& hi, uint64_t& lo) {
#if defined(__SIZEOF_INT128__) && !defined(__wasm__)
    const Unsigned128 p = static_cast<Unsigned128>(a) * b;
    hi = static_cast<uint64_t>(p >> 64);
    lo = static_cast<uint64_t>(p);
#else
    multiplyHalves(a, b, hi, lo);
#endif
}

// (u1 2^64 + u0) / v for u1 < v and v with its top bit set, in two steps of 32-bit digits (Knuth's
// algorithm D as Hacker's Delight gives it), with the remainder.
constexpr uint64_t divideDigits(uint64_t u1, uint64_t u0, uint64_t v, uint64_t& rem) {
    constexpr uint64_t b = uint64_t{1} << 32;
    const uint64_t vn1 = v >> 32, vn0 = v & 0xFFFFFFFFu;
    const uint64_t un1 = u0 >> 32, un0 = u0 & 0xFFFFFFFFu;
    uint64_t q1 = u1 / vn1;
    uint64_t rhat = u1 - q1 * vn1;
    while (q1 >= b || q1 * vn0 > b * rhat + un1) {
        --q1;
        rhat += vn1;
        if (rhat >= b) break;
    }
    const uint64_t un21 = u1 * b + un1 - q1 * v;
    uint64_t q0 = un21 / vn1;
    rhat = un21 - q0 * vn1;
    while (q0 >= b || q0 * vn0 > b * rhat + un0) {
        --q0;
        rhat += vn1;
        if (rhat >= b) break;
    }
    rem = un21 * b + un0 - q0 * v;
    return q1 * b + q0;
}

constexpr uint64_t divide(uint64_t u1, uint64_t u0, uint64_t v, uint64_t& rem) {
#if defined(__SIZEOF_INT128__) && !defined(__wasm__)
    if (!std::is_constant_evaluated()) {
        const Unsigned128 u = (static_cast<Unsigned128>(u1) << 64) | u0;
        rem = static_cast<uint64_t>(u % v);
        return static_cast<uint64_t>(u / v);
    }
#endif
    return divideDigits(u1, u0, v, rem);
}

}  // namespace soft

class SoftExtended {
public:
    static constexpr int32_t kBias = 16383;
    static constexpr int32_t kMaxField = 0x7FFF;
    static constexpr uint64_t kTopBit = uint64_t{1} << 63;
    static constexpr uint64_t kQuietBit = uint64_t{1} << 62;

    constexpr SoftExtended() = default;

    template <typename I, std::enable_if_t<std::is_integral_v<I>, int> = 0>
    constexpr SoftExtended(I v) {  // NOLINT(google-explicit-constructor): exact, like the built-in
        if (v == 0) return;
        uint64_t m = static_cast<uint64_t>(v);
        uint16_t sign = 0;
        if constexpr (std::is_signed_v<I>) {
            if (v < 0) {
                m = uint64_t{0} - m;
                sign = 0x8000;
            }
        }
        const int z = std::countl_zero(m);
        sig_ = m << z;
        se_ = static_cast<uint16_t>(sign | static_cast<uint16_t>(kBias + 63 - z));
    }

    constexpr SoftExtended(double d) {  // NOLINT(google-explicit-constructor): exact, like the built-in
        const auto bits = soft::bitCast<uint64_t>(d);
        const auto sign = static_cast<uint16_t>((bits >> 63) ? 0x8000 : 0);
        const int32_t field = static_cast<int32_t>((bits >> 52) & 0x7FF);
        const uint64_t fraction = bits & ((uint64_t{1} << 52) - 1);
        if (field == 0x7FF) {
            // The unit quiets a signalling NaN as it loads it.
            sig_ = fraction ? (kTopBit | kQuietBit | (fraction << 11)) : kTopBit;
            se_ = static_cast<uint16_t>(sign | kMaxField);
        } else if (field == 0) {
            se_ = sign;
            if (fraction == 0) return;
            const int z = std::countl_zero(fraction);
            sig_ = fraction << z;
            se_ = static_cast<uint16_t>(sign | (kBias - 1022 - (z - 11)));
        } else {
            sig_ = kTopBit | (fraction << 11);
            se_ = static_cast<uint16_t>(sign | (field - 1023 + kBias));
        }
    }

    // Literals only: a long double at run time would bring back the arithmetic this type replaces.
    consteval SoftExtended(long double v) {  // NOLINT(google-explicit-constructor)
        *this = fromLiteral(v);
    }

    static constexpr SoftExtended fromBits(uint64_t significand, uint16_t signExponent) {
        SoftExtended r;
        r.sig_ = significand;
        r.se_ = signExponent;
        return r;
    }
    constexpr uint64_t significand() const { return sig_; }
    constexpr uint16_t signExponent() const { return se_; }
    constexpr int32_t field() const { return se_ & kMaxField; }
    constexpr bool negative() const { return (se_ & 0x8000) != 0; }

    // The value rounded to nearest even as a double, as the unit stores it (fstp m64).
    explicit constexpr operator double() const {
        const uint64_t sign = negative() ? uint64_t{1} << 63 : 0;
        const int32_t f = field();
        if (f == kMaxField) {
            if (sig_ << 1 == 0) return soft::bitCast<double>(sign | (uint64_t{0x7FF} << 52));
            return soft::bitCast<double>(sign | (uint64_t{0x7FF} << 52) | (uint64_t{1} << 51) | ((sig_ << 1) >> 12));
        }
        if (sig_ == 0 || f == 0) return soft::bitCast<double>(sign);  // a denormal is far below the double range
        const int32_t e = f - kBias;
        if (e > 1023) return soft::bitCast<double>(sign | (uint64_t{0x7FF} << 52));
        int shift = 11;
        if (e < -1022) shift += -1022 - e;
        if (shift > 64) return soft::bitCast<double>(sign);
        uint64_t kept = 0;
        uint64_t rest = sig_;
        uint64_t half = kTopBit;
        if (shift < 64) {
            kept = sig_ >> shift;
            rest = sig_ & ((uint64_t{1} << shift) - 1);
            half = uint64_t{1} << (shift - 1);
        }
        if (rest > half || (rest == half && (kept & 1))) ++kept;
        uint64_t bits = kept;
        if (e >= -1022) {
            bits = (static_cast<uint64_t>(e + 1022) << 52) + kept;  // the integer bit adds the last 1
            if (bits >= uint64_t{0x7FF} << 52) bits = uint64_t{0x7FF} << 52;
        }
        return soft::bitCast<double>(sign | bits);
    }

    explicit constexpr operator float() const { return static_cast<float>(static_cast<double>(*this)); }

    // Truncated toward zero; out of range or NaN gives the unit's integer indefinite (the smallest
    // value of the type), as fistp does.
    template <typename I, std::enable_if_t<std::is_integral_v<I>, int> = 0>
    explicit constexpr operator I() const {
        if constexpr (std::is_same_v<I, bool>) {
            return !isZero();
        } else {
            static_assert(std::is_signed_v<I>, "conversions to unsigned types are not those of the unit");
            const int32_t f = field();
            if (f == kMaxField) return std::numeric_limits<I>::min();
            if (f < kBias) return 0;
            const int32_t e = f - kBias;
            // At 2^digits and beyond only −2^digits is in range, and it is the indefinite value.
            if (e >= std::numeric_limits<I>::digits) return std::numeric_limits<I>::min();
            const uint64_t magnitude = sig_ >> (63 - e);
            return negative() ? static_cast<I>(-static_cast<int64_t>(magnitude)) : static_cast<I>(magnitude);
        }
    }

    constexpr SoftExtended operator-() const { return fromBits(sig_, static_cast<uint16_t>(se_ ^ 0x8000)); }
    constexpr SoftExtended operator+() const { return *this; }

    MV_SOFT_INLINE friend constexpr SoftExtended operator+(SoftExtended a, SoftExtended b) { return add(a, b, 0); }
    MV_SOFT_INLINE friend constexpr SoftExtended operator-(SoftExtended a, SoftExtended b) { return add(a, b, 0x8000); }
    MV_SOFT_INLINE friend constexpr SoftExtended operator*(SoftExtended a, SoftExtended b) { return multiply(a, b); }
    friend constexpr SoftExtended operator/(SoftExtended a, SoftExtended b) { return divide(a, b); }
    MV_SOFT_INLINE constexpr SoftExtended& operator+=(SoftExtended b) { return *this = add(*this, b, 0); }
    MV_SOFT_INLINE constexpr SoftExtended& operator-=(SoftExtended b) { return *this = add(*this, b, 0x8000); }
    MV_SOFT_INLINE constexpr SoftExtended& operator*=(SoftExtended b) { return *this = multiply(*this, b); }
    constexpr SoftExtended& operator/=(SoftExtended b) { return *this = divide(*this, b); }

    friend constexpr bool operator==(SoftExtended a, SoftExtended b) {
        if (a.isNaN() || b.isNaN()) return false;
        if (a.isZero() && b.isZero()) return true;
        return a.sig_ == b.sig_ && a.se_ == b.se_;
    }
    friend constexpr bool operator!=(SoftExtended a, SoftExtended b) { return !(a == b); }
    friend constexpr bool operator<(SoftExtended a, SoftExtended b) {
        if (a.isNaN() || b.isNaN()) return false;
        if (a.isZero() && b.isZero()) return false;
        if (a.negative() != b.negative()) return a.negative();
        const bool less = a.field() != b.field() ? a.field() < b.field() : a.sig_ < b.sig_;
        const bool same = a.field() == b.field() && a.sig_ == b.sig_;
        return a.negative() ? !less && !same : less;
    }
    friend constexpr bool operator>(SoftExtended a, SoftExtended b) { return b < a; }
    friend constexpr bool operator<=(SoftExtended a, SoftExtended b) { return a < b || a == b; }
    friend constexpr bool operator>=(SoftExtended a, SoftExtended b) { return b < a || a == b; }

    constexpr bool isNaN() const { return field() == kMaxField && (sig_ << 1) != 0; }
    constexpr bool isInfinite() const { return field() == kMaxField && (sig_ << 1) == 0; }
    constexpr bool isZero() const { return sig_ == 0 && field() == 0; }

    static constexpr SoftExtended quietNaN() { return fromBits(kTopBit | kQuietBit, kMaxField); }
    // The NaN the unit makes for an invalid operation ("real indefinite").
    static constexpr SoftExtended indefinite() { return fromBits(kTopBit | kQuietBit, 0x8000 | kMaxField); }
    static constexpr SoftExtended infinity(bool negative = false) {
        return fromBits(kTopBit, static_cast<uint16_t>((negative ? 0x8000 : 0) | kMaxField));
    }

    // sign (0 or 0x8000), exponent field e and the 128-bit value (hi, lo) read as hi.lo × 2^(e − bias
    // − 63): normalised, denormalised below the range, rounded to 64 bits, infinite above it.
    MV_SOFT_INLINE static constexpr SoftExtended round(uint16_t sign, int32_t e, uint64_t hi, uint64_t lo) {
        if ((hi >> 63) != 0 && e > 0) [[likely]] {  // normalised, in range: only the rounding
            if (lo > kTopBit || (lo == kTopBit && (hi & 1))) {
                if (++hi == 0) {
                    hi = kTopBit;
                    ++e;
                }
            }
            if (e >= kMaxField) return infinity(sign != 0);
            return fromBits(hi, static_cast<uint16_t>(sign | e));
        }
        return roundAnywhere(sign, e, hi, lo);
    }

    static constexpr SoftExtended roundAnywhere(uint16_t sign, int32_t e, uint64_t hi, uint64_t lo) {
        if (hi == 0) {
            if (lo == 0) return fromBits(0, sign);
            hi = lo;
            lo = 0;
            e -= 64;
        }
        const int z = std::countl_zero(hi);
        if (z != 0) {
            hi = (hi << z) | (lo >> (64 - z));
            lo <<= z;
            e -= z;
        }
        if (e <= 0) {
            const int32_t shift = 1 - e;  // to field 0, where the integer bit's weight is that of field 1
            if (shift >= 128) {
                lo = 1;
                hi = 0;
            } else if (shift >= 64) {
                const bool sticky = lo != 0 || (shift > 64 && (hi << (128 - shift)) != 0);
                lo = (shift == 64 ? hi : hi >> (shift - 64)) | (sticky ? 1 : 0);
                hi = 0;
            } else {
                const bool sticky = (lo << (64 - shift)) != 0;
                lo = (lo >> shift) | (hi << (64 - shift)) | (sticky ? 1 : 0);
                hi >>= shift;
            }
            e = 0;
        }
        if (lo > kTopBit || (lo == kTopBit && (hi & 1))) {
            ++hi;
            if (hi == 0) {
                hi = kTopBit;
                ++e;
            } else if (e == 0 && hi == kTopBit) {
                e = 1;  // rounded up out of the denormals
            }
        }
        if (e >= kMaxField) return infinity(sign != 0);
        return fromBits(hi, static_cast<uint16_t>(sign | e));
    }

    // x × 2^n, rounded as fscale rounds.
    static constexpr SoftExtended scaled(SoftExtended x, int32_t n) {
        if (x.field() == kMaxField || x.isZero()) return x;
        const int32_t e = (x.field() == 0 ? 1 : x.field()) + n;
        return round(static_cast<uint16_t>(x.se_ & 0x8000), e, x.sig_, 0);
    }

    // Toward zero to an integral value (frndint under truncation).
    static constexpr SoftExtended truncated(SoftExtended x) {
        const int32_t f = x.field();
        if (f == kMaxField) return x;
        if (f < kBias) return fromBits(0, static_cast<uint16_t>(x.se_ & 0x8000));
        const int32_t fractionBits = 63 - (f - kBias);
        if (fractionBits <= 0) return x;
        return fromBits(x.sig_ & ~((uint64_t{1} << fractionBits) - 1), x.se_);
    }

private:
    static constexpr SoftExtended fromLiteral(long double v) {
        static_assert(std::numeric_limits<long double>::max_exponent >= 16384, "literals need the 15-bit exponent");
        if (v != v) return quietNaN();
        uint16_t sign = 0;
        if (v < 0) {
            sign = 0x8000;
            v = -v;
        }
        if (v == 0) return fromBits(0, sign);
        if (v > std::numeric_limits<long double>::max()) return infinity(sign != 0);
        int32_t e = kBias;
        for (int k = 8192; k >= 1; k /= 2) {  // v into [1, 2)
            long double p = 2;
            for (int j = 1; j < k; j *= 2) p *= p;
            if (v >= p) {
                v /= p;
                e += k;
            }
            if (v * p < 2) {
                v *= p;
                e -= k;
            }
        }
        const long double scaledUp = v * 9223372036854775808.0L;  // 2^63
        const auto hi = static_cast<uint64_t>(scaledUp);
        const long double rest = scaledUp - static_cast<long double>(hi);  // exact: at most 113 bits
        uint64_t lo = 0;
        if (rest > 0.5L)
            lo = kTopBit | 1;
        else if (rest == 0.5L)
            lo = kTopBit;
        else if (rest > 0)
            lo = 1;
        return round(sign, e, hi, lo);
    }

    // The magnitude's significand and exponent with a denormal's integer bit brought to the top.
    static constexpr void unpack(SoftExtended x, uint64_t& m, int32_t& e) {
        m = x.sig_;
        e = x.field();
        if (e == 0) {
            const int z = std::countl_zero(m);
            m <<= z;
            e = 1 - z;
        }
    }

    static constexpr SoftExtended nanOperand(SoftExtended a, SoftExtended b) {
        SoftExtended r = a;
        if (a.isNaN() && b.isNaN()) {
            // The larger significand; of equal ones the positive NaN.
            if ((b.sig_ << 1) > (a.sig_ << 1) || ((b.sig_ << 1) == (a.sig_ << 1) && !b.negative())) r = b;
        } else if (!a.isNaN()) {
            r = b;
        }
        r.sig_ |= kQuietBit;
        return r;
    }

    // A sum with a zero, an infinity or a NaN operand, as the unit forms it.
    static constexpr SoftExtended addSpecial(SoftExtended a, SoftExtended b, uint16_t flip) {
        const int32_t fa = a.field(), fb = b.field();
        if ((fa == kMaxField || fb == kMaxField) && (a.isNaN() || b.isNaN())) return nanOperand(a, b);
        b.se_ ^= flip;
        if (fa == kMaxField || fb == kMaxField) {
            if (fa == kMaxField && fb == kMaxField) return a.negative() == b.negative() ? a : indefinite();
            return fa == kMaxField ? a : b;
        }
        if (a.isZero() && b.isZero()) return fromBits(0, static_cast<uint16_t>(a.se_ & b.se_ & 0x8000));
        return a.isZero() ? b : a;
    }

    // Normal and finite operands take the first branch only; each step below is the unit's.
    MV_SOFT_INLINE static constexpr SoftExtended add(SoftExtended a, SoftExtended b, uint16_t flip) {
        int32_t fa = a.field(), fb = b.field();
        if (static_cast<uint32_t>(fa - 1) >= kMaxField - 1 || static_cast<uint32_t>(fb - 1) >= kMaxField - 1)
            [[unlikely]] {
            if (b.isZero() && fa != 0 && fa != kMaxField) return a;  // the tables' many zero terms
            if (fa == kMaxField || fb == kMaxField || a.isZero() || b.isZero()) return addSpecial(a, b, flip);
            // Denormals share field 1's weight.
            if (fa == 0) fa = 1;
            if (fb == 0) fb = 1;
        }
        b.se_ ^= flip;
        if (fa < fb || (fa == fb && a.sig_ < b.sig_)) {
            const SoftExtended t = a;
            a = b;
            b = t;
            const int32_t tf = fa;
            fa = fb;
            fb = tf;
        }
        const uint16_t sign = a.se_ & 0x8000;
        const int32_t d = fa - fb;
        uint64_t bhi = 0, blo = 0;
        if (d == 0) {
            bhi = b.sig_;
        } else if (d < 64) {
            bhi = b.sig_ >> d;
            blo = b.sig_ << (64 - d);
        } else if (d < 128) {
            blo = (d == 64 ? b.sig_ : b.sig_ >> (d - 64)) | ((d > 64 && (b.sig_ << (128 - d)) != 0) ? 1 : 0);
        } else {
            blo = 1;
        }
        uint64_t hi = a.sig_, lo = 0;
        int32_t e = fa;
        if ((a.se_ ^ b.se_) & 0x8000) {
            lo = uint64_t{0} - blo;
            hi = hi - bhi - (blo != 0 ? 1 : 0);
            if (hi == 0 && lo == 0) return fromBits(0, 0);  // x − x is +0 in round-to-nearest
        } else {
            lo = blo;
            const uint64_t sum = hi + bhi;
            if (sum < hi) {  // carried out of 64 bits
                lo = (lo >> 1) | (sum << 63) | (lo & 1);
                hi = (sum >> 1) | kTopBit;
                ++e;
            } else {
                hi = sum;
            }
        }
        return round(sign, e, hi, lo);
    }

    MV_SOFT_INLINE static constexpr SoftExtended multiply(SoftExtended a, SoftExtended b) {
        const auto sign = static_cast<uint16_t>((a.se_ ^ b.se_) & 0x8000);
        const int32_t fa = a.field(), fb = b.field();
        if (static_cast<uint32_t>(fa - 1) < kMaxField - 1 && static_cast<uint32_t>(fb - 1) < kMaxField - 1) [[likely]] {
            uint64_t hi = 0, lo = 0;
            soft::multiply(a.sig_, b.sig_, hi, lo);
            if ((hi >> 63) == 0) {  // [1, 2) × [1, 2) below 2: one place to normalise
                hi = (hi << 1) | (lo >> 63);
                lo <<= 1;
                return round(sign, fa + fb - kBias, hi, lo);
            }
            return round(sign, fa + fb - kBias + 1, hi, lo);
        }
        return multiplySpecial(a, b);
    }

    // A product with a zero, a denormal, an infinity or a NaN operand.
    static constexpr SoftExtended multiplySpecial(SoftExtended a, SoftExtended b) {
        const auto sign = static_cast<uint16_t>((a.se_ ^ b.se_) & 0x8000);
        if (a.field() == kMaxField || b.field() == kMaxField) {
            if (a.isNaN() || b.isNaN()) return nanOperand(a, b);
            if (a.isZero() || b.isZero()) return indefinite();
            return infinity(sign != 0);
        }
        if (a.isZero() || b.isZero()) return fromBits(0, sign);
        uint64_t ma = 0, mb = 0;
        int32_t ea = 0, eb = 0;
        unpack(a, ma, ea);
        unpack(b, mb, eb);
        uint64_t hi = 0, lo = 0;
        soft::multiply(ma, mb, hi, lo);
        return round(sign, ea + eb - kBias + 1, hi, lo);
    }

    static constexpr SoftExtended divide(SoftExtended a, SoftExtended b) {
        const auto sign = static_cast<uint16_t>((a.se_ ^ b.se_) & 0x8000);
        if (a.field() == kMaxField || b.field() == kMaxField) {
            if (a.isNaN() || b.isNaN()) return nanOperand(a, b);
            if (a.field() == kMaxField && b.field() == kMaxField) return indefinite();
            return a.field() == kMaxField ? infinity(sign != 0) : fromBits(0, sign);
        }
        if (b.isZero()) return a.isZero() ? indefinite() : infinity(sign != 0);
        if (a.isZero()) return fromBits(0, sign);
        uint64_t ma = 0, mb = 0;
        int32_t ea = 0, eb = 0;
        unpack(a, ma, ea);
        unpack(b, mb, eb);
        int32_t e = ea - eb + kBias;
        uint64_t top = 0;
        if (ma >= mb) {  // the quotient has 65 bits: the first one is a 1
            ma -= mb;
            top = 1;
        }
        uint64_t rem = 0;
        const uint64_t q = soft::divide(ma, 0, mb, rem);
        // The bits after q: compare the remainder with half the divisor.
        uint64_t lo = 0;
        if (rem != 0) {
            const bool above = rem > (mb >> 1);  // 2 rem > mb
            const bool half = (mb & 1) == 0 && rem == (mb >> 1);
            lo = half ? kTopBit : (above ? kTopBit | 1 : 1);
        }
        if (top) {
            // 1.q: shift the 65-bit quotient right by one into hi, q's last bit leads the rest.
            lo = (q << 63) | (lo >> 1) | (lo & 1);
            return round(sign, e, kTopBit | (q >> 1), lo);
        }
        return round(sign, e - 1, q, lo);
    }

    uint64_t sig_ = 0;
    uint16_t se_ = 0;
};

// The unit's transcendental steps, computed in quadruple precision and rounded once to the
// format; fsqrt exactly.
SoftExtended sqrt(SoftExtended x);

namespace soft {
SoftExtended log2(SoftExtended a);    // fyl2x with multiplier 1, for 0 < a < ∞
SoftExtended exp2m1(SoftExtended f);  // f2xm1, for |f| ≤ 1
SoftExtended log2e();                 // fldl2e
}  // namespace soft

}  // namespace mv

template <>
class std::numeric_limits<mv::SoftExtended> {
public:
    static constexpr bool is_specialized = true;
    static constexpr bool is_signed = true;
    static constexpr bool is_integer = false;
    static constexpr bool is_exact = false;
    static constexpr bool has_infinity = true;
    static constexpr bool has_quiet_NaN = true;
    static constexpr int digits = 64;
    static constexpr int radix = 2;
    static constexpr int min_exponent = -16381;
    static constexpr int max_exponent = 16384;
    static constexpr mv::SoftExtended quiet_NaN() { return mv::SoftExtended::quietNaN(); }
    static constexpr mv::SoftExtended infinity() { return mv::SoftExtended::infinity(); }
    static constexpr mv::SoftExtended min() { return mv::SoftExtended::fromBits(uint64_t{1} << 63, 1); }
    static constexpr mv::SoftExtended max() { return mv::SoftExtended::fromBits(~uint64_t{0}, 0x7FFE); }
    static constexpr mv::SoftExtended lowest() { return mv::SoftExtended::fromBits(~uint64_t{0}, 0xFFFE); }
    static constexpr mv::SoftExtended epsilon() { return mv::SoftExtended::fromBits(uint64_t{1} << 63, 16383 - 63); }
    static constexpr mv::SoftExtended denorm_min() { return mv::SoftExtended::fromBits(1, 0); }
};
