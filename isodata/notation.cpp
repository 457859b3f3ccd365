#include "isodata/notation.h"

#include "base/textfmt.h"
#include "isodata/element_table.h"
#include "isodata/user_element.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace mv {

namespace {

constexpr int kUserSlots = kElementCount - kFirstUserElement;
// Counts saturate here, far above every limit, so that nested multipliers cannot overflow.
constexpr int64_t kCountCap = 1'000'000'000'000LL;
// The user-element dialog's limits on a heavy isotope's abundance and on what is left for the
// lightest isotope.
constexpr double kMaxHeavyAbundance = 0.99999;
constexpr double kMinLightAbundance = 0.000001;
// Groups nest no deeper than this: far past any formula a chemist writes, and it bounds the
// parser's recursion so that no text can exhaust the stack.
constexpr int kMaxGroupDepth = 32;

int64_t capped(int64_t v) { return std::clamp(v, -kCountCap, kCountCap); }
int64_t timesCapped(int64_t a, int64_t b) {
    if (a == 0 || b == 0) return 0;
    if (std::abs(a) > kCountCap / std::abs(b)) return (a < 0) != (b < 0) ? -kCountCap : kCountCap;
    return capped(a * b);
}

bool isCapital(char c) { return c >= 'A' && c <= 'Z'; }
bool isLower(char c) { return c >= 'a' && c <= 'z'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

struct Isotope {
    int massNumber;
    double mass;
    double abundance;
};

std::vector<Isotope> naturalIsotopes(int element) {
    const ElementTable& t = initialElementTable();
    const int heavy = t.heavyIsotopeCount[element];
    std::vector<Isotope> isotopes{
        {t.nominalMass[element], t.lightMass[element], heavy > 0 ? t.abundance[t.firstAbundance[element]] : 1.0}};
    for (int i = 0; i < heavy; ++i)
        isotopes.push_back({t.nominalMass[element] + t.heavyDeltaA[t.firstHeavy[element] + i],
                            t.heavyMass[t.firstHeavy[element] + i], t.abundance[t.firstAbundance[element] + 1 + i]});
    std::sort(isotopes.begin(), isotopes.end(),
              [](const Isotope& a, const Isotope& b) { return a.massNumber < b.massNumber; });
    return isotopes;
}

std::string isotopeName(int massNumber, int element) {
    return std::to_string(massNumber) + ElementTable::symbol(element);
}

// Digits as a message quotes them: a long run is cut.
std::string excerptOf(const std::string& digits) { return digits.size() <= 12 ? digits : digits.substr(0, 9) + "..."; }

// Adduct species by name, with the charge each brings as it is added (a proton +1, chloride -1,
// a solvent molecule 0). A term written exactly so ("H", "2Na", "NH4", "HCOO", "ACN") is that
// species; any other term is read as a formula whose charge the adduct cannot know.
struct AdductSpecies {
    const char* name;
    const char* formula;
    int charge;
};
constexpr AdductSpecies kAdductSpecies[] = {
    {"H", "H", 1},         {"Li", "Li", 1},         {"Na", "Na", 1},
    {"K", "K", 1},         {"NH4", "NH4", 1},       {"Cl", "Cl", -1},
    {"Br", "Br", -1},      {"HCOO", "CHO2", -1},    {"CH3COO", "C2H3O2", -1},
    {"OAc", "C2H3O2", -1}, {"ACN", "C2H3N", 0},     {"MeOH", "CH4O", 0},
    {"CH3OH", "CH4O", 0},  {"IsoProp", "C3H8O", 0}, {"DMSO", "C2H6OS", 0},
    {"FA", "CH2O2", 0},    {"HCOOH", "CH2O2", 0},   {"HAc", "C2H4O2", 0},
    {"TFA", "C2HF3O2", 0}, {"H2O", "H2O", 0},       {"NH3", "NH3", 0},
};

// Counts by element of a plain formula of the tables here.
std::vector<int64_t> plainCounts(std::string_view formula) {
    std::vector<int64_t> c(kElementCount, 0);
    for (size_t i = 0; i < formula.size();) {
        const size_t length = i + 1 < formula.size() && isLower(formula[i + 1]) ? 2 : 1;
        const int e = *elementIndex(formula.substr(i, length));
        i += length;
        int64_t n = 0;
        for (; i < formula.size() && isDigit(formula[i]); ++i) n = n * 10 + (formula[i] - '0');
        c[e] += n == 0 ? 1 : n;
    }
    return c;
}

// A charge as written after an adduct's "]": "+", "2+", "-", "3-".
std::string chargeSuffix(int64_t z) {
    return (z == 1 || z == -1 ? std::string() : std::to_string(z < 0 ? -z : z)) + (z < 0 ? "-" : "+");
}

// A thrown refusal: what went wrong, already with where.
struct Refusal {
    std::string message;
};

}  // namespace

// Recursive descent over one text. Counts are indexed by element, then by label (kElementCount + i
// for labels_[i]); labels get their user-element slots only once the whole text has been read, so
// that they avoid the user elements the text names itself.
class NotationParser {
public:
    NotationParser(std::string_view text, const NotationTranslator& t, bool newLabels)
        : s_(text), labels_(t.labels_), newLabels_(newLabels) {
        std::copy(std::begin(t.named_), std::end(t.named_), named_);
        firstNew_ = labels_.size();
    }

