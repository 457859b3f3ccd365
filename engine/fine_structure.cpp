#include "engine/fine_structure.h"

#include "base/textfmt.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>

namespace mv {

namespace {

using Ext = long double;

// An extended mantissa with a binary exponent of its own, for products that leave the extended
// range on the way (a0^N of a large N) although the result does not.
struct Scaled {
    Ext m = 1.0L;
    long e = 0;

    void normalize() {
        int k = 0;
        m = std::frexp(m, &k);
        e += k;
    }
    void mul(Ext f) {
        m *= f;
        normalize();
    }
    void mul(const Scaled& o) {
        m *= o.m;
        e += o.e;
        normalize();
    }
    Ext value() const {
        if (e < std::numeric_limits<Ext>::min_exponent - 64) return 0.0L;
        return std::ldexp(m, static_cast<int>(e));
    }
};

// a^n by squaring, every step kept normalised.
Scaled power(double a, int32_t n) {
    Scaled result;
    Scaled base;
    base.m = static_cast<Ext>(a);
    base.normalize();
    for (uint32_t k = static_cast<uint32_t>(n); k != 0; k >>= 1) {
        if (k & 1u) result.mul(base);
        if (k > 1) base.mul(base);
    }
    return result;
}

// The probability of one make-up of an element: n! / Π c_i! × Π a_i^c_i, the multinomial taken
// as a product of binomials C(s_i, c_i), s_i = c_0 + ... + c_i, each over its shorter side.
Ext makeUpProbability(const FineElement& el, const int32_t* c) {
    Scaled p;
    int64_t s = c[0];
    const size_t k = el.isotopes.size();
    for (size_t i = 1; i < k; ++i) {
        s += c[i];
        const int64_t r = std::min<int64_t>(c[i], s - c[i]);
        for (int64_t t = 1; t <= r; ++t) p.mul(static_cast<Ext>(s - r + t) / static_cast<Ext>(t));
    }
    for (size_t i = 0; i < k; ++i)
        if (c[i] > 0) p.mul(power(el.isotopes[i].abundance, c[i]));
    return p.value();
}

// The make-ups of one element above a bound, grown from the most probable one. Lowering the bound
// extends the list: every make-up added lies below the old bound, so the list stays most probable
// first and the indices given out before stay valid.
struct Marginal {
    const FineElement* el = nullptr;
    int32_t k = 0;              // isotopes
    std::vector<int32_t> mode;  // most probable make-up
    Ext modeP = 0;
    // The make-ups accepted so far, most probable first.
    std::vector<uint32_t> id;  // into the store
    std::vector<Ext> p;
    std::vector<Ext> mass;
    std::vector<int32_t> shift;
    bool complete = false;  // every make-up of the element is in the list

    void findMode();
    // False once more than `limit` make-ups have been met: a huge element refuses instead of
    // filling the memory (the isotopologues would be more than the same limit allows).
    // False too once *cancel is set (polled every few hundred make-ups).
    bool extend(Ext bound, size_t limit, const std::atomic<bool>* cancel);
    const int32_t* countsOf(size_t i) const { return &store_[id[i] * static_cast<size_t>(k)]; }

private:
    // Every make-up met: its counts and probability; found through an open-addressing table.
    std::vector<int32_t> store_;
    std::vector<Ext> storeP_;
    std::vector<int32_t> slots_;
    std::vector<uint32_t> deferred_;  // met, below the bound so far
    size_t expanded_ = 0;             // accepted make-ups whose neighbours have been met
    bool started_ = false;

