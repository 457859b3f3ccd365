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

// Sorts items by their bits from `from` up, least significant digit first; stable. `span` bounds the
// values those bits take.
void radixSort(std::vector<uint64_t>& items, std::vector<uint64_t>& other, int from, uint64_t span) {
    const size_t n = items.size();
    if (n < 2 || span == 0) return;
    const int bits = static_cast<int>(std::bit_width(span));
    // Digits of at most 11 bits, as even as the passes allow: few enough buckets to stay in cache.
    const int passes = (bits + 10) / 11;
    const int width = (bits + passes - 1) / passes;
    const uint64_t mask = (uint64_t{1} << width) - 1;
    other.resize(n);
    std::vector<uint32_t> count(size_t{1} << width);
    for (int shift = from; shift < from + bits; shift += width) {
        std::fill(count.begin(), count.end(), 0u);
        for (const uint64_t it : items) ++count[static_cast<size_t>((it >> shift) & mask)];
        uint32_t sum = 0;
        for (uint32_t& c : count) {
            const uint32_t here = c;
            c = sum;
            sum += here;
        }
        for (const uint64_t it : items) other[count[static_cast<size_t>((it >> shift) & mask)]++] = it;
        items.swap(other);
    }
}

// The builder's large arrays, kept by each thread for its next call: touching fresh pages costs more
// than filling them (tens of megabytes for a protein).
struct FineScratch {
    std::vector<FineSpecies> species;  // in the order found
    std::vector<uint32_t> config;      // elements per species, in ion order
    std::vector<char> kept;            // after a selection: which species stay; empty: all
    std::vector<uint64_t> order;
    std::vector<uint64_t> other;
};

FineScratch& fineScratch() {
    static thread_local FineScratch scratch;
    scratch.species.clear();
    scratch.config.clear();
    scratch.kept.clear();
    return scratch;
}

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
    }

    bool run(FineStructure& out, std::string& error, Ext spectrumTotal);

    // A thread keeps room for about a million isotopologues between calls, not what a huge one took.
    ~FineBuilder() {
        if (scratch_.species.capacity() > (size_t{1} << 20)) scratch_ = FineScratch();
    }
    FineBuilder(const FineBuilder&) = delete;
    FineBuilder& operator=(const FineBuilder&) = delete;

private:
    // Adds every isotopologue of probability in [bound, the previous bound); false when the
    // isotopologues would be too many or the request is cancelled.
    bool lowerTo(Ext bound);
    bool descend(size_t d, Ext p, Ext mass, int32_t shift);
    void emit(Ext p, Ext mass, int32_t shift);
    // Keeps the fewest most probable isotopologues whose probabilities reach target.
    void select(Ext target);
    void finish(FineStructure& out, Ext spectrumTotal);

    bool cancelled() const { return request_.cancel && request_.cancel->load(std::memory_order_relaxed); }

    Ext weight(int32_t shift) const {
        if (weights_.empty()) return 1.0L;
        return shift >= 0 && static_cast<size_t>(shift) < weights_.size() ? weights_[static_cast<size_t>(shift)] : 0.0L;
    }

    FineRequest request_;
    std::shared_ptr<const FineIon> ion_;
    std::vector<Marginal> marginals_;
    std::vector<Ext> weights_;  // by shift; empty: all 1
    Ext weightMax_ = 1.0L;
    Ext top_ = 0;  // the product of the most probable make-ups and the largest weight
    Ext z_ = 1;    // |charge|
    bool complete_ = false;
    uint32_t visits_ = 0;                                     // leaf lists scanned, counted for the cancel polls
    Ext found_ = 0;                                           // sum of the probabilities found
    Ext best_ = 0;                                            // the largest found
    Ext bound_ = std::numeric_limits<Ext>::infinity();        // everything at or above it has been found
    Ext above_ = std::numeric_limits<Ext>::infinity();        // the bound of the round before
    size_t layerStart_ = 0;                                   // the isotopologues found by the last round
    std::vector<size_t> order_;                               // elements in the order of the descent
    std::vector<Ext> restMax_;                                // largest product from a depth on, weight included
    std::vector<size_t> pick_;                                // make-up chosen at each depth
    uint64_t lowKey_ = std::numeric_limits<uint64_t>::max();  // the bits of the least and greatest mass found
    uint64_t highKey_ = 0;

    FineScratch& scratch_ = fineScratch();
    std::vector<FineSpecies>& species_ = scratch_.species;
    std::vector<uint32_t>& config_ = scratch_.config;
    std::vector<char>& kept_ = scratch_.kept;
};

