// Each peak's centroid m/z against independent calculations: centroid_oracle.py (next to this file)
// visits every species of small ions in exact rational arithmetic; for a protein, closed forms
// derived by hand from the isotope table.

#include "control/calculation.h"
#include "isodata/element_table.h"
#include "isodata/formula.h"
#include "tests/engine/engine_support.h"
#include "tests/engine_oracle/oracle_support.h"
#include "tidy/tidy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iomanip>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace mv {
namespace {

using test::exactNumber;

// The oracle's input: the scan's settings, then the elements of the roles (ion, products) as the
// element table holds them after the calculation (user elements included).
std::string oracleInput(const std::string& settings, const std::vector<std::string>& formulas,
                        const std::vector<int>& charges) {
    const ElementTable& t = elementTable();
    std::vector<Composition> roles;
    for (const std::string& f : formulas) roles.push_back(test::makeComposition(f));
    std::string json = "{" + settings + ",\"electron\":" + exactNumber(kElectronMass) + ",\"charges\":[";
    for (size_t i = 0; i < charges.size(); ++i) json += (i ? "," : "") + std::to_string(charges[i]);
    json += "],\"mono\":[";
    for (size_t r = 0; r < roles.size(); ++r) {
        json += r ? ",[" : "[";
        bool first = true;
        for (int e = 0; e < kElementCount; ++e) {
            if (roles[r].count[e] == 0 || t.heavyIsotopeCount[e] > 0) continue;
            json += (first ? "[" : ",[") + std::to_string(roles[r].count[e]) + "," + exactNumber(t.lightMass[e]) + "]";
            first = false;
        }
        json += "]";
    }
    json += "],\"elements\":[";
    bool first = true;
    for (int e = 0; e < kElementCount; ++e) {
        if (roles[0].count[e] == 0 || t.heavyIsotopeCount[e] == 0) continue;
        json += first ? "{\"counts\":[" : ",{\"counts\":[";
        first = false;
        for (size_t r = 0; r < roles.size(); ++r) json += (r ? "," : "") + std::to_string(roles[r].count[e]);
        json += "],\"light\":" + exactNumber(t.lightMass[e]) +
                ",\"a0\":" + exactNumber(t.abundance[t.firstAbundance[e]]) + ",\"heavy\":[";
        for (int h = 0; h < t.heavyIsotopeCount[e]; ++h)
            json += (h ? ",[" : "[") + std::to_string(t.heavyDeltaA[t.firstHeavy[e] + h]) + "," +
                    exactNumber(t.heavyMass[t.firstHeavy[e] + h]) + "," +
                    exactNumber(t.abundance[t.firstAbundance[e] + 1 + h]) + "]";
        json += "]}";
    }
    return json + "]}";
}

struct ExactPeak {
    long double fa = 0;
    long double mz = 0;
};
using ExactTables = std::map<std::string, std::map<int, ExactPeak>>;

// Reads the oracle's answer: {"tables": {"NAME": [[index, "fa", "mz"], ...], ...}}.
ExactTables runOracle(const std::string& input) {
    ExactTables tables;
    std::string output = test::runOracleScript("centroid_oracle.py", input);
    // The answer's punctuation carries no information beyond the order of its tokens.
    for (char& c : output)
        if (c == '{' || c == '}' || c == '[' || c == ']' || c == ',' || c == ':' || c == '"') c = ' ';
    std::istringstream words(output);
    std::string word, table;
    words >> word;  // "tables"
    while (words >> word) {
        // A table's name ("ion", "P+2", "1G") is any word that is not a peak index.
        if (word.find_first_not_of("0123456789") != std::string::npos) {
            table = word;
            tables[table];
            continue;
        }
        const int index = std::stoi(word);
        std::string fa, mz;
        words >> fa >> mz;
        tables[table][index] = {std::strtold(fa.c_str(), nullptr), std::strtold(mz.c_str(), nullptr)};
    }
    EXPECT_FALSE(tables.empty()) << output;
    return tables;
}

struct TidyRun {
    CalcOutcome outcome;
    TidyResult tidy;
};

TidyRun calculate(const CalcRequest& request, CalcWorkspace& ws) {
    ws.centroids = true;
    TidyRun run{runCalculation(request, ws), {}};
    EXPECT_TRUE(run.outcome.ran) << ::testing::PrintToString(run.outcome.messages);
    run.tidy = tidyResult(run.outcome);
    return run;
}

// Every listed peak against the oracle. The [A+0] masses are doubles rounded from the exact sums,
// so the centroids may lie a few units in the last place of the precursor's m/z from the exact
// values; nothing else may part them.
void expectCentroids(const TidyResult& tidy, const ExactTables& exact, double ionMz) {
    int compared = 0;
    for (const TidyPeakTable& table : tidy.tables) {
        SCOPED_TRACE(table.name);
        const auto found = exact.find(table.name);
        ASSERT_NE(found, exact.end());
        for (const TidyPeak& p : table.peaks) {
            SCOPED_TRACE(p.peak);
            const auto e = found->second.find(p.index);
            if (e == found->second.end() || p.fa == 0) {
                EXPECT_TRUE(std::isnan(p.centroidMz)) << p.centroidMz;
                continue;
            }
            const long double want = e->second.mz;
            const long double tolerance = 4 * 0x1p-52L * std::max(std::fabs(want), static_cast<long double>(ionMz));
            EXPECT_LE(std::fabs(p.centroidMz - want), tolerance)
                << std::setprecision(17) << p.centroidMz << " vs " << static_cast<double>(want);
            ++compared;
        }
    }
    EXPECT_GT(compared, 0);
}

double ionMz(const TidyRun& run) { return run.outcome.data.ionMassA0 / std::abs(run.outcome.data.ionCharge); }

TEST(CentroidOracle, RegularIons) {
    struct Case {
        const char* formula;
        int charge;
        double stop;
    };
    // At 0.5, C2H3Cl3O stops after one heavy atom: [A+2] is 37Cl or 18O alone, without the 13C2 and
    // 13C 17O species of the full peak, and [A+3] is empty. Na is monoisotopic; -1 adds an electron.
    const Case cases[] = {{"C2H3Cl3O", 1, 0.5},
                          {"C2H3Cl3O", 1, 0.99999},
                          {"C6H11O6Na", 2, 0.9999},
                          {"C3H5Br2OS", -1, 0.999}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.formula);
        CalcRequest r;
        r.formula = c.formula;
        r.charge = c.charge;
        r.stopFA = c.stop;
        auto ws = std::make_unique<CalcWorkspace>();
        const TidyRun run = calculate(r, *ws);
        char settings[80];
        std::snprintf(settings, sizeof settings, "\"scan\":\"regular\",\"stop\":%s", exactNumber(c.stop).c_str());
        expectCentroids(run.tidy, runOracle(oracleInput(settings, {c.formula}, {c.charge})), ionMz(run));
    }
}

