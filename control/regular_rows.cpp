#include "control/regular_rows.h"

#include "control/parameter_entry.h"
#include "control/parameter_forms.h"
#include "control/store_data_set.h"
#include "control/workers.h"
#include "engine/cluster_engine.h"
#include "isodata/element_table.h"
#include "isodata/formula.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace mv {

namespace {

// Sees whether a check spoke: any message is a refusal, which runCalculation then words.
class QuietPrompter : public Prompter {
public:
    bool spoke = false;

    void message(const std::string&) override { spoke = true; }
    bool retryCancel(const std::string&) override {
        spoke = true;
        return false;
    }
    bool yesNo(const std::string&) override {
        spoke = true;
        return false;
    }
    bool runForm(Form&) override {
        spoke = true;
        return false;
    }
    std::optional<std::string> savePath(const std::string&, const std::string&, const std::string&) override {
        return std::nullopt;
    }
};

// The ion dialog's fields but the formula and the charge, as entered for one stop value.
struct Options {
    std::optional<std::string> stopText;  // as the request gave it; nothing for the dialog's own
    bool accepted = false;                // the dialog's checks took them
    size_t formulaMaxChars = 0;           // the formula field's limit, 0 for none
    std::string chargeText;               // the charge field's own text, for a request without one
    double stopFA = 0, reportedFA = 0, reportedFA2 = 0;
    bool listComponentsOption = false;
    int32_t firstListedPeak = 0, lastListedPeak = 0;
    bool saveReminder = true;
    int32_t maxIonsToList = 0;
};

// A pass as it left the workspace: what it wrote for its readers, keyed by what it read. The
// engine's own accumulators are not kept: every pass sets them before it reads them.
struct HeldPass {
    bool held = false;
    Composition comp;
    double stopFA = 0;
    bool centroids = false;
    int32_t slots = 0;  // the leading peak slots it may have written; it left the others alone
    std::vector<Extended> peaks, excess;
    int32_t beyondSlotsCount = 0, levelsDone = 0;
    double publishedTotalFA = 0, result = 0;
};

// Passes held, by a hash of their composition: rows of one ion at several charges usually come
// together, and a column of random ions misses whatever the size.
constexpr size_t kHeldPasses = 64;

size_t compositionHash(const Composition& comp) {
    uint64_t h = 1469598103934665603ULL;
    for (int e = 0; e < kElementCount; ++e)
        if (comp.count[e] != 0) h = (h ^ (uint64_t(e) << 32 | comp.count[e])) * 1099511628211ULL;
    return static_cast<size_t>(h ^ (h >> 29));
}

// The peak slots a Regular pass of ws.ion may have written: up to its last level's largest shift,
// each heavy atom at its element's heaviest isotope.
int32_t slotsReached(const CalcWorkspace& ws) {
    const ElementTable& table = elementTable();
    int64_t widest = 0;
    for (int e = 0; e < kElementCount; ++e) {
        if (ws.ion.comp.count[e] == 0) continue;
        for (int32_t h = 0; h < table.heavyIsotopeCount[e]; ++h)
            widest = std::max<int64_t>(widest, table.heavyDeltaA[table.firstHeavy[e] + h]);
    }
    const int64_t last = int64_t{std::max(ws.levelsDone, 0)} * widest;
    return static_cast<int32_t>(std::min<int64_t>(last + 1, kPeakSlotCount));
}

bool hasUserElement(const Composition& comp) {
    for (int e = kFirstUserElement; e < kElementCount; ++e)
        if (comp.count[e] != 0) return true;
    return false;
}

}  // namespace

struct RegularRows::State {
    explicit State(CalcWorkspace& w) : ws(w) {
        callbacks.complete = [this](bool c) { cancelled = c; };
        callbacks.regularPass = [this](CalcWorkspace& on) { return pass(on); };
    }

