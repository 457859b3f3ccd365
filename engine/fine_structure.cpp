#include "engine/fine_structure.h"

#include "base/textfmt.h"

#include <algorithm>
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

// The make-ups of one element above a bound, grown from the most probable one.
struct Marginal {
    const FineElement* el = nullptr;
    int32_t k = 0;              // isotopes
    std::vector<int32_t> mode;  // most probable make-up
    Ext modeP = 0;
    // The make-ups found by the last enumerate(), most probable first.
    std::vector<int32_t> counts;  // k per make-up
    std::vector<Ext> p;
    std::vector<Ext> mass;
    std::vector<int32_t> shift;
    bool complete = false;  // every make-up of the element is in the list

    void findMode();
    void enumerate(Ext bound);
};

void Marginal::findMode() {
    const int32_t n = el->atoms;
    k = static_cast<int32_t>(el->isotopes.size());
    mode.assign(static_cast<size_t>(k), 0);
    int32_t rest = n;
    for (int32_t i = 1; i < k; ++i) {
        mode[static_cast<size_t>(i)] =
            static_cast<int32_t>(std::floor(n * el->isotopes[static_cast<size_t>(i)].abundance));
        rest -= mode[static_cast<size_t>(i)];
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

void Marginal::enumerate(Ext bound) {
    counts.clear();
    p.clear();
    mass.clear();
    shift.clear();
    complete = true;
    if (modeP < bound || modeP == 0) {
        complete = false;
        return;
    }
    const auto uk = static_cast<size_t>(k);
    // Visited make-ups: open addressing over their index in the list, grown as it fills.
    std::vector<int32_t> slots(64, -1);
    size_t used = 0;
    const auto find = [&](const int32_t* c, bool insert, int32_t index) {
        size_t mask = slots.size() - 1;
        for (size_t h = hashCounts(c, k) & mask;; h = (h + 1) & mask) {
            const int32_t at = slots[h];
            if (at < 0) {
                if (insert) slots[h] = index;
                return false;
            }
            if (std::memcmp(&counts[static_cast<size_t>(at) * uk], c, uk * sizeof(int32_t)) == 0) return true;
        }
    };
    const auto add = [&](const int32_t* c, Ext prob) {
        const auto index = static_cast<int32_t>(p.size());
        counts.insert(counts.end(), c, c + k);
        p.push_back(prob);
        if (2 * (used + 1) > slots.size()) {
            std::vector<int32_t> bigger(slots.size() * 2, -1);
            slots.swap(bigger);
            for (const int32_t at : bigger)
                if (at >= 0) {
                    const size_t mask = slots.size() - 1;
                    size_t h = hashCounts(&counts[static_cast<size_t>(at) * uk], k) & mask;
                    while (slots[h] >= 0) h = (h + 1) & mask;
                    slots[h] = at;
                }
        }
        find(c, true, index);
        ++used;
    };
    add(mode.data(), modeP);
    std::vector<int32_t> next(uk);
    for (size_t at = 0; at < p.size(); ++at) {
        for (int32_t i = 0; i < k; ++i)
            for (int32_t j = 0; j < k; ++j) {
                const int32_t* c = &counts[at * uk];
                const auto ui = static_cast<size_t>(i);
                const auto uj = static_cast<size_t>(j);
                if (i == j || c[ui] == 0) continue;
                std::copy(c, c + k, next.begin());
                --next[ui];
                ++next[uj];
                if (find(next.data(), false, 0)) continue;
                const Ext q = p[at] * (static_cast<Ext>(c[ui]) * el->isotopes[uj].abundance) /
                              (static_cast<Ext>(next[uj]) * el->isotopes[ui].abundance);
                if (q >= bound && q > 0)
                    add(next.data(), q);
                else
                    complete = false;
            }
    }
    // Most probable first; equal probabilities in the order found, which is fixed.
    std::vector<uint32_t> order(p.size());
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(), [this](uint32_t a, uint32_t b) { return p[a] > p[b]; });
    std::vector<int32_t> sortedCounts(counts.size());
    std::vector<Ext> sortedP(p.size());
    mass.resize(p.size());
    shift.resize(p.size());
    for (size_t r = 0; r < order.size(); ++r) {
        const int32_t* c = &counts[order[r] * uk];
        std::copy(c, c + k, &sortedCounts[r * uk]);
        sortedP[r] = p[order[r]];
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
    counts.swap(sortedCounts);
    p.swap(sortedP);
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
        for (const Ext w : weights_) weightMax_ = std::max(weightMax_, w);
    }

    bool run(FineStructure& out, std::string& error, Ext spectrumTotal);

private:
    // Every isotopologue whose probability is at least bound; false when they are too many.
    bool enumerate(Ext bound);
    bool descend(size_t d, Ext p, Ext mass, int32_t shift);
    void emit(Ext p, Ext mass, int32_t shift);
    void select(Ext target);
    void finish(FineStructure& out, Ext spectrumTotal);

    Ext weight(int32_t shift) const {
        if (weights_.empty()) return 1.0L;
        return shift >= 0 && static_cast<size_t>(shift) < weights_.size() ? weights_[static_cast<size_t>(shift)] : 0.0L;
    }

    FineRequest request_;
    std::shared_ptr<const FineIon> ion_;
    std::vector<Marginal> marginals_;
    std::vector<Ext> weights_;  // by shift; empty: all 1
    Ext weightMax_ = 1.0L;
    bool complete_ = false;
    Ext found_ = 0;  // sum of the probabilities found
    Ext best_ = 0;   // the largest found
    Ext bound_ = 0;
    std::vector<size_t> order_;  // elements in the order of the descent
    std::vector<Ext> restMax_;   // largest product of the elements from a depth on, weight included
    std::vector<size_t> pick_;   // make-up chosen at each depth

    std::vector<double> prob_;
    std::vector<Ext> probExt_;
    std::vector<double> mass_;
    std::vector<int32_t> shift_;
    std::vector<uint32_t> config_;  // elements per species, in ion order
};

bool FineBuilder::enumerate(Ext bound) {
    prob_.clear();
    probExt_.clear();
    mass_.clear();
    shift_.clear();
    config_.clear();
    found_ = 0;
    best_ = 0;
    complete_ = true;
    bound_ = bound;
    const size_t ne = marginals_.size();
    if (weightMax_ <= 0) return true;
    // Each element's share of the bound: the others at their most probable, the weight at its largest.
    Ext modes = weightMax_;
    for (const Marginal& m : marginals_) modes *= m.modeP;
    for (Marginal& m : marginals_) {
        m.enumerate(bound * m.modeP / modes);
        complete_ = complete_ && m.complete;
        if (m.p.empty()) return true;
    }
    // Depth-first over the elements, the longest list innermost.
    order_.resize(ne);
    std::iota(order_.begin(), order_.end(), size_t{0});
    std::stable_sort(order_.begin(), order_.end(),
                     [this](size_t a, size_t b) { return marginals_[a].p.size() < marginals_[b].p.size(); });
    restMax_.assign(ne + 1, weightMax_);
    for (size_t d = ne; d-- > 0;) restMax_[d] = restMax_[d + 1] * marginals_[order_[d]].modeP;
    pick_.assign(ne, 0);
    if (ne == 0) {
        const Ext w = weight(0);
        if (w >= bound && w > 0) emit(w, 0, 0);
        return true;
    }
    return descend(0, 1.0L, 0.0L, 0);
}

void FineBuilder::emit(Ext p, Ext mass, int32_t shift) {
    const size_t ne = marginals_.size();
    prob_.push_back(static_cast<double>(p));
    probExt_.push_back(p);
    mass_.push_back(static_cast<double>(mass + static_cast<Ext>(ion_->monoMass)));
    shift_.push_back(shift);
    config_.resize(config_.size() + ne);
    uint32_t* row = &config_[config_.size() - ne];
    for (size_t d = 0; d < ne; ++d) row[order_[d]] = static_cast<uint32_t>(pick_[d]);
    found_ += p;
    best_ = std::max(best_, p);
}

bool FineBuilder::descend(size_t d, Ext p, Ext mass, int32_t shift) {
    const Marginal& m = marginals_[order_[d]];
    const bool last = d + 1 == marginals_.size();
    for (size_t j = 0; j < m.p.size(); ++j) {
        const Ext q = p * m.p[j];
        // The list is most probable first: once the rest cannot reach the bound, nothing after can.
        if (q * restMax_[d + 1] < bound_) {
            complete_ = false;
            break;
        }
        pick_[d] = j;
        if (!last) {
            if (!descend(d + 1, q, mass + m.mass[j], shift + m.shift[j])) return false;
            continue;
        }
        const int32_t s = shift + m.shift[j];
        const Ext w = q * weight(s);
        if (w < bound_ || w == 0) {
            complete_ = complete_ && w == 0;
            continue;
        }
        emit(w, mass + m.mass[j], s);
        if (prob_.size() > request_.maxSpecies) return false;
    }
    return true;
}

// Keeps the fewest, most probable species whose probabilities reach target: a selection by
// partitioning around probabilities, linear in the species on average.
void FineBuilder::select(Ext target) {
    std::vector<uint32_t> idx(prob_.size());
    std::iota(idx.begin(), idx.end(), 0u);
    const auto more = [this](uint32_t a, uint32_t b) {
        return probExt_[a] != probExt_[b] ? probExt_[a] > probExt_[b] : a < b;
    };
    size_t lo = 0;
    size_t hi = idx.size();  // the cut lies in [lo, hi); everything before lo is kept
    Ext need = target;
    while (hi - lo > 1) {
        const size_t mid = lo + (hi - lo) / 2;
        std::nth_element(idx.begin() + static_cast<std::ptrdiff_t>(lo), idx.begin() + static_cast<std::ptrdiff_t>(mid),
                         idx.begin() + static_cast<std::ptrdiff_t>(hi), more);
        Ext sum = 0;
        for (size_t i = lo; i < mid; ++i) sum += probExt_[idx[i]];
        if (sum >= need) {
            hi = mid;
        } else {
            need -= sum;
            lo = mid;
        }
    }
    // idx[lo] is the last one needed, unless the ones before it already reach the target.
    size_t keep = lo;
    if (need > 0 && lo < idx.size()) keep = lo + 1;
    std::vector<char> kept(prob_.size(), 0);
    for (size_t i = 0; i < keep; ++i) kept[idx[i]] = 1;
    const size_t ne = marginals_.size();
    size_t w = 0;
    Ext total = 0;
    for (size_t i = 0; i < prob_.size(); ++i) {
        if (!kept[i]) continue;
        prob_[w] = prob_[i];
        probExt_[w] = probExt_[i];
        mass_[w] = mass_[i];
        shift_[w] = shift_[i];
        std::copy(&config_[i * ne], &config_[i * ne] + ne, &config_[w * ne]);
        total += probExt_[i];
        ++w;
    }
    prob_.resize(w);
    probExt_.resize(w);
    mass_.resize(w);
    shift_.resize(w);
    config_.resize(w * ne);
    found_ = total;
}

void FineBuilder::finish(FineStructure& out, Ext spectrumTotal) {
    const size_t n = prob_.size();
    const size_t ne = marginals_.size();
    // Ascending mass, then descending probability: an LSD radix sort on the doubles' bits (all
    // positive, so their bits order as they do), stable, after a pass by probability.
    std::vector<uint32_t> order(n);
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(), [this](uint32_t a, uint32_t b) {
        return mass_[a] != mass_[b] ? mass_[a] < mass_[b] : probExt_[a] > probExt_[b];
    });
    const Ext z = ion_->charge == 0 ? 1.0L : static_cast<Ext>(std::abs(ion_->charge));
    out.species.resize(n);
    out.configOf_.resize(n * ne);
    for (size_t r = 0; r < n; ++r) {
        const uint32_t i = order[r];
        FineSpecies& s = out.species[r];
        s.mass = mass_[i];
        s.mz = static_cast<double>(static_cast<Ext>(mass_[i]) / z);
        s.probability = prob_[i];
        s.peak = shift_[i];
        std::copy(&config_[i * ne], &config_[i * ne] + ne, &out.configOf_[r * ne]);
    }
    auto configs = std::make_shared<std::vector<std::vector<int32_t>>>();
    for (const Marginal& m : marginals_) configs->push_back(m.counts);
    out.configs_ = std::move(configs);
    out.ion_ = ion_;
    out.charge = ion_->charge;
    out.total = static_cast<double>(found_);
    out.spectrumTotal = static_cast<double>(spectrumTotal);
    out.mostProbable = static_cast<double>(best_);
}