bool FineBuilder::lowerTo(Ext bound) {
    if (!(bound < bound_)) return true;
    above_ = bound_;
    bound_ = bound;
    layerStart_ = species_.size();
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
    if (order_.empty() && ne > 0) {
        // The longest list innermost, chosen once so that every round forms its products alike.
        order_.resize(ne);
        std::iota(order_.begin(), order_.end(), size_t{0});
        std::stable_sort(order_.begin(), order_.end(),
                         [this](size_t a, size_t b) { return marginals_[a].p.size() < marginals_[b].p.size(); });
        restMax_.assign(ne + 1, weightMax_);
        for (size_t d = ne; d-- > 0;) restMax_[d] = restMax_[d + 1] * marginals_[order_[d]].modeP;
        pick_.assign(ne, 0);
    }
    if (ne == 0) {
        const Ext w = weight(0);
        if (w >= bound && w < above_) emit(w, 0, 0);
        return true;
    }
    return descend(0, 1.0L, 0.0L, 0);
}

void FineBuilder::emit(Ext p, Ext mass, int32_t shift) {
    const size_t ne = marginals_.size();
    const Ext m = mass + static_cast<Ext>(ion_->monoMass);
    species_.push_back({static_cast<double>(m), static_cast<double>(m / z_), static_cast<double>(p), shift});
    uint64_t key = 0;
    std::memcpy(&key, &species_.back().mass, sizeof key);
    lowKey_ = std::min(lowKey_, key);
    highKey_ = std::max(highKey_, key);
    config_.resize(config_.size() + ne);
    uint32_t* row = &config_[config_.size() - ne];
    for (size_t d = 0; d < ne; ++d) row[order_[d]] = static_cast<uint32_t>(pick_[d]);
    found_ += p;
    best_ = std::max(best_, p);
}

bool FineBuilder::descend(size_t d, Ext p, Ext mass, int32_t shift) {
    const Marginal& m = marginals_[order_[d]];
    const size_t n = m.p.size();
    if (d + 1 < marginals_.size()) {
        for (size_t j = 0; j < n; ++j) {
            const Ext q = p * m.p[j];
            // The list is most probable first: once the rest cannot reach the bound, nothing after can.
            if (q * restMax_[d + 1] < bound_) {
                complete_ = false;
                break;
            }
            pick_[d] = j;
            if (!descend(d + 1, q, mass + m.mass[j], shift + m.shift[j])) return false;
        }
        return true;
    }
    if ((++visits_ & 4095) == 0 && cancelled()) return false;
    size_t j = 0;
    if (weights_.empty() && above_ < std::numeric_limits<Ext>::infinity()) {
        // Those at or above the previous bound were found by an earlier round: skip them.
        size_t lo = 0;
        size_t hi = n;
        while (lo < hi) {
            const size_t mid = lo + (hi - lo) / 2;
            if (p * m.p[mid] >= above_)
                lo = mid + 1;
            else
                hi = mid;
        }
        j = lo;
    }
    for (; j < n; ++j) {
        const Ext q = p * m.p[j];
        if (q * weightMax_ < bound_) {
            complete_ = false;
            break;
        }
        const int32_t s = shift + m.shift[j];
        const Ext w = q * weight(s);
        if (w >= above_) continue;
        if (w < bound_ || w == 0) {
            complete_ = complete_ && w == 0;
            continue;
        }
        pick_[d] = j;
        emit(w, mass + m.mass[j], s);
        if (species_.size() > request_.maxSpecies) return false;
    }
    return true;
}

