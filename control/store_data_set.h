#pragma once

#include "control/session.h"
#include "document/data_set.h"
#include "engine/workspace.h"

namespace mv {

// The completion hand-off: gives the data set a result of its own holding what the readers of the
// finished calculation read (the peaks, their centroids, the totals and flags, the listed
// components), copies the parameters, and names it MVSet<n> with the session's next data-set
// number. A result the data set held alone is refilled, any other left to whoever shares it.
// peakSlots: the leading peak slots that may hold peaks, in the workspace and in the data set's
// result alike; the slots after them are 0 in both and are left as they are.
void storeDataSet(DataSet& data, const CalcWorkspace& ws, CalcSession& session, int peakSlots = kPeakSlots);

}  // namespace mv
