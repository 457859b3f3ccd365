#pragma once

// A calculation's results as data for scripts and notebooks: one tidy model built from the data
// set, and two renderings of it, TSV (one row per peak or component ion) and JSON (one object per
// calculation). Unlike the data-set file, every number is written in full: the shortest text that
// reads back as the same double, with "." as the decimal separator in any locale.

#include "control/calculation.h"
#include "document/data_set.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace mv {

// One cell: empty, an integer, a real number or a text.
using TidyValue = std::variant<std::monostate, int64_t, double, std::string>;

struct TidyPeak {
    std::string peak;  // "A+2", "P+0", "1G+3": the table's label of the peak
    int32_t index = 0;
    double mz = 0;  // (index + [A+0] mass) / |z|, the value the data-set file rounds to two decimals
    // The abundance-weighted mean exact m/z of the peak's species; NaN for a peak of FA 0, or when
    // the run did not carry weighted masses (CalcParams::centroids off, or a user element given
    // by mass-number increments without the exact masses an isotope label hands over).
    double centroidMz = 0;
    double fa = 0;
    double relInt = 0;  // percent of the table's largest FA; 0 in a table of zeros
};

// The peaks of one table as the data-set file lists them (the same peaks, the same listing rule).
struct TidyPeakTable {
    // "ion" (Regular), "fragment" and "product" (Precursor, Neutral Loss: the neutral fragment's
    // and the product ion's results), "P+k" (Product: the spectrum of precursor peak k), "1G",
    // "2G", "3G" (MSn generations).
    std::string name;
    std::optional<double> parentMz;  // Product and MSn: m/z of the peak dissociated into this table
    std::vector<TidyPeak> peaks;
    double total = 0;  // the table's total line
};

struct TidyComponent {
    std::string table;  // the table whose peak it belongs to
    std::string peak;
    int32_t index = 0;
    std::string formula;  // isotope-resolved, e.g. (12C)5(13C)(1H)12(16O)6
    double mass = 0;      // the ion's exact mass, electrons of the charge included
    double mz = 0;        // mass / |z|
    double fa = 0;
    double relInt = 0;  // percent of the peak's most abundant listed component
};

struct TidyResult {
    std::string scan;        // the command's name: regular, precursor, neutral-loss, product, msn
    std::string name;        // "MVSet1"
    bool cancelled = false;  // stopped at a cancel request: the numbers are those reached
    std::vector<std::pair<std::string, TidyValue>> parameters;  // in a fixed order per scan
    std::vector<TidyPeakTable> tables;
    std::vector<TidyComponent> components;
    std::vector<std::pair<std::string, double>> totals;  // per table, and "all" for Product
    std::vector<std::string> warnings;                   // the listing's warning texts
};

// The model of a finished calculation, from its data set and the result that holds.
TidyResult tidyResult(const CalcOutcome& outcome);

// The peaks of a finished Regular calculation as tidyResult's table "ion" lists them, without the
// rest of the model: for callers that want many ions' peaks and nothing else.
TidyPeakTable ionTable(const DataSet& data);

// The rows of a result under one header: kind ("peak" or "component"), scan, table, peak, index,
// formula, mass, mz, centroid_mz, fa, rel_int. Peak rows leave formula and mass empty, component
// rows centroid_mz.
struct TidyTable {
    std::vector<std::string> columns;
    std::vector<std::vector<TidyValue>> rows;
};
TidyTable tidyTable(const TidyResult& result);

// A table as TSV: the header line (unless header is false), then one line per row, "\n" line ends.
// Tabs, line ends and backslashes inside texts are written \t, \n, \r and \\.
std::string renderTsv(const TidyTable& table, bool header = true);

// The lines of renderTsv(tidyTable(result), false), appended to out with the cells of before ahead
// of each row's and those of after behind them, without building the table: for callers that write
// the rows of many results into one table.
void appendTsvRows(std::string& out, const TidyResult& result, const std::vector<TidyValue>& before,
                   const std::vector<TidyValue>& after);

// A result as one line of JSON ending in "\n". extra members (e.g. a batch's "row") come first.
std::string renderJson(const TidyResult& result, const std::vector<std::pair<std::string, TidyValue>>& extra = {});

// A flat JSON object of the members in order, on one line ending in "\n"; an empty value is null.
std::string renderJsonObject(const std::vector<std::pair<std::string, TidyValue>>& members);

// text as a JSON string, quotes included: control characters escaped, bytes that are not UTF-8 taken
// as Latin-1, so the output is always valid JSON.
std::string jsonString(const std::string& text);

// The shortest text that reads back as the same double, in the "C" locale; JSON null for NaN and
// infinities, which no calculation yields.
std::string roundTripText(double value);

}  // namespace mv
