/*
 * Runs the program's calculation sequence for a request instead of a person: a RequestPrompter
 * answers each dialog form by filling it from the request and validating it, records every
 * message, and turns the first failure into a CalcRefusal. runCalculation resets the workspace,
 * enters the parameters through enterCalculation with a FreshTarget, supplies exact heavy masses,
 * runs the worker on its own thread or on the calling thread, and hands the results to the
 * outcome's data set. Requests with user elements serialise on one process-wide mutex, because
 * their isotope data goes into the shared element table.
 */
#include "control/calculation.h"

#include "base/textfmt.h"
#include "control/parameter_entry.h"
#include "control/request_fields.h"
#include "control/store_data_set.h"
#include "control/workers.h"
#include "engine/components.h"
#include "isodata/element_table.h"
#include "isodata/user_element.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>

namespace mv {

namespace {

const char* const kHeldDataSet = "Click 'File, New' (Ctrl+N) before another calculation!";

// User elements' isotope data is written into the one element table.
std::mutex& userElementTurn() {
    // A function-local static, so the mutex exists on first use whatever the order of static
    // initialisation.
    static std::mutex turn;
    return turn;
}

// A request's document: nothing is held, nothing is on screen.
class FreshTarget : public CalcTarget {
public:
    bool readyForCalculation() const override { return true; }
    void prepareForCalculation() override {}
};

// Answers the dialogs from a request. Nobody is there to choose Retry or Yes; a form shown a second
// time means a check sent the person back to correct it, which a request cannot, so it ends there.
class RequestPrompter : public Prompter {
public:
    RequestPrompter(const CalcRequest& request, CalcOutcome& outcome) : request_(request), outcome_(outcome) {}

    // Set by the first form that fails to fill or validate; runCalculation prefers it over a
    // refusal rebuilt from the messages.
    std::optional<CalcRefusal> refusal;

    void message(const std::string& text) override { outcome_.messages.push_back(text); }
    // Both record the text and answer no, so any dialog asking to retry or continue ends the
    // command.
    bool retryCancel(const std::string& text) override {
        message(text);
        return false;
    }
    bool yesNo(const std::string& text) override {
        message(text);
        return false;
    }
    std::optional<std::string> savePath(const std::string&, const std::string&, const std::string&) override {
        return std::nullopt;
    }

    bool runForm(Form& form) override {
        // The key is (resourceId, subject), so dialogs for two different user elements count as
        // distinct; a repeated pair returns false without setting refusal, leaving checkRefusal to
        // describe the outcome.
        if (!shown_.insert({form.resourceId, form.subject}).second) return false;
        const bool userElement =
            form.resourceId == UsrElemDlg::kDeltaResource || form.resourceId == UsrElemDlg::kAccurateResource;
        if (userElement ? !fillUserElement(form) : !fillParameters(form)) return false;
        if (const auto failure = validateForm(form)) {
            message(failure->message);
            CalcRefusal r;
            r.message = failure->message;
            r.param = paramOfField(form.resourceId, failure->fieldId);
            r.value = form.field(failure->fieldId).text;
            refusal = r;
            return false;
        }
        return true;
    }

private:
    bool fillParameters(Form& form) {
        fillForm(form, request_);
        return true;
    }

    bool fillUserElement(Form& form) {
        const bool accurate = form.resourceId == UsrElemDlg::kAccurateResource;
        CalcRefusal r;
        r.userElement = form.subject;
        r.accurateMass = accurate;
        const auto it = request_.userElements.find(form.subject);
        // An element in the formula with no entry in the request refuses with an empty message,
        // which missingIsotopeData later turns into the sentence asking for the data.
        if (it == request_.userElements.end()) {
            refusal = r;
            return false;
        }
        const UserElementEntry& data = it->second;
        // With more rows than the dialog holds, the zero check is skipped; otherwise any heavy
        // value that parses as exactly zero refuses the whole element.
        if (data.heavy.size() > static_cast<size_t>(UsrElemDlg::kRows)) {
            r.message = "A user element has at most 9 heavy isotopes.";
        } else {
            // The dialog leaves a row whose value is 0 unused; an isotope given at 0 is a mistake.
            for (const auto& [value, fa] : data.heavy)
                if (const auto v = parseNumberText(value.text); v && *v == 0)
                    r.message = "Delta mass cannot be less than or equal to zero.";
        }
        if (!r.message.empty()) {
            message(r.message);
            refusal = r;
            return false;
        }
        fillUserElementForm(form, data);
        return true;
    }