    using Counts = std::vector<int64_t>;

    // A whole extended formula.
    Counts formulaText() {
        if (s_.empty()) throw Refusal{"the formula is empty"};
        Counts c = sequence(false, {});
        if (p_ < s_.size()) unexpected(p_);
        return c;
    }

    // An adduct "[kM+A-B]z+": k, the signed counts of its terms, the charge.
    struct AdductTerms {
        int64_t multiple = 1;
        Counts change;
        int charge = 0;
    };
    AdductTerms adductText() {
        AdductTerms a;
        if (s_.empty()) throw Refusal{"the adduct is empty"};
        if (s_[p_] != '[') throw Refusal{"an adduct is written in brackets around M, as in [M+H]+ or [M-H]-"};
        ++p_;
        if (p_ < s_.size() && isDigit(s_[p_])) {
            const size_t at = p_;
            a.multiple = number();
            if (a.multiple == 0) throw Refusal{"0M at " + where(at) + ": the adduct needs at least one M"};
        }
        if (p_ >= s_.size() || s_[p_] != 'M')
            throw Refusal{(p_ >= s_.size() ? std::string("the adduct ends") : describe(p_) + " at " + where(p_)) +
                          " where M is expected, as in [M+H]+"};
        ++p_;
        if (p_ < s_.size() && isLower(s_[p_])) unexpected(p_);
        a.change.assign(kElementCount + labels_.size(), 0);
        // The charge the terms bring, when every term is a named species and one of them charged.
        int64_t termCharge = 0;
        bool chargeKnown = true, anyCharged = false;
        while (p_ < s_.size() && (s_[p_] == '+' || s_[p_] == '-')) {
            const bool add = s_[p_] == '+';
            const size_t signAt = p_++;
            if (p_ >= s_.size() || s_[p_] == '+' || s_[p_] == '-' || s_[p_] == ']')
                throw Refusal{"nothing follows \"" + std::string(1, s_[signAt]) + "\" at " + where(signAt)};
            Counts term;
            if (const AdductSpecies* species = namedSpecies(term)) {
                const int64_t n = term.empty() ? 1 : term[0];
                term = plainCounts(species->formula);
                for (auto& v : term) v = timesCapped(v, n);
                termCharge = capped(termCharge + (add ? 1 : -1) * timesCapped(n, species->charge));
                anyCharged = anyCharged || species->charge != 0;
            } else {
                term = part(false, "+-]");
                chargeKnown = false;
            }
            grow(a.change);
            for (size_t i = 0; i < term.size(); ++i) a.change[i] = capped(a.change[i] + (add ? term[i] : -term[i]));
        }
        grow(a.change);
        if (p_ >= s_.size()) throw Refusal{"unclosed \"[\" at " + where(0) + ": the adduct ends before its \"]\""};
        if (s_[p_] != ']') unexpected(p_);
        const size_t closeAt = p_;
        ++p_;
        int64_t z = 1;
        const size_t chargeAt = p_;
        if (p_ < s_.size() && isDigit(s_[p_])) z = number();
        if (p_ >= s_.size() || (s_[p_] != '+' && s_[p_] != '-'))
            throw Refusal{"the adduct needs its charge after \"]\", as in [M+H]+, [M+2H]2+ or [M-H]-" +
                          (p_ < s_.size() ? " (" + describe(p_) + " at " + where(p_) + ")" : std::string())};
        if (z == 0) throw Refusal{"the adduct's charge at " + where(chargeAt) + " is 0"};
        if (z > 1'000'000) throw Refusal{"the adduct's charge at " + where(chargeAt) + " is too large"};
        a.charge = static_cast<int>(s_[p_] == '+' ? z : -z);
        ++p_;
        // A radical ion, "[M]+." or "[M]-.": the molecule less or plus one electron, which its
        // charge already accounts for.
        if (p_ < s_.size() && s_[p_] == '.')
            ++p_;
        else if (s_.substr(p_, 3) == "\xE2\x80\xA2")  // "•"
            p_ += 3;
        if (p_ < s_.size()) throw Refusal{describe(p_) + " at " + where(p_) + " follows the adduct's charge"};
        if (chargeKnown && anyCharged && termCharge != a.charge)
            throw Refusal{"the adduct's charge " + chargeSuffix(a.charge) + " at " + where(chargeAt) +
                          " disagrees with its terms, which make " +
                          (termCharge == 0
                               ? std::string("no charge")
                               : chargeSuffix(termCharge) + " (write " + std::string(s_.substr(0, closeAt + 1)) +
                                     chargeSuffix(termCharge) + ")")};
        return a;
    }

