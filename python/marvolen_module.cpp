// The compiled half of the Python package: one calculation through the program's own calculation
// sequence, and its data set held by a result object that lists, writes and plots it.

#include "base/scan_type.h"
#include "control/calculation.h"
#include "control/formula_report.h"
#include "control/regular_rows.h"
#include "control/request_fields.h"
#include "control/result_warnings.h"
#include "display/profile.h"
#include "document/data_set_file.h"
#include "engine/cluster_engine.h"
#include "engine/workspace.h"
#include "isodata/element_table.h"
#include "fine_module.h"
#include "tidy/formula_json.h"
#include "tidy/tidy.h"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

namespace py = pybind11;

namespace mv::python {

namespace {

std::unique_ptr<CalcWorkspace> newWorkspace() {
    auto w = std::make_unique<CalcWorkspace>();
    w->centroids = true;  // every result carries its peaks' centroids
    return w;
}

// A workspace per calling thread, reused by its next calculation: runCalculation sets one up as a
// freshly started program would, and a result copies out everything it keeps, so calls on
// different threads never share one and a call never pays for allocating and clearing a new one.
CalcWorkspace& threadWorkspace() {
    thread_local std::unique_ptr<CalcWorkspace> ws = newWorkspace();
    // clang 14's analyzer destroys a thread_local at the end of the function and reports its use.
    return *ws;  // NOLINT(clang-analyzer-cplusplus.NewDelete)
}

// Set while a calculation runs on this thread. A Python signal handler run at one of its progress
// ticks may call the module again: that call must not take the workspace the outer one still uses.
thread_local bool tCalculating = false;

// For tests: the next calculation ticks at every cancel poll and raises this signal at its first
// tick, as if it had arrived just then, so that Ctrl+C and signal handlers are met mid-calculation
// without waiting for the clock. 0: the ticks come every 200 ms and nothing is raised.
std::atomic<int> gSignalAtFirstTick{0};

py::array_t<double> doubles(const std::vector<double>& v) { return py::array_t<double>(v.size(), v.data()); }
py::array_t<int32_t> ints(const std::vector<int32_t>& v) { return py::array_t<int32_t>(v.size(), v.data()); }

py::object pyValue(const TidyValue& v) {
    if (const auto* i = std::get_if<int64_t>(&v)) return py::int_(*i);
    if (const auto* d = std::get_if<double>(&v)) return py::float_(*d);
    if (const auto* s = std::get_if<std::string>(&v)) return py::str(*s);
    return py::none();
}

}  // namespace

// Raised for a refused input: the program's own message.
struct InputRefused {
    std::string message;
};

// A finished calculation: its tidy model, and its data set for the files and the plot. The data set
// holds its result, so the workspace is free for the thread's next calculation.
class Result {
public:
    explicit Result(const CalcOutcome& outcome) : tidy_(tidyResult(outcome)), data_(outcome.data) {}
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;

    const TidyResult& tidy() const { return tidy_; }
    const DataSet& data() const { return data_; }

    // The profile of the listed components at unit mass resolution (nothing) or the given one.
    std::unique_ptr<PlotProfile> profile(std::optional<double> resolution) const {
        Form form = resolutionForm();
        if (resolution) {
            form.setCheck(ResolDlg::kUnitMass, false);
            form.setCheck(ResolDlg::kUserSelected, true);
            form.setText(ResolDlg::kResolution, FieldEntry(*resolution).text);
        }
        if (const auto failure = validateForm(form)) throw InputRefused{failure->message};
        auto profile = std::make_unique<PlotProfile>();
        if (!data_.listComponentsOption || !buildProfile(data_, readResolution(form), *profile))
            throw InputRefused{kNothingToPlot};
        return profile;
    }