    const CalcRequest& request_;
    CalcOutcome& outcome_;
    std::set<std::pair<int, int>> shown_;
};

// Progress for a worker on the calling thread, which can report only when the engine polls for a
// cancel request: the workspace's own poll hook (a test's gate, the command line's seam) runs first,
// then the tick when its time has come, before the engine reads the cancel byte.
class PollProgress {
public:
    // Saves the workspace's existing hook and context before replacing them, so the destructor can
    // restore them and poll can chain to them; without a progress hook nothing is installed.
    PollProgress(CalcWorkspace& ws, const CalcHooks& hooks)
        : ws_(ws), hooks_(hooks), hook_(ws.cancelPollHook), context_(ws.cancelPollContext) {
        if (!hooks.progress) return;
        next_ = Clock::now() + hooks.progressInterval;
        ws.cancelPollHook = &PollProgress::poll;
        ws.cancelPollContext = this;
        installed_ = true;
    }
    ~PollProgress() {
        if (!installed_) return;
        ws_.cancelPollHook = hook_;
        ws_.cancelPollContext = context_;
    }
    PollProgress(const PollProgress&) = delete;
    PollProgress& operator=(const PollProgress&) = delete;

private:
    using Clock = std::chrono::steady_clock;

    static void poll(void* context) {
        auto& self = *static_cast<PollProgress*>(context);
        if (self.hook_) self.hook_(self.context_);
        const auto now = Clock::now();
        // With the 500 ms default and, say, a poll every 10 ms, about every fiftieth poll reports;
        // next_ is reset from the time after the report, so a slow callback does not make reports
        // bunch up.
        if (now < self.next_) return;
        self.hooks_.progress(self.ws_.publishedTotalFA.load(std::memory_order_relaxed));
        self.next_ = Clock::now() + self.hooks_.progressInterval;
    }

