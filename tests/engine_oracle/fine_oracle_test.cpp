// The fine structure against fine_oracle.py (next to this file), which visits every species of small
// ions in exact rational arithmetic: the same species above the threshold, each mass, m/z and
// probability within one unit in the last place of the exact value; and the product ion spectra of
// tandem scans and MSn chains against the precursor's species split by every draw of the product's
// atoms, generation after generation.

#include "engine/fine_structure.h"
#include "isodata/element_table.h"
#include "tests/engine_oracle/oracle_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace mv {
namespace {

using test::exactNumber;

Composition composition(const std::map<std::string, uint32_t>& atoms) {
    Composition c;
    for (const auto& [symbol, n] : atoms) c.count[*elementIndex(symbol)] = n;
    return c;
}

// The oracle's input for an ion (and, for a product spectrum, the atoms the product keeps of each
// of the precursor's elements), from the isotope data the fine structure was given.
// One dissociation as the oracle takes it: the atoms the product keeps of each of the precursor's
// elements, and the parent's peak selected.
struct OracleStep {
    std::vector<int32_t> kept;
    int32_t peak;
};

std::string oracleInput(const FineIon& ion, double threshold, const std::vector<int32_t>& kept = {}, int32_t peak = 0,
                        const std::vector<OracleStep>& chain = {}) {
    std::ostringstream s;
    s << "{\"charge\":" << ion.charge << ",\"electron\":" << exactNumber(kElectronMass)
      << ",\"threshold\":" << exactNumber(threshold) << ",\"mono\":[";
    const ElementTable& t = elementTable();
    for (size_t m = 0; m < ion.mono.size(); ++m)
        s << (m ? "," : "") << "[" << ion.mono[m].second << "," << exactNumber(t.lightMass[ion.mono[m].first]) << "]";
    s << "],\"elements\":[";
    for (size_t e = 0; e < ion.elements.size(); ++e) {
        s << (e ? "," : "") << "{\"n\":" << ion.elements[e].atoms << ",\"isotopes\":[";
        const auto& iso = ion.elements[e].isotopes;
        for (size_t i = 0; i < iso.size(); ++i)
            s << (i ? "," : "") << "[" << exactNumber(iso[i].mass) << "," << exactNumber(iso[i].abundance) << "]";
        s << "]}";
    }
    s << "]";
    if (!kept.empty()) {
        s << ",\"peak\":" << peak << ",\"product\":[";
        for (size_t e = 0; e < kept.size(); ++e) s << (e ? "," : "") << kept[e];
        s << "]";
    }
    if (!chain.empty()) {
        s << ",\"chain\":[";
        for (size_t g = 0; g < chain.size(); ++g) {
            s << (g ? "," : "") << "{\"peak\":" << chain[g].peak << ",\"product\":[";
            for (size_t e = 0; e < chain[g].kept.size(); ++e) s << (e ? "," : "") << chain[g].kept[e];
            s << "]}";
        }
        s << "]";
    }
    s << "}";
    return s.str();
}

struct Exact {
    long double mass, mz, probability;
};

struct OracleAnswer {
    std::map<std::string, Exact> species;  // by counts
    long double total = 0;
};

OracleAnswer runOracle(const std::string& input) {
    OracleAnswer answer;
    std::istringstream lines(test::runOracleScript("fine_oracle.py", input));
    std::string line;
    while (std::getline(lines, line)) {
        std::vector<std::string> cells;
        std::istringstream fields(line);
        for (std::string cell; std::getline(fields, cell, '\t');) cells.push_back(cell);
        if (cells.size() == 2 && cells[0] == "total") answer.total = std::strtold(cells[1].c_str(), nullptr);
        if (cells.size() == 4)
            answer.species[cells[0]] = {std::strtold(cells[1].c_str(), nullptr),
                                        std::strtold(cells[2].c_str(), nullptr),
                                        std::strtold(cells[3].c_str(), nullptr)};
    }
    return answer;
}

std::string countsKey(const FineStructure& fs, size_t i) {
    std::string key;
    for (const auto& element : fs.counts(i)) {
        if (!key.empty()) key += '|';
        for (size_t k = 0; k < element.size(); ++k) key += (k ? " " : "") + std::to_string(element[k]);
    }
    return key;
}

void expectUlp(double actual, long double exact, const std::string& what) {
    const double nearest = static_cast<double>(exact);
    const double ulp = std::nextafter(std::fabs(nearest), INFINITY) - std::fabs(nearest);
    EXPECT_LE(std::fabs(static_cast<long double>(actual) - exact), static_cast<long double>(ulp))
        << what << ": " << actual << " against " << nearest;
}

void expectSameAsOracle(const FineStructure& fs, const OracleAnswer& oracle, const std::string& label) {
    EXPECT_EQ(fs.species.size(), oracle.species.size()) << label;
    for (size_t i = 0; i < fs.species.size(); ++i) {
        const std::string key = countsKey(fs, i);
        const auto it = oracle.species.find(key);
        ASSERT_NE(it, oracle.species.end()) << label << ": " << fs.formula(i) << " is not above the threshold";
        expectUlp(fs.species[i].mass, it->second.mass, label + " mass of " + fs.formula(i));
        expectUlp(fs.species[i].mz, it->second.mz, label + " m/z of " + fs.formula(i));
        expectUlp(fs.species[i].probability, it->second.probability, label + " probability of " + fs.formula(i));
    }
}

TEST(FineOracle, EverySpeciesOfSmallIons) {
    struct Case {
        std::map<std::string, uint32_t> atoms;
        int32_t charge;
        double threshold;
    };
    const std::vector<Case> cases = {
        {{{"C", 6}, {"H", 12}, {"O", 6}}, 1, 1e-12},   // glucose: 3-isotope O
        {{{"C", 10}, {"H", 10}, {"Fe", 1}}, 1, 1e-9},  // ferrocene: Fe's light isotope is not the most abundant
        {{{"C", 3}, {"H", 5}, {"Cl", 2}, {"O", 1}, {"S", 1}}, -2, 1e-10},  // four S isotopes, two Cl, an anion
        {{{"C", 2}, {"H", 6}, {"Sn", 1}, {"Na", 1}, {"P", 1}}, 3, 1e-6},   // Sn's ten isotopes, monoisotopic Na and P
    };
    for (const Case& c : cases) {
        FineIon ion;
        ASSERT_EQ(fineIonOf(composition(c.atoms), c.charge, ion), "");
        FineRequest request;
        request.value = c.threshold;
        FineStructure fs;
        std::string error;
        ASSERT_TRUE(computeFineStructure(ion, request, fs, error)) << error;
        const std::string label = ::testing::PrintToString(c.atoms);
        expectSameAsOracle(fs, runOracle(oracleInput(ion, c.threshold)), label);
    }
}

TEST(FineOracle, ProductIonSpectraAreTheSplitPrecursorSpecies) {
    // Precursor C3H6Cl2O, product C2H3ClO (loss CH3Cl), for each precursor peak [A+k].
    FineIon precursor;
    FineIon product;
    FineIon loss;
    ASSERT_EQ(fineIonOf(composition({{"C", 3}, {"H", 6}, {"Cl", 2}, {"O", 1}}), 1, precursor), "");
    ASSERT_EQ(fineIonOf(composition({{"C", 2}, {"H", 3}, {"Cl", 1}, {"O", 1}}), 1, product), "");
    ASSERT_EQ(fineIonOf(composition({{"C", 1}, {"H", 3}, {"Cl", 1}}), 0, loss), "");
    std::vector<int32_t> kept;
    for (const FineElement& el : precursor.elements)
        for (const FineElement& p : product.elements)
            if (p.element == el.element) kept.push_back(p.atoms);
    ASSERT_EQ(kept.size(), product.elements.size());
    for (const int32_t peak : {0, 1, 2, 3, 4}) {
        FineRequest request;
        request.value = 1e-9;
        FineStructure fs;
        std::string error;
        ASSERT_TRUE(computeProductFineStructure(product, loss, peak, request, fs, error)) << error;
        // The oracle reads the precursor's elements with the product's mono part and charge.
        FineIon asked = precursor;
        asked.mono = product.mono;
        asked.charge = product.charge;
        const OracleAnswer oracle = runOracle(oracleInput(asked, 1e-9, kept, peak));
        expectSameAsOracle(fs, oracle, "[A+" + std::to_string(peak) + "]");
        expectUlp(fs.spectrumTotal, oracle.total, "the spectrum's total");
    }
}

// The atoms of each of the precursor's elements that ion keeps (0 where it has none).
std::vector<int32_t> keptOf(const FineIon& precursor, const FineIon& ion) {
    std::vector<int32_t> kept;
    for (const FineElement& el : precursor.elements) {
        int32_t n = 0;
        for (const FineElement& p : ion.elements)
            if (p.element == el.element) n = p.atoms;
        kept.push_back(n);
    }
    return kept;
}

using Atoms = std::map<std::string, uint32_t>;

// The last generation's fine structure of an MSn chain of ions (the precursor, then each
// generation's product, the last with lastCharge) and its selected peaks, checked against the
// oracle's split of every precursor species, generation after generation.
FineStructure msnAgainstOracle(const std::vector<Atoms>& atoms, const std::vector<int32_t>& peaks, int32_t lastCharge,
                               double threshold) {
    const std::string label = "MS" + std::to_string(atoms.size());
    std::vector<FineIon> ions(atoms.size());
    for (size_t g = 0; g < ions.size(); ++g)
        EXPECT_EQ(fineIonOf(composition(atoms[g]), g + 1 == ions.size() ? lastCharge : 1, ions[g]), "");
    std::vector<FineDissociation> chain;
    std::vector<OracleStep> steps;
    for (size_t g = 0; g + 1 < ions.size(); ++g) {
        Atoms lost;
        for (const auto& [symbol, n] : atoms[g]) {
            const auto it = atoms[g + 1].find(symbol);
            const uint32_t left = it == atoms[g + 1].end() ? 0 : it->second;
            if (n > left) lost[symbol] = n - left;
        }
        FineIon loss;
        EXPECT_EQ(fineIonOf(composition(lost), 0, loss), "");
        chain.push_back({loss, peaks[g]});
        steps.push_back({keptOf(ions[0], ions[g + 1]), peaks[g]});
    }
    FineRequest request;
    request.value = threshold;
    FineStructure fs;
    std::string error;
    if (!computeMsnFineStructure(ions.back(), chain, request, fs, error)) {
        ADD_FAILURE() << label << ": " << error;
        return fs;
    }
    FineIon asked = ions[0];
    asked.mono = ions.back().mono;
    asked.charge = ions.back().charge;
    const OracleAnswer oracle = runOracle(oracleInput(asked, threshold, {}, 0, steps));
    expectSameAsOracle(fs, oracle, label);
    expectUlp(fs.spectrumTotal, oracle.total, label + " total");
    return fs;
}

TEST(FineOracle, MsnChainOfMethaneByHand) {
    // CH4+ loses H twice (MS3) or three times (MS4). The last product and the losses are independent
    // natural isotopologues, so with [P+i] and [1G+j] selected each CH2 species d has
    // P(d) × H(j − shift(d)) × H(i − j), H(0) = a(1H), H(1) = a(2H); likewise for CH at [2G+k].
    const long double aH1 = 0.999885, aH2 = 0.000115, aC12 = 0.9893, aC13 = 0.0107;
    struct Case {
        std::vector<Atoms> ions;
        std::vector<int32_t> peaks;  // [P+i], [1G+j], [2G+k]
        std::vector<std::pair<std::string, long double>> species;
    };
    const Atoms ch4{{"C", 1}, {"H", 4}}, ch3{{"C", 1}, {"H", 3}}, ch2{{"C", 1}, {"H", 2}}, ch{{"C", 1}, {"H", 1}};
    const Case cases[] = {
        {{ch4, ch3, ch2},
         {2, 1},
         {{"(12C)(1H)2", aC12 * aH1 * aH1 * aH2 * aH2},
          {"(13C)(1H)2", aC13 * aH1 * aH1 * aH1 * aH2},
          {"(12C)(1H)(2H)", 2 * aC12 * aH1 * aH2 * aH1 * aH2}}},
        {{ch4, ch3, ch2, ch},
         {2, 2, 1},
         {{"(12C)(1H)", aC12 * aH1 * aH2 * aH2 * aH1},
          {"(13C)(1H)", aC13 * aH1 * aH1 * aH2 * aH1},
          {"(12C)(2H)", aC12 * aH2 * aH1 * aH2 * aH1}}},
        {{ch4, ch3, ch2}, {3, 1}, {}},  // the first loss, one H, cannot take two mass units
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.species.empty() ? "none" : c.species[0].first);
        const FineStructure fs = msnAgainstOracle(c.ions, c.peaks, 1, 1e-12);
        ASSERT_EQ(fs.species.size(), c.species.size());
        long double total = 0;
        for (const auto& [formula, p] : c.species) {
            size_t i = 0;
            while (i < fs.species.size() && fs.formula(i) != formula) ++i;
            ASSERT_LT(i, fs.species.size()) << formula;
            expectUlp(fs.species[i].probability, p, formula);
            total += p;
        }
        expectUlp(fs.spectrumTotal, total, "the spectrum's total");
    }
}

TEST(FineOracle, MsnChainsAreTheChainedSplits) {
    // Cl2 and Cl keep chlorine's [A+2] steps; O and S bring +1 and +2 isotopes of their own.
    const Atoms precursor{{"C", 3}, {"H", 6}, {"Cl", 2}, {"O", 1}};
    const Atoms first{{"C", 2}, {"H", 3}, {"Cl", 2}, {"O", 1}};
    const Atoms second{{"C", 2}, {"H", 3}, {"Cl", 1}, {"O", 1}};
    msnAgainstOracle({precursor, first, second}, {4, 2}, 1, 1e-9);
    msnAgainstOracle({precursor, first, second}, {3, 3}, 1, 1e-9);
    msnAgainstOracle({{{"C", 2}, {"H", 4}, {"O", 2}, {"S", 1}},
                      {{"C", 1}, {"H", 3}, {"O", 2}, {"S", 1}},
                      {{"C", 1}, {"H", 2}, {"O", 2}, {"S", 1}},
                      {{"C", 1}, {"H", 2}, {"O", 1}, {"S", 1}}},
                     {4, 3, 2}, -2, 1e-9);
}

}  // namespace
}  // namespace mv