bool FineBuilder::run(FineStructure& out, std::string& error, Ext spectrumTotal) {
    const auto tooMany = [&] {
        error = formatC("more than %zu isotopologues: raise the threshold or lower the coverage", request_.maxSpecies);
        return false;
    };
    Ext best = weightMax_;
    for (const Marginal& m : marginals_) best *= m.modeP;
    // With weights the most probable isotopologue is not known beforehand: lower the bound until
    // one is found; the largest found is then the largest of all.
    if (!weights_.empty() && best > 0) {
        Ext bound = best;
        do {
            bound *= 0.01L;
            if (!enumerate(bound)) return tooMany();
        } while (best_ < bound && !complete_ && bound > 0);
        best = best_;
    }
    if (!(best > 0)) {
        enumerate(1.0L);  // nothing reaches it: an empty structure
        finish(out, spectrumTotal);
        return true;
    }
    if (request_.mode == FineRequest::Mode::Threshold) {
        if (!enumerate(static_cast<Ext>(request_.value) * best)) return tooMany();
    } else {
        const Ext target = static_cast<Ext>(request_.value) * spectrumTotal;
        // Each round lowers the bound a hundredfold; the isotopologues found grow by a modest factor
        // per round, so the rounds before the last cost less than it.
        Ext bound = best * 0.01L;
        while (true) {
            if (!enumerate(bound)) return tooMany();
            if (found_ >= target || complete_ || bound == 0) break;
            bound *= 0.01L;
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
            const int32_t* c = &(*configs_)[pe][configOf_[i * ne + pe] * k];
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
        const int32_t* c = &(*configs_)[e][configOf_[i * ne + e] * k];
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

bool computeProductFineStructure(const FineIon& product, const FineIon& loss, int32_t precursorPeak,
                                 const FineRequest& request, FineStructure& out, std::string& error) {
    error = checkRequest(request);
    if (!error.empty()) return false;
    if (precursorPeak < 0) {
        error = "the precursor peak must be 0 or more";
        return false;
    }
    const std::vector<Ext> lossCluster = nominalCluster(loss, precursorPeak);
    const std::vector<Ext> productCluster = nominalCluster(product, precursorPeak);
    std::vector<Ext> weights(static_cast<size_t>(precursorPeak) + 1);
    Ext total = 0;
    for (size_t q = 0; q < weights.size(); ++q) {
        weights[q] = lossCluster[weights.size() - 1 - q];
        total += productCluster[q] * weights[q];
    }
    FineBuilder builder(product, request, std::move(weights));
    return builder.run(out, error, total);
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