    CalcWorkspace& ws_;
    const CalcHooks& hooks_;
    void (*const hook_)(void*);
    void* const context_;
    Clock::time_point next_{};
    bool installed_ = false;
};

// The refusal of a request that a check (not a form) ended: its last message, and the formula
// then being read.
CalcRefusal checkRefusal(const CalcOutcome& outcome, const CalcRequest& request) {
    CalcRefusal r;
    if (!outcome.messages.empty()) r.message = outcome.messages.back();
    const int generation = outcome.session.formulaInCheck;
    // formulaInCheck 0 names the ion formula and 1 to 3 the product generations through
    // kProductFormulaParams; any value outside 0..3 leaves param empty and whileReading false.
    if (generation >= 0 && generation < 4) {
        r.param = generation == 0 ? FormParam::IonFormula : kProductFormulaParams[generation - 1];
        r.value = request.entryFor(*r.param).value_or("");
        r.whileReading = true;
    }
    return r;
}

// The worker on a thread of its own, the calling thread waiting for it and showing progress;
// true when a pass was cancelled.
bool runOnOwnThread(CalcWorkspace& ws, CalcCallbacks callbacks, const CalcHooks& hooks) {
    std::mutex mutex;
    std::condition_variable completed;
    bool done = false;
    bool cancelled = false;
    // done is set under the mutex before notifying, so the waiting loop cannot miss completion
    // between its check and its wait.
    callbacks.complete = [&](bool c) {
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
        cancelled = c;
        completed.notify_all();
    };
    CalcRunner runner;
    runner.start(ws, std::move(callbacks));
    {
        std::unique_lock<std::mutex> lock(mutex);
        while (!done) {
            if (!hooks.progress) {
                completed.wait(lock, [&] { return done; });
            } else if (!completed.wait_for(lock, hooks.progressInterval, [&] { return done; })) {
                lock.unlock();
                hooks.progress(ws.publishedTotalFA.load(std::memory_order_relaxed));
                lock.lock();
            }
        }
    }
    // Joined only after done is seen, so the worker thread has ended before the locals its
    // callback captured go out of scope.
    runner.join();
    return cancelled;
}

bool runOnCallingThread(CalcWorkspace& ws, CalcCallbacks callbacks, const CalcHooks& hooks) {
    bool cancelled = false;
    callbacks.complete = [&](bool c) { cancelled = c; };
    // ticks lives only for the worker's run; its destructor restores the workspace's poll hook
    // before the result is returned.
    PollProgress ticks(ws, hooks);
    runWorker(ws, callbacks);
    return cancelled;
}

}  // namespace

FieldEntry::FieldEntry(int value) : text(std::to_string(value)) {}

FieldEntry::FieldEntry(double value) { text = shortestText(value); }

// With the default reason, an accurate-mass refusal ends "(HEAVY is the isotope's exact mass,
// since components are listed)".
std::string missingIsotopeData(const CalcRefusal& refusal, const std::string& where, const char* exactMassReason) {
    return ElementTable::symbol(refusal.userElement) + " needs isotope data: give it " + where + " (HEAVY is " +
           (refusal.accurateMass ? std::string("the isotope's exact mass, since ") + exactMassReason + ")"
                                 : std::string("its mass-number increment over the lightest isotope)"));
}

bool enterCalculation(ScanType scan, CalcSession& session, CalcWorkspace& ws, CalcTarget& target, Prompter& prompter) {
    if (!target.readyForCalculation()) {
        prompter.message(kHeldDataSet);
        return false;
    }
    // Runs only after the held-data-set check, so a refused command leaves the workspace as it
    // was.
    beginCommand(ws, scan);
    if (!enterIonParameters(session, ws, target, prompter)) return false;
    if (scan != ScanType::Regular && !enterTandemParameters(session, ws, prompter)) return false;
    prepareRun(ws);
    return true;
}

void completeCalculation(DataSet& data, CalcWorkspace& ws, CalcSession& session) {
    // Component lists are finished before storeDataSet moves the results into the data set.
    if (ws.listComponentsOption) finishComponentLists(ws, ws);
    storeDataSet(data, ws, session);
}

namespace {

void takeExactHeavyMass(CalcWorkspace& ws, int element, int32_t deltaA, double mass) {
    const ElementTable& table = elementTable();
    // The dialog reorders its rows: the isotope is found by its increment.
    for (int32_t k = 0; k < table.heavyIsotopeCount[element]; ++k) {
        const int32_t h = table.firstHeavy[element] + k;
        // Only entries from kFirstUserHeavy up to kHeavyEntryCount have a slot in
        // ws.userHeavyMass; matching on heavyDeltaA finds the row's isotope whatever order the
        // dialog sorted it into.
        if (h >= kFirstUserHeavy && h < kHeavyEntryCount && table.heavyDeltaA[h] == deltaA)
            ws.userHeavyMass[h - kFirstUserHeavy] = mass;
    }
}

}  // namespace

void takeExactHeavyMasses(const std::map<int, UserElementEntry>& userElements, CalcWorkspace& ws) {
    if (ws.listComponentsOption) return;  // the dialogs took exact masses themselves
    for (const auto& [element, data] : userElements) {
        // Exact masses are taken only when given row for row: a count that differs from heavy
        // skips the whole element, and a row whose value does not parse as an integer is skipped.
        if (data.exactHeavyMass.size() != data.heavy.size()) continue;
        for (size_t row = 0; row < data.heavy.size(); ++row)
            if (const auto deltaA = parseIntegerText(data.heavy[row].first.text))
                takeExactHeavyMass(ws, element, *deltaA, data.exactHeavyMass[row]);
    }
}

CalcOutcome runCalculation(const CalcRequest& request, CalcWorkspace& ws, const CalcHooks& hooks) {
    CalcOutcome outcome;
    // Deferred and taken only for requests with user elements, so other requests on different
    // workspaces run concurrently; once taken it is held until return, across the worker's run.
    std::unique_lock<std::mutex> turn(userElementTurn(), std::defer_lock);
    if (!request.userElements.empty()) {
        turn.lock();
        resetUserElements();
    }
    resetStoredParameters(ws);

    RequestPrompter prompter(request, outcome);
    FreshTarget target;
    if (!enterCalculation(request.scan, outcome.session, ws, target, prompter)) {
        // A form's refusal takes precedence; otherwise one is built from the last message and the
        // formula then being checked.
        outcome.refusal = prompter.refusal ? *prompter.refusal : checkRefusal(outcome, request);
        return outcome;
    }
    takeExactHeavyMasses(request.userElements, ws);
    // Returning here leaves ran false and refusal empty, which is how a caller tells that
    // beforeRun stopped the calculation.
    if (hooks.beforeRun && !hooks.beforeRun(ws)) return outcome;

    CalcCallbacks callbacks;
    callbacks.partTwo = [&] {
        // The cancel request is cleared before the caller's hook runs, so the hook may set it
        // again to end the second pass.
        resetCancelForPartTwo(ws);
        if (hooks.partTwo) hooks.partTwo(ws);
    };
    const bool cancelled = hooks.worker == WorkerThread::Calling ? runOnCallingThread(ws, std::move(callbacks), hooks)
                                                                 : runOnOwnThread(ws, std::move(callbacks), hooks);
    outcome.ran = true;
    outcome.cancelled = cancelled;
    // Runs after a cancelled pass too, so the data set holds what was reached.
    completeCalculation(outcome.data, ws, outcome.session);
    return outcome;
}

}  // namespace mv
