#include "display/fine_profile.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace mv {

namespace {

using Ext = long double;

constexpr double kReach = 3.0;            // Gaussians are summed out to 3 W from their centre
constexpr double kDirectReach = 6.0;      // the reference's reach: e^-100, nothing left
constexpr double kPointsPerWidth = 20.0;  // points per W of the lightest
constexpr double kBinsPerWidth = 1000.0;
constexpr double kValleyDepth = 1e-9;  // of the highest point

struct Bin {
    Ext p = 0;
    Ext mean = 0;
    Ext m2 = 0;
    double low = 0;  // the lightest and heaviest m/z in it
    double high = 0;
};

double widthConstant(double mz, double resolvingPower) {
    const double w = mz / resolvingPower;
    return (w / 2) * (w / 2) / std::log(2.0);
}

// Segments: runs of points spaced step apart covering every centre's reach.
struct Segment {
    double start = 0;
    size_t first = 0;  // index of its first point
    size_t count = 0;
};

template <typename Centre>
std::vector<Segment> layOut(size_t n, Centre centre, double resolvingPower, double step, double reach,
                            FineProfile& profile) {
    std::vector<Segment> segments;
    double end = 0;
    for (size_t i = 0; i < n; ++i) {
        const double c = centre(i);
        const double w = c / resolvingPower;
        const double lo = c - reach * w;
        const double hi = c + reach * w;
        if (segments.empty() || lo > end) {
            segments.push_back({lo, 0, 0});
            end = hi;
        } else {
            end = std::max(end, hi);
        }
        Segment& s = segments.back();
        s.count = static_cast<size_t>(std::floor((end - s.start) / step)) + 1;
    }
    size_t points = 0;
    for (Segment& s : segments) {
        s.first = points;
        points += s.count;
    }
    profile.mz.resize(points);
    profile.intensity.assign(points, 0.0);
    for (const Segment& s : segments)
        for (size_t k = 0; k < s.count; ++k) profile.mz[s.first + k] = s.start + static_cast<double>(k) * step;
    return segments;
}

// One bin's Gaussian along its points: g, r and q start the running ratios.
struct Kernel {
    double* out;
    size_t n;
    double g, r, q;
    double height;
};

// Kernels are summed a few at a time: each one's running ratios are a chain of dependent
// multiplications, so several chains are advanced side by side into a buffer, and then added to the
// points one kernel after the other, in the order given, so every sum is formed as one at a time would.
class KernelBatch {
public:
    void add(const Kernel& k) {
        batch_[size_++] = k;
        if (size_ == kLanes) flush();
    }
    void flush() {
        size_t longest = 0;
        for (size_t l = 0; l < size_; ++l) longest = std::max(longest, batch_[l].n);
        if (values_.size() < longest * kLanes) values_.resize(longest * kLanes);
        double g[kLanes] = {};
        double r[kLanes] = {};
        double q[kLanes] = {};
        for (size_t l = 0; l < size_; ++l) {
            g[l] = batch_[l].g;
            r[l] = batch_[l].r;
            q[l] = batch_[l].q;
        }
        // Lanes past their own length (or unused) run on harmlessly towards zero; their values are not read.
        double* values = values_.data();
        for (size_t k = 0; k < longest; ++k)
            for (size_t l = 0; l < kLanes; ++l) {
                values[l * longest + k] = g[l];
                g[l] *= r[l];
                r[l] *= q[l];
            }
        for (size_t l = 0; l < size_; ++l)
            addScaled(batch_[l].out, values + l * longest, batch_[l].height, batch_[l].n);
        size_ = 0;
    }

private:
    static void addScaled(double* __restrict out, const double* __restrict g, double height, size_t n) {
        for (size_t k = 0; k < n; ++k) out[k] += height * g[k];
    }

    static constexpr size_t kLanes = 4;
    Kernel batch_[kLanes] = {};
    size_t size_ = 0;
    std::vector<double> values_;
};

void finishProfile(FineProfile& profile) {
    profile.maxIntensity = 0;
    for (const double v : profile.intensity) profile.maxIntensity = std::max(profile.maxIntensity, v);
}

}  // namespace

