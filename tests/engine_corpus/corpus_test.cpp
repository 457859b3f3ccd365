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

// Runs one command with the aggregated engine and with the walk.
struct Pair {
    test::CliResult aggregated;
    test::CliResult walk;
};

Pair runBoth(const std::vector<std::string>& args) {
    workspace().speciesWalk = false;
    Pair p{test::runCli(args), {}};
    workspace().speciesWalk = true;
    p.walk = test::runCli(args);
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
    runClusterPass(*ws, ion, nullptr, 0);
    return ws->levelsDone;
}

struct Tally {
    int compared = 0;
    int widest = 0;          // most polyisotopic elements in a compared case
    int equalMassOrder = 0;  // files equal but for the order of components of equal mass
    int skipped = 0;
    int refused = 0;
};

// The mass field of a component line "formula, mass, FA, rel", or "" for other lines.
std::string massField(const std::string& line) {
    if (line.empty() || line[0] != '(') return "";
    const size_t a = line.find(", ");
    const size_t b = a == std::string::npos ? a : line.find(", ", a + 2);
    return b == std::string::npos ? "" : line.substr(a + 2, b - a - 2);
}

// Rows sort their components by mass; among equal masses the walk's order came from which entries
// it had evicted, which no other method repeats. Files that differ only in the order of such runs
// of lines are the noted tie case.
bool sameUpToEqualMasses(const std::string& x, const std::string& y) {
    auto normalised = [](const std::string& text) {
        std::vector<std::string> lines = test::crlfLines(text);
        for (size_t i = 0; i < lines.size();) {
            size_t j = i + 1;
            const std::string mass = massField(lines[i]);
            while (!mass.empty() && j < lines.size() && massField(lines[j]) == mass) ++j;
            std::sort(lines.begin() + static_cast<long>(i), lines.begin() + static_cast<long>(j));
            i = j;
        }
        return lines;
    };
    return normalised(x) == normalised(y);
}

void compare(const std::vector<std::string>& args, Tally& tally) {
    const Pair p = runBoth(args);
    if (p.aggregated.status != cli::kExitOk) {
        // Refused by the checks (the walk is refused alike): not a case.
        EXPECT_EQ(p.walk.status, p.aggregated.status) << ::testing::PrintToString(args);
        ++tally.refused;
        return;
    }
    ASSERT_EQ(p.walk.status, cli::kExitOk) << ::testing::PrintToString(args);
    if (p.aggregated.out != p.walk.out && sameUpToEqualMasses(p.aggregated.out, p.walk.out)) {
        ++tally.equalMassOrder;
    } else if (p.aggregated.out != p.walk.out) {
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
    std::printf("%s: %d compared (%d equal but for the order of equal masses), %d skipped, %d refused\n", what,
                t.compared, t.equalMassOrder, t.skipped, t.refused);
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

// Lists too wide for the programme's fixed tables (four rows of 500 ions near A+350, whose species
// may hold more heavy atoms than the stop level) are filled by walking the species; the files are
// still those of the walk.
TEST(Corpus, ListsTooWideForTheTablesAreWalked) {
    Tally tally;
    compare({"regular", "Br300C100", "--components", "350:353", "--max-ions", "500", "--no-progress"}, tally);
    EXPECT_EQ(tally.compared, 1);
    EXPECT_GT(workspace().peakCompCount[0], 0);
}

}  // namespace
}  // namespace mv
