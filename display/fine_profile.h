#pragma once

// The profile of a fine structure at a resolving power R, and its centroids.
//
// Shape. Every isotopologue of m/z m is a Gaussian of its probability's height whose full width at
// half height is W = m / R, exp(−(x − m)² / C) with C = (W / 2)² / ln 2: the shape of the plotted
// spectrum, whose peaks share one width instead. Each Gaussian is summed out to 3 W from its centre,
// where it has fallen to 1.5e-11 of its height.
//
// Binning. The isotopologues are first gathered into bins of width δ = W / 1000 (W of the lightest)
// that keep their exact summed probability P, probability-weighted mean m/z μ and second central
// moment M2 = Σ p (m − μ)²; each bin is then one Gaussian at μ. Because μ is the weighted mean the
// first-order error cancels, and by Taylor's theorem with |g''| ≤ 2 / C the error a bin brings to any
// point is at most M2 / C ≤ P ln 2 / 10⁶. FineProfile::errorBound adds up these terms over all bins,
// with the cut-off tails and the widths' spread within a bin: every point of the profile is within
// errorBound (FA units) of the sum of every isotopologue's own Gaussian. Bins make the cost follow the
// resolvable detail instead of the number of isotopologues (hundreds of thousands for a protein).
//
// Centroids. The resolved peaks of the profile: it is cut at every valley between two maxima (a
// dip of more than 1e-9 of the highest point, so rounding ripples on a flat top do not split it), and
// each part's isotopologues make one centroid at their probability-weighted mean m/z. Species much
// closer than W thus merge and species far apart stay apart; a protein at R = 100,000 gives one
// centroid per [A+i] at the mean m/z of that peak's isotopologues.

#include "engine/fine_structure.h"

#include <cstdint>
#include <vector>

namespace mv {

struct FineProfile {
    // Points in ascending m/z: runs spaced step apart (segments), with gaps where no isotopologue
    // reaches; two points more than step apart belong to different segments.
    std::vector<double> mz;
    std::vector<double> intensity;  // FA units: an isolated isotopologue peaks at its probability
    double step = 0;
    double maxIntensity = 0;
    double resolvingPower = 0;
    double errorBound = 0;  // the largest difference from the unbinned profile any point can have
    int64_t bins = 0;       // Gaussians summed (bins of isotopologues)
};

// The profile at resolving power R (> 0) from the binned isotopologues.
FineProfile fineProfile(const FineStructure& fs, double resolvingPower);

// The same points with every isotopologue summed on its own, each Gaussian evaluated directly out to
// 6 W: the reference the binned profile is held to.
FineProfile fineProfileDirect(const FineStructure& fs, double resolvingPower);

struct FineCentroid {
    double mz = 0;                  // probability-weighted mean m/z of its isotopologues
    double mass = 0;                // and their mean mass
    double probability = 0;         // their summed probability
    double relInt = 0;              // percent of the most probable centroid's probability
    int32_t peak = 0;               // the [A+i] of its most probable isotopologue
    std::vector<uint32_t> members;  // its isotopologues (indices into fs.species), ascending m/z
};

// The centroids of the profile at R, ascending m/z.
std::vector<FineCentroid> fineCentroids(const FineStructure& fs, double resolvingPower);
std::vector<FineCentroid> fineCentroids(const FineStructure& fs, const FineProfile& profile);

}  // namespace mv
