#pragma once

// The one calculation sequence of every front end: the refusal while a data set is held, the
// command's resets, the ion and tandem parameter entry through the dialogs' forms and checks, the
// worker, and the hand-off of the results into a data set. The desktop runs the steps with its own
// dialogs; the command line, tests and other callers hand in a request and get the data set back.

#include "base/prompter.h"
#include "base/scan_type.h"
#include "control/parameter_forms.h"
#include "control/session.h"
#include "document/data_set.h"
#include "engine/workspace.h"

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace mv {

// --- The steps, for a front end with its own prompter ---

// A calculation command up to the start of its worker: refuses while target holds a data set (the
// workspace is left alone then), resets the workspace for the scan, enters the ion and, for tandem scans, the product
// parameters, and prepares the run. False when the command ends; the reason has been shown through the prompter.
bool enterCalculation(ScanType scan, CalcSession& session, CalcWorkspace& ws, CalcTarget& target, Prompter& prompter);

// The completion hand-off: the component lists finished, then the data set from the workspace,
// named with the session's next number. The data set holds its result; the workspace is free for
// the next calculation.
void completeCalculation(DataSet& data, CalcWorkspace& ws, CalcSession& session);

// --- One calculation from a request, without a front end ---

// A value for one dialog field, as a person would type it. Numbers become the shortest text that
// reads back as the same value, so every value passes the dialog's own checks and refusals.
struct FieldEntry {
    std::string text;
    FieldEntry(std::string t) : text(std::move(t)) {}
    FieldEntry(const char* t) : text(t) {}
    FieldEntry(int value);
    FieldEntry(double value);
};

// The isotope data of a user element: the lightest isotope's exact mass and, per heavy isotope,
// its value (the mass-number increment, or its exact mass when components are listed) and FA.
struct UserElementEntry {
    FieldEntry light = "0";
    std::vector<std::pair<FieldEntry, FieldEntry>> heavy;
    // Optionally, row for row with heavy, the isotopes' exact masses where the rows give mass-number
    // increments (an isotope label knows them). Never typed into the dialog: the calculation only
    // takes them for the peaks' centroids.
    std::vector<double> exactHeavyMass;
};

// After the parameters are entered: the exact masses of user elements' heavy isotopes that their
// dialogs took as mass-number increments only (an isotope label knows them, UserElementEntry::
// exactHeavyMass), for the peaks' centroids. Nothing when components are listed, where the dialogs
// took exact masses themselves.
void takeExactHeavyMasses(const std::map<int, UserElementEntry>& userElements, CalcWorkspace& ws);

// What a person would enter for one calculation. An entry left empty keeps the dialog's value of a
// freshly started program (charge 1, stop value 0.9999, ...). Entries a scan's dialogs do not have
// are not used.
struct CalcRequest {
    ScanType scan = ScanType::Regular;
    FieldEntry formula = "";  // the ion, or the precursor ion
    std::optional<FieldEntry> charge;
    std::optional<FieldEntry> stopFA;
    std::optional<FieldEntry> maxPrecursorPeak;  // Product: the heaviest precursor peak [A+i]
    std::optional<FieldEntry> precursorPeak;     // MSn: [P+i] selected for CID
    std::optional<FieldEntry> msSteps;           // MSn: 2 to 4
    // Product ions by generation; peak is the index of [1G+i] or [2G+i] dissociated again (MSn).
    struct Product {
        std::optional<FieldEntry> formula;
        std::optional<FieldEntry> charge;
        std::optional<FieldEntry> peak;
    };
    Product products[3];
    std::optional<bool> listComponents;
    std::optional<FieldEntry> firstListedPeak;
    std::optional<FieldEntry> lastListedPeak;
    std::optional<FieldEntry> maxIonsToList;
    std::map<int, UserElementEntry> userElements;  // by element index, Jx 84 .. Qz 89

    // The entry for a dialog field's stored parameter; nothing when the request leaves it.
    std::optional<std::string> entryFor(FormParam param) const;
};

// Why a request was refused.
struct CalcRefusal {
    // The program's own message, as the dialog would show it; empty when the request lacks the
    // isotope data of a user element in the formula.
    std::string message;
    // The field whose value was refused, or the formula being read when it was refused.
    std::optional<FormParam> param;
    std::string value;          // that field's text
    bool whileReading = false;  // param is the formula being read, not a field the dialog refused
    // A user element whose data the request lacks (message empty) or holds a refused isotope.
    int userElement = -1;
    bool accurateMass = false;  // that element's dialog asks exact masses (components listed)
};

// The sentence that asks for the isotope data of a user element a request lacks (refusal.message
// empty), with where saying where and how each front end takes it:
// "Jx needs isotope data: give it WHERE (HEAVY is ...)". exactMassReason says why the exact mass is
// asked for (after "since").
std::string missingIsotopeData(const CalcRefusal& refusal, const std::string& where,
                               const char* exactMassReason = "components are listed");

// Where runCalculation runs the worker.
enum class WorkerThread {
    Own,      // a thread of its own, started per calculation
    Calling,  // the calling thread: no thread start and no hand-over, for callers that run many
              // short calculations; progress then comes from the engine's cancel polls
};

struct CalcHooks {
    WorkerThread worker = WorkerThread::Own;
    // On the calling thread about every progressInterval while the worker runs, with the total
    // reached; not at all for a calculation that ends sooner. With the worker on the calling
    // thread it is called at the engine's cancel polls (after any cancelPollHook of the workspace),
    // so a cancel request it makes is seen at once.
    std::function<void(double totalFA)> progress;
    std::chrono::milliseconds progressInterval{500};
    // On the worker thread between the two passes of Precursor and Neutral Loss scans, after the
    // cancel request was cleared: a caller may set it again to end the second part at once.
    std::function<void(CalcWorkspace&)> partTwo;
    // On the calling thread once the parameters are accepted, just before the worker starts;
    // false stops the calculation there (nothing is calculated, ran stays false, no refusal).
    std::function<bool(CalcWorkspace&)> beforeRun;
};

struct CalcOutcome {
    bool ran = false;                    // the worker ran and data holds its data set
    bool cancelled = false;              // a pass ended at a cancel request; the data set holds what was reached
    std::vector<std::string> messages;   // every message the program showed, in order
    std::optional<CalcRefusal> refusal;  // set when the request was refused
    DataSet data;                        // holds its result, the workspace's no longer needed
    CalcSession session;                 // the parameters as entered, with the [A+0] masses and formula texts
};

// Runs one calculation on ws as a freshly started program would, the worker on the thread
// hooks.worker names. Cancel by setting ws.cancelRequest (from any thread). Calls on different
// workspaces may run at the same time, except those with user elements: their isotope data lives
// in the element table, so they take turns.
CalcOutcome runCalculation(const CalcRequest& request, CalcWorkspace& ws, const CalcHooks& hooks = {});

}  // namespace mv