    std::string spectrumFile(const PlotProfile& profile) const {
        DataSet d = data_;
        attachProfile(d, profile);
        d.spectrumMode = true;
        return renderSpectrumFile(d);
    }

private:
    TidyResult tidy_;
    DataSet data_;
};

namespace {

// The message a refused request prints, as the command line prints it.
std::string refusalText(const CalcOutcome& outcome) {
    const CalcRefusal& r = *outcome.refusal;
    if (r.userElement >= 0 && r.message.empty()) {
        const std::string symbol = ElementTable::symbol(r.userElement);
        return missingIsotopeData(r, "in user_elements, {'" + symbol + "': (LIGHT, [(HEAVY, FA), ...])}") + ".";
    }
    std::string text;
    for (const auto& m : outcome.messages) text += (text.empty() ? "" : "\n") + m;
    return text.empty() ? r.message : text;
}

// The calculation's parameters as the Python layer hands them over: each a field's text, or
// nothing to keep the dialog's start value.
struct Request {
    int scan = 0;
    std::string formula;
    std::optional<std::string> charge, stopFA, maxPrecursorPeak, precursorPeak, msSteps;
    std::optional<std::string> productFormula[3], productCharge[3], productPeak[2];
    std::optional<std::pair<std::string, std::string>> components;
    std::optional<std::string> maxIons;
    // The extended notation, as the command line's --notation, --ion, --peptide and --mods.
    bool formulaGiven = true;
    std::optional<std::string> notation, ion, peptide, mods;
    // element symbol -> (light, [(heavy, fa)])
    std::vector<std::pair<std::string, std::pair<std::string, std::vector<std::pair<std::string, std::string>>>>>
        userElements;
};

// The extended notation a call asks for, with the value checks the command line's options make.
NotationChoice notationChoice(const std::optional<std::string>& notation, const std::optional<std::string>& ion,
                              const std::optional<std::string>& peptide, const std::optional<std::string>& mods) {
    if (notation && *notation != "plain" && *notation != "extended")
        throw py::value_error("notation is 'plain' or 'extended', not '" + *notation + "'");
    if (mods) {
        PeptideModifications parsed;
        if (const std::string error = parsePeptideModifications(*mods, parsed); !error.empty())
            throw InputRefused{"--mods: " + error};
    }
    return {notation, ion, peptide, mods};
}

// The extended notation's formulas as plain ones, the adduct as the charge and the isotope labels as
// user-element data, by the translation the command line applies too; a request without it unchanged.
CalcRequest withNotation(const Request& in, CalcRequest r) {
    if (!in.notation && !in.ion && !in.peptide && !in.mods) return r;
    const NotationChoice choice = notationChoice(in.notation, in.ion, in.peptide, in.mods);
    if (const std::string error = applyNotation(choice, in.formulaGiven, r); !error.empty()) throw InputRefused{error};
    return r;
}

// Keeps the messages the program shows, in order; nobody answers Retry or Yes, and a form is
// taken as it was filled.
class MessageList : public Prompter {
public:
    std::string text;