    bool seen(const int32_t* c) const;
    uint32_t remember(const int32_t* c, Ext prob);
};

void Marginal::findMode() {
    const int32_t n = el->atoms;
    k = static_cast<int32_t>(el->isotopes.size());
    mode.assign(static_cast<size_t>(k), 0);
    int32_t rest = n;
    for (int32_t i = 1; i < k; ++i) {
        const auto ui = static_cast<size_t>(i);
        mode[ui] = static_cast<int32_t>(std::floor(n * el->isotopes[ui].abundance));
        rest -= mode[ui];
    }
    mode[0] = rest;
    // Climb while one moved atom makes the make-up more probable; the multinomial is log-concave,
    // so the first make-up no single move improves is the most probable.
    for (bool moved = true; moved;) {
        moved = false;
        for (int32_t i = 0; i < k; ++i)
            for (int32_t j = 0; j < k; ++j) {
                const auto ui = static_cast<size_t>(i);
                const auto uj = static_cast<size_t>(j);
                if (i == j || mode[ui] == 0) continue;
                const Ext ratio = static_cast<Ext>(mode[ui]) * el->isotopes[uj].abundance /
                                  (static_cast<Ext>(mode[uj] + 1) * el->isotopes[ui].abundance);
                if (ratio > 1.0L) {
                    --mode[ui];
                    ++mode[uj];
                    moved = true;
                }
            }
    }
    modeP = makeUpProbability(*el, mode.data());
}

uint64_t hashCounts(const int32_t* c, int32_t k) {
    uint64_t h = 1469598103934665603ull;
    for (int32_t i = 0; i < k; ++i) h = (h ^ static_cast<uint32_t>(c[i])) * 1099511628211ull;
    return h ^ (h >> 29);
}

bool Marginal::seen(const int32_t* c) const {
    const size_t mask = slots_.size() - 1;
    const auto uk = static_cast<size_t>(k);
    for (size_t h = hashCounts(c, k) & mask;; h = (h + 1) & mask) {
        const int32_t at = slots_[h];
        if (at < 0) return false;
        if (std::memcmp(&store_[static_cast<size_t>(at) * uk], c, uk * sizeof(int32_t)) == 0) return true;
    }
}

uint32_t Marginal::remember(const int32_t* c, Ext prob) {
    const auto uk = static_cast<size_t>(k);
    const auto index = static_cast<uint32_t>(storeP_.size());
    store_.insert(store_.end(), c, c + k);
    storeP_.push_back(prob);
    if (2 * storeP_.size() > slots_.size()) {
        slots_.assign(std::max<size_t>(64, slots_.size() * 2), -1);
        for (uint32_t at = 0; at + 1 < storeP_.size(); ++at) {
            const size_t mask = slots_.size() - 1;
            size_t h = hashCounts(&store_[at * uk], k) & mask;
            while (slots_[h] >= 0) h = (h + 1) & mask;
            slots_[h] = static_cast<int32_t>(at);
        }
    }
    const size_t mask = slots_.size() - 1;
    size_t h = hashCounts(c, k) & mask;
    while (slots_[h] >= 0) h = (h + 1) & mask;
    slots_[h] = static_cast<int32_t>(index);
    return index;
}

bool Marginal::extend(Ext bound, size_t limit, const std::atomic<bool>* cancel) {
    const auto uk = static_cast<size_t>(k);
    const size_t before = id.size();
    if (!started_) {
        started_ = true;
        deferred_.push_back(remember(mode.data(), modeP));
    }
    // Make-ups met before that now reach the bound.
    size_t keep = 0;
    for (const uint32_t d : deferred_) {
        if (storeP_[d] >= bound && storeP_[d] > 0)
            id.push_back(d);
        else
            deferred_[keep++] = d;
    }
    deferred_.resize(keep);
    std::vector<int32_t> next(uk);
    for (; expanded_ < id.size(); ++expanded_) {
        if ((expanded_ & 255) == 0 && cancel && cancel->load(std::memory_order_relaxed)) return false;
        const uint32_t from = id[expanded_];
        for (size_t i = 0; i < uk; ++i)
            for (size_t j = 0; j < uk; ++j) {
                const int32_t* c = &store_[from * uk];
                if (i == j || c[i] == 0) continue;
                std::copy(c, c + k, next.begin());
                --next[i];
                ++next[j];
                if (seen(next.data())) continue;
                const Ext q = storeP_[from] * (static_cast<Ext>(c[i]) * el->isotopes[j].abundance) /
                              (static_cast<Ext>(next[j]) * el->isotopes[i].abundance);
                const uint32_t at = remember(next.data(), q);
                if (q >= bound && q > 0)
                    id.push_back(at);
                else
                    deferred_.push_back(at);
                if (storeP_.size() > limit) return false;
            }
    }
    complete = deferred_.empty();
    // The new ones, most probable first; all of them lie below the earlier ones.
    std::stable_sort(id.begin() + static_cast<std::ptrdiff_t>(before), id.end(),
                     [this](uint32_t a, uint32_t b) { return storeP_[a] > storeP_[b]; });
    p.resize(id.size());
    mass.resize(id.size());
    shift.resize(id.size());
    for (size_t r = before; r < id.size(); ++r) {
        const int32_t* c = &store_[id[r] * uk];
        p[r] = storeP_[id[r]];
        Ext m = 0;
        int32_t s = 0;
        for (size_t i = 0; i < uk; ++i) {
            if (c[i] == 0) continue;
            m += static_cast<Ext>(c[i]) * static_cast<Ext>(el->isotopes[i].mass);
            s += c[i] * (el->isotopes[i].massNumber - el->isotopes[0].massNumber);
        }
        mass[r] = m;
        shift[r] = s;
    }
    return true;
}

// The nominal cluster of an ion up to shift maxShift: Π over elements of (Σ_i a_i y^Δ_i)^n,
// truncated, all terms positive.
std::vector<Ext> nominalCluster(const FineIon& ion, int32_t maxShift) {
    const auto width = static_cast<size_t>(maxShift) + 1;
    const auto multiply = [width](const std::vector<Ext>& a, const std::vector<Ext>& b) {
        std::vector<Ext> r(width, 0.0L);
        for (size_t i = 0; i < width; ++i)
            if (a[i] != 0)
                for (size_t j = 0; i + j < width; ++j) r[i + j] += a[i] * b[j];
        return r;
    };
    std::vector<Ext> total(width, 0.0L);
    total[0] = 1.0L;
    for (const FineElement& el : ion.elements) {
        std::vector<Ext> base(width, 0.0L);
        for (const FineIsotope& iso : el.isotopes) {
            const auto d = static_cast<size_t>(iso.massNumber - el.isotopes[0].massNumber);
            if (d < width) base[d] += iso.abundance;
        }
        std::vector<Ext> result(width, 0.0L);
        result[0] = 1.0L;
        for (uint32_t n = static_cast<uint32_t>(el.atoms); n != 0; n >>= 1) {
            if (n & 1u) result = multiply(result, base);
            if (n > 1) base = multiply(base, base);
        }
        total = multiply(total, result);
    }
    return total;
}

// Sorts n items by `bits` of their bits from `from` up, least significant digit first; stable.
// `other` has room for n; answers the one of the two that holds the result.
uint64_t* radixSort(uint64_t* items, uint64_t* other, size_t n, int from, int bits, std::vector<uint32_t>& count) {
    if (n < 2 || bits <= 0) return items;
    // Digits of at most 12 bits and not much wider than the items are many, as even as the passes
    // allow: few enough buckets to stay in cache and to be cheap to clear.
    const int widest = std::clamp(static_cast<int>(std::bit_width(n)), 4, 12);
    const int passes = (bits + widest - 1) / widest;
    const int width = (bits + passes - 1) / passes;
    const uint64_t mask = (uint64_t{1} << width) - 1;
    const size_t buckets = size_t{1} << width;
    // Every pass's counts from one reading.
    count.assign(buckets * static_cast<size_t>(passes), 0u);
    for (size_t i = 0; i < n; ++i)
        for (int p = 0; p < passes; ++p)
            ++count[static_cast<size_t>(p) * buckets + static_cast<size_t>((items[i] >> (from + p * width)) & mask)];
    for (int p = 0; p < passes; ++p) {
        uint32_t* c = &count[static_cast<size_t>(p) * buckets];
        uint32_t sum = 0;
        for (size_t b = 0; b < buckets; ++b) {
            const uint32_t here = c[b];
            c[b] = sum;
            sum += here;
        }
        const int shift = from + p * width;
        for (size_t i = 0; i < n; ++i) other[c[static_cast<size_t>((items[i] >> shift) & mask)]++] = items[i];
        std::swap(items, other);
    }
    return items;
}

// Sorts n items ascending, each a key of keyBits bits above an index of indexBits bits, the indices
// distinct and ascending as given. One pass files them by their top bits into two to four times as
// many buckets as there are items (where masses spread, a bucket holds one or two; a protein's
// largest peak needs 128 KB of counts, which the second-level cache holds), and a pass of insertion
// puts each bucket in order. Where the keys crowd a few buckets, it sorts by digits of the key
// instead, which keeps the indices' order among equal keys. Answers the one of items and `other`
// that holds the result.
uint64_t* sortItems(uint64_t* items, uint64_t* other, size_t n, int indexBits, int keyBits,
                    std::vector<uint32_t>& count) {
    const int width = indexBits + keyBits;
    if (n < 2) return items;
    const int digit = std::min(width, std::clamp(static_cast<int>(std::bit_width(n)) + 1, 4, 15));
    const int shift = width - digit;
    const size_t buckets = size_t{1} << digit;
    count.assign(buckets, 0u);
    uint32_t crowded = 0;
    for (size_t i = 0; i < n; ++i) crowded = std::max(crowded, ++count[static_cast<size_t>(items[i] >> shift)]);
    constexpr uint32_t kMostByInsertion = 48;
    if (crowded > kMostByInsertion) return radixSort(items, other, n, indexBits, keyBits, count);
    uint32_t sum = 0;
    for (size_t b = 0; b < buckets; ++b) {
        const uint32_t here = count[b];
        count[b] = sum;
        sum += here;
    }
    for (size_t i = 0; i < n; ++i) other[count[static_cast<size_t>(items[i] >> shift)]++] = items[i];
    // An item moves back only past greater ones of its own bucket.
    for (size_t i = 1; i < n; ++i) {
        const uint64_t x = other[i];
        size_t j = i;
        for (; j > 0 && other[j - 1] > x; --j) other[j] = other[j - 1];
        other[j] = x;
    }
    return other;
}

uint64_t bitsOf(double x) {
    uint64_t bits = 0;
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
}

// A make-up of every element but the innermost: their product, mass and shift.
struct Prefix {
    Ext p;
    Ext mass;
    int32_t shift;
};

// Isotopologues found one after another: a prefix with the innermost element's make-ups
// [first, last), the first of them found as number `found`.
struct Run {
    uint32_t prefix;
    uint32_t first;
    uint32_t last;
    uint32_t found;
};

// Where a round's scan of a prefix stopped: the next round goes on from there.
struct Visit {
    uint32_t prefix;
    uint32_t resume;
};

// A kept isotopologue filed under its [A+i] peak.
struct Filed {
    double mass;
    double probability;
    uint32_t prefix;
    uint32_t inner;  // the innermost element's make-up
};

// The builder's large arrays, kept by each thread for its next call: touching fresh pages costs more
// than filling them (tens of megabytes for a protein).
struct FineScratch {
    std::vector<double> probability;  // every isotopologue found, in the order found
    std::vector<Prefix> prefixes;
    std::vector<uint32_t> rows;  // per prefix, the make-up of each element in ion order
    std::vector<Run> runs;       // in the order found
    std::vector<Visit> visits;   // this round's, and the round before's
    std::vector<Visit> lastVisits;
    std::vector<uint32_t> slotCount;  // isotopologues found by shift (one slot for all when too wide)
    std::vector<Filed> filed;
    std::vector<double> filedMz;  // beside filed, where m/z is not the mass
    std::vector<uint64_t> items;  // a peak group's sort
    std::vector<uint64_t> sorted;
    std::vector<uint32_t> count;
};

FineScratch& fineScratch() {
    static thread_local FineScratch scratch;
    scratch.probability.clear();
    scratch.prefixes.clear();
    scratch.rows.clear();
    scratch.runs.clear();
    scratch.visits.clear();
    scratch.lastVisits.clear();
    return scratch;
}

// Which isotopologues stay: those found before `from`, and of the others each at or above the cut
// in the order most probable first, equal probabilities in the order found.
struct Keep {
    size_t from = std::numeric_limits<size_t>::max();
    double cut = 0;
    size_t cutIndex = 0;