    CalcWorkspace& ws;
    CalcOutcome outcome;
    bool outcomeFresh = true;  // only the fields every accepted row sets differ from a new outcome's
    int32_t dataUsed = 0;      // the data set's peak slots from these on are 0
    Options options;
    bool optionsKnown = false;
    // Slots from these on hold what a new calculation starts with: peaks 0, centroid excesses NaN.
    int32_t peaksUsed = kPeakSlotCount, excessUsed = kPeakSlotCount;
    std::array<HeldPass, kHeldPasses> held;
    size_t restored = 0;
    CalcCallbacks callbacks;
    bool cancelled = false;

    const CalcOutcome& fullRun(const CalcRequest& request, const CalcHooks& hooks) {
        outcome = runCalculation(request, ws, hooks);
        outcomeFresh = false;
        peaksUsed = excessUsed = dataUsed = kPeakSlotCount;
        return outcome;
    }

    // The dialog's fields entered once for the request's stop value, on a scratch set of parameters.
    const Options& optionsFor(const CalcRequest& request) {
        const std::optional<std::string> stopText = request.stopFA ? std::optional(request.stopFA->text) : std::nullopt;
        if (optionsKnown && options.stopText == stopText) return options;
        options = Options{};
        options.stopText = stopText;
        optionsKnown = true;
        CalcSession session;
        auto params = std::make_unique<CalcParams>();
        resetStoredParameters(*params);
        params->scanType = ScanType::Regular;
        Form form = ionParameterForm(ScanType::Regular, session, *params);
        if (stopText) form.setText(ParDlg::kStopFA, *stopText);
        if (validateForm(form)) return options;  // the stop value is refused: every row says so
        storeParameterForm(form, session, *params);
        options.accepted = true;
        options.formulaMaxChars = static_cast<size_t>(std::max(form.field(ParDlg::kFormula).maxChars, 0));
        options.chargeText = form.field(ParDlg::kCharge).text;
        options.stopFA = params->stopFA;
        options.reportedFA = params->reportedFA;
        options.reportedFA2 = params->reportedFA2;
        options.listComponentsOption = params->listComponentsOption;
        options.firstListedPeak = params->firstListedPeak;
        options.lastListedPeak = params->lastListedPeak;
        options.saveReminder = session.saveReminder;
        options.maxIonsToList = session.maxIonsToList;
        return options;
    }

    double pass(CalcWorkspace& w) {
        const bool keep = !w.speciesWalk && !w.listComponents && !hasUserElement(w.ion.comp);
        HeldPass& p = held[compositionHash(w.ion.comp) % kHeldPasses];
        if (keep && p.held && p.stopFA == w.stopFA && p.centroids == w.centroids &&
            std::memcmp(p.comp.count, w.ion.comp.count, sizeof p.comp.count) == 0) {
            // The pass would poll before its first level: a cancel request set by then is its to see.
            if (!pollCancel(w)) return restore(w, p);
        }
        const double result = runClusterPass(engineRun(w), w.ion, nullptr, 0);
        if (!keep || w.cancelFlag) {
            peaksUsed = excessUsed = kPeakSlotCount;
            return result;
        }
        const int32_t slots = slotsReached(w);
        peaksUsed = slots;
        excessUsed = w.centroids ? slots : kPeakSlotCount;
        p.held = true;
        p.comp = w.ion.comp;
        p.stopFA = w.stopFA;
        p.centroids = w.centroids;
        p.slots = slots;
        p.peaks.assign(w.peakFA, w.peakFA + slots);
        if (w.centroids) p.excess.assign(w.peakExcess, w.peakExcess + slots);
        p.beyondSlotsCount = w.beyondSlotsCount;
        p.levelsDone = w.levelsDone;
        p.publishedTotalFA = w.publishedTotalFA.load(std::memory_order_relaxed);
        p.result = result;
        return result;
    }

    // The workspace as the held pass left it; its peaks were cleared before, as for the pass.
    double restore(CalcWorkspace& w, const HeldPass& p) {
        std::copy(p.peaks.begin(), p.peaks.end(), w.peakFA);
        peaksUsed = p.slots;
        if (p.centroids) {
            std::copy(p.excess.begin(), p.excess.end(), w.peakExcess);
            std::fill(w.peakExcess + p.slots, w.peakExcess + std::max(excessUsed, p.slots),
                      std::numeric_limits<Extended>::quiet_NaN());
            excessUsed = p.slots;
        } else {
            excessUsed = kPeakSlotCount;
        }
        w.beyondSlotsCount = p.beyondSlotsCount;
        w.levelsDone = p.levelsDone;
        w.publishedTotalFA.store(p.publishedTotalFA, std::memory_order_relaxed);
        ++restored;
        return p.result;
    }