TEST(CentroidOracle, PrecursorAndNeutralLossScans) {
    for (const ScanType scan : {ScanType::Precursor, ScanType::NeutralLoss}) {
        SCOPED_TRACE(static_cast<int>(scan));
        CalcRequest r;
        r.scan = scan;
        r.formula = "C4H8Cl2O2S";
        r.products[0].formula = "C2H4ClO";
        r.stopFA = 0.999;
        auto ws = std::make_unique<CalcWorkspace>();
        const TidyRun run = calculate(r, *ws);
        const std::string settings = std::string("\"scan\":\"") +
                                     (scan == ScanType::Precursor ? "precursor" : "neutral-loss") +
                                     "\",\"stop\":" + exactNumber(0.999);
        expectCentroids(run.tidy, runOracle(oracleInput(settings, {"C4H8Cl2O2S", "C2H4ClO"}, {1, 1})), ionMz(run));
    }
}

TEST(CentroidOracle, ProductScanAtALevelCut) {
    // At 0.9 the precursor's species stop at one heavy atom, so [P+2] holds the 37Cl and 18O
    // species only, split between product and loss.
    for (const double stop : {0.9, 0.99999}) {
        SCOPED_TRACE(stop);
        CalcRequest r;
        r.scan = ScanType::Product;
        r.formula = "C3H6Cl2O";
        r.products[0].formula = "C2H3ClO";
        r.products[0].charge = 1;
        r.maxPrecursorPeak = 4;
        r.stopFA = stop;
        auto ws = std::make_unique<CalcWorkspace>();
        const TidyRun run = calculate(r, *ws);
        const std::string settings = "\"scan\":\"product\",\"max_peak\":4,\"stop\":" + exactNumber(stop);
        expectCentroids(run.tidy, runOracle(oracleInput(settings, {"C3H6Cl2O", "C2H3ClO"}, {1, 1})), ionMz(run));
    }
}