    bool operator()(double p, size_t index) const { return index < from || p > cut || (p == cut && index <= cutIndex); }
};

// The sum of the kept probabilities in their order. A function of its own, so that the compiler keeps
// the extended sum in a register instead of storing and loading it for every term.
[[gnu::noinline]] Ext sumKept(const std::vector<double>& prob, const Keep& keep) {
    Ext sum = 0;
    const size_t from = std::min(keep.from, prob.size());
    for (size_t i = 0; i < from; ++i) sum += prob[i];
    for (size_t i = from; i < prob.size(); ++i)
        if (keep(prob[i], i)) sum += prob[i];
    return sum;
}

// The peaks (shift slots) that hold kept isotopologues, each a region of the filed ones.
struct PeakRegion {
    int32_t shift = 0;
    size_t start = 0;  // its region of FineScratch::filed, in the order found
    size_t filled = 0;
    uint64_t low = std::numeric_limits<uint64_t>::max();  // the least and greatest mass bits in it
    uint64_t high = 0;
};

}  // namespace

class FineBuilder {
public:
    FineBuilder(const FineIon& ion, const FineRequest& request, std::vector<Ext> weights)
        : request_(request), weights_(std::move(weights)) {
        ion_ = std::make_shared<const FineIon>(ion);
        for (const FineElement& el : ion_->elements) {
            Marginal m;
            m.el = &el;
            m.findMode();
            marginals_.push_back(std::move(m));
        }
        if (!weights_.empty()) weightMax_ = *std::max_element(weights_.begin(), weights_.end());
        top_ = weightMax_;
        for (const Marginal& m : marginals_) top_ *= m.modeP;
        z_ = ion_->charge == 0 ? 1.0L : static_cast<Ext>(std::abs(ion_->charge));
        row_.assign(marginals_.size(), 0);
        // Isotopologues are counted by shift, one slot each, unless the range is too wide for a table.
        int64_t low = 0;
        int64_t high = 0;
        for (const FineElement& el : ion_->elements)
            for (const FineIsotope& iso : el.isotopes) {
                const int64_t d = static_cast<int64_t>(iso.massNumber - el.isotopes[0].massNumber) * el.atoms;
                low += std::min<int64_t>(0, d);
                high += std::max<int64_t>(0, d);
            }
        constexpr int64_t kMaxSlots = 1 << 16;
        oneSlot_ = high - low >= kMaxSlots;
        shiftBase_ = oneSlot_ ? 0 : static_cast<int32_t>(low);
        scratch_.slotCount.assign(oneSlot_ ? 1 : static_cast<size_t>(high - low + 1), 0);
    }

    bool run(FineStructure& out, std::string& error, Ext spectrumTotal);

    // A thread keeps room for about a million isotopologues between calls, not what a huge one took.
    ~FineBuilder() {
        if (scratch_.probability.capacity() > (size_t{1} << 20)) scratch_ = FineScratch();
    }
    FineBuilder(const FineBuilder&) = delete;
    FineBuilder& operator=(const FineBuilder&) = delete;

private:
    // Finds every isotopologue of probability in [bound, the previous bound), recording only its
    // probability, peak and place; false when they would be too many or the request is cancelled.
    bool lowerTo(Ext bound);
    bool descend(size_t d, Ext p, int32_t shift);
    // The innermost element's make-ups under one prefix.
    bool scan(Ext p, int32_t shift);
    bool scanSorted(uint32_t prefix, size_t j, Ext p, int32_t shift);
    template <bool kWeighted>
    bool scanFrom(uint32_t prefix, size_t j, Ext p, int32_t shift);
    bool samePrefix(uint32_t prefix) const;
    // Keeps the fewest most probable isotopologues whose probabilities reach target.
    void select(Ext target);
    void finish(FineStructure& out, Ext spectrumTotal);
    // Writes the kept isotopologues of peaks[first, last), whose masses may interleave, in mass order
    // into the result from position `at`.
    void sortGroup(const std::vector<PeakRegion>& peaks, size_t first, size_t last, FineStructure& out, size_t at);
    // Whether isotopologue A was found before B (the order equal masses keep).
    bool foundBefore(uint32_t prefixA, uint32_t innerA, uint32_t prefixB, uint32_t innerB) const;

    bool cancelled() const { return request_.cancel && request_.cancel->load(std::memory_order_relaxed); }

