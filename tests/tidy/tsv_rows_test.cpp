// appendTsvRows against the table it stands for: the rows of renderTsv(tidyTable(result)) with the
// extra cells inserted before and after each, byte for byte, for every scan's results and for texts
// and numbers that need care.

#include "control/calculation.h"
#include "tidy/tidy.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace mv {
namespace {

// The rows as a caller built them from the table: its cells widened in place, then rendered.
std::string throughTable(const TidyResult& result, const std::vector<TidyValue>& before,
                         const std::vector<TidyValue>& after) {
    // The expected text: the full table with the before cells inserted at the front and the after
    // cells at the end of every row, which is what appendTsvRows must write byte for byte.
    TidyTable table = tidyTable(result);
    for (auto& cells : table.rows) {
        cells.insert(cells.begin(), before.begin(), before.end());
        cells.insert(cells.end(), after.begin(), after.end());
    }
    // No header, since appendTsvRows writes only row lines.
    return renderTsv(table, false);
}

TidyResult calculated(const CalcRequest& request, CalcWorkspace& ws) {
    // With centroids on, the runs carry mass excesses, so centroid_mz cells hold numbers instead
    // of the empty cell a NaN becomes.
    ws.centroids = true;
    const CalcOutcome outcome = runCalculation(request, ws);
    // The calculation's messages are printed when a run fails.
    EXPECT_TRUE(outcome.ran) << ::testing::PrintToString(outcome.messages);
    return tidyResult(outcome);
}

CalcRequest scan(ScanType type, const char* formula, const char* product = nullptr) {
    CalcRequest r;
    r.scan = type;
    r.formula = formula;
    // Only the tandem scans are given a product formula.
    if (product) r.products[0].formula = product;
    return r;
}

TEST(TsvRows, TheRowsOfTheTableWithTheCellsAround) {
    // One workspace is reused by every calculated() call below.
    auto ws = std::make_unique<CalcWorkspace>();
    CalcRequest regular = scan(ScanType::Regular, "C50H80N14O15S");
    regular.listComponents = true;
    regular.firstListedPeak = 0;
    regular.lastListedPeak = 3;
    CalcRequest msn = scan(ScanType::MSn, "C20H30N4O8S2", "C12H18N2O4S2");
    msn.precursorPeak = 3;
    msn.listComponents = true;
    msn.firstListedPeak = 0;
    msn.lastListedPeak = 2;
    CalcRequest product = scan(ScanType::Product, "C20H30N4O8S2", "C12H18N2O4S");
    product.maxPrecursorPeak = 4;

    // A tab in the table name, a backslash in a peak label, a newline and a carriage return in
    // component texts; NaN and infinity must leave empty cells, while -0.0, 1e-300 and the
    // subnormal 5e-324 must round-trip.
    TidyResult odd;  // texts a TSV cell must escape, and numbers it leaves empty
    odd.scan = "regular";
    odd.tables.push_back({"ion\tA",
                          std::nullopt,
                          {{"A+0", 0, 100.5, std::numeric_limits<double>::quiet_NaN(), 0.9, 100},
                           {"A\\1", 1, -0.0, std::numeric_limits<double>::infinity(), 1e-300, 5e-324}},
                          0});
    odd.components.push_back({"ion", "A+0\n", 0, "(12C)\r", 100.25, 100.25, 0.5, 50});

    const std::vector<TidyValue> none;
    // An integer, a text whose tab must be escaped, and an empty cell.
    const std::vector<TidyValue> keys{int64_t{7}, std::string("id\twith tab"), std::monostate{}};
    const std::vector<TidyValue> ion{std::string("C50H80N14O15S\\")};
    // 0.1 must come out as its shortest text, NaN as an empty cell.
    const std::vector<TidyValue> number{0.1, std::numeric_limits<double>::quiet_NaN()};
    const struct {
        const char* what;
        TidyResult result;
    } cases[] = {
        {"regular with components", calculated(regular, *ws)},
        {"precursor", calculated(scan(ScanType::Precursor, "C20H30N4O8S2", "C12H18N2O4S"), *ws)},
        {"neutral loss", calculated(scan(ScanType::NeutralLoss, "C20H30N4O8S2", "C12H18N2O4S"), *ws)},
        {"product", calculated(product, *ws)},
        {"msn with components", calculated(msn, *ws)},
        {"texts and numbers to take care of", odd},
        {"no rows", TidyResult{}},
    };
    // Each result is checked with two leading and three trailing cell sets, six combinations per
    // case.
    for (const auto& c : cases)
        for (const auto* around : {&none, &keys}) {
            for (const auto* behind : {&none, &ion, &number}) {
                SCOPED_TRACE(c.what);
                // The existing text must stay in front, so the rows are appended, never written
                // over; the empty result must leave only "kept\n".
                std::string rows = "kept\n";
                appendTsvRows(rows, c.result, *around, *behind);
                EXPECT_EQ(rows, "kept\n" + throughTable(c.result, *around, *behind));
            }
        }
}

}  // namespace
}  // namespace mv