    // Gives the labels first read in this text their slots; a refusal when they do not fit.
    void assignSlots() {
        std::vector<int> freeSlots;
        for (int u = 0; u < kUserSlots; ++u) {
            const int e = kFirstUserElement + u;
            const bool taken = named_[u] || std::any_of(labels_.begin(), labels_.begin() + firstNew_,
                                                        [e](const LabelElement& l) { return l.element == e; });
            if (!taken) freeSlots.push_back(e);
        }
        const size_t fresh = labels_.size() - firstNew_;
        if (fresh > freeSlots.size()) {
            std::string list;
            for (const auto& l : labels_) list += (list.empty() ? "" : ", ") + l.label;
            throw Refusal{
                formatC("too many distinct isotope labels (%s): each takes one of the %d user-element "
                        "slots Jx, Jy, Jz, Qx, Qy, Qz, and %zu of them %s free",
                        list.c_str(), kUserSlots, freeSlots.size(), freeSlots.size() == 1 ? "is" : "are")};
        }
        for (size_t i = 0; i < fresh; ++i) labels_[firstNew_ + i].element = freeSlots[i];
    }

    // Counts by element index once the labels have their slots.
    std::vector<int64_t> byElement(const Counts& counts) const {
        std::vector<int64_t> total(kElementCount, 0);
        for (size_t i = 0; i < counts.size(); ++i) {
            const int e = i < kElementCount ? static_cast<int>(i) : labels_[i - kElementCount].element;
            total[e] = capped(total[e] + counts[i]);
        }
        return total;
    }

    // The composition of counts by element, checked against the per-element limit; then the
    // translator takes the labels and names of this text. Nothing changes before this point.
    Composition commit(NotationTranslator& t, const std::vector<int64_t>& total, bool adduct) const {
        Composition comp;
        bool any = false;
        for (int e = 0; e < kElementCount; ++e) {
            if (total[e] < 0) throw Refusal{"the adduct takes away more " + nameOf(e) + " than the ion has"};
            if (total[e] > kMaxAtomsPerElement)
                throw Refusal{"too many atoms of " + nameOf(e) + " (at most 65500 of one element)"};
            comp.count[e] = static_cast<uint32_t>(total[e]);
            any = any || total[e] > 0;
        }
        if (!any) throw Refusal{adduct ? "the adduct leaves no atoms" : "the formula holds no atoms"};
        t.labels_ = labels_;
        std::sort(t.labels_.begin(), t.labels_.end(),
                  [](const LabelElement& a, const LabelElement& b) { return a.element < b.element; });
        std::copy(std::begin(named_), std::end(named_), t.named_);
        return comp;
    }

private:
    std::string_view s_;
    size_t p_ = 0;
    std::vector<LabelElement> labels_;
    bool named_[kUserSlots] = {};
    bool newLabels_;
    size_t firstNew_ = 0;
    int depth_ = 0;  // groups open at p_

    // An element as messages name it: a label's slot by its label.
    std::string nameOf(int e) const {
        for (const auto& l : labels_)
            if (l.element == e) return l.label;
        return ElementTable::symbol(e);
    }

    // Positions count characters from 1, so that "·" counts once.
    std::string where(size_t offset) const {
        size_t chars = 1;
        for (size_t i = 0; i < offset && i < s_.size(); ++i)
            if ((static_cast<unsigned char>(s_[i]) & 0xC0) != 0x80) ++chars;
        return "position " + std::to_string(chars);
    }

    // The character at offset as a message quotes it; bytes that are not text are shown in hex.
    std::string describe(size_t offset) const {
        const auto b = static_cast<unsigned char>(s_[offset]);
        if (b >= 0x20 && b < 0x7F) return "\"" + std::string(1, s_[offset]) + "\"";
        size_t length = b >= 0xF0 && b < 0xF5 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 && b < 0xE0 ? 2 : 0;
        if (length > 0 && offset + length <= s_.size() && b < 0xF5) {
            bool valid = true;
            for (size_t i = 1; i < length; ++i)
                valid = valid && (static_cast<unsigned char>(s_[offset + i]) & 0xC0) == 0x80;
            if (valid) return "\"" + std::string(s_.substr(offset, length)) + "\"";
        }
        return formatC("the byte 0x%02X", b);
    }

    [[noreturn]] void unexpected(size_t offset) const {
        std::string message = "unexpected " + describe(offset) + " at " + where(offset);
        if (s_[offset] == ')')
            message = "unmatched \")\" at " + where(offset);
        else if (isLower(s_[offset]))
            message += " (an element symbol starts with a capital)";
        else if (s_[offset] == ' ')
            message += " (the formula is written without spaces)";
        throw Refusal{message};
    }

    // The length of a hydrate separator at offset, "." or "·"; 0 when there is none.
    size_t separatorAt(size_t offset) const {
        if (offset < s_.size() && s_[offset] == '.') return 1;
        if (s_.substr(offset, 2) == "\xC2\xB7") return 2;
        return 0;
    }

