#pragma once

// Hand-made data sets: the result a test fills in, and component tables copied into it.

#include "document/data_set.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>

namespace mv::test {

// The data set's result to fill in, made on first use. A test's data sets are its own: the result is
// written in place, also where the test shares it with another data set or holds it itself.
inline CalcResult& resultOf(DataSet& ds) {
    if (!ds.result) ds.result = std::make_shared<CalcResult>();
    return const_cast<CalcResult&>(*ds.result);
}

// Copies entries component entries (formulas, masses, FAs) and rows listed rows (totals, maxima,
// counts) into ds's result; a null table is left as it is.
inline void setComponents(DataSet& ds, size_t entries, size_t rows, const char (*formulas)[kComponentFormulaChars],
                          const double* masses, const double* fas, const double* totals, const double* maxima,
                          const int32_t* counts) {
    CalcResult& r = resultOf(ds);
    entries = std::min<size_t>(entries, kMaxComponentEntries);
    rows = std::min<size_t>(rows, kMaxListedRows);
    if (formulas) std::memcpy(r.compFormulas, formulas, entries * sizeof r.compFormulas[0]);
    if (masses) std::copy(masses, masses + entries, r.compMasses);
    if (fas) std::copy(fas, fas + entries, r.compFAs);
    if (totals) std::copy(totals, totals + rows, r.peakCompTotalFA);
    if (maxima) std::copy(maxima, maxima + rows, r.peakCompMaxFA);
    if (counts) std::copy(counts, counts + rows, r.peakCompCount);
}

}  // namespace mv::test