TEST(CentroidOracle, MsnGenerations) {
    struct Case {
        std::vector<std::string> formulas;
        std::vector<int> charges;
        int i, j, k;
    };
    const Case cases[] = {
        {{"C4H8Cl2O2", "C2H4ClO"}, {1, 1}, 2, 0, 0},
        {{"C4H8Cl2O2S", "C3H6Cl2OS", "C2H3ClO"}, {2, 1, 1}, 4, 2, 0},
        {{"C4H8Cl2O2S", "C3H6Cl2OS", "C2H4ClOS", "CH2ClO"}, {1, 1, 1, 1}, 4, 3, 2},
    };
    for (const Case& c : cases) {
        const int steps = static_cast<int>(c.formulas.size());
        SCOPED_TRACE(steps);
        CalcRequest r;
        r.scan = ScanType::MSn;
        r.formula = c.formulas[0];
        r.charge = c.charges[0];
        r.msSteps = steps;
        r.precursorPeak = c.i;
        for (int g = 1; g < steps; ++g) {
            r.products[g - 1].formula = c.formulas[g];
            r.products[g - 1].charge = c.charges[g];
        }
        if (steps >= 3) r.products[0].peak = c.j;
        if (steps == 4) r.products[1].peak = c.k;
        auto ws = std::make_unique<CalcWorkspace>();
        const TidyRun run = calculate(r, *ws);
        char settings[96];
        std::snprintf(settings, sizeof settings, "\"scan\":\"msn\",\"steps\":%d,\"i\":%d,\"j\":%d,\"k\":%d", steps, c.i,
                      c.j, c.k);
        expectCentroids(run.tidy, runOracle(oracleInput(settings, c.formulas, c.charges)), ionMz(run));
    }
}

TEST(CentroidOracle, UserElementWithExactMasses) {
    // Exact isotope masses are entered when components are listed.
    CalcRequest r;
    r.formula = "C2H5Jx2";
    r.listComponents = true;
    r.firstListedPeak = 0;
    r.lastListedPeak = 4;
    r.maxIonsToList = 12;
    r.userElements[kFirstUserElement] = {"49.9461", {{"51.94051", "0.3"}, {"52.94065", "0.05"}}};
    auto ws = std::make_unique<CalcWorkspace>();
    const TidyRun run = calculate(r, *ws);
    expectCentroids(run.tidy,
                    runOracle(oracleInput("\"scan\":\"regular\",\"stop\":" + exactNumber(0.9999), {"C2H5Jx2"}, {1})),
                    ionMz(run));
}

TEST(Centroids, UnknownWhenAUserElementHasOnlyMassNumberIncrements) {
    // Without a component listing a user element's heavy isotopes are given by their increments;
    // their exact masses, and so every centroid but none of the FAs, are unknown.
    CalcRequest r;
    r.formula = "C6Jx";
    r.userElements[kFirstUserElement] = {"12.0", {{"1", "0.25"}}};
    auto ws = std::make_unique<CalcWorkspace>();
    const TidyRun run = calculate(r, *ws);
    ASSERT_FALSE(run.tidy.tables.empty());
    for (const TidyPeak& p : run.tidy.tables[0].peaks) EXPECT_TRUE(std::isnan(p.centroidMz)) << p.peak;
    EXPECT_GT(run.tidy.tables[0].peaks[1].fa, 0.0);
}

TEST(Centroids, LeaveEveryPeakFAAsWithoutThem) {
    // The same requests with and without weighted masses: every scan, a level cut, a 320-slot pass
    // with the beyond-slots warning, proteins, and MSn with a component listing.
    std::vector<CalcRequest> requests;
    auto add = [&](ScanType scan, const char* formula, const char* product, auto&& more) {
        CalcRequest r;
        r.scan = scan;
        r.formula = formula;
        if (product) r.products[0].formula = product;
        more(r);
        requests.push_back(r);
    };
    const auto none = [](CalcRequest&) {};
    add(ScanType::Regular, "C2934H4615N781O897S39", nullptr, none);
    add(ScanType::Regular, "C254H377N65O75S6Cl3Br2", nullptr, [](CalcRequest& r) { r.stopFA = 0.5; });
    add(ScanType::Precursor, "Sn40C20H40", "Sn4C2H4", none);
    add(ScanType::NeutralLoss, "C443H690N120O134S4", "C150H230N40O45S1", none);
    add(ScanType::Product, "C443H690N120O134S4", "C150H230N40O45S1", [](CalcRequest& r) {
        r.maxPrecursorPeak = 6;
        r.stopFA = 0.99;
    });
    add(ScanType::MSn, "C254H377N65O75S6", "C127H188N32O37S3", [](CalcRequest& r) {
        r.msSteps = 4;
        r.precursorPeak = 5;
        r.products[0].peak = 3;
        r.products[1].formula = "C60H90N16O18S";
        r.products[1].peak = 2;
        r.products[2].formula = "C30H45N8O9S";
    });
    add(ScanType::MSn, "C20H30Cl4O4", "C10H15Cl2O2", [](CalcRequest& r) {
        r.precursorPeak = 6;
        r.listComponents = true;
        r.firstListedPeak = 0;
        r.lastListedPeak = 3;
        r.maxIonsToList = 500;
    });
    for (const CalcRequest& r : requests) {
        SCOPED_TRACE(r.formula.text);
        auto plain = std::make_unique<CalcWorkspace>();
        auto weighted = std::make_unique<CalcWorkspace>();
        const CalcOutcome without = runCalculation(r, *plain);
        const TidyRun with = calculate(r, *weighted);
        ASSERT_TRUE(without.ran);
        for (int s = 0; s < kPeakSlotCount; ++s)
            ASSERT_EQ(with.outcome.data.peakFA()[s], without.data.peakFA()[s]) << s;
        EXPECT_EQ(weighted->beyondSlotsCount, plain->beyondSlotsCount);
        EXPECT_EQ(weighted->levelsDone, plain->levelsDone);
        EXPECT_EQ(renderJson(tidyResult(without)).find("\"centroid_mz\":1"), std::string::npos);
        int known = 0;
        for (const TidyPeakTable& t : with.tidy.tables)
            for (const TidyPeak& p : t.peaks) known += std::isfinite(p.centroidMz);
        EXPECT_GT(known, 0);
    }
}

