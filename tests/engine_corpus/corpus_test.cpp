// A generated corpus of calculations, each run by the aggregated engine and by the species walk: the
// data-set files must be identical byte for byte. Formulas are drawn at random (fixed seed) from the
// polyisotopic elements, up to 18 of them, with every scan type, stop values from 0.5 to 0.99999 and
// component lists. Cases whose walk would visit too many species for a test run are skipped (the
// count is decided in advance from the number of species within the stop level).

#include "cli/cli.h"
#include "engine/workspace.h"
#include "isodata/element_table.h"
#include "engine/cluster_engine.h"
#include "tests/engine/engine_support.h"
#include "tests/support/cli_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace mv {
namespace {

using Counts = std::map<int, int>;  // element index -> atoms

std::string formulaText(const Counts& counts) {
    std::string text;
    for (const auto& [e, n] : counts) {
        if (n == 0) continue;
        text += ElementTable::symbol(e);
        if (n > 1) text += std::to_string(n);
    }
    return text;
}

// Species of the composition with at most `levels` heavy atoms: per element, the heavy-count
// vectors of t atoms over h heavy isotopes number C(t + h − 1, h − 1).
double speciesWithin(const Counts& counts, int levels) {
    std::vector<double> total(static_cast<size_t>(levels) + 1, 0.0);
    total[0] = 1;
    for (const auto& [e, n] : counts) {
        const int h = elementTable().heavyIsotopeCount[e];
        if (h == 0 || n == 0) continue;
        std::vector<double> ways(static_cast<size_t>(levels) + 1, 0.0);
        for (int t = 0; t <= std::min(n, levels); ++t) {
            double c = 1;
            for (int q = 1; q < h; ++q) c = c * (t + q) / q;
            ways[static_cast<size_t>(t)] = c;
        }
        std::vector<double> next(total.size(), 0.0);
        for (size_t a = 0; a < total.size(); ++a)
            for (size_t b = 0; a + b < total.size(); ++b) next[a + b] += total[a] * ways[b];
        total = next;
    }
    double sum = 0;
    for (double v : total) sum += v;
    return sum;
}

// Runs one command with the aggregated engine and with the walk; besides the files, the widths the
// screen listing gives its component columns.
struct Pair {
    test::CliResult aggregated;
    test::CliResult walk;
    std::pair<int32_t, int32_t> widths[2];  // symbol and digit characters: aggregated, walk
};

Pair runBoth(const std::vector<std::string>& args) {
    Pair p;
    for (const bool walk : {false, true}) {
        workspace().speciesWalk = walk;
        (walk ? p.walk : p.aggregated) = test::runCli(args);
        p.widths[walk] = {workspace().compSymbolChars, workspace().compDigitChars};
    }
    workspace().speciesWalk = false;
    return p;
}

class Generator {
public:
    explicit Generator(uint32_t seed) : random_(seed) {
        for (int e = 0; e < kNaturalElementCount; ++e)
            if (elementTable().heavyIsotopeCount[e] > 0) poly_.push_back(e);
    }

    int uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random_); }

    // Up to 18 polyisotopic elements; the more elements, the fewer atoms of each.
    Counts formula() {
        const int elements = uniform(0, 3) == 0 ? uniform(9, 18) : uniform(1, 8);
        std::vector<int> pool = poly_;
        std::shuffle(pool.begin(), pool.end(), random_);
        Counts c;
        const int most = elements <= 2 ? 40 : (elements <= 5 ? 8 : (elements <= 10 ? 3 : 1));
        for (int x = 0; x < elements; ++x) c[pool[static_cast<size_t>(x)]] = uniform(1, most);
        if (uniform(0, 1) == 0) {  // an organic backbone of one-heavy-isotope elements
            c[*elementIndex("C")] += uniform(1, 30);
            c[*elementIndex("H")] += uniform(0, 50);
        }
        return c;
    }

    // A part of c with at least one atom left out and at least one kept.
    Counts part(const Counts& c) {
        for (;;) {
            Counts p;
            int kept = 0, total = 0;
            for (const auto& [e, n] : c) {
                p[e] = uniform(0, n);
                kept += p[e];
                total += n;
            }
            if (kept > 0 && kept < total) return p;
            if (total < 2) return c;
        }
    }

    std::string stopValue() {
        const double v = std::uniform_real_distribution<double>(0.5, 0.99999)(random_);
        char text[16];
        std::snprintf(text, sizeof text, "%.5f", v);
        return text;
    }

