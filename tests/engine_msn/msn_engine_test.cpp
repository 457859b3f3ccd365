/*
 * Checks the MSn engine end to end, against the exact brute-force model and against cases worked
 * by hand. Each test fills the shared workspace through the msn command, stopped just before the
 * calculation. It then calls msnWorker or runMsnEngine and reads peakFA, levelsDone and the listed
 * components. peakFA holds the generations back to back: first-generation peaks in 0..i, the
 * second from i + 1 and the third from i + j + 2. Cancel hooks count the engine's polls of the
 * cancel flag to stop a run at a chosen precursor level, and the tests check that the completed
 * levels are kept exactly.
 */
#include "brute_force.h"

#include "cli/calc_command.h"
#include "cli/cli.h"
#include "control/workers.h"
#include "engine/engine_state.h"
#include "engine/msn_engine.h"
#include "isodata/element_table.h"
#include "tests/support/scripted_prompter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numeric>
#include <sstream>

namespace mv {
namespace {

// Sets the workspace up through the MSn command's own forms and checks, stopping just before the
// calculation would start.
class MsnRunTest : public ::testing::Test {
protected:
    // With this set, cli::run only prepares the workspace, and each test starts the run itself.
    void SetUp() override { cli::setStopBeforeCalculation(true); }
    void TearDown() override { cli::setStopBeforeCalculation(false); }