    int64_t number() {
        int64_t v = 0;
        for (; p_ < s_.size() && isDigit(s_[p_]); ++p_) v = capped(v * 10 + (s_[p_] - '0'));
        return v;
    }

    void grow(Counts& c) const { c.resize(kElementCount + labels_.size(), 0); }

    static void addInto(Counts& total, const Counts& c) {
        if (total.size() < c.size()) total.resize(c.size(), 0);
        for (size_t i = 0; i < c.size(); ++i) total[i] = capped(total[i] + c[i]);
    }

    // Parts joined by hydrate separators, up to the end, a ")" closing the group, or a stop character.
    Counts sequence(bool inGroup, std::string_view stops) {
        Counts total;
        for (;;) {
            addInto(total, part(inGroup, stops));
            const size_t sep = separatorAt(p_);
            if (sep == 0) break;
            const size_t at = p_;
            p_ += sep;
            if (p_ >= s_.size() || s_[p_] == ')' || separatorAt(p_) || stops.find(s_[p_]) != std::string_view::npos)
                throw Refusal{"nothing follows \"" + std::string(s_.substr(at, sep)) + "\" at " + where(at)};
        }
        grow(total);
        return total;
    }

    // A named adduct species at p_, with an optional count, ending at the next "+", "-" or "]": the
    // species, p_ after it and the count in count[0]; nothing, p_ unmoved, for any other term.
    const AdductSpecies* namedSpecies(Counts& count) {
        const size_t start = p_;
        int64_t n = 1;
        if (p_ < s_.size() && isDigit(s_[p_])) n = number();
        size_t end = p_;
        while (end < s_.size() && s_[end] != '+' && s_[end] != '-' && s_[end] != ']') ++end;
        const std::string_view name = s_.substr(p_, end - p_);
        for (const AdductSpecies& species : kAdductSpecies)
            if (name == species.name && n > 0) {
                p_ = end;
                count.assign(1, n);
                return &species;
            }
        p_ = start;
        return nullptr;
    }

    // An optional multiplier, then one or more items.
    Counts part(bool inGroup, std::string_view stops) {
        const size_t start = p_;
        int64_t multiplier = 1;
        if (p_ < s_.size() && isDigit(s_[p_])) multiplier = number();
        Counts c;
        bool any = false;
        while (p_ < s_.size()) {
            if (separatorAt(p_) || (inGroup && s_[p_] == ')') || stops.find(s_[p_]) != std::string_view::npos) break;
            addInto(c, item(stops));
            any = true;
        }
        if (!any) {
            if (p_ > start) throw Refusal{"the number at " + where(start) + " multiplies nothing"};
            if (p_ >= s_.size()) throw Refusal{"the formula ends where an element is expected"};
            if (separatorAt(p_))
                throw Refusal{"\"" + std::string(s_.substr(p_, separatorAt(p_))) + "\" at " + where(p_) +
                              " has nothing before it"};
            unexpected(p_);
        }
        for (auto& v : c) v = timesCapped(v, multiplier);
        grow(c);
        return c;
    }

    // An element, an isotope label or a parenthesised group, with its count.
    Counts item(std::string_view stops) {
        Counts c;
        const size_t at = p_;
        const char ch = s_[p_];
        size_t index = 0;
        if (isCapital(ch)) {
            const int e = symbol("");
            if (e >= kFirstUserElement) nameUserElement(e, at);
            index = static_cast<size_t>(e);
            grow(c);
        } else if (ch == '[') {
            index = kElementCount + label();
            grow(c);
        } else if (ch == '(') {
            ++p_;
            if (p_ < s_.size() && s_[p_] == ')') throw Refusal{"empty group \"()\" at " + where(at)};
            if (depth_ == kMaxGroupDepth)
                throw Refusal{formatC("the group at %s is nested too deeply: groups nest at most %d deep",
                                      where(at).c_str(), kMaxGroupDepth)};
            ++depth_;
            c = sequence(true, stops);
            --depth_;
            if (p_ >= s_.size() || s_[p_] != ')') throw Refusal{"unclosed \"(\" at " + where(at)};
            ++p_;
            const int64_t n = p_ < s_.size() && isDigit(s_[p_]) ? number() : 1;
            for (auto& v : c) v = timesCapped(v, n);
            return c;
        } else {
            unexpected(at);
        }
        c[index] = p_ < s_.size() && isDigit(s_[p_]) ? number() : 1;
        return c;
    }

    // An element symbol at p_; context names where it stands for the messages.
    int symbol(const std::string& context) {
        const size_t at = p_;
        const size_t length = p_ + 1 < s_.size() && isLower(s_[p_ + 1]) ? 2 : 1;
        const auto e = elementIndex(s_.substr(p_, length));
        if (!e)
            throw Refusal{"unknown element \"" + std::string(s_.substr(p_, length)) + "\"" + context + " at " +
                          where(at)};
        p_ += length;
        return *e;
    }

    void nameUserElement(int e, size_t at) {
        for (const auto& l : labels_)
            if (l.element == e)
                throw Refusal{ElementTable::symbol(e) + " at " + where(at) + " is taken by the isotope label " +
                              l.label + " of an earlier formula"};
        named_[e - kFirstUserElement] = true;
    }

