#pragma once

// The warnings about a result, worded once for every front end: the listing shows them, the tidy
// formats carry them and the command line writes them to standard error.

#include "document/data_set.h"

#include <cstdint>
#include <string>
#include <vector>

namespace mv {

// The warnings the listing closes with for data, from its result's count of ions beyond the last
// peak slot and the relative-intensity flag (the strongest listed peak in the last slot of its table).
std::vector<std::string> closingWarnings(const DataSet& data, bool relIntWarning);

// The warnings under the listed component ions, in the listing's order; none when none was raised.
std::vector<std::string> componentWarnings(const CalcResult& result);

// The relative-intensity flag as the listing sets it while it lists the tables of a finished
// calculation: each table's peaks up to the one that takes its sum past the table's threshold, the
// largest of them at the table's last slot. Product and MSn calculations never raise it.
bool relIntWarningOf(const DataSet& data);

// Every warning about a calculation just finished: the closing ones, then, when components were
// listed, theirs.
std::vector<std::string> resultWarnings(const DataSet& data);

}  // namespace mv
