#pragma once

#include "control/session.h"
#include "document/data_set.h"
#include "engine/workspace.h"

namespace mv {

// The completion hand-off: copies a finished calculation's results into the data set, points its
// component references at the workspace's tables, and names it MVSet<n> with the session's next
// data-set number. peakSlots: the leading peak slots that may hold peaks, in the workspace and in
// the data set alike; the slots after them are 0 in both and are left as they are.
void storeDataSet(DataSet& data, const CalcWorkspace& ws, CalcSession& session, int peakSlots = kPeakSlots);

}  // namespace mv
