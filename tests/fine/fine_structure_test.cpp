// Isotopic fine structure by hand: the species of small ions with probabilities and masses derived
// from the isotope table's values (multinomial × powers of abundances, sums of isotope masses),
// threshold and coverage at their edges, and product ion spectra of tandem scans.

#include "engine/fine_structure.h"
#include "isodata/element_table.h"
#include "isodata/user_element.h"

#include <atomic>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace mv {
namespace {

Composition comp(const std::map<std::string, uint32_t>& atoms) {
    Composition c;
    for (const auto& [symbol, n] : atoms) c.count[*elementIndex(symbol)] = n;
    return c;
}

FineStructure fine(const std::map<std::string, uint32_t>& atoms, FineRequest request = {}, int32_t charge = 1) {
    FineIon ion;
    EXPECT_EQ(fineIonOf(comp(atoms), charge, ion), "");
    FineStructure fs;
    std::string error;
    EXPECT_TRUE(computeFineStructure(ion, request, fs, error)) << error;
    return fs;
}

const FineSpecies* find(const FineStructure& fs, const std::string& formula) {
    for (size_t i = 0; i < fs.species.size(); ++i)
        if (fs.formula(i) == formula) return &fs.species[i];
    return nullptr;
}

// Every isotopologue, by a threshold far below the least or by a coverage of 1.
FineRequest everything(FineRequest::Mode mode) {
    FineRequest r;
    r.mode = mode;
    r.value = mode == FineRequest::Mode::Threshold ? 1e-30 : 1.0;
    return r;
}

// Isotope values of the table: the doubles it holds, carried on in extended precision.
constexpr long double kH1 = 1.007825, kH2 = 2.0141, aH1 = 0.999885, aH2 = 0.000115;
constexpr long double kC12 = 12.0, kC13 = 13.00335, aC12 = 0.9893, aC13 = 0.0107;
constexpr long double kO16 = 15.99491, kO17 = 16.99913, kO18 = 17.99916;
constexpr long double aO16 = 0.99757, aO17 = 0.00038, aO18 = 0.00205;

// Within one unit in the last place of the double nearest the value derived.
void expectUlp(double actual, long double expected, const std::string& what) {
    const double nearest = static_cast<double>(expected);
    const double ulp = std::nextafter(std::fabs(nearest), INFINITY) - std::fabs(nearest);
    EXPECT_LE(std::fabs(static_cast<long double>(actual) - expected), static_cast<long double>(ulp))
        << what << ": " << actual << " against " << static_cast<double>(expected);
}

struct Expected {
    const char* formula;
    int32_t peak;
    long double mass;  // neutral atoms; one electron is taken off below
    long double probability;
};

void expectSpecies(const FineStructure& fs, const std::vector<Expected>& expected) {
    for (const Expected& e : expected) {
        const FineSpecies* s = find(fs, e.formula);
        ASSERT_NE(s, nullptr) << e.formula;
        const long double mass = e.mass - static_cast<long double>(kElectronMass);
        EXPECT_EQ(s->peak, e.peak) << e.formula;
        expectUlp(s->mass, mass, e.formula);
        expectUlp(s->mz, mass, e.formula);
        expectUlp(s->probability, e.probability, e.formula);
    }
}

TEST(FineStructure, MethaneA1Holds13CAnd2HApart) {
    const FineStructure fs = fine({{"C", 1}, {"H", 4}});
    expectSpecies(fs, {
                          {"(12C)(1H)4", 0, kC12 + 4 * kH1, aC12 * powl(aH1, 4)},
                          {"(13C)(1H)4", 1, kC13 + 4 * kH1, aC13 * powl(aH1, 4)},
                          {"(12C)(1H)3(2H)", 1, kC12 + 3 * kH1 + kH2, aC12 * 4 * powl(aH1, 3) * aH2},
                      });
    // The 2H species is 2.9 mDa heavier than the 13C one, so it follows it in mass order.
    EXPECT_LT(find(fs, "(13C)(1H)4"), find(fs, "(12C)(1H)3(2H)"));
}

TEST(FineStructure, WaterSeparates17OFrom2HAnd18OFrom2H2And17O2H) {
    FineRequest all;
    all.value = 1e-12;
    const FineStructure fs = fine({{"H", 2}, {"O", 1}}, all);
    ASSERT_EQ(fs.species.size(), 9u);  // 3 × 3 make-ups of O and H2
    expectSpecies(fs, {
                          {"(1H)2(16O)", 0, 2 * kH1 + kO16, aH1 * aH1 * aO16},
                          {"(1H)2(17O)", 1, 2 * kH1 + kO17, aH1 * aH1 * aO17},
                          {"(1H)(2H)(16O)", 1, kH1 + kH2 + kO16, 2 * aH1 * aH2 * aO16},
                          {"(1H)2(18O)", 2, 2 * kH1 + kO18, aH1 * aH1 * aO18},
                          {"(1H)(2H)(17O)", 2, kH1 + kH2 + kO17, 2 * aH1 * aH2 * aO17},
                          {"(2H)2(16O)", 2, 2 * kH2 + kO16, aH2 * aH2 * aO16},
                          {"(2H)2(18O)", 4, 2 * kH2 + kO18, aH2 * aH2 * aO18},
                      });
    // Ascending mass: [A+2] is 18O, then 17O2H, then 2H2.
    std::vector<std::string> a2;
    for (size_t i = 0; i < fs.species.size(); ++i)
        if (fs.species[i].peak == 2) a2.push_back(fs.formula(i));
    EXPECT_EQ(a2, (std::vector<std::string>{"(1H)2(18O)", "(1H)(2H)(17O)", "(2H)2(16O)"}));
    EXPECT_NEAR(fs.total, 1.0, 1e-15);
}

TEST(FineStructure, SulfurPeptideA2IsLedBy34S) {
    // Glutathione C10H17N3O6S, [M+H]+ as the neutral formula plus H at charge 1.
    const FineStructure fs = fine({{"C", 10}, {"H", 18}, {"N", 3}, {"O", 6}, {"S", 1}});
    const long double aN14 = 0.99636, aN15 = 0.00364, aS32 = 0.9499, aS34 = 0.0425;
    const long double kN14 = 14.00307, kN15 = 15.00011, kS32 = 31.97207, kS34 = 33.96787;
    const long double rest = powl(aH1, 18) * powl(aN14, 3);
    const long double light = 10 * kC12 + 18 * kH1 + 3 * kN14 + 6 * kO16;
    expectSpecies(fs,
                  {
                      {"(12C)10(1H)18(14N)3(16O)6(34S)", 2, light + kS34, powl(aC12, 10) * rest * powl(aO16, 6) * aS34},
                      {"(12C)10(1H)18(14N)3(16O)5(18O)(32S)", 2, light - kO16 + kO18 + kS32,
                       powl(aC12, 10) * rest * 6 * powl(aO16, 5) * aO18 * aS32},
                      {"(12C)8(13C)2(1H)18(14N)3(16O)6(32S)", 2, light - 2 * kC12 + 2 * kC13 + kS32,
                       45 * powl(aC12, 8) * aC13 * aC13 * rest * powl(aO16, 6) * aS32},
                      {"(12C)9(13C)(1H)18(14N)2(15N)(16O)6(32S)", 2, light - kC12 + kC13 - kN14 + kN15 + kS32,
                       10 * powl(aC12, 9) * aC13 * powl(aH1, 18) * 3 * aN14 * aN14 * aN15 * powl(aO16, 6) * aS32},
                  });
    const FineSpecies* s34 = find(fs, "(12C)10(1H)18(14N)3(16O)6(34S)");
    for (const FineSpecies& s : fs.species)
        if (s.peak == 2) {
            EXPECT_LE(s.probability, s34->probability);
        }
}

TEST(FineStructure, MonoisotopicElementsAndChargeAndLabels) {
    // Na takes no mass number; a doubly charged anion loses two electrons' worth the other way.
    const FineStructure fs = fine({{"C", 1}, {"H", 3}, {"Na", 1}}, {}, -2);
    const FineSpecies* s = find(fs, "(12C)(1H)3(Na)");
    ASSERT_NE(s, nullptr);
    const long double mass =
        kC12 + 3 * kH1 + static_cast<long double>(22.98977) + 2 * static_cast<long double>(kElectronMass);
    EXPECT_NEAR(s->mass, static_cast<double>(mass), 1e-14);
    EXPECT_NEAR(s->mz, static_cast<double>(mass / 2), 1e-14);
    EXPECT_EQ(fs.charge, -2);
}

TEST(FineStructure, ThresholdKeepsExactlyThoseAtOrAboveItsShareOfTheMostAbundant) {
    // Water: [A+0] 0.99734; 18O 0.0020495 (ratio 2.05e-3); 17O 3.80e-4; 2H 2.30e-4; then 4.7e-7 and below.
    struct Case {
        double threshold;
        size_t species;
    };
    for (const Case c : {Case{1.0, 1}, Case{2.0e-3, 2}, Case{3.0e-4, 3}, Case{2.0e-4, 4}, Case{1e-6, 4}, Case{1e-7, 5},
                         Case{5e-8, 6}, Case{1e-13, 9}}) {
        FineRequest r;
        r.value = c.threshold;
        const FineStructure fs = fine({{"H", 2}, {"O", 1}}, r);
        EXPECT_EQ(fs.species.size(), c.species) << c.threshold;
        for (const FineSpecies& s : fs.species) EXPECT_GE(s.probability, c.threshold * fs.mostProbable);
    }
}

TEST(FineStructure, ThresholdOneKeepsEveryTieOfTheMostAbundant) {
    // A user element of two isotopes at exactly one half each: both species of Jx are equally likely.
    resetUserElements();
    ElementTable& t = elementTable();
    const int jx = *elementIndex("Jx");
    t.nominalMass[jx] = 50;
    t.lightMass[jx] = 50.0;
    t.heavyIsotopeCount[jx] = 1;
    t.firstHeavy[jx] = kFirstUserHeavy;
    t.firstAbundance[jx] = kFirstUserAbundance;
    t.heavyDeltaA[kFirstUserHeavy] = 2;
    t.heavyMass[kFirstUserHeavy] = 52.0;
    t.abundance[kFirstUserAbundance] = 0.5;
    t.abundance[kFirstUserAbundance + 1] = 0.5;
    FineRequest r;
    r.value = 1.0;
    const FineStructure fs = fine({{"Jx", 1}}, r, 1);
    resetUserElements();
    ASSERT_EQ(fs.species.size(), 2u);
    EXPECT_EQ(fs.formula(0), "(50Jx)");
    EXPECT_EQ(fs.formula(1), "(52Jx)");
    EXPECT_EQ(fs.species[0].probability, 0.5);
    EXPECT_EQ(fs.species[1].probability, 0.5);
}

TEST(FineStructure, ThresholdOneKeepsTheMostAbundantOfEveryIon) {
    // Ions where an element's share of the bound rounded above its most probable make-up, or the
    // most probable formed in the search's order came out below the product of the modes: the
    // threshold of 1 kept nothing.
    for (const std::map<std::string, uint32_t>& atoms :
         {std::map<std::string, uint32_t>{{"C", 10}, {"H", 15}, {"N", 5}, {"O", 10}, {"P", 2}},
          {{"Fe", 2}, {"S", 2}},
          {{"C", 20}, {"H", 30}, {"Se", 2}},
          {{"C", 50}, {"H", 70}, {"N", 10}, {"O", 15}, {"S", 2}, {"Fe", 1}}}) {
        FineRequest one;
        one.value = 1.0;
        FineRequest wide;
        wide.value = 1e-3;
        const FineStructure top = fine(atoms, one);
        const FineStructure all = fine(atoms, wide);
        ASSERT_FALSE(top.species.empty()) << all.formula(0);
        double most = 0;
        for (const FineSpecies& x : all.species) most = std::max(most, x.probability);
        for (const FineSpecies& x : top.species) EXPECT_EQ(x.probability, most) << all.formula(0);
        EXPECT_EQ(top.mostProbable, most);
    }
}

TEST(FineStructure, CoverageTakesTheFewestMostProbable) {
    const long double p0 = aH1 * aH1 * aO16;
    const long double p18 = aH1 * aH1 * aO18;
    struct Case {
        double coverage;
        std::vector<std::string> formulas;  // ascending mass
    };
    const std::vector<Case> cases = {
        {0.5, {"(1H)2(16O)"}},
        {static_cast<double>(p0) * (1 - 1e-15), {"(1H)2(16O)"}},
        {static_cast<double>(p0 + p18 / 2), {"(1H)2(16O)", "(1H)2(18O)"}},
        {static_cast<double>(p0 + p18) * (1 + 1e-12), {"(1H)2(16O)", "(1H)2(17O)", "(1H)2(18O)"}},
        {0.99999, {"(1H)2(16O)", "(1H)2(17O)", "(1H)(2H)(16O)", "(1H)2(18O)"}},
    };
    for (const Case& c : cases) {
        FineRequest r;
        r.mode = FineRequest::Mode::Coverage;
        r.value = c.coverage;
        const FineStructure fs = fine({{"H", 2}, {"O", 1}}, r);
        std::vector<std::string> got;
        for (size_t i = 0; i < fs.species.size(); ++i) got.push_back(fs.formula(i));
        EXPECT_EQ(got, c.formulas) << c.coverage;
        EXPECT_GE(fs.total, c.coverage);
    }
    // Everything: all nine, although their sum may round just below 1.
    FineRequest r;
    r.mode = FineRequest::Mode::Coverage;
    r.value = 1.0;
    EXPECT_EQ(fine({{"H", 2}, {"O", 1}}, r).species.size(), 9u);
}

TEST(FineStructure, CoverageOfALargeIonIsTheSmallestSetAboveIt) {
    FineRequest r;
    r.mode = FineRequest::Mode::Coverage;
    r.value = 0.99;
    const FineStructure fs = fine({{"C", 254}, {"H", 377}, {"N", 65}, {"O", 75}, {"S", 6}}, r);
    long double sum = 0;
    double least = 1;
    for (const FineSpecies& s : fs.species) {
        sum += s.probability;
        least = std::min(least, s.probability);
    }
    EXPECT_GE(sum, static_cast<long double>(0.99));
    EXPECT_LT(sum - least, static_cast<long double>(0.99));  // without its least probable member the set falls short
    EXPECT_NEAR(static_cast<double>(sum), fs.total, 1e-15);
    // Nothing left out is more probable than what was kept.
    FineRequest wider;
    wider.value = least / fs.mostProbable * 0.5;
    const FineStructure more = fine({{"C", 254}, {"H", 377}, {"N", 65}, {"O", 75}, {"S", 6}}, wider);
    size_t above = 0;
    for (const FineSpecies& s : more.species) above += s.probability > least ? 1 : 0;
    EXPECT_LE(above, fs.species.size());
    for (size_t i = 1; i < fs.species.size(); ++i) EXPECT_LE(fs.species[i - 1].mass, fs.species[i].mass);
}

TEST(FineStructure, AscendingMassOverAWideRangeWithNearTies) {
    // Two made-up elements of 20 atoms, isotopes of mass 1 and 1000 (the second's heavy one 2^-40
    // heavier) at one half each: 441 species from mass 40 to 40,000, a range whose offsets and
    // indices do not fit in 64 bits together, and exchanging heavy atoms between the two elements
    // moves a mass by less than its last place, so many of them tie.
    FineIon ion;
    ion.charge = 1;
    const long double epsilon = std::ldexp(1.0L, -40);
    ion.elements.push_back({*elementIndex("C"), 20, {{1, 1.0, 0.5}, {1000, 1000.0, 0.5}}});
    ion.elements.push_back(
        {*elementIndex("N"), 20, {{1, 1.0, 0.5}, {1000, static_cast<double>(1000.0L + epsilon), 0.5}}});
    FineRequest r;
    r.value = 1e-30;
    FineStructure fs;
    std::string error;
    ASSERT_TRUE(computeFineStructure(ion, r, fs, error)) << error;
    ASSERT_EQ(fs.species.size(), 441u);
    std::set<std::pair<int32_t, int32_t>> seen;
    for (size_t i = 0; i < fs.species.size(); ++i) {
        const auto c = fs.counts(i);
        const int32_t a = c[0][1];
        const int32_t b = c[1][1];
        seen.insert({a, b});
        expectUlp(fs.species[i].mass, 40 + 999.0L * (a + b) + epsilon * b, fs.formula(i));
        if (i > 0) {
            EXPECT_LE(fs.species[i - 1].mass, fs.species[i].mass) << fs.formula(i);
        }
    }
    EXPECT_EQ(seen.size(), 441u);
}

TEST(FineStructure, CoverageFindsWhatOneThresholdAtItsLeastFinds) {
    // The coverage is reached in rounds, each going on where the one before stopped; a threshold
    // just below its least probable member finds everything in one: the same species above that
    // least, with the same masses, in ascending mass (insulin has two of exactly equal mass, whose
    // order follows the order found, which differs).
    for (const auto& [atoms, charge] : std::vector<std::pair<std::map<std::string, uint32_t>, int32_t>>{
             {{{"C", 254}, {"H", 377}, {"N", 65}, {"O", 75}, {"S", 6}}, 1},
             {{{"C", 443}, {"H", 690}, {"N", 120}, {"O", 134}, {"S", 4}}, -3}}) {
        for (const double coverage : {0.9, 0.999}) {
            FineRequest r;
            r.mode = FineRequest::Mode::Coverage;
            r.value = coverage;
            const FineStructure fs = fine(atoms, r, charge);
            double least = 1;
            for (const FineSpecies& s : fs.species) least = std::min(least, s.probability);
            FineRequest below;
            below.value = least / fs.mostProbable * 0.5;
            const FineStructure all = fine(atoms, below, charge);
            std::map<std::string, FineSpecies> above;
            for (size_t i = 0; i < all.species.size(); ++i)
                if (all.species[i].probability >= least) above[all.formula(i)] = all.species[i];
            ASSERT_EQ(above.size(), fs.species.size()) << coverage;
            for (size_t k = 0; k < fs.species.size(); ++k) {
                const FineSpecies& a = fs.species[k];
                const auto b = above.find(fs.formula(k));
                ASSERT_NE(b, above.end()) << fs.formula(k);
                EXPECT_EQ(a.mass, b->second.mass);
                EXPECT_EQ(a.mz, b->second.mz);
                // Make-ups met along other paths may differ in the last place of the extended value.
                EXPECT_LE(std::fabs(a.probability - b->second.probability), 2e-16 * a.probability) << fs.formula(k);
                EXPECT_EQ(a.peak, b->second.peak);
                if (k > 0) {
                    EXPECT_LE(fs.species[k - 1].mass, a.mass);
                }
            }
        }
    }
}

TEST(FineStructure, PeaksWhoseMassesInterleaveOrShiftsSpanWide) {
    // Made-up elements. Two of 12 atoms whose heavy isotopes are 1 heavier by mass number but 1.5 and
    // 0.75 by mass, at one half each: [A+i] spans 24 + 0.75 i to 24 + 1.5 i, so the peaks' masses
    // interleave and equal masses meet across peaks (1.5 = 2 × 0.75, all exact in binary). And
    // one of 700 atoms whose heavy isotope is 100 heavier: shifts up to 70,000.
    const auto element = [](const char* symbol, int32_t atoms, std::vector<FineIsotope> isotopes) {
        return FineElement{*elementIndex(symbol), atoms, std::move(isotopes)};
    };
    FineIon interleaved;
    interleaved.elements = {element("C", 12, {{1, 1.0, 0.5}, {2, 2.5, 0.5}}),
                            element("N", 12, {{1, 1.0, 0.5}, {2, 1.75, 0.5}})};
    FineIon wide;
    wide.elements = {element("C", 700, {{1, 1.0, 0.999}, {101, 101.001, 0.001}})};
    const auto binomial = [](int n, int k) {
        long double c = 1;
        for (int i = 1; i <= k; ++i) c = c * (n - k + i) / i;
        return c;
    };
    for (const auto mode : {FineRequest::Mode::Threshold, FineRequest::Mode::Coverage}) {
        FineRequest r = everything(mode);
        FineStructure fs;
        std::string error;
        ASSERT_TRUE(computeFineStructure(interleaved, r, fs, error)) << error;
        ASSERT_EQ(fs.species.size(), 169u);
        std::set<std::pair<int32_t, int32_t>> seen;
        for (size_t i = 0; i < fs.species.size(); ++i) {
            const auto c = fs.counts(i);
            const int32_t a = c[0][1];
            const int32_t b = c[1][1];
            seen.insert({a, b});
            const FineSpecies& s = fs.species[i];
            EXPECT_EQ(s.mass, 24 + 1.5 * a + 0.75 * b) << fs.formula(i);
            EXPECT_EQ(s.peak, a + b);
            expectUlp(s.probability, binomial(12, a) * binomial(12, b) / 16777216.0L, fs.formula(i));
            if (i > 0) {
                EXPECT_LE(fs.species[i - 1].mass, s.mass) << fs.formula(i);
            }
        }
        EXPECT_EQ(seen.size(), 169u);

        r.value = mode == FineRequest::Mode::Threshold ? 1e-12 : 1 - 1e-12;
        ASSERT_TRUE(computeFineStructure(wide, r, fs, error)) << error;
        ASSERT_GE(fs.species.size(), 5u);
        for (size_t k = 0; k < fs.species.size(); ++k) {
            const auto heavy = static_cast<int32_t>(k);
            EXPECT_EQ(fs.species[k].peak, 100 * heavy);
            expectUlp(fs.species[k].mass, (700 - heavy) * 1.0L + heavy * static_cast<long double>(101.001),
                      fs.formula(k));
            const auto light = static_cast<long double>(0.999);  // the doubles given
            const auto heavier = static_cast<long double>(0.001);
            expectUlp(fs.species[k].probability,
                      binomial(700, heavy) * std::pow(heavier, heavy) * std::pow(light, 700 - heavy), fs.formula(k));
        }
    }
}

TEST(FineStructure, PeaksOfManyEqualMasses) {
    // Two made-up elements of 16 atoms with isotopes of mass 1, 2 and 3 at 1/2, 1/4 and 1/4: every
    // isotopologue of [A+i] weighs exactly 32 + i, up to hundreds of them in one peak, all 153 × 153
    // listed once, with their exact probabilities (multinomials × powers of two), in ascending mass.
    const auto element = [](const char* symbol) {
        return FineElement{*elementIndex(symbol), 16, {{1, 1.0, 0.5}, {2, 2.0, 0.25}, {3, 3.0, 0.25}}};
    };
    FineIon ion;
    ion.elements = {element("C"), element("N")};
    const auto multinomial = [](int a, int b, int c) {
        long double m = 1;
        for (int i = 1; i <= a + b + c; ++i) m *= i;
        for (const int k : {a, b, c})
            for (int i = 1; i <= k; ++i) m /= i;
        return m;
    };
    for (const auto mode : {FineRequest::Mode::Threshold, FineRequest::Mode::Coverage}) {
        FineRequest r = everything(mode);
        FineStructure fs;
        std::string error;
        ASSERT_TRUE(computeFineStructure(ion, r, fs, error)) << error;
        ASSERT_EQ(fs.species.size(), 153u * 153u);
        std::set<std::vector<std::vector<int32_t>>> seen;
        size_t widest = 0;
        size_t same = 0;
        for (size_t i = 0; i < fs.species.size(); ++i) {
            const auto c = fs.counts(i);
            seen.insert(c);
            const FineSpecies& s = fs.species[i];
            const int32_t shift = c[0][1] + 2 * c[0][2] + c[1][1] + 2 * c[1][2];
            EXPECT_EQ(s.peak, shift);
            EXPECT_EQ(s.mass, 32.0 + shift);
            const long double p = multinomial(c[0][0], c[0][1], c[0][2]) * multinomial(c[1][0], c[1][1], c[1][2]) *
                                  std::ldexp(1.0L, -(c[0][0] + 2 * (16 - c[0][0]) + c[1][0] + 2 * (16 - c[1][0])));
            EXPECT_EQ(s.probability, static_cast<double>(p)) << fs.formula(i);
            same = i > 0 && fs.species[i - 1].mass == s.mass ? same + 1 : 1;
            widest = std::max(widest, same);
            if (i > 0) {
                EXPECT_LE(fs.species[i - 1].mass, s.mass) << fs.formula(i);
            }
        }
        EXPECT_EQ(seen.size(), 153u * 153u);
        EXPECT_GT(widest, 100u);
    }
}

TEST(FineStructure, RefusesAtTheLimitOfIsotopologues) {
    // Two made-up elements of 20 atoms at one half each: 441 isotopologues, all of them found. A
    // limit of 441 lists them, one of 440 refuses them.
    FineIon ion;
    ion.elements = {FineElement{*elementIndex("C"), 20, {{1, 1.0, 0.5}, {2, 2.0, 0.5}}},
                    FineElement{*elementIndex("N"), 20, {{1, 1.0, 0.5}, {2, 2.25, 0.5}}}};
    for (const auto mode : {FineRequest::Mode::Threshold, FineRequest::Mode::Coverage})
        for (const size_t limit : {440u, 441u}) {
            FineRequest r = everything(mode);
            r.maxSpecies = limit;
            FineStructure fs;
            std::string error;
            const bool ok = computeFineStructure(ion, r, fs, error);
            EXPECT_EQ(ok, limit == 441u) << limit << ": " << error;
            if (ok)
                EXPECT_EQ(fs.species.size(), 441u);
            else
                EXPECT_NE(error.find("more than 440 isotopologues"), std::string::npos) << error;
        }
}

TEST(FineStructure, RefusesRequestsOutOfRange) {
    FineIon ion;
    ASSERT_EQ(fineIonOf(comp({{"C", 6}, {"H", 12}, {"O", 6}}), 1, ion), "");
    for (const auto mode : {FineRequest::Mode::Threshold, FineRequest::Mode::Coverage})
        for (const double v : {0.0, -1.0, 1.5, std::nan("")}) {
            FineRequest r;
            r.mode = mode;
            r.value = v;
            FineStructure fs;
            std::string error;
            EXPECT_FALSE(computeFineStructure(ion, r, fs, error)) << v;
            EXPECT_NE(error, "");
        }
    // Too many species is refused, not attempted.
    FineRequest r;
    r.value = 1e-30;
    r.maxSpecies = 1000;
    FineIon protein;
    ASSERT_EQ(fineIonOf(comp({{"C", 254}, {"H", 377}, {"N", 65}, {"O", 75}, {"S", 6}}), 1, protein), "");
    FineStructure fs;
    std::string error;
    EXPECT_FALSE(computeFineStructure(protein, r, fs, error));
    EXPECT_NE(error.find("more than 1000 isotopologues"), std::string::npos) << error;
    // Ten-isotope elements have more make-ups near their most probable one than memory holds (Sn100
    // above 1e-3 of it: about 1e10 by the Gaussian volume); they are refused at the same limit while
    // the make-ups are met, before any isotopologue is formed.
    for (const auto& [atoms, mode, value] :
         std::vector<std::tuple<std::map<std::string, uint32_t>, FineRequest::Mode, double>>{
             {{{"Sn", 100}}, FineRequest::Mode::Threshold, 1e-6},
             {{{"Sn", 100}}, FineRequest::Mode::Threshold, 1e-3},
             {{{"Xe", 1000}, {"Sn", 1000}}, FineRequest::Mode::Coverage, 0.99}}) {
        FineIon heavy;
        ASSERT_EQ(fineIonOf(comp(atoms), 1, heavy), "");
        FineRequest limited;
        limited.mode = mode;
        limited.value = value;
        limited.maxSpecies = 1000;
        EXPECT_FALSE(computeFineStructure(heavy, limited, fs, error)) << value;
        EXPECT_NE(error.find("more than 1000 isotopologues"), std::string::npos) << error;
    }
    // A front end's Cancel stops the work where it stands (a protein's isotopologues, a ten-isotope
    // element's make-ups) and is told apart from a refusal; a flag left clear changes nothing.
    std::atomic<bool> stop{true};
    FineIon tin;
    ASSERT_EQ(fineIonOf(comp({{"Sn", 100}}), 1, tin), "");
    for (const FineIon* slow : {&protein, &tin}) {
        FineRequest cancelled;
        cancelled.cancel = &stop;
        EXPECT_FALSE(computeFineStructure(*slow, cancelled, fs, error));
        EXPECT_EQ(error, kFineCancelled);
    }
    stop = false;
    FineRequest going;
    going.cancel = &stop;
    FineStructure withFlag;
    FineStructure without;
    ASSERT_TRUE(computeFineStructure(ion, going, withFlag, error)) << error;
    ASSERT_TRUE(computeFineStructure(ion, FineRequest{}, without, error)) << error;
    ASSERT_EQ(withFlag.species.size(), without.species.size());
    for (size_t i = 0; i < without.species.size(); ++i)
        EXPECT_EQ(withFlag.species[i].probability, without.species[i].probability);
}

TEST(FineStructure, ProductIonSpectraOfChlorine) {
    // Cl2 splits into the product Cl+ and the neutral Cl: precursor peak [A+2] (35Cl37Cl) gives 35Cl
    // and 37Cl products with 0.7576 × 0.2424 each; [A+4] (37Cl2) gives 37Cl alone, 0.2424².
    FineIon product;
    FineIon loss;
    ASSERT_EQ(fineIonOf(comp({{"Cl", 1}}), 1, product), "");
    ASSERT_EQ(fineIonOf(comp({{"Cl", 1}}), 0, loss), "");
    struct Case {
        int32_t peak;
        std::vector<std::pair<std::string, long double>> species;
    };
    const long double a35 = 0.7576, a37 = 0.2424;
    for (const Case& c : {Case{0, {{"(35Cl)", a35 * a35}}}, Case{1, {}},
                          Case{2, {{"(35Cl)", a35 * a37}, {"(37Cl)", a37 * a35}}}, Case{4, {{"(37Cl)", a37 * a37}}}}) {
        FineStructure fs;
        std::string error;
        FineRequest r;
        r.value = 1e-9;
        ASSERT_TRUE(computeProductFineStructure(product, loss, c.peak, r, fs, error)) << error;
        ASSERT_EQ(fs.species.size(), c.species.size()) << c.peak;
        long double total = 0;
        for (size_t i = 0; i < c.species.size(); ++i) {
            EXPECT_EQ(fs.formula(i), c.species[i].first);
            expectUlp(fs.species[i].probability, c.species[i].second, c.species[i].first);
            total += c.species[i].second;
        }
        expectUlp(fs.spectrumTotal, total, "total");
    }
}

TEST(FineStructure, ProductIonOfMonoisotopicElementsOnly) {
    // NaCH4+ losing CH4 at precursor peak [A+2]: the product Na+ is the one isotopologue, with the
    // probability that CH4 is two units heavy (13C 2H or 12C 2H2). It lies below the search's first
    // bound, which once ended the search with no species.
    FineIon product;
    FineIon loss;
    ASSERT_EQ(fineIonOf(comp({{"Na", 1}}), 1, product), "");
    ASSERT_EQ(fineIonOf(comp({{"C", 1}, {"H", 4}}), 0, loss), "");
    const long double l2 = aC13 * 4 * aH2 * aH1 * aH1 * aH1 + aC12 * 6 * aH2 * aH2 * aH1 * aH1;
    for (const FineRequest::Mode mode : {FineRequest::Mode::Threshold, FineRequest::Mode::Coverage}) {
        FineRequest r;
        r.mode = mode;
        r.value = mode == FineRequest::Mode::Threshold ? 1e-6 : 0.99;
        FineStructure fs;
        std::string error;
        ASSERT_TRUE(computeProductFineStructure(product, loss, 2, r, fs, error)) << error;
        ASSERT_EQ(fs.species.size(), 1u);
        EXPECT_EQ(fs.formula(0), "(Na)");
        EXPECT_EQ(fs.species[0].peak, 0);
        expectUlp(fs.species[0].probability, l2, "Na+");
        expectUlp(fs.spectrumTotal, l2, "total");
    }
}

}  // namespace
}  // namespace mv