private:
    std::mt19937 random_;
    std::vector<int> poly_;
};

int atomsOf(const Counts& c) {
    int n = 0;
    for (const auto& [e, a] : c) n += a;
    return n;
}

// The stop level of the precursor's own cluster bounds every pass of the scan.
// 0 when the checks refuse the formula (the command is refused too).
int precursorLevels(const std::string& formula, const std::string& stop) {
    test::ScriptedPrompter prompter;
    Composition comp;
    if (parseFormula(formula, comp, prompter) != ParseResult::Parsed) return 0;
    IonDefinition ion;
    int32_t polyAtoms = 0;
    if (checkComposition(comp, 1, kElectronMass, ScanType::Regular, ion, polyAtoms, prompter) <= 0) return 0;
    ion.comp = comp;
    ion.polyAtomTotal = polyAtoms;
    auto ws = test::freshWorkspace(ScanType::Regular, std::stod(stop));
    runClusterPass(engineRun(*ws), ion, nullptr, 0);
    return ws->levelsDone;
}

struct Tally {
    int compared = 0;
    int widest = 0;  // most polyisotopic elements in a compared case
    int skipped = 0;
    int refused = 0;
};

void compare(const std::vector<std::string>& args, Tally& tally) {
    const Pair p = runBoth(args);
    if (p.aggregated.status != cli::kExitOk) {
        // Refused by the checks (the walk is refused alike): not a case.
        EXPECT_EQ(p.walk.status, p.aggregated.status) << ::testing::PrintToString(args);
        ++tally.refused;
        return;
    }
    ASSERT_EQ(p.walk.status, cli::kExitOk) << ::testing::PrintToString(args);
    EXPECT_EQ(p.widths[0], p.widths[1]) << "component column widths";
    if (p.aggregated.out != p.walk.out) {
        // The first line that differs, rather than two whole files.
        const auto a = test::crlfLines(p.aggregated.out);
        const auto w = test::crlfLines(p.walk.out);
        size_t line = 0;
        while (line < a.size() && line < w.size() && a[line] == w[line]) ++line;
        ADD_FAILURE() << "files differ at line " << line + 1
                      << "\n  aggregated: " << (line < a.size() ? a[line] : "(end)")
                      << "\n  walk:       " << (line < w.size() ? w[line] : "(end)");
    }
    ++tally.compared;
}

void report(const char* what, const Tally& t) {
    std::printf("%s: %d compared, %d skipped, %d refused\n", what, t.compared, t.skipped, t.refused);
}

int elementsOf(const Counts& c) {
    int n = 0;
    for (const auto& [e, a] : c) n += a > 0 ? 1 : 0;
    return n;
}

TEST(Corpus, SingleStageScansGiveTheWalksFiles) {
    Generator gen(20261212);
    Tally tally;
    const char* commands[] = {"regular", "precursor", "neutral-loss"};
    for (int n = 0; n < 2000 && tally.compared < 150; ++n) {
        const Counts ion = gen.formula();
        const std::string formula = formulaText(ion);
        const std::string stop = gen.stopValue();
        if (speciesWithin(ion, precursorLevels(formula, stop)) > 3e5) {
            ++tally.skipped;
            continue;
        }
        const std::string command = commands[tally.compared % 3];
        std::vector<std::string> args{command, formula, "--stop-fa", stop, "--no-progress"};
        if (command != "regular") args.insert(args.end(), {"--product", formulaText(gen.part(ion))});
        if (command != "precursor" && n % 2 == 0) {
            const int first = gen.uniform(0, 6);
            args.insert(args.end(),
                        {"--components", std::to_string(first) + ":" + std::to_string(first + gen.uniform(0, 12)),
                         "--max-ions", std::to_string(gen.uniform(12, 60))});
        }
        SCOPED_TRACE(::testing::PrintToString(args));
        compare(args, tally);
        tally.widest = std::max(tally.widest, elementsOf(ion));
    }
    report("single-stage", tally);
    EXPECT_EQ(tally.compared, 150) << tally.skipped << " skipped, " << tally.refused << " refused";
    EXPECT_GE(tally.widest, 12);
}