    void message(const std::string& m) override { text += (text.empty() ? "" : "\n") + m; }
    bool retryCancel(const std::string& m) override {
        message(m);
        return false;
    }
    bool yesNo(const std::string& m) override {
        message(m);
        return false;
    }
    bool runForm(Form&) override { return true; }
    std::optional<std::string> savePath(const std::string&, const std::string&, const std::string&) override {
        return std::nullopt;
    }
};

// The formula command's report as its JSON, or its refusal raised as the command words it.
std::string formulaJson(std::optional<std::string> formula, std::optional<std::string> charge,
                        const std::optional<std::string>& notation, const std::optional<std::string>& ion,
                        const std::optional<std::string>& peptide, const std::optional<std::string>& mods) {
    const NotationChoice choice = notationChoice(notation, ion, peptide, mods);
    MessageList messages;
    const FormulaOutcome outcome =
        formulaReport({std::move(formula), std::move(charge), std::nullopt, choice}, messages);
    if (!outcome.refusal.empty()) throw InputRefused{outcome.refusal};
    if (!outcome.report) {
        if (outcome.extendedReads)
            messages.message("(the extended notation reads this formula: add --notation extended)");
        throw InputRefused{messages.text};
    }
    return renderFormulaJson(*outcome.report);
}

CalcRequest calcRequest(const Request& in) {
    CalcRequest r;
    if (in.scan < 0 || in.scan > static_cast<int>(ScanType::MSn)) throw py::value_error("unknown scan type");
    r.scan = static_cast<ScanType>(in.scan);
    setRequestEntry(r, FormParam::IonFormula, in.formula);
    const std::pair<FormParam, const std::optional<std::string>*> fields[] = {
        {FormParam::IonCharge, &in.charge},
        {FormParam::StopFA, &in.stopFA},
        {FormParam::MaxPrecursorPeak, &in.maxPrecursorPeak},
        {FormParam::PrecursorPeakIndex, &in.precursorPeak},
        {FormParam::MsSteps, &in.msSteps},
        {FormParam::Product1Formula, &in.productFormula[0]},
        {FormParam::Product1Charge, &in.productCharge[0]},
        {FormParam::Product1PeakIndex, &in.productPeak[0]},
        {FormParam::Product2Formula, &in.productFormula[1]},
        {FormParam::Product2Charge, &in.productCharge[1]},
        {FormParam::Product2PeakIndex, &in.productPeak[1]},
        {FormParam::Product3Formula, &in.productFormula[2]},
        {FormParam::Product3Charge, &in.productCharge[2]},
        {FormParam::MaxIonsToList, &in.maxIons},
    };
    for (const auto& [param, text] : fields)
        if (*text) setRequestEntry(r, param, **text);
    if (in.components) {
        setRequestEntry(r, FormParam::ListComponents, "1");
        setRequestEntry(r, FormParam::FirstListedPeak, in.components->first);
        setRequestEntry(r, FormParam::LastListedPeak, in.components->second);
    }
    for (const auto& [symbol, data] : in.userElements) {
        const auto element = elementIndex(symbol);
        if (!element || *element < kFirstUserElement)
            throw py::value_error("user_elements: '" + symbol + "' is not a user element (Jx, Jy, Jz, Qx, Qy or Qz)");
        UserElementEntry e;
        e.light = data.first;
        for (const auto& [heavy, fa] : data.second) e.heavy.emplace_back(heavy, fa);
        r.userElements[*element] = std::move(e);
    }
    return withNotation(in, std::move(r));
}

std::unique_ptr<Result> calculate(const Request& in) {
    const CalcRequest request = calcRequest(in);
    std::unique_ptr<Result> result;
    std::optional<std::string> refusal;
    std::atomic<bool> interrupted{false};
    {
        py::gil_scoped_release release;
        const std::unique_ptr<CalcWorkspace> nested = tCalculating ? newWorkspace() : nullptr;
        CalcWorkspace& ws = nested ? *nested : threadWorkspace();
        struct Running {
            bool outer = tCalculating;
            Running() { tCalculating = true; }
            ~Running() { tCalculating = outer; }
        } running;
        const int signalAtTick = gSignalAtFirstTick.exchange(0);
        CalcHooks hooks;
        // The worker runs here: a thread started per call cost more than a small ion's whole pass.
        hooks.worker = WorkerThread::Calling;
        // Ctrl+C in the interpreter stops a long calculation at its next level, as Cancel does.
        hooks.progressInterval = std::chrono::milliseconds(signalAtTick != 0 ? 0 : 200);
        hooks.progress = [&, signalAtTick, raised = false](double) mutable {
            if (interrupted) return;
            py::gil_scoped_acquire acquire;
            if (signalAtTick != 0 && !raised) {
                raised = true;
                std::raise(signalAtTick);
            }
            if (PyErr_CheckSignals() != 0) {
                interrupted = true;
                ws.cancelRequest.store(true, std::memory_order_relaxed);
            }
        };
        hooks.partTwo = [&](CalcWorkspace& w) {
            if (interrupted) w.cancelRequest.store(true, std::memory_order_relaxed);
        };
        const CalcOutcome outcome = runCalculation(request, ws, hooks);
        if (outcome.refusal) {
            refusal = refusalText(outcome);
            const CalcRefusal& r = *outcome.refusal;
            if (!in.notation && !in.ion && !in.peptide && r.whileReading &&
                outcome.messages == std::vector<std::string>{"Formula Entry Error"} && extendedNotationReads(r.value))
                *refusal += "\n(the extended notation reads this formula: pass notation='extended')";
        } else if (outcome.ran)
            result = std::make_unique<Result>(outcome);
    }
    if (interrupted) throw py::error_already_set();
    if (refusal) throw InputRefused{*refusal};
    if (!result) throw std::runtime_error("the calculation did not run");
    return result;
}

// For bench/: per repeat, the seconds of the Regular scan's bare engine pass and of the whole
// calculation sequence on this thread's workspace, its worker on a thread of its own and on the
// calling thread, so that the Python layer's cost can be told from the engine's in one run.
py::tuple timeRegular(const Request& in, int repeats) {
    using Clock = std::chrono::steady_clock;
    const CalcRequest request = calcRequest(in);
    if (request.scan != ScanType::Regular) throw py::value_error("times Regular scans only");
    std::vector<double> engine, ownThread, callingThread;
    {
        py::gil_scoped_release release;
        CalcWorkspace& ws = threadWorkspace();
        for (int r = 0; r < repeats; ++r) {
            std::optional<IonDefinition> ion;
            CalcHooks hooks;
            hooks.beforeRun = [&](CalcWorkspace& w) {
                ion = w.ion;
                return false;
            };
            runCalculation(request, ws, hooks);
            if (!ion) throw InputRefused{"the request was refused"};
            auto start = Clock::now();
            runClusterPass(engineRun(ws), *ion, nullptr, 0);
            engine.push_back(std::chrono::duration<double>(Clock::now() - start).count());
            for (const WorkerThread worker : {WorkerThread::Own, WorkerThread::Calling}) {
                CalcHooks where;
                where.worker = worker;
                start = Clock::now();
                runCalculation(request, ws, where);
                (worker == WorkerThread::Own ? ownThread : callingThread)
                    .push_back(std::chrono::duration<double>(Clock::now() - start).count());
            }
        }
    }
    return py::make_tuple(engine, ownThread, callingThread);
}

py::dict tableDict(const TidyPeakTable& t) {
    std::vector<std::string> peak;
    std::vector<int32_t> index;
    std::vector<double> mz, centroid, fa, relInt;
    for (const TidyPeak& p : t.peaks) {
        peak.push_back(p.peak);
        index.push_back(p.index);
        mz.push_back(p.mz);
        centroid.push_back(p.centroidMz);
        fa.push_back(p.fa);
        relInt.push_back(p.relInt);
    }
    py::dict d;
    d["name"] = t.name;
    d["parent_mz"] = t.parentMz ? py::cast(*t.parentMz) : py::none();
    d["peak"] = peak;
    d["index"] = ints(index);
    d["mz"] = doubles(mz);
    d["centroid_mz"] = doubles(centroid);
    d["fa"] = doubles(fa);
    d["rel_int"] = doubles(relInt);
    d["total"] = t.total;
    return d;
}

py::dict componentsDict(const std::vector<TidyComponent>& components) {
    std::vector<std::string> table, peak, formula;
    std::vector<int32_t> index;
    std::vector<double> mass, mz, fa, relInt;
    for (const TidyComponent& c : components) {
        table.push_back(c.table);
        peak.push_back(c.peak);
        index.push_back(c.index);
        formula.push_back(c.formula);
        mass.push_back(c.mass);
        mz.push_back(c.mz);
        fa.push_back(c.fa);
        relInt.push_back(c.relInt);
    }
    py::dict d;
    d["table"] = table;
    d["peak"] = peak;
    d["index"] = ints(index);
    d["formula"] = formula;
    d["mass"] = doubles(mass);
    d["mz"] = doubles(mz);
    d["fa"] = doubles(fa);
    d["rel_int"] = doubles(relInt);
    return d;
}

// The tidy table's columns, each a list of cells (None where a row has none).
py::dict tidyColumns(const TidyResult& r) {
    const TidyTable t = tidyTable(r);
    py::dict d;
    for (size_t c = 0; c < t.columns.size(); ++c) {
        py::list cells(t.rows.size());
        for (size_t i = 0; i < t.rows.size(); ++i) cells[i] = pyValue(t.rows[i][c]);
        d[t.columns[c].c_str()] = cells;
    }
    return d;
}

// --- Many ions at once ---

// Column values of a many-ion call: one for every row, or one per row.
struct Column {
    std::vector<std::optional<std::string>> values;
    const std::optional<std::string>& at(size_t row) const { return values.size() == 1 ? values[0] : values[row]; }
};

// Regular clusters of many ions: the options of Request, some of them per row.
struct ClustersRequest {
    std::vector<std::string> formulas;
    Column charges, stopFA, ion, mods;
    // Alike for every row.
    std::optional<std::string> notation;
    decltype(Request::userElements) userElements;
};

// The peaks of every row in the order of the rows; a refused row is one entry of index -1 whose
// message is in errors. warnings: the rows whose result has warnings, with their text (one line
// each).
struct ClusterRows {
    std::vector<int64_t> row;
    std::vector<int32_t> index, charge;
    std::vector<double> mz, centroid, fa, relInt;
    std::vector<std::pair<int64_t, std::string>> errors, warnings;

