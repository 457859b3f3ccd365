/*
 * Runs the msn command in-process and checks its CRLF text, either whole or through tables().
 * tables() opens a Table at each "F Ion" heading, takes the third comma field of each "A+" line as
 * its FA, and closes the table at the spectrum's total line. The tests use these tables to compare
 * msn with the product command, to check that tables chain from one generation to the next, and to
 * check the component section. The refusal cases need exit status 2-style refusal text on stderr
 * and nothing on stdout. The last test sets a process-wide stop-before-calculation flag around its
 * runs and clears it before asserting, so later tests still calculate.
 */
#include "cli/calc_command.h"
#include "cli/cli.h"
#include "tests/support/cli_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace mv::cli {
namespace {

using Outcome = test::CliResult;

// The argument vector is taken by value, so appending --no-progress as the last argument never
// changes the caller's case data.
Outcome cli(std::vector<std::string> args) {
    args.push_back("--no-progress");
    return test::runCli(args);
}

// The msn output ends its lines with \r\n, as the expected text of the dichlorine test shows, so
// text is split with the helper for those line ends.
inline std::vector<std::string> lines(const std::string& text) { return test::crlfLines(text); }

// The FA column of the peak lines that follow each "F Ion" heading, and each table's total line.
struct Table {
    std::vector<double> fa;
    // Stays -1 when no total line closed the table, a value that no fractional abundance total can
    // take.
    double total = -1;
};

// The open flag limits "A+" lines to the span between a heading and its total line, so lines
// outside a table are ignored and never added to the previous table.
std::vector<Table> tables(const std::string& file) {
    std::vector<Table> result;
    bool open = false;
    for (const std::string& line : lines(file)) {
        if (line == "F Ion, m/z, FA, Rel Int") {
            result.emplace_back();
            open = true;
        } else if (open && line.rfind("A+", 0) == 0) {
            // Finds the second ", " of the row. In "A+2, 36.97, 5.875776E-002, 100.000" the first
            // is at 3, the search from 5 finds the one at 10, and strtod starts at 12. It reads
            // 5.875776E-002 and stops at the next comma.
            const size_t second = line.find(", ", line.find(", ") + 2);
            result.back().fa.push_back(std::strtod(line.c_str() + second + 2, nullptr));
        } else if (open && line.rfind("Total fractional abundance in this spectrum: ", 0) == 0) {
            // 45 is the length of the prefix "Total fractional abundance in this spectrum: ", so
            // the number is read straight after it.
            result.back().total = std::strtod(line.c_str() + 45, nullptr);
            open = false;
        }
    }
    return result;
}

// The tolerance scales with expected, so an expected value of zero demands exact equality.
void expectClose(double actual, double expected, double relative, const std::string& what) {
    EXPECT_NEAR(actual, expected, relative * std::abs(expected)) << what;
}

TEST(MsnCommand, TwoStepFileOfDichlorine) {
    // Peak 4 is the selected precursor peak, so the expected table below has five rows, A+0 to
    // A+4.
    const Outcome r = cli({"msn", "Cl2", "--steps", "2", "--precursor-peak", "4", "--product", "Cl"});
    ASSERT_EQ(r.status, kExitOk) << r.err;
    // Masses from 35Cl 34.96885 less the electron constant 0.000548579909065; the only species of [P+4]
    // is 37Cl2 (0.2424² = 0.05875776), and it gives 37Cl, peak [1G+2], with certainty.
    EXPECT_EQ(r.out,
              "Data for MSn product ion mass spectra\r\n"
              "\r\nData for the precursor ion:\r\n"
              "Formula: Cl2; [A+0] Mass: 69.9372; Charge: 1\r\n"
              "Data for the first generation product ion:\r\n"
              "Formula: Cl; [A+0] Mass: 34.9683; Charge: 1\r\n"
              "\r\nFirst generation product ion(s) of [P+4]; m/z 73.94\r\n"
              "F Ion, m/z, FA, Rel Int\r\n"
              "A+0, 34.97, 0.000000E+000, 0.000\r\n"
              "A+1, 35.97, 0.000000E+000, 0.000\r\n"
              "A+2, 36.97, 5.875776E-002, 100.000\r\n"
              "A+3, 37.97, 0.000000E+000, 0.000\r\n"
              "A+4, 38.97, 0.000000E+000, 0.000\r\n"
              "Total fractional abundance in this spectrum: 5.87578E-002\r\n");
}

TEST(MsnCommand, TwoStepTableEqualsTheProductScanOfThatPeak) {
    // The Product scan splits every precursor species by the same model in its own engine.
    const Outcome msn = cli({"msn", "C6H12O6", "--steps", "2", "--precursor-peak", "2", "--product", "C6H10O5"});
    // With --max-precursor-peak 2 the product command writes one table for each precursor peak 0
    // to 2. Its third table, p[2], belongs to [P+2], the same peak msn selected.
    const Outcome product = cli({"product", "C6H12O6", "--product", "C6H10O5", "--max-precursor-peak", "2"});
    ASSERT_EQ(msn.status, kExitOk) << msn.err;
    ASSERT_EQ(product.status, kExitOk) << product.err;
    const std::vector<Table> m = tables(msn.out);
    const std::vector<Table> p = tables(product.out);
    ASSERT_EQ(m.size(), 1u);
    ASSERT_EQ(p.size(), 3u);
    ASSERT_EQ(m[0].fa.size(), 3u);
    // Row by row, within one part in a million, the msn table must equal the product scan's [P+2]
    // table.
    for (size_t g = 0; g < 3; ++g) expectClose(m[0].fa[g], p[2].fa[g], 1e-6, "[1G+" + std::to_string(g) + "]");
    // And the table adds up to the precursor's [A+2], 0.0132202 for glucose.
    expectClose(m[0].total, 0.0132202, 1e-5, "total");
}

TEST(MsnCommand, ThreeAndFourStepFilesChainTheirTables) {
    struct Case {
        std::vector<std::string> args;
        size_t tableCount;
        std::vector<std::string> headings;
    };
    const Case cases[] = {
        {{"msn", "C6H12O6", "--steps", "3", "--precursor-peak", "2", "--product", "C6H10O5", "--product1-peak", "1",
          "--product2", "C5H8O4", "--product2-charge", "-1"},
         2,
         {"Data for the second generation product ion:", "Formula: C5H8O4; [A+0] Mass: 132.0428; Charge: -1",
          "Second generation product ion(s) of [1G+1]; m/z 163.05"}},
        {{"msn",
          "C43H66N12O12S2",
          "--steps",
          "4",
          "--precursor-peak",
          "3",
          "--product",
          "C40H61N11O11S2",
          "--product1-peak",
          "2",
          "--product2",
          "C30H50N9O8S",
          "--product2-peak",
          "1",
          "--product3",
          "C20H30N5O5",
          "--charge",
          "2",
          "--product-charge",
          "2"},
         3,
         {"Data for the third generation product ion:", "Third generation product ion(s) of [2G+1]; m/z 697.35"}},
    };
    for (const Case& c : cases) {
        const Outcome r = cli(c.args);
        ASSERT_EQ(r.status, kExitOk) << r.err;
        const std::vector<std::string> ls = lines(r.out);
        for (const std::string& h : c.headings)
            EXPECT_NE(std::find(ls.begin(), ls.end(), h), ls.end()) << h << "\n" << r.out;
        const std::vector<Table> t = tables(r.out);
        ASSERT_EQ(t.size(), c.tableCount);
        // Peak indices I, J, K of the case (the values after --precursor-peak, --product1-peak and
        // --product2-peak): the table sizes, and each table adds up to its parent peak.
        const size_t selected[3] = {std::stoul(c.args[5]), std::stoul(c.args[9]),
                                    c.tableCount == 3 ? std::stoul(c.args[13]) : 0};
        for (size_t g = 0; g < c.tableCount; ++g) {
            // In the four-step case the indices 3, 2 and 1 give tables of 4, 3 and 2 rows.
            ASSERT_EQ(t[g].fa.size(), selected[g] + 1) << "table " << g;
            double sum = 0;
            for (double fa : t[g].fa) sum += fa;
            expectClose(sum, t[g].total, 2e-5, "table total");
            // Chaining: table g must add up to the FA of the row it was split from in table g - 1.
            // In the three-step case, the second table's total equals the first table's [1G+1] FA.
            if (g > 0) expectClose(t[g].total, t[g - 1].fa[selected[g]], 2e-5, "table " + std::to_string(g) + " sum");
        }
    }
}

TEST(MsnCommand, ComponentSectionOfTheLastGeneration) {
    const Outcome r = cli({"msn", "C6H12O6", "--steps", "3", "--precursor-peak", "2", "--product", "C6H10O5",
                           "--product1-peak", "1", "--product2", "C5H8O4", "--components", "1:1"});
    ASSERT_EQ(r.status, kExitOk) << r.err;
    const std::string heading =
        "\r\nIndividual peak components for product ions of the [P+2] precursor ion:\r\n"
        "\r\nIon Formula, Mass, FA, Rel. Int.\r\n[A+1] Peak\r\n";
    // With --components 1:1 only the [A+1] peak is listed, so the heading ends at "[A+1] Peak" and
    // the species lines follow it directly.
    const size_t at = r.out.find(heading);
    ASSERT_NE(at, std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("[A+0] Peak"), std::string::npos);  // LAST replaces the precursor index
    // Everything after the heading splits into three species lines and a total line, with no
    // further table lines after them.
    const std::vector<std::string> ls = lines(r.out.substr(at + heading.size()));
    // The three species of [2G+1] in ascending mass: 13C, 17O, 2H.
    ASSERT_EQ(ls.size(), 4u) << r.out;
    EXPECT_EQ(ls[0].rfind("(12C)4(13C)(1H)8(16O)4, 133.04", 0), 0u) << ls[0];
    EXPECT_EQ(ls[1].rfind("(12C)5(1H)8(16O)3(17O), 133.04", 0), 0u) << ls[1];
    EXPECT_EQ(ls[2].rfind("(12C)5(1H)7(2H)(16O)4, 133.04", 0), 0u) << ls[2];
    EXPECT_EQ(ls[3].rfind("Total FA for the components in the peak listed above: ", 0), 0u);
    // The components make up the whole [2G+1] peak.
    const std::vector<Table> t = tables(r.out);
    ASSERT_EQ(t.size(), 2u);
    // 54 is the length of "Total FA for the components in the peak listed above: ". The parsed
    // total must match the second table's [A+1] row, t[1].fa[1].
    expectClose(std::strtod(ls[3].c_str() + 54, nullptr), t[1].fa[1], 2e-5, "components total");
}

TEST(MsnCommand, Refusals) {
    const std::vector<std::string> glucose2{"msn", "C6H12O6",   "--steps", "2", "--precursor-peak",
                                            "2",   "--product", "C6H10O5"};
    // The base vector is taken by value, so glucose2 and glucose3 stay the same for every case
    // built from them.
    auto with = [](std::vector<std::string> base, const std::vector<std::string>& more) {
        base.insert(base.end(), more.begin(), more.end());
        return base;
    };
    const std::vector<std::string> glucose3{"msn", "C6H12O6",   "--steps", "3",          "--precursor-peak",
                                            "2",   "--product", "C6H10O5", "--product2", "C5H8O4"};
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {{"msn", "C6H12O6", "--precursor-peak", "2", "--product", "C6H10O5"}, "--steps is needed"},
        {{"msn", "C6H12O6", "--steps", "2", "--product", "C6H10O5"}, "--precursor-peak is needed"},
        {{"msn", "C6H12O6", "--steps", "2", "--precursor-peak", "2"}, "--product is needed"},
        {with(glucose2, {"--product2", "C5H8O4"}), "--product2 belongs to runs of 3 or 4 steps, not 2"},
        {with(glucose3, {}), "a run of 3 steps needs --product1-peak"},
        {with(glucose3, {"--product1-peak", "1", "--product3", "C4H6O3"}), "--product3 belongs to runs of 4 steps"},
        {{"msn", "C6H12O6", "--steps=5", "--precursor-peak", "2", "--product", "C6H10O5"},
         "(the value of --steps: '5')"},
        {{"msn", "C6H12O6", "--steps", "2", "--precursor-peak", "40", "--product", "C6H10O5"},
         "Precursor ion index number exceeds maximum possible value!"},
        {with(glucose3, {"--product1-peak", "3"}),
         "Index numbers for products cannot be larger than those of precursors!"},
        {with(glucose3, {"--product1-peak", "1", "--product2-charge", "0"}), "Product ion charge cannot be zero!"},
        {{"msn", "C6H12O6", "--steps", "2", "--precursor-peak", "2", "--product", "C7H10O5"},
         "Product ion has more atoms of an element than Precursor!"},
        {{"msn", "C6H12O6", "--steps", "3", "--precursor-peak", "2", "--product", "C", "--product1-peak", "2",
          "--product2", "C"},
         "2G precursor ion index number exceeds maximum possible value!"},
        {{"msn", "C6H12O6", "--steps", "3", "--precursor-peak", "2", "--product", "C6H10O5", "--product1-peak", "1",
          "--product2", "C5H8Q4"},
         "Formula Entry Error"},
        // Component ranges: beyond the precursor index, beyond the 1G index, reversed, too many ions.
        {with(glucose2, {"--components", "0:3"}),
         "Last individual component peak index exceeds the maximum allowable value!"},
        {with(glucose3, {"--product1-peak", "1", "--components", "0:2"}),
         "Last individual component peak index exceeds the maximum allowable value!"},
        {with(glucose2, {"--components", "2:1"}),
         "First individual component peak index cannot be greater than the last!"},
        {with(glucose2, {"--components", "0:2", "--max-ions", "700"}), "(the value of --max-ions: '700')"},
        {with(glucose2, {"--components", "0-2"}), "--components needs FIRST:LAST"},
        // Sums of the indices: 320 + 319 exceeds 638.
        {{"msn", "C400", "--steps", "3", "--precursor-peak", "320", "--product", "C399", "--product1-peak", "319",
          "--product2", "C398"},
         "The sum of the index numbers exceeds available memory storage!"},
        {{"msn", "C400", "--steps", "4", "--precursor-peak", "213", "--product", "C399", "--product1-peak", "213",
          "--product2", "C398", "--product2-peak", "212", "--product3", "C397"},
         "The sum of the index numbers exceeds available memory storage!"},
    };
    // Errors are expected rather than asserted, so one mismatch does not hide the results of the
    // cases after it.
    for (const Case& c : cases) {
        const Outcome r = cli(c.args);
        EXPECT_EQ(r.status, kExitRefused) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << "wanted: " << c.message << "\ngot: " << r.err;
        EXPECT_TRUE(r.out.empty());
    }
}

TEST(MsnCommand, IndexSumsAtTheirLimitsAreAccepted) {
    // The flag is set only across the two runs and cleared before any expectation, so a failure
    // here cannot leave it set for later tests.
    setStopBeforeCalculation(true);
    // The sum 319 + 319 equals 638, the value that the refused 320 + 319 case exceeds by one, so
    // this is the largest three-step sum.
    const Outcome three = cli({"msn", "C400", "--steps", "3", "--precursor-peak", "319", "--product", "C399",
                               "--product1-peak", "319", "--product2", "C398"});
    const Outcome four =
        cli({"msn", "C400", "--steps", "4", "--precursor-peak", "212", "--product", "C399", "--product1-peak", "212",
             "--product2", "C398", "--product2-peak", "212", "--product3", "C397"});
    setStopBeforeCalculation(false);
    EXPECT_EQ(three.status, kExitOk) << three.err;
    EXPECT_EQ(four.status, kExitOk) << four.err;
}

}  // namespace
}  // namespace mv::cli