TEST(Corpus, ProductScansGiveTheWalksFiles) {
    Generator gen(7001);
    Tally tally;
    for (int n = 0; n < 2000 && tally.compared < 80; ++n) {
        const Counts ion = gen.formula();
        if (atomsOf(ion) < 2) continue;
        const std::string formula = formulaText(ion);
        const std::string stop = gen.stopValue();
        const int maxPeak = gen.uniform(0, 12);
        if (speciesWithin(ion, std::min(maxPeak, precursorLevels(formula, stop))) > 5000) {
            ++tally.skipped;
            continue;
        }
        const std::vector<std::string> args{"product",
                                            formula,
                                            "--product",
                                            formulaText(gen.part(ion)),
                                            "--stop-fa",
                                            stop,
                                            "--max-precursor-peak",
                                            std::to_string(maxPeak),
                                            "--no-progress"};
        SCOPED_TRACE(::testing::PrintToString(args));
        compare(args, tally);
    }
    report("product", tally);
    EXPECT_EQ(tally.compared, 80) << tally.skipped << " skipped, " << tally.refused << " refused";
}

TEST(Corpus, MsnScansGiveTheWalksFiles) {
    Generator gen(4242);
    Tally tally;
    for (int n = 0; n < 2000 && tally.compared < 80; ++n) {
        const Counts ion = gen.formula();
        if (atomsOf(ion) < 4) continue;
        const int steps = gen.uniform(2, 4);
        const int i = gen.uniform(0, 8);
        const int j = gen.uniform(0, i);
        const int k = gen.uniform(0, j);
        if (speciesWithin(ion, i) > 5000) {
            ++tally.skipped;
            continue;
        }
        std::vector<std::string> args{
            "msn", formulaText(ion), "--steps", std::to_string(steps), "--precursor-peak", std::to_string(i)};
        Counts product = gen.part(ion);
        args.insert(args.end(), {"--product", formulaText(product)});
        if (steps >= 3) {
            product = gen.part(product);
            args.insert(args.end(), {"--product1-peak", std::to_string(j), "--product2", formulaText(product)});
        }
        if (steps == 4) {
            product = gen.part(product);
            args.insert(args.end(), {"--product2-peak", std::to_string(k), "--product3", formulaText(product)});
        }
        if (n % 3 == 0) {
            const int last = steps == 2 ? i : (steps == 3 ? j : k);
            args.insert(args.end(), {"--components", "0:" + std::to_string(last), "--max-ions", "500"});
        }
        args.push_back("--no-progress");
        SCOPED_TRACE(::testing::PrintToString(args));
        compare(args, tally);
    }
    report("msn", tally);
    EXPECT_EQ(tally.compared, 80) << tally.skipped << " skipped, " << tally.refused << " refused";
}

}  // namespace
}  // namespace mv