// The protein's isotopes as the element table holds them: mass excess and abundance ratio of each
// element's +1 isotope, and each element's mean mass excess per atom.
struct ProteinHand {
    long double a1Mass = 0;    // Σ n_e (a_e1 / a_e0) dm_e1
    long double a1Weight = 0;  // Σ n_e (a_e1 / a_e0)
    long double meanExcess = 0;
    long double largestExcess = 0;  // of any species
};

ProteinHand byHand(const Composition& comp) {
    const ElementTable& t = elementTable();
    ProteinHand h;
    for (int e = 0; e < kElementCount; ++e) {
        if (comp.count[e] == 0 || t.heavyIsotopeCount[e] == 0) continue;
        const long double n = comp.count[e];
        const long double a0 = t.abundance[t.firstAbundance[e]];
        long double largest = 0;
        for (int i = 0; i < t.heavyIsotopeCount[e]; ++i) {
            const long double dm = static_cast<long double>(t.heavyMass[t.firstHeavy[e] + i]) - t.lightMass[e];
            const long double a = t.abundance[t.firstAbundance[e] + 1 + i];
            h.meanExcess += n * a * dm;
            largest = std::max(largest, dm);
            if (t.heavyDeltaA[t.firstHeavy[e] + i] == 1) {
                h.a1Mass += n * (a / a0) * dm;
                h.a1Weight += n * (a / a0);
            }
        }
        h.largestExcess += n * largest;
    }
    return h;
}

TEST(Centroids, ProteinByHand) {
    // A 5.8 kDa protein (the benchmarks' insulin chain), at charges 1 and 3.
    const char* formula = "C254H377N65O75S6";
    const ProteinHand hand = byHand(test::makeComposition(formula));
    for (const int charge : {1, 3}) {
        SCOPED_TRACE(charge);
        CalcRequest r;
        r.formula = formula;
        r.charge = charge;
        r.stopFA = 0.99999;
        auto ws = std::make_unique<CalcWorkspace>();
        const TidyRun run = calculate(r, *ws);
        const TidyPeakTable& ion = run.tidy.tables.at(0);
        const double massA0 = run.outcome.data.ionMassA0;
        const long double z = charge;
        // [A+0] is the all-lightest species alone: its centroid is the monoisotopic m/z.
        EXPECT_EQ(ion.peaks.at(0).centroidMz, massA0 / charge);
        // [A+1] holds exactly one heavy atom of +1, each element's with weight n_e a_e1 a_e0^(n_e−1)
        // times the same product of the other elements' lightest powers.
        const long double a1 = (massA0 + hand.a1Mass / hand.a1Weight) / z;
        EXPECT_LE(std::fabs(ion.peaks.at(1).centroidMz - a1), 2 * 0x1p-52L * a1)
            << std::setprecision(17) << ion.peaks.at(1).centroidMz << " vs " << static_cast<double>(a1);
        // Over the listed peaks the FA-weighted centroid is the average mass, up to what the
        // uncovered FA u can move it: its species' excesses lie between 0 and the largest, so the
        // covered mean is off by at most u / (1 − u) × the largest excess.
        long double covered = 0, weighted = 0;
        for (const TidyPeak& p : ion.peaks) {
            if (p.fa == 0) continue;
            covered += p.fa;
            weighted += p.fa * static_cast<long double>(p.centroidMz);
        }
        const long double uncovered = 1 - covered;
        const long double average = (massA0 + hand.meanExcess) / z;
        EXPECT_LE(std::fabs(weighted / covered - average), uncovered / covered * hand.largestExcess / z + 1e-9L)
            << static_cast<double>(weighted / covered) << " vs " << static_cast<double>(average) << ", uncovered "
            << static_cast<double>(uncovered);
        EXPECT_GT(static_cast<double>(average - massA0 / z), 3.0 / charge);  // the test is not vacuous
    }
}

}  // namespace
}  // namespace mv