    // "[13C]" or "[13C:0.99]" at p_: the index of its label, added when new.
    size_t label() {
        const size_t at = p_++;
        const auto unclosed = [&] { return Refusal{"unclosed \"[\" at " + where(at)}; };
        if (p_ >= s_.size()) throw unclosed();
        if (!isDigit(s_[p_])) throw Refusal{"the isotope label at " + where(at) + " needs a mass number, as in [13C]"};
        const size_t digitsAt = p_;
        const int64_t massNumber = number();
        const std::string massText(s_.substr(digitsAt, p_ - digitsAt));
        if (p_ >= s_.size()) throw unclosed();
        if (!isCapital(s_[p_])) unexpected(p_);
        const int e = symbol(" in the isotope label");
        if (e >= kFirstUserElement)
            throw Refusal{"the user element " + ElementTable::symbol(e) + " at " + where(at) +
                          " has no isotopes to label; its data are given with it"};
        std::optional<double> enrichment;
        std::string fractionText;
        if (p_ < s_.size() && s_[p_] == ':') {
            const size_t from = ++p_;
            while (p_ < s_.size() && (isDigit(s_[p_]) || s_[p_] == '.')) ++p_;
            fractionText = std::string(s_.substr(from, p_ - from));
            const bool wellFormed = !fractionText.empty() && fractionText != "." &&
                                    std::count(fractionText.begin(), fractionText.end(), '.') <= 1;
            if (!wellFormed || parseCDouble(fractionText) > 1)
                throw Refusal{"the enrichment \"" + fractionText + "\" of the isotope label at " + where(at) +
                              " must be a fraction from 0 to 1, as in [13C:0.99]"};
            enrichment = parseCDouble(fractionText);
            if (*enrichment == 1) enrichment.reset();  // all atoms the named isotope: a fixed label
        }
        if (p_ >= s_.size()) throw unclosed();
        if (s_[p_] != ']') unexpected(p_);
        ++p_;
        const std::string written = "[" + std::to_string(massNumber) + ElementTable::symbol(e) +
                                    (fractionText.empty() ? "" : ":" + fractionText) + "]";

        const std::vector<Isotope> isotopes = naturalIsotopes(e);
        const auto named = std::find_if(isotopes.begin(), isotopes.end(),
                                        [&](const Isotope& i) { return i.massNumber == massNumber; });
        if (named == isotopes.end()) {
            std::string known;
            for (const auto& i : isotopes) known += (known.empty() ? "" : ", ") + isotopeName(i.massNumber, e);
            throw Refusal{"unknown isotope [" + excerptOf(massText) + ElementTable::symbol(e) + "] at " + where(at) +
                          " (" + ElementTable::symbol(e) + " has " + known + ")"};
        }

        // The same isotope at the same enrichment is the same label, however it was written.
        const double fraction = enrichment.value_or(1);
        for (size_t i = 0; i < labels_.size(); ++i)
            if (labels_[i].labelledElement == e && labels_[i].massNumber == massNumber &&
                labels_[i].enrichment == fraction)
                return i;
        if (!newLabels_)
            throw Refusal{"the isotope label " + written + " at " + where(at) + " is not in the precursor ion"};
        LabelElement l = labelElement(e, *named, enrichment, isotopes, written, at);
        l.labelledElement = e;
        l.massNumber = static_cast<int>(massNumber);
        l.enrichment = fraction;
        labels_.push_back(std::move(l));
        return labels_.size() - 1;
    }