FineProfile fineProfile(const FineStructure& fs, double resolvingPower) {
    FineProfile profile;
    profile.resolvingPower = resolvingPower;
    const auto& sp = fs.species;
    if (sp.empty() || !(resolvingPower > 0)) return profile;
    const double lowest = sp.front().mz;  // they ascend
    const double step = lowest / resolvingPower / kPointsPerWidth;
    const double delta = lowest / resolvingPower / kBinsPerWidth;
    profile.step = step;

    // Bins of width δ in m/z order (the species ascend in mass, so in m/z too), each with its exact
    // total and the first two moments of its species' offsets from its first one: offsets below δ,
    // so their squares lose nothing to cancellation that the bound does not cover.
    std::vector<Bin> bins;
    const double perDelta = 1 / delta;
    int64_t current = 0;
    double s0 = 0, s1 = 0, s2 = 0, x0 = 0, x1 = 0;
    Ext bound = 0;
    const auto close = [&] {
        if (bins.empty()) return;
        Bin& b = bins.back();
        b.high = x1;
        b.p = s0;
        b.mean = static_cast<Ext>(x0) + (s0 > 0 ? static_cast<Ext>(s1 / s0) : 0.0L);
        const double m2 = s0 > 0 ? s2 - s1 * (s1 / s0) : 0.0;
        // Rounding of the sums: a few units in the last place of s2.
        b.m2 = std::max(0.0, m2) + 8 * std::numeric_limits<double>::epsilon() * s2;
    };
    for (size_t i = 0; i < sp.size(); ++i) {
        const double x = sp[i].mz;
        // floor, without a call: the offsets are not negative but a stray one still rounds down
        const double v = (x - lowest) * perDelta;
        auto key = static_cast<int64_t>(v);
        if (v < static_cast<double>(key)) --key;
        if (bins.empty() || key != current) {
            close();
            bins.push_back({0, x, 0, x, x});
            current = key;
            x0 = x;
            s0 = s1 = s2 = 0;
        }
        const double p = sp[i].probability;
        const double d = x - x0;
        s0 += p;
        s1 += p * d;
        s2 += p * d * d;
        x1 = x;
    }
    close();
    profile.bins = static_cast<int64_t>(bins.size());

    const std::vector<Segment> segments = layOut(
        bins.size(), [&bins](size_t i) { return static_cast<double>(bins[i].mean); }, resolvingPower, step, kReach,
        profile);
    KernelBatch kernels;
    size_t seg = 0;
    for (const Bin& b : bins) {
        const double mean = static_cast<double>(b.mean);
        const double c = widthConstant(mean, resolvingPower);
        const double w = mean / resolvingPower;
        // Error terms: the moment; the widths within the bin (W varies by a share s = spread / μ,
        // C by at most 2s + s², which moves exp(−u²/C) by at most 1/e of that); the tails beyond
        // the reach; rounding along the running ratios.
        const double spread = (b.high - b.low) / mean;
        bound += b.m2 / static_cast<Ext>(c) + b.p * ((2 * spread + spread * spread) / std::exp(1.0) + 1.5e-11 + 1e-12);
        while (segments[seg].start + static_cast<double>(segments[seg].count) * step < mean - kReach * w) ++seg;
        const Segment& s = segments[seg];
        const double lo = std::max(0.0, std::ceil((mean - kReach * w - s.start) / step));
        const double hi = std::min(static_cast<double>(s.count) - 1, std::floor((mean + kReach * w - s.start) / step));
        if (hi < lo) continue;
        // exp(−u²/C) along the points by two running ratios: g(n+1) = g(n) r(n), r(n+1) = r(n) q.
        const double u0 = s.start + lo * step - mean;
        const double g = std::exp(-u0 * u0 / c);
        const double r = std::exp(-(2 * u0 * step + step * step) / c);
        const double q = std::exp(-2 * step * step / c);
        kernels.add({&profile.intensity[s.first + static_cast<size_t>(lo)], static_cast<size_t>(hi - lo) + 1, g, r, q,
                     static_cast<double>(b.p)});
    }
    kernels.flush();
    profile.errorBound = static_cast<double>(bound);
    finishProfile(profile);
    return profile;
}