    Ext weight(int32_t shift) const {
        if (weights_.empty()) return 1.0L;
        return shift >= 0 && static_cast<size_t>(shift) < weights_.size() ? weights_[static_cast<size_t>(shift)] : 0.0L;
    }
    size_t slot(int32_t shift) const { return oneSlot_ ? 0 : static_cast<size_t>(shift - shiftBase_); }

    FineRequest request_;
    std::shared_ptr<const FineIon> ion_;
    std::vector<Marginal> marginals_;
    std::vector<Ext> weights_;  // by shift; empty: all 1
    Ext weightMax_ = 1.0L;
    Ext top_ = 0;  // the product of the most probable make-ups and the largest weight
    Ext z_ = 1;    // |charge|
    bool complete_ = false;
    uint32_t visits_ = 0;                               // leaf lists scanned, counted for the cancel polls
    Ext found_ = 0;                                     // sum of the probabilities found
    Ext best_ = 0;                                      // the largest found
    Ext bound_ = std::numeric_limits<Ext>::infinity();  // everything at or above it has been found
    Ext above_ = std::numeric_limits<Ext>::infinity();  // the bound of the round before
    size_t layerStart_ = 0;                             // the isotopologues found by the last round
    std::vector<Ext> bounds_;                           // each round's
    std::vector<size_t> order_;                         // elements in the order of the descent
    std::vector<Ext> restMax_;                          // largest product from a depth on, weight included
    std::vector<uint32_t> row_;                         // make-up chosen for each element, in ion order
    size_t resumeAt_ = 0;                               // the next of the round before's visits
    bool oneSlot_ = false;
    int32_t shiftBase_ = 0;
    Keep keep_;