    const CalcOutcome& run(const CalcRequest& request, const CalcHooks& hooks) {
        // What the row-by-row entry covers: the ion dialog's formula, charge and stop value.
        if (request.scan != ScanType::Regular || request.listComponents || request.firstListedPeak ||
            request.lastListedPeak || request.maxIonsToList || !request.userElements.empty() ||
            hooks.worker != WorkerThread::Calling || hooks.progress || hooks.beforeRun)
            return fullRun(request, hooks);
        const Options& o = optionsFor(request);
        const std::string& formula = request.formula.text;
        if (!o.accepted || (o.formulaMaxChars > 0 && formula.size() > o.formulaMaxChars))
            return fullRun(request, hooks);
        const int charge = parseIntegerText(request.charge ? request.charge->text : o.chargeText).value_or(0);
        if (charge == 0) return fullRun(request, hooks);

        // The command's resets (beginCommand, resetStoredParameters), the slots a row may have
        // written but no more, and the dialog's fields as stored on its OK.
        resetStoredParameters(ws);
        ws.scanType = ScanType::Regular;
        ws.peakSlotCount = kPeakSlotCount;
        std::fill(ws.peakFA, ws.peakFA + peaksUsed, Extended(0));
        std::fill(std::begin(ws.userHeavyMass), std::end(ws.userHeavyMass), 0.0);
        ws.stopFA = o.stopFA;
        ws.reportedFA = o.reportedFA;
        ws.reportedFA2 = o.reportedFA2;
        ws.listComponentsOption = o.listComponentsOption;
        ws.firstListedPeak = o.firstListedPeak;
        ws.lastListedPeak = o.lastListedPeak;

        if (!outcomeFresh) {
            outcome = CalcOutcome{};
            outcomeFresh = true;
            dataUsed = 0;
        }
        CalcSession& s = outcome.session;
        s.ionFormula = formula;
        s.ionCharge = charge;
        s.saveReminder = o.saveReminder;
        s.maxIonsToList = o.maxIonsToList;
        QuietPrompter quiet;
        if (parseFormula(formula, ws.ion.comp, quiet) != ParseResult::Parsed || hasUserElement(ws.ion.comp))
            return fullRun(request, hooks);
        s.formulaInCheck = -1;
        s.ionFormulaText = formatComposition(ws.ion.comp);
        s.userElementCursors = UserElementCursors{};
        s.ionMassA0 = checkComposition(ws.ion.comp, charge, s.electronMass, ScanType::Regular, ws.ion,
                                       ws.lastPolyAtomTotal, quiet);
        if (s.ionMassA0 == 0 || quiet.spoke) return fullRun(request, hooks);
        ws.ion.polyAtomTotal = ws.lastPolyAtomTotal;
        prepareRun(ws);

        cancelled = false;
        runWorker(ws, callbacks);
        outcome.ran = true;
        outcome.cancelled = cancelled;
        s.dataSetCounter = 0;
        // completeCalculation without components, converting only the slots this row or the
        // outcome's last one may have filled.
        storeDataSet(outcome.data, ws, s, std::max(peaksUsed, dataUsed));
        dataUsed = peaksUsed;
        return outcome;
    }
};

RegularRows::RegularRows(CalcWorkspace& ws) : state_(std::make_unique<State>(ws)) {}

RegularRows::~RegularRows() = default;

const CalcOutcome& RegularRows::run(const CalcRequest& request, const CalcHooks& hooks) {
    return state_->run(request, hooks);
}

CalcWorkspace& RegularRows::workspace() const { return state_->ws; }

size_t RegularRows::passesRestored() const { return state_->restored; }

}  // namespace mv
