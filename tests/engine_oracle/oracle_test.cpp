// Large ions against an independent exact calculation: oracle.py (next to this file) forms every
// probability from its definition in 40-digit decimal arithmetic, from the same element data. The
// engine's peaks must agree to within a few units of the extended format's last digits.

#include "cli/calc_command.h"
#include "cli/cli.h"
#include "engine/engine_state.h"
#include "engine/cluster_engine.h"
#include "engine/msn_engine.h"
#include "isodata/element_table.h"
#include "tests/engine/engine_support.h"
#include "tests/engine_oracle/oracle_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace mv {
namespace {

struct Oracle {
    int levels = -1;
    long double total = 0;
    std::map<int, long double> peaks;  // the non-zero slots
};

// One line per polyisotopic element of the compositions (the first one decides which): the atom
// counts, then the abundances as the engine holds them (doubles, written so that they read back
// exactly) with each heavy isotope's mass-number increment.
std::string elementLines(const std::vector<Composition>& parts) {
    const ElementTable& t = elementTable();
    std::string text;
    char number[40];
    for (int e = 0; e < kElementCount; ++e) {
        if (parts[0].count[e] == 0 || t.heavyIsotopeCount[e] == 0) continue;
        for (const Composition& c : parts) text += std::to_string(c.count[e]) + " ";
        std::snprintf(number, sizeof number, "| %.17g", t.abundance[t.firstAbundance[e]]);
        text += number;
        for (int h = 0; h < t.heavyIsotopeCount[e]; ++h) {
            std::snprintf(number, sizeof number, " %.17g:%d", t.abundance[t.firstAbundance[e] + 1 + h],
                          t.heavyDeltaA[t.firstHeavy[e] + h]);
            text += number;
        }
        text += "\n";
    }
    return text;
}

Oracle runOracle(const std::string& input) {
    Oracle o;
    const std::string output = test::runOracleScript("oracle.py", input);
    std::istringstream lines(output);
    for (std::string word; lines >> word;) {
        if (word == "levels") {
            lines >> o.levels;
        } else if (word == "total") {
            std::string v;
            lines >> v;
            o.total = std::strtold(v.c_str(), nullptr);
        } else if (word == "peak") {
            int slot;
            std::string v;
            lines >> slot >> v;
            o.peaks[slot] = std::strtold(v.c_str(), nullptr);
        }
    }
    EXPECT_GE(o.levels, 0) << "no answer from the oracle: " << output;
    return o;
}

// Every slot against the oracle, relative to the value (below 1e-4000 any value counts as 0).
void expectPeaks(const Extended* peakFA, int slots, const Oracle& o, long double relative) {
    int compared = 0;
    for (int s = 0; s < slots; ++s) {
        const auto it = o.peaks.find(s);
        const long double want = it == o.peaks.end() ? 0.0L : it->second;
        const long double got = peakFA[s];
        EXPECT_LE(std::fabs(got - want), relative * want + 1e-4000L)
            << "slot " << s << ": " << static_cast<double>(got) << " vs " << static_cast<double>(want);
        compared += want > 0;
    }
    EXPECT_GT(compared, 0);
}

Composition parsed(const std::string& formula) { return test::makeComposition(formula); }

TEST(ExactOracle, RegularProteins) {
    struct Case {
        const char* formula;
        double stop;
    };
    // Human serum albumin (66 kDa) and an antibody (150 kDa).
    for (const Case& c : {Case{"C2934H4615N781O897S39", 0.9999}, Case{"C6464H9950N1706O2014S44", 0.9999},
                          Case{"C2934H4615N781O897S39", 0.5}}) {
        SCOPED_TRACE(c.formula);
        char head[64];
        std::snprintf(head, sizeof head, "regular %.17g %d\n", c.stop, kPeakSlotCount);
        const Oracle o = runOracle(head + elementLines({parsed(c.formula)}));
        auto ws = test::freshWorkspace(ScanType::Regular, c.stop);
        const double stored = runClusterPass(engineRun(*ws), test::makeIon(c.formula), nullptr, 0);
        EXPECT_EQ(ws->levelsDone, o.levels);
        EXPECT_LE(std::fabs(ws->engine->totalFA - o.total), 1e-17L * o.total);
        EXPECT_NEAR(stored, static_cast<double>(o.total), 1e-15);
        expectPeaks(ws->peakFA, kPeakSlotCount, o, 1e-16L);
        EXPECT_EQ(ws->beyondSlotsCount, 0);
    }
}

TEST(ExactOracle, ProductOfAProteinBySplittingEveryPrecursorSpecies) {
    // A 10 kDa protein losing a third of itself, precursor peaks up to [A+5].
    const char* precursor = "C443H690N120O134S4";
    const char* loss = "C150H230N40O45S1";
    const Oracle o = runOracle("product 0.99999 5\n" + elementLines({parsed(precursor), parsed(loss)}));
    auto ws = test::freshWorkspace(ScanType::Product, 0.99999);
    ws->maxPrecursorPeak = 5;
    const Composition lossComp = parsed(loss);
    runClusterPass(engineRun(*ws), test::makeIon(precursor, ScanType::Product), &lossComp, 0);
    EXPECT_EQ(ws->levelsDone, o.levels);
    expectPeaks(ws->peakFA, 21, o, 1e-16L);
}

class MsnOracle : public ::testing::Test {
protected:
    void SetUp() override { cli::setStopBeforeCalculation(true); }
    void TearDown() override { cli::setStopBeforeCalculation(false); }
};

TEST_F(MsnOracle, InsulinChainGenerationsBySplittingEveryParent) {
    struct Case {
        std::vector<std::string> formulas;  // precursor and products
        int i, j, k;
    };
    const Case cases[] = {
        {{"C254H377N65O75S6", "C127H188N32O37S3", "C60H90N16O18S"}, 5, 3, 0},
        {{"C254H377N65O75S6", "C127H188N32O37S3", "C60H90N16O18S", "C30H45N8O9S"}, 4, 3, 2},
    };
    for (const Case& c : cases) {
        const int steps = static_cast<int>(c.formulas.size());
        SCOPED_TRACE(steps);
        std::vector<std::string> argv{
            "msn",       c.formulas[0], "--steps",      std::to_string(steps), "--precursor-peak", std::to_string(c.i),
            "--product", c.formulas[1], "--no-progress"};
        if (steps >= 3) argv.insert(argv.end(), {"--product1-peak", std::to_string(c.j), "--product2", c.formulas[2]});
        if (steps == 4) argv.insert(argv.end(), {"--product2-peak", std::to_string(c.k), "--product3", c.formulas[3]});
        std::ostringstream out, err;
        ASSERT_EQ(cli::run(argv, out, err), cli::kExitOk) << err.str();
        CalcWorkspace& ws = workspace();
        runMsnEngine(engineRun(ws), ws.ion.polyElemCount, ws.ion.comp, ws.loss.comp);

        std::vector<Composition> parts;
        for (const std::string& f : c.formulas) parts.push_back(parsed(f));
        char head[64];
        std::snprintf(head, sizeof head, "msn %d %d %d %d\n", steps, c.i, c.j, c.k);
        const Oracle o = runOracle(head + elementLines(parts));
        EXPECT_EQ(ws.levelsDone, o.levels);
        EXPECT_LE(std::fabs(ws.engine->totalFA - o.total), 1e-16L * o.total);
        expectPeaks(ws.peakFA, kPeakSlotCount, o, 1e-16L);
    }
}

}  // namespace
}  // namespace mv
