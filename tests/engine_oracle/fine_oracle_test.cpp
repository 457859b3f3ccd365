// The fine structure against fine_oracle.py (next to this file), which visits every species of small
// ions in exact rational arithmetic: the same species above the threshold, each mass, m/z and
// probability within one unit in the last place of the exact value; and the product ion spectra of
// tandem scans against the precursor's species split by every draw of the product's atoms.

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
std::string oracleInput(const FineIon& ion, double threshold, const std::vector<int32_t>& kept = {}, int32_t peak = 0) {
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

}  // namespace
}  // namespace mv