void FineBuilder::select(Ext target) {
    // Everything found before the last round is more probable than what it found; when that is
    // not enough, the cut lies within the last round's isotopologues.
    Ext earlier = 0;
    for (size_t i = 0; i < layerStart_; ++i) earlier += species_[i].probability;
    const size_t from = earlier < target ? layerStart_ : 0;
    Ext need = earlier < target ? target - earlier : target;
    struct Ranked {
        double p;
        uint32_t index;
    };
    std::vector<Ranked> idx(species_.size() - from);
    for (size_t i = from; i < species_.size(); ++i) idx[i - from] = {species_[i].probability, static_cast<uint32_t>(i)};
    const auto more = [](const Ranked& a, const Ranked& b) { return a.p != b.p ? a.p > b.p : a.index < b.index; };
    // Partition around the middle until the last one needed is found: idx[0, lo) are kept, the
    // last one needed lies in [lo, hi).
    size_t lo = 0;
    size_t hi = idx.size();
    const auto at = [&idx](size_t i) { return idx.begin() + static_cast<std::ptrdiff_t>(i); };
    while (hi - lo > 1) {
        const size_t mid = lo + (hi - lo) / 2;
        std::nth_element(at(lo), at(mid), at(hi), more);
        Ext sum = 0;
        for (size_t i = lo; i < mid; ++i) sum += idx[i].p;
        if (sum >= need) {
            hi = mid;
        } else {
            need -= sum;
            lo = mid;
        }
    }
    kept_.assign(species_.size(), 0);
    std::fill(kept_.begin(), kept_.begin() + static_cast<std::ptrdiff_t>(from), 1);
    found_ = 0;
    for (size_t i = 0; i < std::min(lo + 1, idx.size()); ++i) kept_[idx[i].index] = 1;
}

void FineBuilder::finish(FineStructure& out, Ext spectrumTotal) {
    // Ascending mass, equal masses in the order found: positive doubles order as their bits do.
    // Each item packs the mass's offset from the lightest above the species' index, so one sort of
    // 8-byte items orders both; where the two do not fit in 64 bits the offset's lowest bits are
    // left out and the runs they tie are ordered afterwards.
    const auto massKey = [this](size_t i) {
        uint64_t key = 0;
        std::memcpy(&key, &species_[i].mass, sizeof key);
        return key;
    };
    const uint64_t low = lowKey_;
    const uint64_t high = std::max(lowKey_, highKey_);
    found_ = 0;
    best_ = 0;
    const int indexBits = static_cast<int>(std::bit_width(species_.size()));
    const uint64_t indexMask = (uint64_t{1} << indexBits) - 1;
    const int drop = std::max(0, static_cast<int>(std::bit_width(high - low)) + indexBits - 64);
    std::vector<uint64_t>& order = scratch_.order;
    order.clear();
    for (size_t i = 0; i < species_.size(); ++i) {
        if (!kept_.empty() && !kept_[i]) continue;
        order.push_back(((massKey(i) - low) >> drop) << indexBits | i);
        found_ += species_[i].probability;
        best_ = std::max<Ext>(best_, species_[i].probability);
    }
    if (!order.empty()) radixSort(order, scratch_.other, indexBits, (high - low) >> drop);
    if (drop > 0) {
        for (size_t r = 0; r < order.size();) {
            size_t e = r + 1;
            while (e < order.size() && (order[e] >> indexBits) == (order[r] >> indexBits)) ++e;
            std::sort(order.begin() + static_cast<std::ptrdiff_t>(r), order.begin() + static_cast<std::ptrdiff_t>(e),
                      [&](uint64_t a, uint64_t b) {
                          const uint64_t ka = massKey(static_cast<size_t>(a & indexMask));
                          const uint64_t kb = massKey(static_cast<size_t>(b & indexMask));
                          return ka != kb ? ka < kb : a < b;
                      });
            r = e;
        }
    }
    const size_t n = order.size();
    out.species.resize(n);
    out.row_.resize(n);
    constexpr size_t kAhead = 16;  // the reads are scattered: ask for them before they are needed
    for (size_t r = 0; r < n; ++r) {
        if (r + kAhead < n) __builtin_prefetch(&species_[static_cast<size_t>(order[r + kAhead] & indexMask)]);
        const size_t i = static_cast<size_t>(order[r] & indexMask);
        out.species[r] = species_[i];
        out.row_[r] = static_cast<uint32_t>(i);
    }
    // The make-ups stay in the order found, rows of those not kept included: only the formulas
    // written out read them, so they are not moved; the scratch takes the result's old array.
    out.configOf_.swap(config_);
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
    out.total = static_cast<double>(found_);
    out.spectrumTotal = static_cast<double>(spectrumTotal);
    out.mostProbable = static_cast<double>(best_);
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
        const bool lower = bound < bound_;
        if (!lowerTo(bound)) return tooMany();
        if (!lower) {  // rounds that found the most probable went below it: drop what lies below
            kept_.assign(species_.size(), 0);
            for (size_t i = 0; i < species_.size(); ++i)
                kept_[i] = species_[i].probability >= static_cast<double>(bound);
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
            const int32_t* c = &(*configs_)[pe][configOf_[row_[i] * ne + pe] * k];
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
        const int32_t* c = &(*configs_)[e][configOf_[row_[i] * ne + e] * k];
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