    void append(ClusterRows&& o) {
        const auto add = [](auto& to, auto& from) { to.insert(to.end(), from.begin(), from.end()); };
        add(row, o.row), add(index, o.index), add(charge, o.charge), add(mz, o.mz), add(centroid, o.centroid);
        add(fa, o.fa), add(relInt, o.relInt);
        for (auto& e : o.errors) errors.push_back(std::move(e));
        for (auto& w : o.warnings) warnings.push_back(std::move(w));
    }
    void refuse(int64_t r, std::string message) {
        row.push_back(r), index.push_back(-1), charge.push_back(0);
        for (auto* v : {&mz, &centroid, &fa, &relInt}) v->push_back(std::numeric_limits<double>::quiet_NaN());
        errors.emplace_back(r, std::move(message));
    }
};

// Workspaces of many-ion calls, kept for the next call: a partition of a few thousand rows would
// otherwise pay for allocating and clearing one per thread.
class WorkspacePool {
public:
    std::unique_ptr<CalcWorkspace> take() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (free_.empty()) return newWorkspace();
        auto w = std::move(free_.back());
        free_.pop_back();
        return w;
    }
    void give(std::unique_ptr<CalcWorkspace> w) {
        std::lock_guard<std::mutex> lock(mutex_);
        free_.push_back(std::move(w));
    }

private:
    std::mutex mutex_;
    std::vector<std::unique_ptr<CalcWorkspace>> free_;
};

WorkspacePool& workspacePool() {
    static auto* pool = new WorkspacePool;  // never destroyed: worker threads may outlive module teardown
    return *pool;
}

// Sets an optional field's text, keeping the storage it has.
void setEntry(std::optional<FieldEntry>& field, const std::optional<std::string>& text) {
    if (!text)
        field.reset();
    else if (field)
        field->text = *text;
    else
        field.emplace(*text);
}

// One row's cluster, appended to out; a refusal becomes the row's error. plain: the thread's request
// for rows without the extended notation, refilled with each row's fields.
void clusterRow(const ClustersRequest& in, size_t r, RegularRows& rows, CalcRequest& plain, ClusterRows& out) {
    const auto row = static_cast<int64_t>(r);
    try {
        std::optional<CalcRequest> translated;
        if (in.notation || in.ion.at(r) || in.mods.at(r) || !in.userElements.empty()) {
            Request one;
            one.notation = in.notation;
            one.userElements = in.userElements;
            one.formula = in.formulas[r];
            one.charge = in.charges.at(r);
            one.stopFA = in.stopFA.at(r);
            one.ion = in.ion.at(r);
            one.mods = in.mods.at(r);
            translated = calcRequest(one);
        } else {
            plain.formula.text = in.formulas[r];
            setEntry(plain.charge, in.charges.at(r));
            setEntry(plain.stopFA, in.stopFA.at(r));
        }
        CalcHooks hooks;
        hooks.worker = WorkerThread::Calling;
        const CalcOutcome& outcome = rows.run(translated ? *translated : plain, hooks);
        if (outcome.refusal) return out.refuse(row, refusalText(outcome));
        if (!outcome.ran) return out.refuse(row, "the calculation did not run");
        if (const auto warnings = resultWarnings(outcome.data); !warnings.empty()) {
            std::string text;
            for (const auto& w : warnings) text += (text.empty() ? "" : "\n") + w;
            out.warnings.emplace_back(row, std::move(text));
        }
        for (const TidyPeak& p : ionTable(outcome.data).peaks) {
            out.row.push_back(row);
            out.index.push_back(p.index);
            out.charge.push_back(outcome.data.ionCharge);
            out.mz.push_back(p.mz);
            out.centroid.push_back(p.centroidMz);
            out.fa.push_back(p.fa);
            out.relInt.push_back(p.relInt);
        }
    } catch (const InputRefused& e) {
        out.refuse(row, e.message);
    }
}

// For tests: how many rows the last many-ion call calculated.
std::atomic<size_t> gClusterRowsRun{0};

// Runs every row on threads of their own, the calling thread watching for Ctrl+C meanwhile; rows are
// taken in chunks and their peaks gathered in the rows' order.
ClusterRows clusters(const ClustersRequest& in, int threads) {
    const size_t n = in.formulas.size();
    for (const Column* c : {&in.charges, &in.stopFA, &in.ion, &in.mods})
        if (c->values.size() != 1 && c->values.size() != n) throw py::value_error("a column's length is not the rows'");
    constexpr size_t kChunk = 256;
    const size_t chunks = (n + kChunk - 1) / kChunk;
    std::vector<ClusterRows> done(chunks);
    const auto workers = std::min(static_cast<size_t>(std::max(threads, 1)), chunks);
    gClusterRowsRun = 0;

    std::atomic<size_t> next{0};
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::condition_variable progress;
    size_t chunksDone = 0;
    size_t running = workers;
    std::exception_ptr failure;
    std::vector<CalcWorkspace*> spaces(workers, nullptr);
    bool interrupted = false;
    // The test seam: the signal is raised once the first chunk is done, and the workers wait after
    // their first chunk until the calling thread has seen it, as if it had come just then.
    int signalAtChunk = gSignalAtFirstTick.exchange(0);
    bool gate = signalAtChunk != 0;
    const auto checkSignals = [&](bool raiseNow) {
        py::gil_scoped_acquire acquire;
        if (raiseNow && signalAtChunk != 0) std::raise(std::exchange(signalAtChunk, 0));
        return PyErr_CheckSignals() != 0;
    };
    {
        py::gil_scoped_release release;
        std::vector<std::thread> pool;
        for (size_t t = 0; t < workers; ++t)
            pool.emplace_back([&, t] {
                auto ws = workspacePool().take();
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    spaces[t] = ws.get();
                }
                try {
                    RegularRows regularRows(*ws);
                    CalcRequest plain;
                    for (size_t c; !stop && (c = next.fetch_add(1)) < chunks;) {
                        ClusterRows rows;
                        size_t r = c * kChunk;
                        for (; r < std::min(n, (c + 1) * kChunk) && !stop; ++r)
                            clusterRow(in, r, regularRows, plain, rows);
                        gClusterRowsRun += r - c * kChunk;
                        done[c] = std::move(rows);
                        std::unique_lock<std::mutex> lock(mutex);
                        ++chunksDone;
                        progress.notify_all();
                        progress.wait(lock, [&] { return !gate; });
                    }
                } catch (...) {
                    std::lock_guard<std::mutex> lock(mutex);
                    if (!failure) failure = std::current_exception();
                    stop = true;
                }
                std::lock_guard<std::mutex> lock(mutex);
                spaces[t] = nullptr;
                ws->cancelRequest.store(false, std::memory_order_relaxed);
                workspacePool().give(std::move(ws));
                --running;
                progress.notify_all();
            });
        // Ctrl+C is seen by the interpreter's handler, which only the calling thread can run: it looks
        // after every finished chunk, and at least every 200 ms, and then cancels the rows under way.
        std::unique_lock<std::mutex> lock(mutex);
        while (running > 0 && !interrupted) {
            const size_t seen = chunksDone;
            progress.wait_for(lock, std::chrono::milliseconds(200), [&] { return running == 0 || chunksDone != seen; });
            const bool raiseNow = chunksDone > 0;
            lock.unlock();
            const bool stopNow = checkSignals(raiseNow);
            lock.lock();
            if (signalAtChunk == 0) {
                gate = false;
                progress.notify_all();
            }
            if (stopNow) {
                interrupted = stop = true;
                for (CalcWorkspace* w : spaces)
                    if (w) w->cancelRequest.store(true, std::memory_order_relaxed);
            }
        }
        lock.unlock();
        for (auto& t : pool) t.join();
    }
    // A Ctrl+C that came as the last rows finished still ends the call.
    if (interrupted || checkSignals(true)) throw py::error_already_set();
    if (failure) std::rethrow_exception(failure);
    ClusterRows all;
    for (auto& c : done) all.append(std::move(c));
    return all;
}