    // The user element of a label: the pure isotope, or the isotope at abundance p (the "atom %"
    // of an enriched compound) with the element's other isotopes sharing 1 - p in their natural ratio.
    LabelElement labelElement(int e, const Isotope& named, std::optional<double> enrichment,
                              const std::vector<Isotope>& isotopes, const std::string& written, size_t at) const {
        LabelElement l;
        l.label = written;
        if (!enrichment || isotopes.size() == 1) {
            l.nominalMass = named.massNumber;
            l.lightMass = named.mass;
            return l;
        }
        const double p = *enrichment;
        double others = 0;  // summed, not 1 minus the named one, so a lone other isotope gets 1 - p exactly
        for (const auto& i : isotopes)
            if (i.massNumber != named.massNumber) others += i.abundance;
        std::vector<Isotope> mixed;
        for (const auto& i : isotopes) {
            const double a = i.massNumber == named.massNumber ? p : (1 - p) * (i.abundance / others);
            if (a > 0) mixed.push_back({i.massNumber, i.mass, a});
        }
        l.nominalMass = mixed.front().massNumber;
        l.lightMass = mixed.front().mass;
        for (size_t i = 1; i < mixed.size(); ++i) {
            if (mixed[i].abundance > kMaxHeavyAbundance)
                throw Refusal{written + " at " + where(at) + " makes " + isotopeName(mixed[i].massNumber, e) +
                              formatC(" %.7g of %s", mixed[i].abundance, ElementTable::symbol(e).c_str()) +
                              ", more than the 0.99999 a user element's heavier isotope may have; write [" +
                              isotopeName(named.massNumber, e) + "] for the pure isotope"};
            l.heavy.push_back({mixed[i].massNumber - l.nominalMass, mixed[i].mass, mixed[i].abundance});
        }
        // The lightest abundance as the user-element entry derives it: 1 minus the heavy ones,
        // summed from the most abundant.
        std::vector<double> heavy;
        for (const auto& h : l.heavy) heavy.push_back(h.abundance);
        std::stable_sort(heavy.begin(), heavy.end(), [](double a, double b) { return a > b; });
        double sum = 0;
        for (double a : heavy) sum += a;
        l.lightAbundance = 1 - sum;
        if (l.lightAbundance < kMinLightAbundance)
            throw Refusal{written + " at " + where(at) + " leaves " + isotopeName(l.nominalMass, e) +
                          formatC(" at %.3g of %s", mixed.front().abundance, ElementTable::symbol(e).c_str()) +
                          ", less than the 0.000001 a user element's lightest isotope needs"};
        return l;
    }
};

Translation NotationTranslator::formula(std::string_view text, bool newLabels) {
    Translation result;
    try {
        NotationParser parser(text, *this, newLabels);
        const auto counts = parser.formulaText();
        parser.assignSlots();
        result.comp = parser.commit(*this, parser.byElement(counts), false);
    } catch (const Refusal& r) {
        result.error = r.message;
    }
    return result;
}

Translation NotationTranslator::adduct(const Composition& m, std::string_view text) {
    Translation result;
    try {
        NotationParser parser(text, *this, true);
        const auto terms = parser.adductText();
        parser.assignSlots();
        std::vector<int64_t> total = parser.byElement(terms.change);
        for (int e = 0; e < kElementCount; ++e) total[e] = capped(total[e] + timesCapped(m.count[e], terms.multiple));
        result.comp = parser.commit(*this, total, true);
        result.charge = terms.charge;
    } catch (const Refusal& r) {
        result.error = r.message;
    }
    return result;
}

namespace {

// A modification of every residue of its kinds, of the peptide's termini, or of an N-terminal
// residue of one kind; gain and loss are formulas, the gain possibly with isotope labels.
struct Modification {
    const char* name;
    const char* residues;   // every residue of these kinds
    bool nTerm = false;     // the peptide's N-terminal amine
    bool cTerm = false;     // the peptide's C-terminal carboxyl
    char nTermResidue = 0;  // the N-terminal residue when it is of this kind
    const char* gain = "";
    const char* loss = "";
};

// Published monoisotopic deltas (Unimod): carbamidomethyl 57.021464, oxidation 15.994915, phospho
// 79.966331, acetyl 42.010565, deamidation 0.984016, methyl 14.015650, dimethyl 28.031300,
// trimethyl 42.046950, carbamyl 43.005814, pyro-glu from Q -17.026549 and from E -18.010565,
// amidation -0.984016, TMT 229.162932, TMTpro 304.207146, iTRAQ 4-plex 144.102063, 8-plex
// 304.205360, SILAC 13C6 15N2 lysine 8.014199 and 13C6 15N4 arginine 10.008269.
constexpr Modification kModifications[] = {
    {"carbamidomethyl", "C", false, false, 0, "C2H3NO"},
    {"oxidation", "M", false, false, 0, "O"},
    {"phospho", "STY", false, false, 0, "HPO3"},
    {"acetyl", "K", false, false, 0, "C2H2O"},
    {"acetyl-nterm", "", true, false, 0, "C2H2O"},
    {"deamidation", "NQ", false, false, 0, "O", "NH"},
    {"methyl", "KR", false, false, 0, "CH2"},
    {"dimethyl", "KR", false, false, 0, "C2H4"},
    {"trimethyl", "K", false, false, 0, "C3H6"},
    {"carbamyl", "K", true, false, 0, "CHNO"},
    {"pyro-glu", "", false, false, 'Q', "", "NH3"},
    {"pyro-glu", "", false, false, 'E', "", "H2O"},
    {"amidation", "", false, true, 0, "NH", "O"},
    {"tmt6plex", "K", true, false, 0, "C8[13C]4H20N[15N]O2"},
    {"tmt10plex", "K", true, false, 0, "C8[13C]4H20N[15N]O2"},
    {"tmt11plex", "K", true, false, 0, "C8[13C]4H20N[15N]O2"},
    {"tmtpro", "K", true, false, 0, "C8[13C]7H25N[15N]2O3"},
    {"itraq4plex", "K", true, false, 0, "C4[13C]3H12N[15N]O"},
    {"itraq8plex", "K", true, false, 0, "C7[13C]7H24N3[15N]O3"},
    {"silac-k8", "K", false, false, 0, "[13C]6[15N]2", "C6N2"},
    {"silac-r10", "R", false, false, 0, "[13C]6[15N]4", "C6N4"},
};

std::string lowerCase(std::string_view text) {
    std::string s(text);
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// Atoms by element, and labelled atoms by label text ("[13C]"), of a peptide under construction.
struct PeptideCounts {
    int64_t natural[kElementCount] = {};
    std::vector<std::pair<std::string, int64_t>> labelled;

    // Adds (sign +1) or takes away (-1) a formula of element symbols, counts and fixed labels.
    void add(std::string_view formula, int sign) {
        for (size_t i = 0; i < formula.size();) {
            std::string label;
            int e = -1;
            if (formula[i] == '[') {
                const size_t close = formula.find(']', i);
                label = std::string(formula.substr(i, close - i + 1));
                i = close + 1;
            } else {
                const size_t length = i + 1 < formula.size() && isLower(formula[i + 1]) ? 2 : 1;
                e = *elementIndex(formula.substr(i, length));
                i += length;
            }
            int64_t n = 0;
            for (; i < formula.size() && isDigit(formula[i]); ++i) n = n * 10 + (formula[i] - '0');
            n = (n == 0 ? 1 : n) * sign;
            if (e >= 0) {
                natural[e] += n;
                continue;
            }
            const auto known =
                std::find_if(labelled.begin(), labelled.end(), [&label](const auto& l) { return l.first == label; });
            if (known == labelled.end())
                labelled.emplace_back(label, n);
            else
                known->second += n;
        }
    }
};

}  // namespace

std::string parsePeptideModifications(std::string_view list, PeptideModifications& mods) {
    PeptideModifications m;
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(',', start);
        if (end == std::string_view::npos) end = list.size();
        const std::string_view written = trimmed(list.substr(start, end - start));
        const std::string name = lowerCase(written);
        const bool known = std::any_of(std::begin(kModifications), std::end(kModifications),
                                       [&name](const Modification& x) { return name == x.name; });
        if (!known) {
            std::string names;
            for (size_t i = 0; i < std::size(kModifications); ++i)
                if (i == 0 || std::strcmp(kModifications[i - 1].name, kModifications[i].name) != 0)
                    names += (i == 0 ? "" : ", ") + std::string(kModifications[i].name);
            return "unknown modification \"" + std::string(written) + "\": the modifications are " + names;
        }
        if (std::find(m.names.begin(), m.names.end(), name) == m.names.end()) m.names.push_back(name);
        m.carbamidomethyl = m.carbamidomethyl || name == "carbamidomethyl";
        m.oxidation = m.oxidation || name == "oxidation";
        start = end + 1;
    }
    mods = m;
    return {};
}

Translation NotationTranslator::peptide(std::string_view sequence, const PeptideModifications& mods) {
    // Residue formulas (the amino acid less one water): C, H, N, O, S.
    struct Residue {
        char code;
        int c, h, n, o, s;
    };
    static constexpr Residue kResidues[] = {
        {'A', 3, 5, 1, 1, 0}, {'R', 6, 12, 4, 1, 0},  {'N', 4, 6, 2, 2, 0},  {'D', 4, 5, 1, 3, 0},
        {'C', 3, 5, 1, 1, 1}, {'E', 5, 7, 1, 3, 0},   {'Q', 5, 8, 2, 2, 0},  {'G', 2, 3, 1, 1, 0},
        {'H', 6, 7, 3, 1, 0}, {'I', 6, 11, 1, 1, 0},  {'L', 6, 11, 1, 1, 0}, {'K', 6, 12, 2, 1, 0},
        {'M', 5, 9, 1, 1, 1}, {'F', 9, 9, 1, 1, 0},   {'P', 5, 7, 1, 1, 0},  {'S', 3, 5, 1, 2, 0},
        {'T', 4, 7, 1, 2, 0}, {'W', 11, 10, 2, 1, 0}, {'Y', 9, 9, 1, 2, 0},  {'V', 5, 9, 1, 1, 0},
    };
    const int C = *elementIndex("C"), H = *elementIndex("H"), N = *elementIndex("N"), O = *elementIndex("O"),
              S = *elementIndex("S");
    Translation result;
    const auto refuse = [&result](std::string text) {
        result.error = std::move(text);
        return result;
    };
    if (sequence.empty()) return refuse("the peptide is empty");

    // Terminal groups as the usual notation writes them: "H-" or "Ac-" before the residues, "-OH" or
    // "-NH2" after them.
    size_t first = 0, last = sequence.size();
    bool acetylN = false, amideC = false;
    if (const size_t dash = sequence.find('-'); dash < 4) {
        const std::string_view group = sequence.substr(0, dash);
        if (group != "H" && group != "Ac")
            return refuse("unknown N-terminal group \"" + std::string(group) +
                          "-\" of the peptide: H- (free amine) or Ac- (acetyl)");
        acetylN = group == "Ac";
        first = dash + 1;
    }
    if (const size_t dash = sequence.rfind('-'); dash != std::string_view::npos && dash >= first) {
        const std::string_view group = sequence.substr(dash + 1);
        if (group != "OH" && group != "NH2")
            return refuse("unknown C-terminal group \"-" + std::string(group) +
                          "\" of the peptide: -OH (free acid) or -NH2 (amide)");
        amideC = group == "NH2";
        last = dash;
    }
    if (first >= last) return refuse("the peptide has no residues");

    PeptideCounts count;
    count.natural[H] = 2;  // the terminal water
    count.natural[O] = 1;
    const auto chosen = [&mods](const Modification& x) {
        const std::string_view name = x.name;
        return std::find(mods.names.begin(), mods.names.end(), name) != mods.names.end() ||
               (name == "carbamidomethyl" && mods.carbamidomethyl) || (name == "oxidation" && mods.oxidation);
    };
    for (size_t i = first; i < last; ++i) {
        const char code = sequence[i];
        const bool markedCam = code == 'c', markedOx = code == 'm';
        const char upper = markedCam ? 'C' : markedOx ? 'M' : code;
        const auto r = std::find_if(std::begin(kResidues), std::end(kResidues),
                                    [upper](const Residue& x) { return x.code == upper; });
        if (r == std::end(kResidues)) {
            const auto b = static_cast<unsigned char>(code);
            const std::string shown =
                b >= 0x21 && b < 0x7F ? "\"" + std::string(1, code) + "\"" : formatC("the byte 0x%02X", b);
            return refuse(
                formatC("%s at position %zu of the peptide is not a residue: the 20 standard amino acids "
                        "are written in one-letter codes (ACDEFGHIKLMNPQRSTVWY); a lower-case c or m marks a "
                        "carbamidomethylated C or an oxidised M",
                        shown.c_str(), i + 1));
        }
        count.natural[C] += r->c;
        count.natural[H] += r->h;
        count.natural[N] += r->n;
        count.natural[O] += r->o;
        count.natural[S] += r->s;
        for (const Modification& x : kModifications) {
            const bool marked = (markedCam && std::string_view(x.name) == "carbamidomethyl") ||
                                (markedOx && std::string_view(x.name) == "oxidation");
            const bool applies = (chosen(x) && std::strchr(x.residues, upper) != nullptr) ||
                                 (chosen(x) && i == first && x.nTermResidue == upper) || marked;
            if (!applies) continue;
            count.add(x.gain, 1);
            count.add(x.loss, -1);
        }
        for (const int e : {C, H, N, O, S})
            if (count.natural[e] > kMaxAtomsPerElement)
                return refuse("the peptide is too long: more than 65500 atoms of " + ElementTable::symbol(e));
    }
    for (const Modification& x : kModifications)
        if ((chosen(x) && x.nTerm) || (chosen(x) && x.cTerm)) {
            count.add(x.gain, 1);
            count.add(x.loss, -1);
        }
    if (acetylN) count.add("C2H2O", 1);
    if (amideC) {
        count.add("NH", 1);
        count.add("O", -1);
    }

    // Through the formula reader, so that isotope labels get their user elements.
    std::string text;
    for (int e = 0; e < kElementCount; ++e) {
        if (count.natural[e] < 0)
            return refuse("the modifications take away more " + ElementTable::symbol(e) + " than the peptide has");
        if (count.natural[e] > kMaxAtomsPerElement)
            return refuse("the peptide is too long: more than 65500 atoms of " + ElementTable::symbol(e));
        if (count.natural[e] > 0) text += ElementTable::symbol(e) + std::to_string(count.natural[e]);
    }
    for (const auto& [label, n] : count.labelled)
        if (n > 0) text += label + std::to_string(std::min<int64_t>(n, kMaxAtomsPerElement + 1));
    return formula(text);
}

Translation peptideComposition(std::string_view sequence, const PeptideModifications& mods) {
    NotationTranslator translator;
    return translator.peptide(sequence, mods);
}

void fillUserElementForm(Form& form, const LabelElement& label) {
    // The shortest text that reads back as the same double, so the data arrive unrounded.
    const auto exact = [](double v) { return shortestText(v); };
    const bool accurate = form.resourceId == UsrElemDlg::kAccurateResource;
    form.setText(UsrElemDlg::lightFieldId(accurate), exact(label.lightMass));
    for (size_t row = 0; row < label.heavy.size() && row < static_cast<size_t>(UsrElemDlg::kRows); ++row) {
        const int r = static_cast<int>(row);
        const LabelElement::Heavy& h = label.heavy[row];
        if (accurate)
            form.setText(UsrElemDlg::heavyValueFieldId(true, r), exact(h.mass));
        else
            form.setInt(UsrElemDlg::heavyValueFieldId(false, r), h.deltaA);
        form.setText(UsrElemDlg::heavyFAFieldId(accurate, r), exact(h.abundance));
    }
}

std::string plainFormulaText(const Composition& comp) {
    std::string text;
    for (int e = 0; e < kElementCount; ++e) {
        if (comp.count[e] == 0) continue;
        text += ElementTable::symbol(e);
        if (comp.count[e] >= 2) text += std::to_string(comp.count[e]);
    }
    return text;
}

}  // namespace mv