    // The workspace returned is the global one shared by all tests, so a test that changes
    // speciesWalk or the cancel hook resets it afterwards.
    CalcWorkspace& prepare(const std::vector<std::string>& args) {
        std::vector<std::string> argv{"msn"};
        argv.insert(argv.end(), args.begin(), args.end());
        argv.push_back("--no-progress");
        std::ostringstream out, err;
        const int status = cli::run(argv, out, err);
        // err is printed only on failure, so a refused argument shows the command's own message.
        EXPECT_EQ(status, cli::kExitOk) << err.str();
        return workspace();
    }
};

Composition parsed(const std::string& formula) {
    test::ScriptedPrompter prompter;
    Composition c;
    EXPECT_EQ(parseFormula(formula, c, prompter), ParseResult::Parsed) << formula;
    return c;
}

long double abundance(const char* symbol, int isotope) {
    const ElementTable& t = elementTable();
    const int e = *elementIndex(symbol);
    // Isotope 0 is the lightest, the same indexing the brute-force model uses.
    return static_cast<long double>(t.abundance[t.firstAbundance[e] + isotope]);
}

void expectRelative(long double actual, long double expected, long double tolerance, const std::string& what) {
    // The absolute 1e-30 lets an expected zero accept an actual value within 1e-30.
    EXPECT_LE(std::fabs(actual - expected), tolerance * std::fabs(expected) + 1e-30L)
        << what << ": " << static_cast<double>(actual) << " vs " << static_cast<double>(expected);
}

// The peaks of each generation add up to the parent peak they come from.
void expectGenerationSums(const CalcWorkspace& ws) {
    // Example with i = 3, j = 2: the first generation is in slots 0..3, the second in 4..6 and is
    // compared with slot j = 2, and the third starts at 7 and is compared with slot i + 1 + k.
    const int i = ws.precursorPeakIndex, j = ws.product1PeakIndex, k = ws.product2PeakIndex;
    long double g1 = 0, g2 = 0, g3 = 0;
    for (int g = 0; g <= i; ++g) g1 += ws.peakFA[g];
    // The first generation must add up to the selected precursor's FA.
    expectRelative(g1, ws.engine->totalFA, 1e-15L, "[1G] sum");
    if (ws.msSteps >= 3) {
        for (int g = 0; g <= j; ++g) g2 += ws.peakFA[i + 1 + g];
        expectRelative(g2, ws.peakFA[j], 1e-15L, "[2G] sum");
    }
    if (ws.msSteps == 4) {
        for (int g = 0; g <= k; ++g) g3 += ws.peakFA[i + j + 2 + g];
        expectRelative(g3, ws.peakFA[i + 1 + k], 1e-15L, "[3G] sum");
    }
}

// The isotope-resolved formula of a last-generation species, written from the element table.
std::string formulaOf(const std::vector<int>& elements, const std::vector<std::vector<int>>& heavy,
                      const Composition& product) {
    // Builds the text so that it can be compared character for character with the engine's
    // compFormulas. A group with count 1 prints no digit, and a group with count 0 prints nothing.
    const ElementTable& t = elementTable();
    std::string text;
    auto group = [&](const std::string& label, int count) {
        if (count == 0) return;
        text += "(" + label + ")";
        if (count != 1) text += std::to_string(count);
    };
    for (int e = 0; e < kElementCount; ++e) {
        // Polyisotopic elements missing from the product are skipped, while monoisotopic ones are
        // written as a bare symbol with their count.
        if (product.count[e] == 0 && t.heavyIsotopeCount[e] > 0) continue;
        const std::string sym = ElementTable::symbol(e);
        if (t.heavyIsotopeCount[e] == 0) {
            if (product.count[e] > 0) group(sym, static_cast<int>(product.count[e]));
            continue;
        }
        // x is the element's place in the precursor's polyisotopic list, which the product's
        // polyisotopic elements are expected to be part of.
        size_t x = 0;
        while (x < elements.size() && elements[x] != e) ++x;
        int light = static_cast<int>(product.count[e]);
        for (int c : heavy[x]) light -= c;
        // The light isotope is labelled with its nominal mass and gets the count left after the
        // heavy atoms. Each heavy isotope's label adds its heavyDeltaA.
        group(std::to_string(t.nominalMass[e]) + sym, light);
        for (size_t h = 0; h < heavy[x].size(); ++h)
            group(std::to_string(t.nominalMass[e] + t.heavyDeltaA[t.firstHeavy[e] + static_cast<int>(h)]) + sym,
                  heavy[x][h]);
    }
    return text;
}

// Presses Cancel at the n-th poll of the cancel byte (the start of level n) and lets it go when
// the test ends.
class CancelAtPoll {
public:
    CancelAtPoll(CalcWorkspace& ws, int n) : ws_(ws), n_(n) {
        ws.cancelPollHook = &CancelAtPoll::poll;
        ws.cancelPollContext = this;
    }
    // The workspace is global, so a hook or a pending request left behind would cancel the next
    // run.
    ~CancelAtPoll() {
        ws_.cancelPollHook = nullptr;
        ws_.cancelPollContext = nullptr;
        ws_.cancelRequest.store(false);
    }
    int polls() const { return polls_; }

private:
    static void poll(void* context) {
        auto* self = static_cast<CancelAtPoll*>(context);
        // Polls are counted from 1, so n = 1 cancels at the first poll.
        if (++self->polls_ == self->n_) self->ws_.cancelRequest.store(true);
    }
    CalcWorkspace& ws_;
    int n_;
    int polls_ = 0;
};

struct BruteCase {
    std::vector<std::string> formulas;  // precursor, then the products
    int i, j, k;
    int first, last;  // listed peaks of the last generation
};

// Lets gtest print a failing case as its formulas and peak indices.
void PrintTo(const BruteCase& c, std::ostream* os) {
    for (const std::string& f : c.formulas) *os << f << ' ';
    *os << "i=" << c.i << " j=" << c.j << " k=" << c.k;
}

class BruteForceComparison : public MsnRunTest, public ::testing::WithParamInterface<BruteCase> {};

TEST_P(BruteForceComparison, AllGenerationsAndComponentsAgree) {
    const BruteCase& c = GetParam();
    // There is one formula per step: the precursor, then steps − 1 products.
    const int steps = static_cast<int>(c.formulas.size());
    std::vector<std::string> args{c.formulas[0],       "--steps",   std::to_string(steps), "--precursor-peak",
                                  std::to_string(c.i), "--product", c.formulas[1]};
    if (steps >= 3) {
        args.insert(args.end(), {"--product1-peak", std::to_string(c.j), "--product2", c.formulas[2]});
    }
    if (steps == 4) {
        args.insert(args.end(), {"--product2-peak", std::to_string(c.k), "--product3", c.formulas[3]});
    }
    // Slots per row are 2000 / rows, capped at 500: for example 3 rows get 500 and 5 rows get 400.
    const int rows = c.last - c.first + 1;
    args.insert(args.end(), {"--components", std::to_string(c.first) + ":" + std::to_string(c.last), "--max-ions",
                             std::to_string(2000 / rows > 500 ? 500 : 2000 / rows)});
    CalcWorkspace& ws = prepare(args);
    // 0 means the run completed; the cancelled runs below return 1.
    ASSERT_EQ(msnWorker(ws, {}), 0);

    test::BruteInput in;
    in.precursor = parsed(c.formulas[0]);
    for (int g = 1; g < steps; ++g) in.products.push_back(parsed(c.formulas[static_cast<size_t>(g)]));
    in.steps = steps;
    in.i = c.i;
    in.j = c.j;
    in.k = c.k;
    const test::BruteResult expected = test::BruteForceMsn(in).run();

    // A completed run reports i levels done.
    EXPECT_EQ(ws.levelsDone, c.i);
    expectRelative(ws.engine->totalFA, expected.selectedPrecursorFA, 1e-13L, "FA of [P+i]");
    const int offsets[3] = {0, c.i + 1, c.i + c.j + 2};
    for (int g = 0; g < steps - 1; ++g) {
        ASSERT_FALSE(expected.generation[g].empty());
        for (size_t p = 0; p < expected.generation[g].size(); ++p)
            expectRelative(ws.peakFA[offsets[g] + static_cast<int>(p)], expected.generation[g][p], 1e-13L,
                           "generation " + std::to_string(g + 1) + " peak " + std::to_string(p));
    }
    expectGenerationSums(ws);

    // Components: every last-generation species of a listed peak, once, with its FA and mass.
    auto expectComponents = [&](const test::BruteResult& oracle, bool some) {
        const Composition& lastProduct = in.products.back();
        const ElementTable& t = elementTable();
        // Listed masses carry one electron mass less, so the expected mass starts from the
        // monoisotopic atoms minus kElectronMass.
        double monoMass = 0;
        for (int e = 0; e < kElementCount; ++e)
            if (t.heavyIsotopeCount[e] == 0) monoMass += lastProduct.count[e] * t.lightMass[e];
        monoMass -= kElectronMass;
        std::map<std::string, std::pair<long double, double>> wanted[kMaxListedRows];
        for (const auto& [key, fa] : oracle.lastSpecies) {
            // A species' shift is its last-generation peak, and only peaks first..last have rows.
            const int row = key.first - c.first;
            if (row < 0 || row >= rows) continue;
            double mass = monoMass;
            for (size_t x = 0; x < oracle.elements.size(); ++x) {
                const int e = oracle.elements[x];
                int light = static_cast<int>(lastProduct.count[e]);
                for (size_t h = 0; h < key.second[x].size(); ++h) {
                    light -= key.second[x][h];
                    mass += key.second[x][h] * t.heavyMass[t.firstHeavy[e] + static_cast<int>(h)];
                }
                mass += light * t.lightMass[e];
            }
            wanted[row][formulaOf(oracle.elements, key.second, lastProduct)] = {fa, mass};
        }
        size_t components = 0;
        for (int r = 0; r < rows; ++r) {
            // Equal counts, with every listed formula found in the model's row, tie the listing to
            // that row's species.
            ASSERT_EQ(ws.peakCompCount[r], static_cast<int32_t>(wanted[r].size())) << "row " << r;
            for (int q = 0; q < ws.peakCompCount[r]; ++q) {
                const int e = r * ws.maxIonsPerPeak + q;
                const auto it = wanted[r].find(ws.compFormulas[e]);
                ASSERT_NE(it, wanted[r].end()) << ws.compFormulas[e];
                expectRelative(ws.compFAs[e], it->second.first, 1e-12L, ws.compFormulas[e]);
                EXPECT_NEAR(ws.compMasses[e], it->second.second, 1e-9) << ws.compFormulas[e];
                ++components;
            }
        }
        if (some) {
            EXPECT_GT(components, 0u);
        }
    };
    expectComponents(expected, true);

    // The same peaks without components, from the parts' shift distributions.
    for (int s = 0; s < kPeakSlotCount; ++s) ws.peakFA[s] = 0;
    ws.listComponents = false;
    // With components off, the same model is compared with this run at the tighter 1e-15.
    runMsnEngine(engineRun(ws), ws.ion.polyElemCount, ws.ion.comp, ws.loss.comp);
    EXPECT_EQ(ws.levelsDone, c.i);
    expectRelative(ws.engine->totalFA, expected.selectedPrecursorFA, 1e-15L, "aggregated FA of [P+i]");
    for (int g = 0; g < steps - 1; ++g)
        for (size_t p = 0; p < expected.generation[g].size(); ++p)
            expectRelative(ws.peakFA[offsets[g] + static_cast<int>(p)], expected.generation[g][p], 1e-15L,
                           "aggregated generation " + std::to_string(g + 1) + " peak " + std::to_string(p));

    // Cancel at the start of level i: exactly the precursor species of at most i − 1 heavy atoms,
    // their component lists included.
    in.maxHeavyAtoms = c.i - 1;
    const test::BruteResult partial = test::BruteForceMsn(in).run();
    for (int s = 0; s < kPeakSlotCount; ++s) ws.peakFA[s] = 0;
    ws.listComponents = true;
    // Poll i is the start of level i, so levels up to i − 1 complete and levelsDone becomes i − 1.
    CancelAtPoll cancel(ws, c.i);
    runMsnEngine(engineRun(ws), ws.ion.polyElemCount, ws.ion.comp, ws.loss.comp);
    EXPECT_TRUE(ws.cancelFlag);
    EXPECT_EQ(ws.levelsDone, c.i - 1);
    expectRelative(ws.engine->totalFA, partial.selectedPrecursorFA, 1e-15L, "cancelled FA of [P+i]");
    for (int g = 0; g < steps - 1; ++g)
        for (size_t p = 0; p < partial.generation[g].size(); ++p)
            expectRelative(ws.peakFA[offsets[g] + static_cast<int>(p)], partial.generation[g][p], 1e-15L,
                           "cancelled generation " + std::to_string(g + 1) + " peak " + std::to_string(p));
    expectComponents(partial, false);
}

// In each case, i, j and k pick the peak that goes on to the next step, and first..last are the
// listed rows of the last generation.
INSTANTIATE_TEST_SUITE_P(SmallIons, BruteForceComparison,
                         ::testing::Values(
                             // Two steps: C, H, O, S and Cl; the loss CH2O holds no S and no Cl.
                             BruteCase{{"C4H8O2SCl", "C3H6OSCl"}, 3, 0, 0, 0, 3},
                             // Two steps with Br and N, a loss holding N and Br.
                             BruteCase{{"C3H5BrN2O", "C2H3NO"}, 4, 0, 0, 1, 4},
                             // Three steps.
                             BruteCase{{"C5H9NO3S", "C4H7NO2S", "C3H5NOS"}, 3, 2, 0, 0, 2},
                             // Three steps with j = i: only the loss-1 splits of shift 0 reach the second step.
                             BruteCase{{"C4H6O2Cl2", "C3H4OCl2", "C3H4Cl"}, 2, 2, 0, 0, 2},
                             // Four steps, the last product with monoisotopic fluorine.
                             BruteCase{{"C4H6O3FCl", "C3H4O2FCl", "C2H2OFCl", "CFCl"}, 3, 2, 1, 0, 1},
                             // Four steps with sulfur throughout.
                             BruteCase{{"C6H10O4SCl", "C5H8O3SCl", "C4H6O2SCl", "C3H4OSCl"}, 4, 3, 2, 0, 2}));

// Cl2 at [P+4] has only the 37Cl2 species, with FA a37². Every split keeps one 37Cl, so the whole
// product lands at peak 2, and peaks 0, 1, 3 and 4 stay exactly zero.
TEST_F(MsnRunTest, ChlorineTwoStepEdgeCase) {
    CalcWorkspace& ws = prepare({"Cl2", "--steps", "2", "--precursor-peak", "4", "--product", "Cl"});
    ASSERT_EQ(msnWorker(ws, {}), 0);
    const long double a37 = abundance("Cl", 1);
    expectRelative(ws.engine->totalFA, a37 * a37, 1e-17L, "total");
    EXPECT_EQ(ws.peakFA[2], ws.engine->totalFA);
    for (int g : {0, 1, 3, 4}) EXPECT_EQ(ws.peakFA[g], 0.0L) << g;
    EXPECT_EQ(ws.levelsDone, 4);
}

// With i = 0 only the all-lightest species is selected, and every product of it is again
// all-lightest. Each slot checked therefore carries 12C² 1H⁵ 35Cl.
TEST_F(MsnRunTest, ZeroPrecursorIndexGivesTheAllLightestSpecies) {
    for (int steps : {2, 4}) {
        std::vector<std::string> args{
            "C2H5Cl",       "--steps", std::to_string(steps), "--precursor-peak", "0", "--product", "C2H4Cl",
            "--components", "0:0"};
        if (steps == 4)
            args.insert(args.end(),
                        {"--product1-peak", "0", "--product2", "CH2Cl", "--product2-peak", "0", "--product3", "CCl"});
        CalcWorkspace& ws = prepare(args);
        ASSERT_EQ(msnWorker(ws, {}), 0);
        const long double fa0 = std::pow(abundance("C", 0), 2) * std::pow(abundance("H", 0), 5) * abundance("Cl", 0);
        for (int s = 0; s < 3; ++s) expectRelative(ws.peakFA[s], fa0, 1e-17L, "slot " + std::to_string(s));
        EXPECT_EQ(ws.levelsDone, 0);
        ASSERT_EQ(ws.peakCompCount[0], 1);
        // The last product is C2H4Cl for two steps and CCl for four, and its single component
        // carries the whole peak.
        EXPECT_STREQ(ws.compFormulas[0], steps == 2 ? "(12C)2(35Cl)(1H)4" : "(12C)(35Cl)");
        EXPECT_EQ(ws.compFAs[0], static_cast<double>(ws.peakFA[0]));
    }
}

TEST_F(MsnRunTest, CancelHoldsTheCompletedLevels) {
    // [P+4] of Cl2 is the one species with two 37Cl: levels 1 and 2 complete hold it, level 1 alone
    // does not.
    const long double a37 = abundance("Cl", 1);
    struct Case {
        int cancelAtLevel;
        int levelsDone;
        long double total;
    };
    // A cancelled msnWorker returns 1 and reports the cancel through the complete callback.
    for (const Case& c : {Case{1, 0, 0.0L}, Case{2, 1, 0.0L}, Case{3, 2, a37 * a37}}) {
        SCOPED_TRACE(c.cancelAtLevel);
        CalcWorkspace& ws = prepare({"Cl2", "--steps", "2", "--precursor-peak", "4", "--product", "Cl"});
        CancelAtPoll cancel(ws, c.cancelAtLevel);
        bool reported = false;
        bool reportedCancelled = false;
        CalcCallbacks callbacks;
        callbacks.complete = [&](bool cancelled) {
            reported = true;
            reportedCancelled = cancelled;
        };
        EXPECT_EQ(msnWorker(ws, callbacks), 1);
        EXPECT_TRUE(reported);
        EXPECT_TRUE(reportedCancelled);
        EXPECT_TRUE(ws.cancelFlag);
        // No poll follows the one that pressed Cancel.
        EXPECT_EQ(cancel.polls(), c.cancelAtLevel);
        EXPECT_EQ(ws.levelsDone, c.levelsDone);
        expectRelative(ws.engine->totalFA, c.total, 1e-17L, "total");
        EXPECT_EQ(ws.peakFA[2], ws.engine->totalFA);
        for (int g : {0, 1, 3, 4}) EXPECT_EQ(ws.peakFA[g], 0.0L);
    }
}

// The merge lists of the species walk dropped a displaced formula's accumulated amount, so a
// listed component's FA depended on --max-ions. Each listed component now has its exact FA, the sum
// over all its parents, whatever the list's length.
TEST_F(MsnRunTest, ComponentFAsDoNotDependOnTheListLength) {
    const std::string formula = "(12C)3(13C)(1H)8(16O)2(18O)2(32S)2";
    test::BruteInput in;
    in.precursor = parsed("C8H16O8S4");
    in.products.push_back(parsed("C4H8O4S2"));
    in.steps = 2;
    in.i = 8;
    const test::BruteResult exact = test::BruteForceMsn(in).run();
    long double expected = -1;
    // Takes the model's FA for that one formula; if the formula is absent, -1 remains and the
    // ASSERT rejects it.
    for (const auto& [key, fa] : exact.lastSpecies)
        if (formulaOf(exact.elements, key.second, in.products[0]) == formula) expected = fa;
    ASSERT_GT(expected, 0);
    // Every list length must give the same FA, including 12 slots, where the species competes with
    // others for a place.
    for (const char* maxIons : {"12", "25", "200"}) {
        SCOPED_TRACE(maxIons);
        CalcWorkspace& ws = prepare({"C8H16O8S4", "--steps", "2", "--precursor-peak", "8", "--product", "C4H8O4S2",
                                     "--components", "0:8", "--max-ions", maxIons});
        ASSERT_EQ(msnWorker(ws, {}), 0);
        bool found = false;
        // Rows 0..8 are the listed peaks 0:8.
        for (int r = 0; r < 9; ++r)
            for (int q = 0; q < ws.peakCompCount[r]; ++q)
                if (formula == ws.compFormulas[r * ws.maxIonsPerPeak + q]) {
                    expectRelative(ws.compFAs[r * ws.maxIonsPerPeak + q], expected, 1e-15L, formula);
                    found = true;
                }
        EXPECT_TRUE(found);
    }
}

// Presses Cancel at the start of precursor level n in either engine: the walk polls with the species
// it is at (its heavy atoms tell the level), the aggregated run once at the start of each level.
class CancelAtLevel {
public:
    CancelAtLevel(CalcWorkspace& ws, int n) : ws_(ws), n_(n) {
        // Zeroed so that a poll before the walk sets heavyCount reads level 0 and not a stale
        // count.
        std::fill(std::begin(ws.engine->heavyCount), std::end(ws.engine->heavyCount), 0);
        ws.cancelPollHook = &CancelAtLevel::poll;
        ws.cancelPollContext = this;
    }
    ~CancelAtLevel() {
        ws_.cancelPollHook = nullptr;
        ws_.cancelPollContext = nullptr;
        ws_.cancelRequest.store(false);
    }

private:
    static void poll(void* context) {
        auto* self = static_cast<CancelAtLevel*>(context);
        int level = ++self->polls_;
        // The walk polls many times per level, so its level is the current species' heavy-atom
        // total. The aggregated run polls once per level, so its poll count is the level. The >=
        // cancels at any poll of level n or beyond.
        if (self->ws_.speciesWalk)
            level =
                std::accumulate(std::begin(self->ws_.engine->heavyCount), std::end(self->ws_.engine->heavyCount), 0);
        if (level >= self->n_) self->ws_.cancelRequest.store(true);
    }
    CalcWorkspace& ws_;
    int n_;
    int polls_ = 0;
};

// A cancelled run lists what the walk had merged when Cancel came at a level start: the same
// species, FA, masses and order, on rows cut inside runs of ties (user elements of abundances 0.5,
// 0.25, 0.25 whose heavy isotopes share their mass excesses).
TEST_F(MsnRunTest, CancelledRunsListWhatTheWalkMerged) {
    std::vector<std::string> users;
    const char* names[] = {"Jx", "Jy", "Jz", "Qx", "Qy", "Qz"};
    // Six user elements, each with a light isotope and two heavy ones of abundance 0.25. All six
    // share the same mass excesses, so many species tie in FA and mass.
    for (int u = 0; u < 6; ++u) {
        const int base = 10 * (u + 1);
        users.insert(users.end(), {"--user-element", std::string(names[u]) + "=" + std::to_string(base) + "," +
                                                         std::to_string(base + 1) + ".003117:0.25," +
                                                         std::to_string(base + 2) + ".004713:0.25"});
    }
    struct Case {
        std::vector<std::string> args;
        int level;
    };
    const Case cases[] = {
        {{"JxJyJzQxQyQz", "--steps", "2", "--precursor-peak", "4", "--product", "JxJyJzQxQy", "--components", "0:4"},
         3},
        {{"JxJyJzQxQyQz", "--steps", "2", "--precursor-peak", "5", "--product", "JxJyJzQx", "--components", "0:5"}, 4},
        {{"Jx2Jy2Jz2QxQy", "--steps", "3", "--precursor-peak", "6", "--product", "Jx2Jy2Jz2Qx", "--product1-peak", "5",
          "--product2", "Jx2Jy2Jz2", "--components", "0:5"},
         5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " cancelled at level " + std::to_string(c.level));
        std::vector<std::string> args = c.args;
        // 12 slots per row force cuts inside runs of ties.
        args.insert(args.end(), {"--max-ions", "12"});
        args.insert(args.end(), users.begin(), users.end());
        struct Row {
            std::vector<std::string> formulas;
            std::vector<double> fas, masses;
            bool operator==(const Row&) const = default;
        };
        std::vector<Row> rows[2];
        int32_t levels[2] = {};
        // false runs the aggregated engine and true runs the species walk, each from a fresh
        // prepare.
        for (const bool walk : {false, true}) {
            CalcWorkspace& ws = prepare(args);
            ws.speciesWalk = walk;
            {
                // The scope ends the hook before the rows are read, and the destructor clears the
                // request.
                CancelAtLevel cancel(ws, c.level);
                EXPECT_EQ(msnWorker(ws, {}), 1);
            }
            // Reset because the workspace outlives this test.
            ws.speciesWalk = false;
            levels[walk] = ws.levelsDone;
            for (int r = 0; r < listedRowCount(ws); ++r) {
                Row row;
                for (int q = 0; q < ws.peakCompCount[r]; ++q) {
                    const int e = r * ws.maxIonsPerPeak + q;
                    row.formulas.emplace_back(ws.compFormulas[e]);
                    row.fas.push_back(ws.compFAs[e]);
                    row.masses.push_back(ws.compMasses[e]);
                }
                rows[walk].push_back(row);
            }
        }
        // Both engines stop with level − 1 levels complete.
        EXPECT_EQ(levels[0], c.level - 1);
        EXPECT_EQ(levels[1], c.level - 1);
        ASSERT_EQ(rows[0].size(), rows[1].size());
        int listed = 0;
        for (size_t r = 0; r < rows[0].size(); ++r) {
            EXPECT_EQ(rows[0][r].formulas, rows[1][r].formulas) << "row " << r;
            EXPECT_EQ(rows[0][r].fas, rows[1][r].fas) << "row " << r;
            EXPECT_EQ(rows[0][r].masses, rows[1][r].masses) << "row " << r;
            listed += static_cast<int>(rows[1][r].formulas.size());
        }
        // More than one row's 12 slots are listed overall, so the comparison spans more than a
        // single row.
        EXPECT_GT(listed, 12);
    }
}

TEST_F(MsnRunTest, LargeIonsStayFiniteAndAddUp) {
    // Thousands of atoms make the split weights leave the extended range; the scale carries them.
    CalcWorkspace& ws = prepare({"C20000H30000", "--steps", "3", "--precursor-peak", "2", "--product", "C10000H15000",
                                 "--product1-peak", "1", "--product2", "C5000H7000"});
    ASSERT_EQ(msnWorker(ws, {}), 0);
    // Slots 0..2 are the first generation (i = 2), and 3..4 are the second (j = 1).
    for (int s = 0; s <= 4; ++s) EXPECT_TRUE(std::isfinite(static_cast<double>(ws.peakFA[s]))) << s;
    expectGenerationSums(ws);
    // Carbon alone at [P+2] with two 13C: the product keeps 0, 1 or 2 of them hypergeometrically.
    EXPECT_GT(ws.peakFA[1], 0.0L);
}

TEST_F(MsnRunTest, RefusedInputsStoreNothing) {
    CalcWorkspace& ws = prepare({"C6H12O6", "--steps", "2", "--precursor-peak", "2", "--product", "C6H10O5"});
    // Set after the command's checks have run, so only the worker's own checks can refuse it.
    ws.precursorPeakIndex = 700;  // beyond what the checks allow
    // The refused run still returns 0, but it leaves every peak slot and levelsDone at zero.
    EXPECT_EQ(msnWorker(ws, {}), 0);
    for (int s = 0; s < kPeakSlotCount; ++s) ASSERT_EQ(ws.peakFA[s], 0.0L) << s;
    EXPECT_EQ(ws.levelsDone, 0);
}

}  // namespace
}  // namespace mv