py::tuple clusterArrays(ClusterRows&& rows) {
    py::list errors, warnings;
    for (auto& [row, message] : rows.errors) errors.append(py::make_tuple(row, message));
    for (auto& [row, text] : rows.warnings) warnings.append(py::make_tuple(row, text));
    return py::make_tuple(py::array_t<int64_t>(rows.row.size(), rows.row.data()), ints(rows.index), ints(rows.charge),
                          doubles(rows.mz), doubles(rows.centroid), doubles(rows.fa), doubles(rows.relInt), errors,
                          warnings);
}

}  // namespace

}  // namespace mv::python

PYBIND11_MODULE(_marvolen, m) {
    using namespace mv;
    using namespace mv::python;
    m.doc() = "Marvolen's calculation core: isotope clusters of ions and their tandem MS products.";
    m.attr("__version__") = MARVOLEN_VERSION;

    static py::exception<InputRefused> inputError(m, "InputError", PyExc_ValueError);
    // pybind11 takes a plain function of exactly this type.
    py::register_exception_translator([](std::exception_ptr p) {  // NOLINT(performance-unnecessary-value-param)
        try {
            if (p) std::rethrow_exception(p);
        } catch (const InputRefused& e) {
            PyErr_SetString(inputError.ptr(), e.message.c_str());
        }
    });

    py::class_<Request>(m, "Request")
        .def(py::init<>())
        .def_readwrite("scan", &Request::scan)
        .def_readwrite("formula", &Request::formula)
        .def_readwrite("charge", &Request::charge)
        .def_readwrite("stop_fa", &Request::stopFA)
        .def_readwrite("max_precursor_peak", &Request::maxPrecursorPeak)
        .def_readwrite("precursor_peak", &Request::precursorPeak)
        .def_readwrite("steps", &Request::msSteps)
        .def_property(
            "products",
            [](const Request& r) {
                return std::vector<std::optional<std::string>>(r.productFormula, r.productFormula + 3);
            },
            [](Request& r, const std::vector<std::optional<std::string>>& v) {
                for (size_t g = 0; g < 3; ++g) r.productFormula[g] = g < v.size() ? v[g] : std::nullopt;
            })
        .def_property(
            "product_charges",
            [](const Request& r) {
                return std::vector<std::optional<std::string>>(r.productCharge, r.productCharge + 3);
            },
            [](Request& r, const std::vector<std::optional<std::string>>& v) {
                for (size_t g = 0; g < 3; ++g) r.productCharge[g] = g < v.size() ? v[g] : std::nullopt;
            })
        .def_property(
            "product_peaks",
            [](const Request& r) { return std::vector<std::optional<std::string>>(r.productPeak, r.productPeak + 2); },
            [](Request& r, const std::vector<std::optional<std::string>>& v) {
                for (size_t g = 0; g < 2; ++g) r.productPeak[g] = g < v.size() ? v[g] : std::nullopt;
            })
        .def_readwrite("components", &Request::components)
        .def_readwrite("max_ions", &Request::maxIons)
        .def_readwrite("formula_given", &Request::formulaGiven)
        .def_readwrite("notation", &Request::notation)
        .def_readwrite("ion", &Request::ion)
        .def_readwrite("peptide", &Request::peptide)
        .def_readwrite("mods", &Request::mods)
        .def_readwrite("user_elements", &Request::userElements);

    py::class_<Result>(m, "Result")
        .def_property_readonly("scan", [](const Result& r) { return r.tidy().scan; })
        .def_property_readonly("name", [](const Result& r) { return r.tidy().name; })
        .def_property_readonly("cancelled", [](const Result& r) { return r.tidy().cancelled; })
        .def_property_readonly("warnings", [](const Result& r) { return r.tidy().warnings; })
        .def("tables",
             [](const Result& r) {
                 py::list out;
                 for (const auto& t : r.tidy().tables) out.append(tableDict(t));
                 return out;
             })
        .def("components", [](const Result& r) { return componentsDict(r.tidy().components); })
        .def("totals",
             [](const Result& r) {
                 py::dict d;
                 for (const auto& [name, total] : r.tidy().totals) d[name.c_str()] = total;
                 return d;
             })
        .def("parameters",
             [](const Result& r) {
                 py::dict d;
                 for (const auto& [name, value] : r.tidy().parameters) d[name.c_str()] = pyValue(value);
                 return d;
             })
        .def("json", [](const Result& r) { return renderJson(r.tidy()); })
        .def("tsv", [](const Result& r) { return renderTsv(tidyTable(r.tidy())); })
        .def("tidy_columns", [](const Result& r) { return tidyColumns(r.tidy()); })
        .def("file_bytes", [](const Result& r) { return py::bytes(renderDataSetFile(r.data())); })
        .def("write",
             [](const Result& r, const std::string& path) {
                 const std::string bytes = renderDataSetFile(r.data());
                 std::optional<std::string> failure;
                 {
                     py::gil_scoped_release release;
                     failure = writeTextFile(path, bytes);
                 }
                 if (failure) throw py::value_error(*failure);  // replaced by OSError in the Python layer
             })
        .def(
            "spectrum",
            [](const Result& r, std::optional<double> resolution) {
                const auto profile = r.profile(resolution);
                // The points as the spectrum file lists them: segment by segment, plotStep apart.
                const int n = profile->pointCount;
                py::array_t<double> mz(n), intensity(n);
                auto x = mz.mutable_unchecked<1>();
                auto y = intensity.mutable_unchecked<1>();
                double at = 0;
                int segment = 0;
                for (int i = 0; i < n; ++i) {
                    if (segment < kPlotSegmentSlots && profile->segmentStarts[segment] == i)
                        at = profile->segmentStartMz[segment++];
                    x(i) = at;
                    y(i) = profile->maxIntensity != 0 ? 100.0 * profile->intensities[i] / profile->maxIntensity : 0.0;
                    at += profile->step;
                }
                return py::make_tuple(mz, intensity, profile->resolution);
            },
            py::arg("resolution") = py::none())
        .def(
            "spectrum_file_bytes",
            [](const Result& r, std::optional<double> resolution) {
                return py::bytes(r.spectrumFile(*r.profile(resolution)));
            },
            py::arg("resolution") = py::none());

    m.def("calculate", &calculate, py::arg("request"),
          "Runs one calculation; raises InputError with the program's message when the input is refused.");
    py::class_<ClustersRequest>(m, "ClustersRequest")
        .def(py::init<>())
        .def_readwrite("formulas", &ClustersRequest::formulas)
        .def_property(
            "charges", [](const ClustersRequest& r) { return r.charges.values; },
            [](ClustersRequest& r, std::vector<std::optional<std::string>> v) { r.charges.values = std::move(v); })
        .def_property(
            "stop_fa", [](const ClustersRequest& r) { return r.stopFA.values; },
            [](ClustersRequest& r, std::vector<std::optional<std::string>> v) { r.stopFA.values = std::move(v); })
        .def_property(
            "ion", [](const ClustersRequest& r) { return r.ion.values; },
            [](ClustersRequest& r, std::vector<std::optional<std::string>> v) { r.ion.values = std::move(v); })
        .def_property(
            "mods", [](const ClustersRequest& r) { return r.mods.values; },
            [](ClustersRequest& r, std::vector<std::optional<std::string>> v) { r.mods.values = std::move(v); })
        .def_readwrite("notation", &ClustersRequest::notation)
        .def_readwrite("user_elements", &ClustersRequest::userElements);
    m.def(
        "clusters",
        [](const ClustersRequest& request, int threads) { return clusterArrays(clusters(request, threads)); },
        py::arg("request"), py::arg("threads"),
        "Regular clusters of many ions on threads threads: (row, index, charge, mz, centroid_mz, fa, rel_int, "
        "[(row, message)], [(row, warnings)]), one entry per peak, index -1 for a refused row; the warnings of "
        "the rows that have any, one line each.");
    m.def("_clusters_rows_run", [] { return gClusterRowsRun.load(); });
    m.def("formula_json", &formulaJson, py::arg("formula"), py::arg("charge"), py::arg("notation"), py::arg("ion"),
          py::arg("peptide"), py::arg("mods"),
          "The formula command's JSON (marvolen-cli formula --format json); raises InputError when it is refused.");
    m.def("_time_regular", &timeRegular, py::arg("request"), py::arg("repeats"));
    m.def(
        "_signal_at_first_tick", [](int signal) { gSignalAtFirstTick = signal; }, py::arg("signal"));
    registerFineStructure(
        m, [](py::handle request) { return calcRequest(request.cast<const Request&>()); },
        [](const std::string& message) { throw InputRefused{message}; });
    m.def("user_element_symbols", [] {
        std::vector<std::string> s;
        for (int e = kFirstUserElement; e < kElementCount; ++e) s.push_back(ElementTable::symbol(e));
        return s;
    });
}
