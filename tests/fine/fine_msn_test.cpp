// The last generation's product ion spectrum of MSn chains through the calculation requests: its
// isotopologues summed by nominal peak are the MSn engine's peaks of that generation, and the
// spectrum's total is the FA of the peak selected last; refusals of the chain itself.

#include "control/fine_calculation.h"
#include "isodata/element_table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace mv {
namespace {

struct Chain {
    std::vector<std::string> formulas;  // precursor, then each generation's product
    std::vector<int> charges;
    std::vector<int32_t> peaks;  // [P+i], [1G+j], [2G+k] as far as the chain goes
};

CalcRequest msnRequest(const Chain& c) {
    CalcRequest r;
    r.scan = ScanType::MSn;
    r.formula = c.formulas[0];
    r.charge = c.charges[0];
    r.msSteps = static_cast<int>(c.formulas.size());
    r.precursorPeak = c.peaks[0];
    for (size_t g = 1; g < c.formulas.size(); ++g) {
        r.products[g - 1].formula = c.formulas[g];
        r.products[g - 1].charge = c.charges[g];
        if (g < c.peaks.size()) r.products[g - 1].peak = c.peaks[g];
    }
    return r;
}

double ulp(double x) { return std::nextafter(std::fabs(x), INFINITY) - std::fabs(x); }

TEST(FineMsn, NominalSumsAreTheMsnEnginesLastGeneration) {
    const Chain chains[] = {
        {{"C4H8Cl2O2", "C2H4ClO"}, {1, 1}, {2}},
        {{"C20H30Cl4O4", "C10H15Cl2O2"}, {1, 2}, {6}},
        // Far above either half's own cluster: the loss and the product each hold about half.
        {{"C20H30Cl4O4", "C10H15Cl2O2"}, {1, 1}, {28}},
        {{"C6H12O6", "C5H10O5", "C4H8O4"}, {1, 1, 1}, {16, 12}},
        {{"C4H8Cl2O2S", "C3H6Cl2OS", "C2H3ClO"}, {2, 1, 1}, {4, 2}},
        {{"C12H20Br2O4S2", "C8H12Br2O2S", "C4H6BrOS"}, {1, 1, -1}, {6, 4}},
        {{"C4H8Cl2O2S", "C3H6Cl2OS", "C2H4ClOS", "CH2ClO"}, {1, 1, 1, 1}, {4, 3, 2}},
        {{"C6H12O6", "C5H10O5", "C4H8O4", "C3H6O3"}, {1, 1, 1, 1}, {2, 2, 0}},
    };
    for (const Chain& c : chains) {
        const std::string label = c.formulas.back() + " of MS" + std::to_string(c.formulas.size());
        SCOPED_TRACE(label);
        const CalcRequest request = msnRequest(c);
        auto ws = std::make_unique<CalcWorkspace>();
        const CalcOutcome engine = runCalculation(request, *ws);
        ASSERT_TRUE(engine.ran) << (engine.refusal ? engine.refusal->message : "");
        // Every isotopologue, so that the sums are whole.
        FineRequest all;
        all.value = 1e-300;
        auto fineWs = std::make_unique<CalcWorkspace>();
        const FineOutcome fine = runFineStructure(request, all, *fineWs);
        ASSERT_TRUE(fine.ok) << fine.error;
        const CalcSession& session = engine.session;
        const std::string* const texts[] = {&session.product1FormulaText, &session.product2FormulaText,
                                            &session.product3FormulaText};
        EXPECT_EQ(fine.formulaText, *texts[c.peaks.size() - 1]);
        EXPECT_EQ(fine.selectedPeaks, c.peaks);
        EXPECT_EQ(fine.structure.charge, c.charges.back());
        const int32_t last = c.peaks.back();
        std::vector<long double> sums(static_cast<size_t>(last) + 1, 0.0L);
        for (const FineSpecies& s : fine.structure.species) {
            ASSERT_GE(s.peak, 0);
            ASSERT_LE(s.peak, last);
            sums[static_cast<size_t>(s.peak)] += s.probability;
        }
        // The last generation's block: after [1G+0..i] for MS3, after [2G+0..j] as well for MS4.
        size_t first = 0;
        for (size_t g = 0; g + 1 < c.peaks.size(); ++g) first += static_cast<size_t>(c.peaks[g]) + 1;
        long double total = 0;
        for (size_t m = 0; m < sums.size(); ++m) {
            const double fa = engine.data.peakFA()[static_cast<int>(first + m)];
            // Each isotopologue within an ulp, summed in extended precision; the engine's peak
            // rounded once: a few ulps of the peak apart at most.
            EXPECT_NEAR(static_cast<double>(sums[m]), fa, 4 * ulp(fa)) << "peak " << m;
            total += fa;
        }
        // The spectrum adds up to the FA of the peak selected last, which is what the engine's
        // last generation adds up to.
        EXPECT_NEAR(fine.structure.spectrumTotal, static_cast<double>(total), 8 * ulp(static_cast<double>(total)));
        EXPECT_NEAR(fine.structure.total, fine.structure.spectrumTotal, 4 * ulp(fine.structure.spectrumTotal));
    }
}

TEST(FineMsn, TheChainsFormulaTextChargeAndMasses) {
    // The last product's formula text and charge are the listing's; its masses carry its own
    // monoisotopic part (F, which no loss takes) and its charge's electrons.
    const Chain c{{"C2H3F3O2", "C2HF3O", "CF3"}, {1, 1, 1}, {1, 0}};
    auto ws = std::make_unique<CalcWorkspace>();
    const FineOutcome fine = runFineStructure(msnRequest(c), FineRequest{}, *ws);
    ASSERT_TRUE(fine.ok) << fine.error;
    EXPECT_EQ(fine.formulaText, "CF3");
    ASSERT_FALSE(fine.structure.species.empty());
    EXPECT_EQ(fine.structure.formula(0), "(12C)(F)3");
    const ElementTable& t = elementTable();
    const double expected = static_cast<double>(static_cast<long double>(t.lightMass[*elementIndex("C")]) +
                                                3.0L * static_cast<long double>(t.lightMass[*elementIndex("F")]) -
                                                static_cast<long double>(kElectronMass));
    EXPECT_NEAR(fine.structure.species[0].mass, expected, 2 * ulp(expected));
}

TEST(FineMsn, RefusesChainsThatCannotBe) {
    FineIon product;
    FineIon loss;
    Composition c;
    c.count[*elementIndex("C")] = 2;
    ASSERT_EQ(fineIonOf(c, 1, product), "");
    ASSERT_EQ(fineIonOf(c, 0, loss), "");
    struct Case {
        std::vector<int32_t> peaks;
        const char* error;
    };
    const Case cases[] = {
        {{}, "1 to 3 dissociations"},
        {{2, 1, 1, 0}, "1 to 3 dissociations"},
        {{-1}, "the precursor peak must be 0 or more"},
        {{1, 2}, "[1G+2] must be 0 or more and at most its parent's peak (1)"},
        {{3, 2, -1}, "[2G+-1] must be 0 or more"},
    };
    for (const Case& k : cases) {
        std::vector<FineDissociation> chain;
        for (const int32_t p : k.peaks) chain.push_back({loss, p});
        FineStructure fs;
        std::string error;
        EXPECT_FALSE(computeMsnFineStructure(product, chain, FineRequest{}, fs, error));
        EXPECT_NE(error.find(k.error), std::string::npos) << error;
    }
    // One dissociation is the product ion spectrum, each number within an ulp (its search is tilted
    // towards the selected peak, the product ion spectrum's is not).
    FineRequest r;
    r.value = 1e-9;
    FineStructure msn;
    FineStructure ms2;
    std::string error;
    ASSERT_TRUE(computeMsnFineStructure(product, {{loss, 2}}, r, msn, error)) << error;
    ASSERT_TRUE(computeProductFineStructure(product, loss, 2, r, ms2, error)) << error;
    ASSERT_EQ(msn.species.size(), ms2.species.size());
    for (size_t i = 0; i < msn.species.size(); ++i)
        EXPECT_NEAR(msn.species[i].probability, ms2.species[i].probability, ulp(ms2.species[i].probability));
    EXPECT_EQ(msn.spectrumTotal, ms2.spectrumTotal);
}

}  // namespace
}  // namespace mv
