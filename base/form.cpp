/*
 * Holds the parameter dialogs' field lookup, toggling and typed access, and the text readers and
 * validation shared by every front end. Fields keep typed text; only parseIntegerText and
 * parseNumberText turn it into values, both trimming blanks and refusing anything else around the
 * number. validateForm walks fields in exchange order and stops at the first failure, and the
 * typed getters quietly give 0 for text those readers would refuse, so they are meaningful only
 * after validation.
 */
#include "base/form.h"

#include "base/textfmt.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace mv {

namespace {

// The same six characters the C locale treats as white space.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// The text without surrounding blanks, or nothing when an embedded NUL would hide the rest.
std::optional<std::string> trimmed(const std::string& text) {
    // Text holding a NUL is refused outright, so both parsers reject it rather than reading only
    // the part before it.
    if (text.find('\0') != std::string::npos) return std::nullopt;
    size_t b = 0, e = text.size();
    while (b < e && isBlank(text[b])) ++b;
    while (e > b && isBlank(text[e - 1])) --e;
    return text.substr(b, e - b);
}

}  // namespace

Field* Form::find(int id) {
    for (auto& f : fields)
        if (f.id == id) return &f;
    return nullptr;
}

const Field* Form::find(int id) const {
    for (const auto& f : fields)
        if (f.id == id) return &f;
    return nullptr;
}

// An id not in the form throws out_of_range naming the form's resource id and the field, whereas
// find returns null.
Field& Form::field(int id) {
    if (Field* f = find(id)) return *f;
    throw std::out_of_range("form " + std::to_string(resourceId) + " has no field " + std::to_string(id));
}

// The const_cast only reaches the lookup; nothing is modified.
const Field& Form::field(int id) const { return const_cast<Form*>(this)->field(id); }

// Each toggle sets the enabled state of its fields from its check box; an id missing from the form
// throws through field().
void Form::applyToggles() {
    for (const auto& t : toggles) {
        const bool on = field(t.checkId).checked;
        for (int id : t.fieldIds) field(id).enabled = on;
    }
}

int Form::intValue(int id) const { return parseIntegerText(field(id).text).value_or(0); }
double Form::numberValue(int id) const { return parseNumberText(field(id).text).value_or(0.0); }
const std::string& Form::textValue(int id) const { return field(id).text; }
bool Form::checkValue(int id) const { return field(id).checked; }

// Writes the decimal text, so a value outside the int range can be stored here and is then refused
// by validation.
void Form::setInt(int id, long long value) { field(id).text = std::to_string(value); }
// The text has 15 significant digits, so reading it back may not give the same double bit for bit.
void Form::setNumber(int id, double value) { field(id).text = formatFrameworkNumber(value); }
void Form::setText(int id, const std::string& value) { field(id).text = value; }
void Form::setCheck(int id, bool value) { field(id).checked = value; }

std::optional<int> parseIntegerText(const std::string& raw) {
    const auto t = trimmed(raw);
    if (!t || t->empty()) return std::nullopt;
    size_t p = 0;
    bool negative = false;
    if ((*t)[0] == '+' || (*t)[0] == '-') {
        negative = (*t)[0] == '-';
        p = 1;
    }
    if (p == t->size()) return std::nullopt;
    long long v = 0;
    for (; p < t->size(); ++p) {
        const char c = (*t)[p];
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
        // The bound is INT_MAX + 1 so that "-2147483648" passes and becomes INT_MIN, while
        // "+2147483648" fails the check below; keeping v at most this large also keeps v * 10 + 9
        // inside long long.
        if (v > static_cast<long long>(INT_MAX) + 1) return std::nullopt;  // stop before any overflow
    }
    if (negative) v = -v;
    if (v < INT_MIN || v > INT_MAX) return std::nullopt;
    return static_cast<int>(v);
}

std::optional<double> parseNumberText(const std::string& raw) {
    const auto t = trimmed(raw);
    if (!t || t->empty()) return std::nullopt;
    // Plain decimal notation with an optional exponent; strtod alone would also take hex floats,
    // "inf" and "nan", which no dialog field means.
    size_t p = 0;
    const std::string& s = *t;
    // Digits may sit on either side of the point: "1." and ".5" pass, while ".", "1e" and "1e5x"
    // are refused.
    if (s[p] == '+' || s[p] == '-') ++p;
    size_t digits = 0;
    while (p < s.size() && s[p] >= '0' && s[p] <= '9') ++p, ++digits;
    if (p < s.size() && s[p] == '.') {
        ++p;
        while (p < s.size() && s[p] >= '0' && s[p] <= '9') ++p, ++digits;
    }
    if (digits == 0) return std::nullopt;
    if (p < s.size() && (s[p] == 'e' || s[p] == 'E')) {
        ++p;
        if (p < s.size() && (s[p] == '+' || s[p] == '-')) ++p;
        size_t expDigits = 0;
        while (p < s.size() && s[p] >= '0' && s[p] <= '9') ++p, ++expDigits;
        if (expDigits == 0) return std::nullopt;
    }
    if (p != s.size()) return std::nullopt;
    const double v = parseCDouble(s);
    // The syntax check sets no limit on the exponent, so this test is the only guard on the size
    // of the value.
    if (!std::isfinite(v)) return std::nullopt;
    return v;
}

std::string formatFrameworkNumber(double value) {
    // The forms show the same start values calculation after calculation, and formatting one cost
    // a small ion's calculation a twentieth of its time. Compared bit for bit: -0 is not 0.
    thread_local bool known = false;
    thread_local uint64_t lastBits = 0;
    thread_local std::string lastText;
    uint64_t bits = 0;  // std::bit_cast is missing from emscripten's library
    std::memcpy(&bits, &value, sizeof bits);
    if (!known || bits != lastBits) {
        lastText = formatC("%.15g", value);
        lastBits = bits;
        known = true;
    }
    return lastText;
}

std::optional<ValidationFailure> validateForm(const Form& form) {
    for (const auto& f : form.fields) {
        switch (f.kind) {
        case FieldKind::Check: break;
        case FieldKind::Text:
            // Length is counted in bytes, so a character of several bytes uses more than one of
            // maxChars; 0 leaves the length unchecked.
            if (f.maxChars > 0 && f.text.size() > static_cast<size_t>(f.maxChars))
                return ValidationFailure{f.id, formatC("Please enter no more than %d characters.", f.maxChars)};
            break;
        case FieldKind::Integer: {
            const auto v = parseIntegerText(f.text);
            if (!v) return ValidationFailure{f.id, "Please enter an integer."};
            // Bounds are inclusive and checked only when the field is ranged; Check fields never
            // fail.
            if (f.ranged && (*v < f.min || *v > f.max))
                return ValidationFailure{f.id, formatC("Please enter an integer between %d and %d.",
                                                       static_cast<int>(f.min), static_cast<int>(f.max))};
            break;
        }
        case FieldKind::Number: {
            const auto v = parseNumberText(f.text);
            if (!v) return ValidationFailure{f.id, "Please enter a number."};
            if (f.ranged && (*v < f.min || *v > f.max))
                return ValidationFailure{f.id, "Please enter a number between " + formatFrameworkNumber(f.min) +
                                                   " and " + formatFrameworkNumber(f.max) + "."};
            break;
        }
        }
    }
    return std::nullopt;
}

}  // namespace mv