namespace mv {
namespace {

// The files of the two engines, equal byte for byte.
void expectSameFile(const std::vector<std::string>& args) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const Pair p = runBoth(args);
    ASSERT_EQ(p.aggregated.status, cli::kExitOk) << p.aggregated.err;
    ASSERT_EQ(p.walk.status, cli::kExitOk) << p.walk.err;
    EXPECT_EQ(p.widths[0], p.widths[1]) << "component column widths";
    if (p.aggregated.out == p.walk.out) return;
    const auto a = test::crlfLines(p.aggregated.out);
    const auto w = test::crlfLines(p.walk.out);
    size_t line = 0;
    while (line < a.size() && line < w.size() && a[line] == w[line]) ++line;
    ADD_FAILURE() << "files differ at line " << line + 1 << "\n  aggregated: " << (line < a.size() ? a[line] : "(end)")
                  << "\n  walk:       " << (line < w.size() ? w[line] : "(end)");
}

// User elements of one shape (0.5, 0.25, 0.25 with shifts 1 and 2): many species of exactly equal
// FA, so rows are cut inside runs of ties.
std::vector<std::string> tiedElements(int count) {
    const char* names[] = {"Jx", "Jy", "Jz", "Qx", "Qy", "Qz"};
    std::vector<std::string> args;
    for (int u = 0; u < count; ++u) {
        const int base = 10 * (u + 1);
        args.insert(args.end(), {"--user-element", std::string(names[u]) + "=" + std::to_string(base) + "," +
                                                       std::to_string(base + 1) + ".003117:0.25," +
                                                       std::to_string(base + 2) + ".004713:0.25"});
    }
    return args;
}

// Rows cut inside runs of species of exactly equal FA, and full rows holding components of equal
// mass (Jx+1 with Jy+0 weighs what Jx+0 with Jy+1 does): which tied species the walk keeps, and the
// order of equal masses after the sort, follow from the slots its evictions left.
TEST(Corpus, ExactTiesAtTheCutKeepTheWalksSpecies) {
    struct Case {
        const char* formula;
        int users;
        const char* range;
        const char* ions;
    };
    const Case cases[] = {
        {"JxJyJzQxQyQz", 6, "0:4", "12"}, {"JxJyJzQxQyQz", 6, "1:6", "12"},    {"Jx2Jy2Jz2", 3, "0:6", "12"},
        {"Jx3Jy3", 2, "1:5", "12"},       {"C6H12O6Jx2Jy2Jz", 3, "2:4", "12"}, {"Jx4Jy4Jz2", 3, "2:9", "12"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"regular", c.formula,    "--stop-fa", "0.99999",      "--components",
                                      c.range,   "--max-ions", c.ions,      "--no-progress"};
        const auto users = tiedElements(c.users);
        args.insert(args.end(), users.begin(), users.end());
        expectSameFile(args);
    }
}

// Derived by hand: six one-atom elements of abundances 0.5 (mass A), 0.25 (A+1) and 0.25 (A+2).
// [A+2] holds six species of one A+2 atom (each 1/128, level 1) and fifteen of two A+1 atoms (each
// 1/256, level 2). The walk takes the six of level 1 into slots 0-5 and the first six pairs in its
// order (Jx with Jy, Jz, Qx, Qy, Qz, then Jy with Jz) into slots 6-11; each of the nine later pairs
// then replaces the first slot holding the smallest FA, slot 6. Kept: the pairs JxJz, JxQx, JxQy,
// JxQz, JyJz and the last one, QyQz.
TEST(Corpus, TiesAtTheCutKeepTheSpeciesTheWalksEvictionsLeave) {
    std::vector<std::string> args{"regular", "JxJyJzQxQyQz", "--stop-fa", "0.99999",      "--components",
                                  "2:2",     "--max-ions",   "12",        "--no-progress"};
    const auto users = tiedElements(6);
    args.insert(args.end(), users.begin(), users.end());
    const char* names[] = {"Jx", "Jy", "Jz", "Qx", "Qy", "Qz"};
    auto species = [&](int heavy, int shift, int other) {
        std::string f;
        for (int u = 0; u < 6; ++u) {
            const int base = 10 * (u + 1) + (u == heavy ? shift : (u == other ? 1 : 0));
            f += "(" + std::to_string(base) + names[u] + ")";
        }
        return f;
    };
    std::set<std::string> expected;
    for (int u = 0; u < 6; ++u) expected.insert(species(u, 2, -1));
    for (const auto& [a, b] : std::vector<std::pair<int, int>>{{0, 2}, {0, 3}, {0, 4}, {0, 5}, {1, 2}, {4, 5}})
        expected.insert(species(a, 1, b));
    for (const bool walk : {false, true}) {
        workspace().speciesWalk = walk;
        const test::CliResult r = test::runCli(args);
        workspace().speciesWalk = false;
        ASSERT_EQ(r.status, cli::kExitOk) << r.err;
        std::set<std::string> listed;
        for (const std::string& line : test::crlfLines(r.out))
            if (!line.empty() && line[0] == '(') listed.insert(line.substr(0, line.find(", ")));
        EXPECT_EQ(listed, expected) << (walk ? "walk" : "engine");
    }
}

// User element u (Jx, Jy, ...) at mass 10 (u + 1), its abundances in sixteenths (the lightest
// isotope's, then the heavy ones'), every heavy isotope 0.0025 above its mass number.
std::string shapedElement(int u, const std::vector<int>& shape) {
    const char* names[] = {"Jx", "Jy", "Jz", "Qx", "Qy", "Qz"};
    const int base = 10 * (u + 1);
    std::string def = std::string(names[u]) + "=" + std::to_string(base);
    for (size_t h = 1; h < shape.size(); ++h) {
        char fa[16];
        std::snprintf(fa, sizeof fa, "%g", shape[h] / 16.0);
        def += "," + std::to_string(base + static_cast<int>(h)) + ".0025:" + fa;
    }
    return def;
}

// Random ions of user elements whose abundances are sums of powers of two, so that species of
// equal FA are exactly equal in both engines, and whose heavy isotopes share their mass excess, so
// that species of equal mass abound; narrow rows cut them.
TEST(Corpus, RandomTiedUserElementsGiveTheWalksFiles) {
    std::mt19937 random(2612);
    auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    const char* names[] = {"Jx", "Jy", "Jz", "Qx", "Qy", "Qz"};
    // Abundances in sixteenths of the lightest, then the heavy isotopes.
    const std::vector<std::vector<int>> shapes = {{8, 4, 4},    {8, 8},       {12, 4},
                                                  {8, 4, 2, 2}, {4, 4, 4, 4}, {10, 2, 2, 2}};
    for (int n = 0; n < 40; ++n) {
        const int users = uniform(2, 3);
        std::vector<std::string> args{"regular", "", "--stop-fa", "0.99999", "--no-progress"};
        std::string formula;
        for (int u = 0; u < users; ++u) {
            const std::vector<int>& shape = shapes[static_cast<size_t>(uniform(0, 5))];
            const std::string def = shapedElement(u, shape);
            args.insert(args.end(), {"--user-element", def});
            formula += names[u] + std::to_string(uniform(1, 4));
        }
        if (uniform(0, 2) == 0) formula += "CH4";
        args[1] = formula;
        const int first = uniform(1, 6);
        args.insert(args.end(), {"--components", std::to_string(first) + ":" + std::to_string(first + uniform(0, 4)),
                                 "--max-ions", std::to_string(uniform(12, 16))});
        expectSameFile(args);
    }
}

// MSn lists of products of equal FA and equal mass: which tied species a row keeps, and the order of
// equal masses after the sort (the walk's masses are rounded after every addition), come from the
// order in which the walk's merges meet the species.
TEST(Corpus, MsnTiesAndEqualMassesFollowTheWalksMerges) {
    const std::vector<std::vector<std::string>> cases = {
        {"msn", "JxJyJzQxQyQz", "--steps", "2", "--precursor-peak", "3", "--product", "JxJyJzQx"},
        {"msn", "Jx2Jy2Jz2", "--steps", "3", "--precursor-peak", "4", "--product", "Jx2Jy2Jz", "--product1-peak", "3",
         "--product2", "JxJyJz"},
        {"msn", "JxJyJzQxQyQz", "--steps", "2", "--precursor-peak", "4", "--product", "JxJyJzQxQy"},
        {"msn", "Jx2Jy2Jz2Qx", "--steps", "4", "--precursor-peak", "5", "--product", "Jx2Jy2Jz2", "--product1-peak",
         "4", "--product2", "Jx2Jy2Jz", "--product2-peak", "3", "--product3", "Jx2JyJz"},
    };
    for (auto args : cases) {
        const int last = std::stoi(args[args.size() == 8 ? 5 : (args.size() == 12 ? 9 : 13)]);
        args.insert(args.end(), {"--components", "0:" + std::to_string(last), "--max-ions", "12", "--no-progress"});
        const auto users = tiedElements(6);
        args.insert(args.end(), users.begin(), users.end());
        expectSameFile(args);
    }
}

// Random MSn runs over user elements of power-of-two abundances and shared mass excesses, each step
// losing one atom, so that every product species reaches a listed peak from one parent in one piece
// and narrow rows are cut inside runs of ties.
TEST(Corpus, RandomMsnTiesGiveTheWalksFiles) {
    std::mt19937 random(2613);
    auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    const char* names[] = {"Jx", "Jy", "Jz", "Qx", "Qy", "Qz"};
    const std::vector<std::vector<int>> shapes = {{8, 4, 4}, {8, 8}, {12, 4}, {8, 4, 2, 2}, {4, 4, 4, 4}};
    int compared = 0, full = 0;
    for (int n = 0; n < 40; ++n) {
        const int users = uniform(3, 5);
        std::vector<std::string> defs;
        std::vector<int> counts;
        for (int u = 0; u < users; ++u) {
            const std::vector<int>& shape = shapes[static_cast<size_t>(uniform(0, 4))];
            const std::string def = shapedElement(u, shape);
            defs.insert(defs.end(), {"--user-element", def});
            counts.push_back(uniform(2, 5));
        }
        auto formula = [&] {
            std::string f;
            for (int u = 0; u < users; ++u)
                if (counts[static_cast<size_t>(u)] > 0) f += names[u] + std::to_string(counts[static_cast<size_t>(u)]);
            return f;
        };
        auto loseOne = [&] {
            int u = uniform(0, users - 1);
            while (counts[static_cast<size_t>(u)] == 0) u = (u + 1) % users;
            --counts[static_cast<size_t>(u)];
            return formula();
        };
        const int steps = uniform(2, 4);
        const int i = uniform(2, 6), j = uniform(1, i), k = uniform(1, j);
        std::vector<std::string> args{
            "msn",       formula(), "--steps", std::to_string(steps), "--precursor-peak", std::to_string(i),
            "--product", loseOne()};
        if (steps >= 3) args.insert(args.end(), {"--product1-peak", std::to_string(j), "--product2", loseOne()});
        if (steps == 4) args.insert(args.end(), {"--product2-peak", std::to_string(k), "--product3", loseOne()});
        const int last = steps == 2 ? i : (steps == 3 ? j : k);
        args.insert(args.end(), {"--components", "0:" + std::to_string(last), "--max-ions",
                                 std::to_string(uniform(12, 14)), "--no-progress"});
        args.insert(args.end(), defs.begin(), defs.end());
        const Pair p = runBoth(args);
        if (p.walk.status != cli::kExitOk) continue;  // a product without atoms left is refused alike
        ++compared;
        // Whether a row of the walk's file is full (a file whose rows are all empty ends without a
        // line end, so its lines are cut here rather than by crlfLines).
        const int keep = std::stoi(args[args.size() - 2 - defs.size()]);
        int inRow = 0;
        bool filled = false;
        for (size_t at = 0, end; (end = p.walk.out.find("\r\n", at)) != std::string::npos; at = end + 2) {
            const char first = p.walk.out[at];
            inRow = first == '[' ? 0 : inRow + (first == '(' ? 1 : 0);
            filled = filled || inRow == keep;
        }
        full += filled ? 1 : 0;
        expectSameFile(args);
    }
    std::printf("compared %d full %d\n", compared, full);
    EXPECT_GE(compared, 30);
    EXPECT_GE(full, 10);
}

// The walk widens the component columns for every species it stores, also those it evicts later:
// species of low levels, visited first, that fill a row before the most abundant ones arrive, and
// in an MSn run every product species its split tables take, listed or not.
TEST(Corpus, ColumnWidthsCountTheSpeciesTheWalkEvicts) {
    const std::vector<std::vector<std::string>> cases = {
        {"regular", "S39Zr20", "--stop-fa", "0.60362", "--components", "5:14", "--max-ions", "16"},
        {"regular", "ArHe2HfOs6Pb", "--stop-fa", "0.69310", "--components", "4:5", "--max-ions", "14"},
        {"neutral-loss", "Br9C27H50Ta29", "--product", "Br6C8H27Ta27", "--stop-fa", "0.91953", "--components", "0:10",
         "--max-ions", "23"},
        {"msn", "C11ClCu2H6HfLaRuTl2", "--steps", "2", "--precursor-peak", "4", "--product", "C5ClCuH6RuTl",
         "--components", "0:4", "--max-ions", "14"},
        {"msn", "C4H14Pd20Si21", "--steps", "2", "--precursor-peak", "5", "--product", "C3H7Pd6Si9", "--components",
         "0:5", "--max-ions", "12"},
        {"msn", "ArC11H22KrLu2MgNeNi2SSi3", "--steps", "3", "--precursor-peak", "3", "--product", "C6H13KrLuMgNeNi2Si",
         "--product1-peak", "2", "--product2", "C6H6KrLuMgNeNiSi", "--components", "0:2", "--max-ions", "12"},
    };
    for (auto args : cases) {
        args.push_back("--no-progress");
        expectSameFile(args);
    }
}

// Formulas of 128 characters or more are never listed; the rows keep the next species instead and
// the warning comes as the walk gives it.
TEST(Corpus, LongFormulasAreLeftOutAsTheWalkLeavesThem) {
    // Elements whose lightest isotope dominates, so that the walk stays short.
    const std::vector<std::vector<std::string>> cases = {
        {"regular", "CHNOSSiKCaClMgGaRbCuNiAgBrSbLu", "--stop-fa", "0.99", "--components", "0:6", "--max-ions", "12"},
        {"regular", "CHNOSSiKCaClMgGaRbCuNiAgBrSbLu", "--stop-fa", "0.99", "--components", "2:3", "--max-ions", "100"},
        {"regular", "C2H3N2O2S2Cl2Br2Si2K2Ca2Mg2Cu2", "--components", "3:5", "--max-ions", "40"},
        {"neutral-loss", "CHNOSSiKCaClMgGaRbCuNiAgBrSbLu", "--product", "CHNOSSiKCaClMgGaRb", "--stop-fa", "0.99",
         "--components", "1:3", "--max-ions", "30"},
    };
    for (auto args : cases) {
        args.push_back("--no-progress");
        expectSameFile(args);
    }
    std::vector<std::string> users{"regular",      "JxJyJzQxQyCHNOSClBrSiKCaMgCu",
                                   "--components", "0:4",
                                   "--max-ions",   "20",
                                   "--no-progress"};
    const auto five = tiedElements(5);
    users.insert(users.end(), five.begin(), five.end());
    expectSameFile(users);
}

// Lists far wider than the old fixed tables, on ions whose walk still finishes.
TEST(Corpus, WideListsGiveTheWalksFiles) {
    const std::vector<std::vector<std::string>> cases = {
        {"regular", "C254H377N65O75S6", "--components", "0:3", "--max-ions", "500"},
        {"regular", "C254H377N65O75S6", "--components", "4:7", "--max-ions", "400"},
        {"regular", "Sn4Xe3Cd3", "--components", "30:33", "--max-ions", "500"},
        {"regular", "Br300C100", "--components", "350:353", "--max-ions", "500"},
        {"neutral-loss", "C100H150N30O30S3", "--product", "C60H90N20O20S2", "--components", "2:5", "--max-ions", "500"},
        {"regular", "C100H150N30O30S3", "--stop-fa", "0.9", "--components", "3:12", "--max-ions", "120"},
    };
    for (auto args : cases) {
        args.push_back("--no-progress");
        expectSameFile(args);
    }
}

}  // namespace
}  // namespace mv

namespace mv {
namespace {

// Four rows of 500 ions near A+350, whose species may hold more heavy atoms than the stop level.
TEST(Corpus, WideRowsBeyondTheStopLevelGiveTheWalksFile) {
    Tally tally;
    compare({"regular", "Br300C100", "--components", "350:353", "--max-ions", "500", "--no-progress"}, tally);
    EXPECT_EQ(tally.compared, 1);
    EXPECT_GT(workspace().peakCompCount[0], 0);
}

}  // namespace
}  // namespace mv
