// The profile of a fine structure at a resolving power and its centroids: two-species fixtures on
// either side of the resolution at which their peaks separate (two equal Gaussians of width W show
// a dip once they are more than 2σ = W / sqrt(2 ln 2) = 0.8493 W apart), the binned profile held to
// the directly summed one within its stated bound, and a protein's centroids against each [A+i]
// peak's centroid m/z from the regular calculation.

#include "display/fine_profile.h"
#include "engine/fine_structure.h"
#include "isodata/element_table.h"
#include "tests/support/cli_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace mv {
namespace {

FineStructure fixture(const std::vector<std::pair<double, double>>& species) {  // (m/z, probability)
    FineStructure fs;
    for (const auto& [mz, p] : species) fs.species.push_back({mz, mz, p, 0});
    return fs;
}

FineStructure fine(const Composition& comp, double threshold) {
    FineIon ion;
    EXPECT_EQ(fineIonOf(comp, 1, ion), "");
    FineRequest r;
    r.value = threshold;
    FineStructure fs;
    std::string error;
    EXPECT_TRUE(computeFineStructure(ion, r, fs, error)) << error;
    return fs;
}

Composition protein(uint32_t c, uint32_t h, uint32_t n, uint32_t o, uint32_t s) {
    Composition comp;
    comp.count[*elementIndex("C")] = c;
    comp.count[*elementIndex("H")] = h;
    comp.count[*elementIndex("N")] = n;
    comp.count[*elementIndex("O")] = o;
    comp.count[*elementIndex("S")] = s;
    return comp;
}

TEST(FineCentroids, TwoSpeciesMergeBelowTheirResolutionAndSplitAbove) {
    // m/z 1000 and 1000.01: they separate at R = 0.8493 × 1000 / 0.01 = 84,932 (equal heights).
    struct Case {
        double p1, p2;
        double resolution;
        std::vector<double> centroids;  // m/z
    };
    const std::vector<Case> cases =
        {
            {0.5, 0.5, 60000, {1000.005}},           {0.5, 0.5, 80000, {1000.005}},
            {0.5, 0.5, 90000, {1000.0, 1000.01}},    {0.5, 0.5, 300000, {1000.0, 1000.01}},
            {0.75, 0.25, 50000, {1000.0025}},  // the weighted mean: 1000 + 0.25 × 0.01
            {0.75, 0.25, 300000, {1000.0, 1000.01}},
        };
    for (const Case& c : cases) {
        const FineStructure fs = fixture({{1000.0, c.p1}, {1000.01, c.p2}});
        const std::vector<FineCentroid> got = fineCentroids(fs, c.resolution);
        ASSERT_EQ(got.size(), c.centroids.size()) << c.resolution << " " << c.p1;
        for (size_t k = 0; k < got.size(); ++k) EXPECT_NEAR(got[k].mz, c.centroids[k], 1e-9) << c.resolution;
        double total = 0;
        for (const FineCentroid& ce : got) total += ce.probability;
        EXPECT_DOUBLE_EQ(total, c.p1 + c.p2);
        if (got.size() == 1) {
            EXPECT_EQ(got[0].members, (std::vector<uint32_t>{0, 1}));
            EXPECT_DOUBLE_EQ(got[0].relInt, 100.0);
        } else {
            EXPECT_DOUBLE_EQ(got[1].relInt, 100.0 * (c.p2 / std::max(c.p1, c.p2)));
        }
    }
}

TEST(FineProfile, IsolatedPeakHasItsProbabilityForHeightAndItsWidth) {
    // One species of probability 0.3 at m/z 500, R = 10,000: W = 0.05, half height at ±0.025.
    const FineStructure fs = fixture({{500.0, 0.3}});
    const FineProfile p = fineProfile(fs, 10000);
    ASSERT_FALSE(p.mz.empty());
    EXPECT_NEAR(p.step, 0.05 / 20, 1e-15);
    const double c = (0.025 * 0.025) / std::log(2.0);
    for (size_t k = 0; k < p.mz.size(); ++k) {
        const double u = p.mz[k] - 500.0;
        EXPECT_NEAR(p.intensity[k], 0.3 * std::exp(-u * u / c), 1e-12) << p.mz[k];
    }
    // The points reach 3 W to either side and are step apart.
    EXPECT_NEAR(p.mz.front(), 500.0 - 0.15, p.step);
    EXPECT_NEAR(p.mz.back(), 500.0 + 0.15, p.step);
}

TEST(FineProfile, BinnedProfileStaysWithinItsBoundOfTheDirectSum) {
    struct Case {
        FineStructure fs;
        double resolution;
    };
    // Insulin's isotopologues; and a cluster of five species far closer together than a bin, where
    // the moment term carries the bound.
    std::vector<Case> cases;
    const FineStructure insulin = fine(protein(254, 377, 65, 75, 6), 1e-6);
    cases.push_back({insulin, 1e5});
    cases.push_back({insulin, 1e6});
    cases.push_back(
        {fixture({{700.0, 0.1}, {700.0000004, 0.3}, {700.0000011, 0.2}, {700.000002, 0.15}, {700.0000031, 0.25}}),
         2e5});
    for (const Case& c : cases) {
        const FineProfile binned = fineProfile(c.fs, c.resolution);
        const FineProfile direct = fineProfileDirect(c.fs, c.resolution);
        ASSERT_EQ(binned.mz, direct.mz);
        double worst = 0;
        for (size_t k = 0; k < binned.mz.size(); ++k)
            worst = std::max(worst, std::fabs(binned.intensity[k] - direct.intensity[k]));
        EXPECT_LE(worst, binned.errorBound) << c.resolution;
        EXPECT_LT(binned.errorBound, 1e-6 * binned.maxIntensity) << c.resolution;
        EXPECT_LT(binned.bins, static_cast<int64_t>(c.fs.species.size()) + 1);
    }
    EXPECT_EQ(fineProfile(cases.back().fs, 2e5).bins, 1);  // the five share one bin
}

// Each peak's centroid_mz from marvolen-cli regular --format tsv, by index.
std::map<int, std::pair<double, double>> regularCentroids(const std::string& formula) {
    const auto run = test::runCli({"regular", formula, "--stop-fa", "0.99999", "--format", "tsv", "--no-progress"});
    EXPECT_EQ(run.status, 0) << run.err;
    std::map<int, std::pair<double, double>> peaks;  // index -> (centroid_mz, fa)
    std::istringstream lines(run.out);
    std::string line;
    std::getline(lines, line);
    std::vector<std::string> header;
    for (std::istringstream h(line); std::getline(h, line, '\t');) header.push_back(line);
    const auto column = [&header](const char* name) {
        return static_cast<size_t>(std::find(header.begin(), header.end(), name) - header.begin());
    };
    while (std::getline(lines, line)) {
        std::vector<std::string> cells;
        for (std::istringstream f(line); std::getline(f, line, '\t');) cells.push_back(line);
        if (cells.size() < header.size() || cells[column("kind")] != "peak") continue;
        peaks[std::stoi(cells[column("index")])] = {std::stod(cells[column("centroid_mz")]),
                                                    std::stod(cells[column("fa")])};
    }
    return peaks;
}

TEST(FineCentroids, ProteinAtResolution100000GivesOnePerPeakAtItsCentroid) {
    // A 10 kDa protein: W = 0.1 at m/z 10,000, so each [A+i] (its species within about 0.05) is one
    // centroid, at the mean m/z of the species of that peak.
    const FineStructure fs = fine(protein(443, 690, 120, 134, 4), 1e-10);
    const std::vector<FineCentroid> centroids = fineCentroids(fs, 1e5);
    const auto peaks = regularCentroids("C443H690N120O134S4");
    double most = 0;
    for (const auto& [index, peak] : peaks) most = std::max(most, peak.second);
    size_t compared = 0;
    // The isotopologues left out below the threshold are all a peak can miss; its mean moves by at
    // most that share of the peak times the spread of its species' masses (under 0.1 here).
    const double omitted = 1 - fs.total;
    for (const FineCentroid& c : centroids) {
        const auto it = peaks.find(c.peak);
        if (it == peaks.end() || it->second.second < 1e-3 * most) continue;  // beyond the listed peaks
        for (const uint32_t m : c.members) EXPECT_EQ(fs.species[m].peak, c.peak);
        EXPECT_NEAR(c.probability, it->second.second, omitted + 1e-12) << "A+" << c.peak;
        EXPECT_NEAR(c.mz, it->second.first, 0.1 * omitted / c.probability + 1e-9) << "A+" << c.peak;
        ++compared;
    }
    EXPECT_LT(omitted, 1e-7);
    EXPECT_GE(compared, 10u);
    for (size_t k = 1; k < centroids.size(); ++k) EXPECT_EQ(centroids[k].peak, centroids[k - 1].peak + 1);
}

}  // namespace
}  // namespace mv