FineProfile fineProfileDirect(const FineStructure& fs, double resolvingPower) {
    // The binned profile's points, each summed again over every isotopologue.
    FineProfile profile = fineProfile(fs, resolvingPower);
    const auto& sp = fs.species;
    profile.errorBound = 0;
    profile.bins = static_cast<int64_t>(sp.size());
    size_t from = 0;
    for (size_t k = 0; k < profile.mz.size(); ++k) {
        const double x = profile.mz[k];
        while (from < sp.size() && sp[from].mz + kDirectReach * sp[from].mz / resolvingPower < x) ++from;
        Ext sum = 0;
        for (size_t i = from; i < sp.size() && sp[i].mz - kDirectReach * sp[i].mz / resolvingPower <= x; ++i) {
            const double u = x - sp[i].mz;
            sum += static_cast<Ext>(sp[i].probability) *
                   std::exp(static_cast<Ext>(-u * u / widthConstant(sp[i].mz, resolvingPower)));
        }
        profile.intensity[k] = static_cast<double>(sum);
    }
    finishProfile(profile);
    return profile;
}

std::vector<FineCentroid> fineCentroids(const FineStructure& fs, double resolvingPower) {
    return fineCentroids(fs, fineProfile(fs, resolvingPower));
}

std::vector<FineCentroid> fineCentroids(const FineStructure& fs, const FineProfile& profile) {
    std::vector<FineCentroid> centroids;
    const auto& sp = fs.species;
    if (sp.empty() || profile.mz.empty()) return centroids;
    // Cuts: the start of every segment after the first, and every valley deeper than the tolerance
    // on both sides (a hysteresis walk: a valley counts once the profile has risen past it again).
    std::vector<double> cuts;
    const double tol = kValleyDepth * profile.maxIntensity;
    const auto& y = profile.intensity;
    bool rising = true;
    double peak = y[0];
    double valley = y[0];
    size_t valleyAt = 0;
    for (size_t k = 1; k < y.size(); ++k) {
        if (profile.mz[k] - profile.mz[k - 1] > 1.5 * profile.step) {
            cuts.push_back(profile.mz[k]);
            rising = true;
            peak = y[k];
            continue;
        }
        if (rising) {
            if (y[k] > peak) {
                peak = y[k];
            } else if (y[k] < peak - tol) {
                rising = false;
                valley = y[k];
                valleyAt = k;
            }
        } else if (y[k] < valley) {
            valley = y[k];
            valleyAt = k;
        } else if (y[k] > valley + tol) {
            cuts.push_back(profile.mz[valleyAt]);
            rising = true;
            peak = y[k];
        }
    }
    // Each part's isotopologues are a run of the species (they ascend in m/z): from the first at or
    // past one cut to the first at or past the next cut beyond it.
    const auto firstFrom = [&sp](size_t from, double cut) {
        return static_cast<size_t>(std::partition_point(sp.begin() + static_cast<std::ptrdiff_t>(from), sp.end(),
                                                        [cut](const FineSpecies& s) { return s.mz < cut; }) -
                                   sp.begin());
    };
    size_t cut = 0;
    for (size_t begin = 0; begin < sp.size();) {
        while (cut < cuts.size() && cuts[cut] <= sp[begin].mz) ++cut;
        const size_t end = cut < cuts.size() ? firstFrom(begin, cuts[cut]) : sp.size();
        FineCentroid c;
        c.members.resize(end - begin);
        std::iota(c.members.begin(), c.members.end(), static_cast<uint32_t>(begin));
        Ext p = 0;
        Ext weighted = 0;
        Ext weightedMass = 0;
        double bestMember = -1;
        for (size_t i = begin; i < end; ++i) {
            p += sp[i].probability;
            weighted += static_cast<Ext>(sp[i].probability) * sp[i].mz;
            weightedMass += static_cast<Ext>(sp[i].probability) * sp[i].mass;
            if (sp[i].probability > bestMember) {
                bestMember = sp[i].probability;
                c.peak = sp[i].peak;
            }
        }
        c.probability = static_cast<double>(p);
        c.mz = p > 0 ? static_cast<double>(weighted / p) : sp[begin].mz;
        c.mass = p > 0 ? static_cast<double>(weightedMass / p) : sp[begin].mass;
        centroids.push_back(std::move(c));
        begin = end;
    }
    double most = 0;
    for (const FineCentroid& c : centroids) most = std::max(most, c.probability);
    for (FineCentroid& c : centroids) c.relInt = most > 0 ? 100.0 * (c.probability / most) : 0;
    return centroids;
}

}  // namespace mv