    FineScratch& scratch_ = fineScratch();
};

bool FineBuilder::lowerTo(Ext bound) {
    if (!(bound < bound_)) return true;
    above_ = bound_;
    bound_ = bound;
    bounds_.push_back(bound);
    FineScratch& s = scratch_;
    layerStart_ = s.probability.size();
    const size_t ne = marginals_.size();
    complete_ = true;
    if (weightMax_ <= 0) return true;
    // Each element's share of the bound: the others at their most probable, the weight at its largest.
    for (Marginal& m : marginals_) {
        if (!m.extend(bound * m.modeP / top_, request_.maxSpecies, request_.cancel)) return false;
        complete_ = complete_ && m.complete;
    }
    for (const Marginal& m : marginals_)
        if (m.p.empty()) return true;
    if (ne == 0) {
        const Ext w = weight(0);
        if (w >= bound && w < above_) {
            s.probability.push_back(static_cast<double>(w));
            found_ += w;
            best_ = std::max(best_, w);
        }
        complete_ = w >= bound || w == 0;  // the one isotopologue may lie below a weighted first bound
        return true;
    }
    if (order_.empty()) {
        // The longest list innermost, chosen once so that every round forms its products alike.
        order_.resize(ne);
        std::iota(order_.begin(), order_.end(), size_t{0});
        std::stable_sort(order_.begin(), order_.end(),
                         [this](size_t a, size_t b) { return marginals_[a].p.size() < marginals_[b].p.size(); });
        restMax_.assign(ne + 1, weightMax_);
        for (size_t d = ne; d-- > 0;) restMax_[d] = restMax_[d + 1] * marginals_[order_[d]].modeP;
    }
    s.lastVisits.swap(s.visits);
    s.visits.clear();
    resumeAt_ = 0;
    return descend(0, 1.0L, 0);
}

bool FineBuilder::descend(size_t d, Ext p, int32_t shift) {
    if (d + 1 == marginals_.size()) return scan(p, shift);
    const Marginal& m = marginals_[order_[d]];
    const size_t n = m.p.size();
    uint32_t& pick = row_[order_[d]];
    for (size_t j = 0; j < n; ++j) {
        const Ext q = p * m.p[j];
        // The list is most probable first: once the rest cannot reach the bound, nothing after can.
        if (q * restMax_[d + 1] < bound_) {
            complete_ = false;
            break;
        }
        pick = static_cast<uint32_t>(j);
        if (!descend(d + 1, q, shift + m.shift[j])) return false;
    }
    return true;
}

bool FineBuilder::samePrefix(uint32_t prefix) const {
    const uint32_t* row = &scratch_.rows[prefix * row_.size()];
    for (size_t d = order_.size() - 1; d-- > 0;)
        if (row[order_[d]] != row_[order_[d]]) return false;
    return true;
}

bool FineBuilder::scan(Ext p, int32_t shift) {
    if ((++visits_ & 4095) == 0 && cancelled()) return false;
    FineScratch& s = scratch_;
    // The rounds meet the prefixes in the same order, each round's a superset of the one before's:
    // a prefix met before goes on from where the last scan stopped, since everything before that
    // lies at or above the previous bound (with weights the list is not in order of the products,
    // and is scanned from its start).
    uint32_t prefix = 0;
    size_t j = 0;
    if (resumeAt_ < s.lastVisits.size() && samePrefix(s.lastVisits[resumeAt_].prefix)) {
        prefix = s.lastVisits[resumeAt_].prefix;
        if (weights_.empty()) j = s.lastVisits[resumeAt_].resume;
        ++resumeAt_;
    } else {
        prefix = static_cast<uint32_t>(s.prefixes.size());
        // Its mass summed in the order of the descent, only for a prefix met the first time.
        Ext mass = 0.0L;
        for (size_t d = 0; d + 1 < order_.size(); ++d) mass += marginals_[order_[d]].mass[row_[order_[d]]];
        s.prefixes.push_back({p, mass, shift});
        s.rows.insert(s.rows.end(), row_.begin(), row_.end());
    }
    return weights_.empty() ? scanSorted(prefix, j, p, shift) : scanFrom<true>(prefix, j, p, shift);
}

bool FineBuilder::scanSorted(uint32_t prefix, size_t j, Ext p, int32_t shift) {
    // Without weights the products fall along the list: those at or above the round before's bound
    // come first (a prefix met for the first time), then those this round finds, then the rest.
    FineScratch& s = scratch_;
    const Marginal& m = marginals_[order_.back()];
    const size_t n = m.p.size();
    const Ext bound = bound_;
    const Ext above = above_;
    const Ext* list = m.p.data();
    while (j < n && p * list[j] >= above) ++j;
    const size_t first = j;
    std::vector<double>& prob = s.probability;
    const size_t found = prob.size();
    // One past the limit at most, which refuses the request.
    const size_t end = std::min(n, first + (request_.maxSpecies + 1 - std::min(found, request_.maxSpecies)));
    const int32_t* shifts = m.shift.data();
    uint32_t* slotCount = s.slotCount.data();
    const uint32_t slotMask = oneSlot_ ? 0u : ~0u;
    const auto base = static_cast<uint32_t>(shift - shiftBase_);
    Ext sum = found_;
    bool stopped = false;
    for (; j < end; ++j) {
        const Ext q = p * list[j];
        if (q < bound) {
            stopped = true;
            break;
        }
        if (q == 0) break;  // a bound of 0: the rest are 0 as well and are not found
        prob.push_back(static_cast<double>(q));
        ++slotCount[(base + static_cast<uint32_t>(shifts[j])) & slotMask];
        sum += q;
    }
    found_ = sum;
    if (j > first) {
        s.runs.push_back(
            {prefix, static_cast<uint32_t>(first), static_cast<uint32_t>(j), static_cast<uint32_t>(found)});
        best_ = std::max(best_, p * list[first]);
    }
    if (prob.size() > request_.maxSpecies) return false;
    if (stopped)
        complete_ = false;
    else
        j = n;
    s.visits.push_back({prefix, static_cast<uint32_t>(j)});
    return true;
}

template <bool kWeighted>
bool FineBuilder::scanFrom(uint32_t prefix, size_t j, Ext p, int32_t shift) {
    FineScratch& s = scratch_;
    const Marginal& m = marginals_[order_.back()];
    const size_t n = m.p.size();
    // Held in registers over the scan: the stores below could alias the members.
    Ext found = found_;
    Ext best = best_;
    bool complete = complete_;
    const Ext bound = bound_;
    const Ext above = above_;
    const Ext* list = m.p.data();
    const int32_t* shifts = m.shift.data();
    // The slot of a shift: its offset from the base, or 0 for all when there is one slot.
    uint32_t* slotCount = s.slotCount.data();
    const uint32_t slotMask = oneSlot_ ? 0u : ~0u;
    std::vector<double>& prob = s.probability;
    Run run{prefix, 0, 0, 0};  // the run being extended, while run.last == j
    bool ok = true;
    for (; j < n; ++j) {
        const Ext q = p * list[j];
        if ((kWeighted ? q * weightMax_ : q) < bound) {
            complete = false;
            break;
        }
        const int32_t sh = shift + shifts[j];
        const Ext w = kWeighted ? q * weight(sh) : q;
        if (w >= above) continue;
        if (w < bound || w == 0) {
            complete = complete && w == 0;
            continue;
        }
        if (run.last != j || run.first == run.last) {
            if (run.first != run.last) s.runs.push_back(run);
            run = {prefix, static_cast<uint32_t>(j), static_cast<uint32_t>(j), static_cast<uint32_t>(prob.size())};
        }
        ++run.last;
        prob.push_back(static_cast<double>(w));
        ++slotCount[static_cast<uint32_t>(sh - shiftBase_) & slotMask];
        found += w;
        best = std::max(best, w);
        if (prob.size() > request_.maxSpecies) {
            ok = false;
            break;
        }
    }
    if (run.first != run.last) s.runs.push_back(run);
    s.visits.push_back({prefix, static_cast<uint32_t>(j)});
    found_ = found;
    best_ = best;
    complete_ = complete;
    return ok;
}

void FineBuilder::select(Ext target) {
    // Everything found before the last round is more probable than what it found; when that is
    // not enough, the cut lies within the last round's isotopologues.
    const std::vector<double>& prob = scratch_.probability;
    Ext earlier = 0;
    for (size_t i = 0; i < layerStart_; ++i) earlier += prob[i];
    const size_t from = earlier < target ? layerStart_ : 0;
    Ext need = earlier < target ? target - earlier : target;
    keep_.from = from;
    keep_.cut = -1;  // all of them, unless the need is met before
    if (from == prob.size()) return;
    // The candidates fall into ranges of their probabilities' bits (positive doubles order as their
    // bits do); summed per range, most probable first, they show the range where the need is met,
    // and only that range's members are sorted.
    uint64_t low = std::numeric_limits<uint64_t>::max();
    uint64_t high = 0;
    for (size_t i = from; i < prob.size(); ++i) {
        low = std::min(low, bitsOf(prob[i]));
        high = std::max(high, bitsOf(prob[i]));
    }
    const int shift = std::max(0, static_cast<int>(std::bit_width(high - low)) - 11);
    const auto ranges = static_cast<size_t>((high - low) >> shift) + 1;
    std::vector<Ext> sum(ranges, 0.0L);
    for (size_t i = from; i < prob.size(); ++i) sum[static_cast<size_t>((bitsOf(prob[i]) - low) >> shift)] += prob[i];
    size_t r = ranges;
    while (r-- > 0) {
        if (sum[r] >= need) break;
        need -= sum[r];
    }
    if (r >= ranges) return;  // the sums fell short by rounding: keep them all
    struct Ranked {
        double p;
        size_t index;
    };
    std::vector<Ranked> members;
    for (size_t i = from; i < prob.size(); ++i)
        if (static_cast<size_t>((bitsOf(prob[i]) - low) >> shift) == r) members.push_back({prob[i], i});
    std::sort(members.begin(), members.end(),
              [](const Ranked& a, const Ranked& b) { return a.p != b.p ? a.p > b.p : a.index < b.index; });
    Ext sofar = 0;
    size_t k = 0;
    while (k + 1 < members.size()) {
        sofar += members[k].p;
        if (sofar >= need) break;
        ++k;
    }
    keep_.cut = members[k].p;
    keep_.cutIndex = members[k].index;
}

void FineBuilder::finish(FineStructure& out, Ext spectrumTotal) {
    FineScratch& s = scratch_;
    const std::vector<double>& prob = s.probability;
    const auto mono = static_cast<Ext>(ion_->monoMass);
    // The sum of those kept, in the order found. The most probable is always kept.
    const Ext total = sumKept(prob, keep_);
    out.inner_ = order_.empty() ? 0 : order_.back();
    if (s.runs.empty()) {
        out.species.clear();
        out.row_.clear();
        out.innerConfig_.clear();
        if (!prob.empty() && keep_(prob[0], 0)) {  // no element of several isotopes: one isotopologue
            const Ext m = 0.0L + mono;
            out.species.push_back({static_cast<double>(m), static_cast<double>(m / z_), prob[0], 0});
        }
    } else {
        // A region of the filed isotopologues for each peak met, sized by all it found.
        std::vector<PeakRegion> peaks;
        size_t at = 0;
        for (size_t k = 0; k < s.slotCount.size(); ++k) {
            uint32_t& c = s.slotCount[k];
            if (c == 0) continue;
            peaks.push_back({static_cast<int32_t>(k) + shiftBase_, at, 0});
            at += c;
            c = static_cast<uint32_t>(peaks.size() - 1);  // from now on the slot's peak
        }
        s.filed.resize(at);
        const bool withMz = z_ != 1;
        if (withMz) s.filedMz.resize(at);
        // Replay the isotopologues in the order found, filing the kept ones under their peaks.
        const Marginal& leaf = marginals_[order_.back()];
        for (const Run& run : s.runs) {
            const Prefix& pf = s.prefixes[run.prefix];
            size_t index = run.found;
            const bool all = run.found + (run.last - run.first) <= keep_.from;  // found before the cut's round
            for (uint32_t j = run.first; j < run.last; ++j, ++index) {
                const double p = prob[index];
                if (!all && !keep_(p, index)) continue;
                const Ext m = pf.mass + leaf.mass[j] + mono;
                const auto mass = static_cast<double>(m);
                PeakRegion& peak = peaks[s.slotCount[slot(pf.shift + leaf.shift[j])]];
                const size_t place = peak.start + peak.filled++;
                s.filed[place] = {mass, p, run.prefix, j};
                if (withMz) s.filedMz[place] = static_cast<double>(m / z_);
                peak.low = std::min(peak.low, bitsOf(mass));
                peak.high = std::max(peak.high, bitsOf(mass));
            }
        }
        // Peaks in order of their lightest; those whose ranges meet are sorted together.
        peaks.erase(std::remove_if(peaks.begin(), peaks.end(), [](const PeakRegion& p) { return p.filled == 0; }),
                    peaks.end());
        std::sort(peaks.begin(), peaks.end(), [](const PeakRegion& a, const PeakRegion& b) { return a.low < b.low; });
        size_t kept = 0;
        for (const PeakRegion& p : peaks) kept += p.filled;
        out.species.resize(kept);
        out.row_.resize(kept);
        out.innerConfig_.resize(kept);
        at = 0;
        for (size_t first = 0; first < peaks.size();) {
            uint64_t high = peaks[first].high;
            size_t last = first + 1;
            while (last < peaks.size() && peaks[last].low <= high) high = std::max(high, peaks[last++].high);
            sortGroup(peaks, first, last, out, at);
            for (size_t g = first; g < last; ++g) at += peaks[g].filled;
            first = last;
        }
    }
    out.configOf_.swap(s.rows);  // the result's old array becomes the next call's
    auto configs = std::make_shared<std::vector<std::vector<int32_t>>>();
    for (const Marginal& m : marginals_) {
        std::vector<int32_t> counts;
        counts.reserve(m.p.size() * static_cast<size_t>(m.k));
        for (size_t i = 0; i < m.p.size(); ++i) counts.insert(counts.end(), m.countsOf(i), m.countsOf(i) + m.k);
        configs->push_back(std::move(counts));
    }
    out.configs_ = std::move(configs);
    out.ion_ = ion_;
    out.charge = ion_->charge;
    out.total = static_cast<double>(total);
    out.spectrumTotal = static_cast<double>(spectrumTotal);
    out.mostProbable = static_cast<double>(best_);
}

bool FineBuilder::foundBefore(uint32_t prefixA, uint32_t innerA, uint32_t prefixB, uint32_t innerB) const {
    // Each round found those at or above its bound and below the one before's; within a round the
    // descent met them in the order of their make-ups' list places, element by element.
    const auto roundOf = [this](uint32_t prefix, uint32_t inner) {
        const Prefix& pf = scratch_.prefixes[prefix];
        const Marginal& leaf = marginals_[order_.back()];
        const Ext w = pf.p * leaf.p[inner] * weight(pf.shift + leaf.shift[inner]);
        size_t r = 0;
        while (r + 1 < bounds_.size() && w < bounds_[r]) ++r;
        return r;
    };
    const size_t ra = roundOf(prefixA, innerA);
    const size_t rb = roundOf(prefixB, innerB);
    if (ra != rb) return ra < rb;
    const size_t ne = marginals_.size();
    const uint32_t* a = &scratch_.rows[prefixA * ne];
    const uint32_t* b = &scratch_.rows[prefixB * ne];
    for (size_t d = 0; d + 1 < ne; ++d)
        if (a[order_[d]] != b[order_[d]]) return a[order_[d]] < b[order_[d]];
    return innerA < innerB;
}

void FineBuilder::sortGroup(const std::vector<PeakRegion>& peaks, size_t first, size_t last, FineStructure& out,
                            size_t at) {
    // Items pack the mass bits' offset from the group's least (positive doubles order as their bits
    // do) above the isotopologue's place in the group (its peaks' regions one after another, each in
    // the order found), so that one sort of 8-byte items orders both. Where the two do not fit in 64
    // bits together, the offset's lowest bits are left out and items keyed alike are then ordered by
    // mass; equal masses from different peaks, by the order found.
    FineScratch& s = scratch_;
    std::vector<size_t> start(last - first + 1, 0);
    uint64_t low = std::numeric_limits<uint64_t>::max();
    uint64_t high = 0;
    for (size_t g = first; g < last; ++g) {
        start[g - first + 1] = start[g - first] + peaks[g].filled;
        low = std::min(low, peaks[g].low);
        high = std::max(high, peaks[g].high);
    }
    const size_t n = start.back();
    const bool single = last - first == 1;
    const auto placeOf = [&](uint64_t item, uint64_t mask) {
        const auto i = static_cast<size_t>(item & mask);
        if (single) return peaks[first].start + i;
        const auto g = static_cast<size_t>(std::upper_bound(start.begin(), start.end(), i) - start.begin()) - 1;
        return peaks[first + g].start + i - start[g];
    };
    const int indexBits = static_cast<int>(std::bit_width(n));
    const uint64_t indexMask = (uint64_t{1} << indexBits) - 1;
    const int spanBits = static_cast<int>(std::bit_width(high - low));
    const int drop = std::max(0, spanBits + indexBits - 64);
    if (s.items.size() < n) s.items.resize(n);
    if (s.sorted.size() < n) s.sorted.resize(n);
    uint64_t* items = s.items.data();
    for (size_t g = first; g < last; ++g) {
        const Filed* f = &s.filed[peaks[g].start];
        const size_t base = start[g - first];
        for (size_t i = 0; i < peaks[g].filled; ++i)
            items[base + i] = ((bitsOf(f[i].mass) - low) >> drop) << indexBits | (base + i);
    }
    uint64_t* const sorted = sortItems(items, s.sorted.data(), n, indexBits, spanBits - drop, s.count);
    if (drop > 0 || !single) {
        const auto before = [&](uint64_t a, uint64_t b) {
            const Filed& fa = s.filed[placeOf(a, indexMask)];
            const Filed& fb = s.filed[placeOf(b, indexMask)];
            if (fa.mass != fb.mass) return fa.mass < fb.mass;
            return single ? a < b : foundBefore(fa.prefix, fa.inner, fb.prefix, fb.inner);
        };
        for (size_t r = 0; r < n;) {
            size_t e = r + 1;
            while (e < n && (sorted[e] >> indexBits) == (sorted[r] >> indexBits)) ++e;
            if (e - r > 1) std::sort(sorted + r, sorted + e, before);
            r = e;
        }
    }
    const Marginal& leaf = marginals_[order_.back()];
    const bool withMz = z_ != 1;
    const bool oneShift = single && !oneSlot_;
    for (size_t r = 0; r < n; ++r) {
        const size_t place = placeOf(sorted[r], indexMask);
        const Filed& f = s.filed[place];
        const int32_t peak = oneShift ? peaks[first].shift : s.prefixes[f.prefix].shift + leaf.shift[f.inner];
        out.species[at] = {f.mass, withMz ? s.filedMz[place] : f.mass, f.probability, peak};
        out.row_[at] = f.prefix;
        out.innerConfig_[at] = f.inner;
        ++at;
    }
}

bool FineBuilder::run(FineStructure& out, std::string& error, Ext spectrumTotal) {
    const auto tooMany = [&] {
        error = cancelled() ? std::string(kFineCancelled)
                            : formatC("more than %zu isotopologues: raise the threshold or lower the coverage",
                                      request_.maxSpecies);
        return false;
    };
    Ext best = top_;
    // With weights the most probable isotopologue is not known beforehand: lower the bound until
    // one is found; the largest found is then the largest of all.
    if (!weights_.empty() && best > 0) {
        Ext bound = best;
        do {
            bound *= 0.01L;
            if (!lowerTo(bound)) return tooMany();
        } while (best_ < bound && !complete_ && bound > 0);
        best = best_;
    }
    if (best > 0 && request_.mode == FineRequest::Mode::Threshold) {
        const Ext bound = static_cast<Ext>(request_.value) * best;
        // At the top itself the search stops a little below it: an element's share of the bound can
        // round above its most probable make-up, and the most probable isotopologue formed in the
        // search's order can come out a few units in the last place below the product of the modes.
        const Ext ceiling = best * (1 - 0x1p-56L);
        const bool atTop = bound > ceiling;
        const Ext search = atTop ? ceiling : bound;
        const bool lower = search < bound_;
        if (!lowerTo(search)) return tooMany();
        if (!lower || atTop) {  // rounds went below the bound: drop what lies below
            keep_.from = 0;
            keep_.cut = static_cast<double>(std::min(bound, best_));
            keep_.cutIndex = std::numeric_limits<size_t>::max();
        }
    } else if (best > 0) {
        const Ext target = static_cast<Ext>(request_.value) * spectrumTotal;
        // Rounds each half as low: the last one overshoots by little, and a round only adds
        // what lies below the one before.
        Ext bound = std::min(bound_, best);
        while (found_ < target && !complete_ && bound > 0) {
            bound *= 0.5L;
            if (!lowerTo(bound)) return tooMany();
        }
        if (found_ >= target) select(target);
    }
    finish(out, spectrumTotal);
    return true;
}

size_t FineStructure::makeUp(size_t i, size_t element) const {
    return element == inner_ ? innerConfig_[i] : configOf_[row_[i] * ion_->elements.size() + element];
}

std::string FineStructure::formula(size_t i) const {
    const FineIon& ion = *ion_;
    const size_t ne = ion.elements.size();
    std::string text;
    size_t pe = 0;
    size_t me = 0;
    const auto group = [&text](const std::string& label, int32_t count) {
        text += '(';
        text += label;
        text += ')';
        if (count != 1) text += std::to_string(count);
    };
    while (pe < ne || me < ion.mono.size()) {
        const bool poly = me >= ion.mono.size() || (pe < ne && ion.elements[pe].element < ion.mono[me].first);
        if (poly) {
            const FineElement& el = ion.elements[pe];
            const auto k = el.isotopes.size();
            const int32_t* c = &(*configs_)[pe][makeUp(i, pe) * k];
            const std::string sym = ElementTable::symbol(el.element);
            for (size_t h = 0; h < k; ++h)
                if (c[h] != 0) group(std::to_string(el.isotopes[h].massNumber) + sym, c[h]);
            ++pe;
        } else {
            group(ElementTable::symbol(ion.mono[me].first), ion.mono[me].second);
            ++me;
        }
    }
    return text;
}

std::vector<std::vector<int32_t>> FineStructure::counts(size_t i) const {
    const FineIon& ion = *ion_;
    const size_t ne = ion.elements.size();
    std::vector<std::vector<int32_t>> result;
    for (size_t e = 0; e < ne; ++e) {
        const auto k = ion.elements[e].isotopes.size();
        const int32_t* c = &(*configs_)[e][makeUp(i, e) * k];
        result.emplace_back(c, c + k);
    }
    return result;
}

namespace {

std::string checkRequest(const FineRequest& request) {
    if (!(request.value > 0 && request.value <= 1))
        return request.mode == FineRequest::Mode::Threshold
                   ? "the threshold must be greater than 0 and at most 1 (relative to the most abundant isotopologue)"
                   : "the coverage must be greater than 0 and at most 1";
    return {};
}

}  // namespace

bool computeFineStructure(const FineIon& ion, const FineRequest& request, FineStructure& out, std::string& error) {
    error = checkRequest(request);
    if (!error.empty()) return false;
    FineBuilder builder(ion, request, {});
    return builder.run(out, error, 1.0L);
}

namespace {

// Moves the search to where a weighted spectrum lies. The search grows each element's make-ups
// from the most probable one and bounds the rest by the largest weight; when the weights favour
// shifts far above the product's own cluster (a high peak selected), it would first meet every
// isotopologue more probable than the wanted ones. Scaling each heavy isotope's abundance by 2^(kΔ)
// (Δ its mass-number increment) multiplies P(d) by 2^(k·shift(d)); dividing the weights by the same
// leaves every P(d) × w(shift(d)) as it was; powers of two scale without rounding, so the tilt adds
// no error of its own (the make-ups' ratios are formed from another most probable one, with the
// same care). k is the slope of log2 w where the spectrum's
// nominal peaks C(s) × w(s) are largest: both the tilted cluster and the tilted weights then peak
// there. Each element's abundances are also divided by a power of two that keeps their sum below
// 1, so that no make-up's probability leaves the extended range. False, and nothing changed, where
// no tilt is needed or one would leave that range.
bool tiltTowardsWeights(FineIon& product, const std::vector<Ext>& productCluster, std::vector<Ext>& weights) {
    size_t peak = 0;
    Ext most = 0;
    for (size_t s = 0; s < weights.size(); ++s)
        if (productCluster[s] * weights[s] > most) {
            most = productCluster[s] * weights[s];
            peak = s;
        }
    Ext slope = 0;
    if (peak > 0 && weights[peak - 1] > 0)
        slope = std::log2(weights[peak] / weights[peak - 1]);
    else if (peak + 1 < weights.size() && weights[peak + 1] > 0)
        slope = std::log2(weights[peak + 1] / weights[peak]);
    if (!(std::fabs(slope) < 64)) return false;
    const auto k = static_cast<int>(std::lround(slope));
    if (k == 0) return false;
    FineIon tilted = product;
    int64_t scale = 0;  // P(d) of the tilted ion is P(d) × 2^(k·shift(d) − scale)
    for (FineElement& el : tilted.elements) {
        Ext sum = 0;
        for (const FineIsotope& iso : el.isotopes)
            sum += std::ldexp(static_cast<Ext>(iso.abundance), k * (iso.massNumber - el.isotopes[0].massNumber));
        const int e = std::ilogb(sum) + 1;
        for (FineIsotope& iso : el.isotopes) {
            const double a = std::ldexp(iso.abundance, k * (iso.massNumber - el.isotopes[0].massNumber) - e);
            if (iso.abundance > 0 && !(std::isnormal(a) && a < 1)) return false;
            iso.abundance = a;
        }
        scale += static_cast<int64_t>(el.atoms) * e;
    }
    std::vector<Ext> tiltedWeights(weights.size());
    for (size_t s = 0; s < weights.size(); ++s) {
        const int64_t exponent = scale - static_cast<int64_t>(k) * static_cast<int64_t>(s);
        if (std::abs(exponent) > 16000) return false;
        tiltedWeights[s] = std::ldexp(weights[s], static_cast<int>(exponent));
        if (weights[s] > 0 && !std::isnormal(tiltedWeights[s])) return false;
    }
    product = std::move(tilted);
    weights = std::move(tiltedWeights);
    return true;
}

// The spectrum of product isotopologues d weighted by factor × L(lastPeak − shift(d)), L the nominal
// cluster of the last loss: a product ion spectrum, or with the earlier losses' factor an MSn one,
// whose search is tilted towards the weights when tilt is set.
bool computeDissociated(const FineIon& product, const FineIon& lastLoss, int32_t lastPeak, Ext factor, bool tilt,
                        const FineRequest& request, FineStructure& out, std::string& error) {
    const std::vector<Ext> lossCluster = nominalCluster(lastLoss, lastPeak);
    const std::vector<Ext> productCluster = nominalCluster(product, lastPeak);
    std::vector<Ext> weights(static_cast<size_t>(lastPeak) + 1);
    Ext total = 0;
    for (size_t q = 0; q < weights.size(); ++q) {
        weights[q] = lossCluster[weights.size() - 1 - q] * factor;
        total += productCluster[q] * weights[q];
    }
    FineIon searched = product;
    if (tilt) tiltTowardsWeights(searched, productCluster, weights);
    FineBuilder builder(searched, request, std::move(weights));
    return builder.run(out, error, total);
}

}  // namespace

bool computeProductFineStructure(const FineIon& product, const FineIon& loss, int32_t precursorPeak,
                                 const FineRequest& request, FineStructure& out, std::string& error) {
    error = checkRequest(request);
    if (!error.empty()) return false;
    if (precursorPeak < 0) {
        error = "the precursor peak must be 0 or more";
        return false;
    }
    return computeDissociated(product, loss, precursorPeak, 1.0L, false, request, out, error);
}

bool computeMsnFineStructure(const FineIon& product, const std::vector<FineDissociation>& chain,
                             const FineRequest& request, FineStructure& out, std::string& error) {
    error = checkRequest(request);
    if (!error.empty()) return false;
    if (chain.empty() || chain.size() > 3) {
        error = "an MSn chain has 1 to 3 dissociations (2 to 4 MS steps)";
        return false;
    }
    if (chain[0].parentPeak < 0) {
        error = "the precursor peak must be 0 or more";
        return false;
    }
    for (size_t g = 1; g < chain.size(); ++g)
        if (chain[g].parentPeak < 0 || chain[g].parentPeak > chain[g - 1].parentPeak) {
            error = formatC("the selected peak [%zuG+%d] must be 0 or more and at most its parent's peak (%d)", g,
                            chain[g].parentPeak, chain[g - 1].parentPeak);
            return false;
        }
    // The earlier losses' shifts are fixed by the selected peaks: one factor for every isotopologue.
    Ext factor = 1.0L;
    for (size_t g = 0; g + 1 < chain.size(); ++g) {
        const int32_t shift = chain[g].parentPeak - chain[g + 1].parentPeak;
        factor *= nominalCluster(chain[g].loss, shift)[static_cast<size_t>(shift)];
    }
    return computeDissociated(product, chain.back().loss, chain.back().parentPeak, factor, true, request, out, error);
}

std::string fineIonOf(const IonDefinition& role, int32_t charge, const ElementTable& table, const double* userHeavyMass,
                      FineIon& ion) {
    ion = FineIon();
    ion.charge = charge;
    ion.monoMass = role.monoMass;
    for (int32_t m = 0; m < role.monoElemCount; ++m) ion.mono.emplace_back(role.monoElem[m], role.monoCount[m]);
    for (int e = 0; e < kElementCount; ++e) {
        const auto n = static_cast<int32_t>(role.comp.count[e]);
        if (n == 0 || table.heavyIsotopeCount[e] == 0) continue;
        FineElement el;
        el.element = e;
        el.atoms = n;
        el.isotopes.push_back({table.nominalMass[e], table.lightMass[e], table.abundance[table.firstAbundance[e]]});
        for (int32_t k = 0; k < table.heavyIsotopeCount[e]; ++k) {
            const int32_t h = table.firstHeavy[e] + k;
            double mass = table.heavyMass[h];
            if (e >= kFirstUserElement && userHeavyMass != nullptr && h >= kFirstUserHeavy &&
                userHeavyMass[h - kFirstUserHeavy] != 0)
                mass = userHeavyMass[h - kFirstUserHeavy];
            if (!(mass > 0))
                return ElementTable::symbol(e) +
                       " has isotopes given by mass-number increments only: their exact masses are needed";
            el.isotopes.push_back(
                {table.nominalMass[e] + table.heavyDeltaA[h], mass, table.abundance[table.firstAbundance[e] + 1 + k]});
        }
        ion.elements.push_back(std::move(el));
    }
    return {};
}

std::string fineIonOf(const Composition& comp, int32_t charge, FineIon& ion) {
    const ElementTable& table = elementTable();
    IonDefinition role;
    role.comp = comp;
    Ext mono = 0;
    for (int e = 0; e < kElementCount; ++e) {
        if (comp.count[e] == 0 || table.heavyIsotopeCount[e] != 0) continue;
        if (role.monoElemCount == kMaxMonoElements) return "too many monoisotopic elements";
        role.monoElem[role.monoElemCount] = e;
        role.monoCount[role.monoElemCount] = static_cast<int32_t>(comp.count[e]);
        ++role.monoElemCount;
        mono += static_cast<Ext>(comp.count[e]) * static_cast<Ext>(table.lightMass[e]);
    }
    role.monoMass = static_cast<double>(mono - static_cast<Ext>(charge) * static_cast<Ext>(kElectronMass));
    return fineIonOf(role, charge, table, nullptr, ion);
}

}  // namespace mv
