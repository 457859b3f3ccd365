// The compiled half of the Python package: one calculation through the program's own calculation
// sequence, and its data set held by a result object that lists, writes and plots it.

#include "base/scan_type.h"
#include "control/calculation.h"
#include "display/profile.h"
#include "document/data_set_file.h"
#include "engine/cluster_engine.h"
#include "engine/workspace.h"
#include "isodata/element_table.h"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <chrono>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace py = pybind11;

namespace mv::python {

namespace {

// A workspace per calling thread, reused by its next calculation: runCalculation sets one up as a
// freshly started program would, and a result copies out everything it keeps, so calls on
// different threads never share one and a call never pays for allocating and clearing a new one.
CalcWorkspace& threadWorkspace() {
    thread_local std::unique_ptr<CalcWorkspace> ws = std::make_unique<CalcWorkspace>();
    return *ws;
}

double absCharge(int32_t charge) { return static_cast<double>(std::abs(static_cast<int64_t>(charge))); }

// One peak table as the data-set file lists it.
struct PeakTable {
    std::string name;        // "ion", "fragment", "product", "P+k", "1G", "2G", "3G"
    std::string label;       // what the peaks are called: "A", "P", "1G", ...
    std::optional<double> parentMz;  // Product and MSn: m/z of the peak dissociated into this table
    std::vector<int32_t> index;
    std::vector<double> nominalMz;
    std::vector<double> fa;
    std::vector<double> relInt;
    double total = 0;
};

// The component ions of the listed peaks, with the ion they belong to.
struct Components {
    std::string table;
    std::vector<int32_t> peak;
    std::vector<std::string> formula;
    std::vector<double> mass;
    std::vector<double> mz;
    std::vector<double> fa;
    std::vector<double> relInt;
};

// A table's listing ends once its sum has reached the threshold and the next slot is below this
// (the data-set file's rule, so the arrays hold the file's peaks).
constexpr double kNextPeakNegligible = 0.000002;

void addPeak(PeakTable& t, int32_t i, double massA0, int32_t charge, double fa, double maxFA) {
    t.index.push_back(i);
    t.nominalMz.push_back((i + massA0) / absCharge(charge));
    t.fa.push_back(fa);
    t.relInt.push_back(maxFA == 0.0 ? 0.0 : 100.0 * fa / maxFA);
}

PeakTable listedTable(std::string name, std::string label, const double* fa, int count, double massA0, int32_t charge,
                      double threshold) {
    PeakTable t{std::move(name), std::move(label), std::nullopt, {}, {}, {}, {}, 0};
    const double maxFA = *std::max_element(fa, fa + count);
    double sum = 0;
    for (int i = 0; i < count; ++i) {
        addPeak(t, i, massA0, charge, fa[i], std::max(maxFA, 0.0));
        sum += fa[i];
        if (i + 1 < count && sum >= threshold && fa[i + 1] < kNextPeakNegligible) break;
    }
    t.total = sum;
    return t;
}

PeakTable block(std::string name, std::string label, double parentMz, const double* fa, int count, double massA0,
                int32_t charge, bool unitWhenEmpty) {
    PeakTable t{std::move(name), std::move(label), parentMz, {}, {}, {}, {}, 0};
    double total = 0;
    double maxFA = 0;
    for (int j = 0; j < count; ++j) {
        total += fa[j];
        maxFA = std::max(maxFA, fa[j]);
    }
    if (unitWhenEmpty && total == 0) maxFA = 1;
    for (int j = 0; j < count; ++j) addPeak(t, j, massA0, charge, fa[j], maxFA);
    t.total = total;
    return t;
}

std::vector<PeakTable> peakTables(const DataSet& d, double& grandTotal) {
    std::vector<PeakTable> tables;
    const auto mz = [](int i, double m, int32_t z) { return (i + m) / absCharge(z); };
    switch (static_cast<ScanType>(d.scanType)) {
    case ScanType::Regular:
        tables.push_back(listedTable("ion", "A", d.peakFA, kPeakSlots, d.ionMassA0, d.ionCharge, d.reportedFA));
        break;
    case ScanType::Precursor:
        tables.push_back(listedTable("fragment", "P", d.peakFA, kTandemTableSlots, d.ionMassA0, d.ionCharge,
                                     d.reportedFA));
        tables.push_back(listedTable("product", "F", d.peakFA + kTandemTableSlots, kTandemTableSlots,
                                     d.product1MassA0, d.product1Charge, d.reportedFA2));
        break;
    case ScanType::NeutralLoss:
        tables.push_back(listedTable("product", "P", d.peakFA, kTandemTableSlots, d.ionMassA0, d.ionCharge,
                                     d.reportedFA2));
        tables.push_back(listedTable("fragment", "N", d.peakFA + kTandemTableSlots, kTandemTableSlots,
                                     d.ionMassA0 - d.product1MassA0, d.ionCharge, d.reportedFA));
        break;
    case ScanType::Product:
        for (int k = 0;; ++k) {
            const int first = k * (k + 1) / 2;
            if (first + k >= kPeakSlots) break;
            tables.push_back(block("P+" + std::to_string(k), "F", mz(k, d.ionMassA0, d.ionCharge), d.peakFA + first,
                                   k + 1, d.product1MassA0, d.product1Charge, true));
            grandTotal += tables.back().total;
            if (!(grandTotal <= d.reportedFA && k < d.maxPrecursorPeak)) break;
        }
        break;
    case ScanType::MSn: {
        const int p = d.precursorPeakIndex, g1 = d.product1PeakIndex, g2 = d.product2PeakIndex;
        const auto count = [](int first, int last) { return std::clamp(last + 1, 0, std::max(0, kPeakSlots - first)); };
        tables.push_back(block("1G", "1G", mz(p, d.ionMassA0, d.ionCharge), d.peakFA, count(0, p), d.product1MassA0,
                               d.product1Charge, false));
        if (d.msSteps > 2)
            tables.push_back(block("2G", "2G", mz(g1, d.product1MassA0, d.product1Charge), d.peakFA + p + 1,
                                   count(p + 1, g1), d.product2MassA0, d.product2Charge, false));
        if (d.msSteps > 3)
            tables.push_back(block("3G", "3G", mz(g2, d.product2MassA0, d.product2Charge), d.peakFA + p + g1 + 2,
                                   count(p + g1 + 2, g2), d.product3MassA0, d.product3Charge, false));
        break;
    }
    }
    return tables;
}

// The listing's warning lines, from the flags the calculation left in its workspace.
std::vector<std::string> warningsOf(const DataSet& d, const CalcWorkspace& ws) {
    std::vector<std::string> w;
    const auto scan = static_cast<ScanType>(d.scanType);
    const bool twoPass = scan == ScanType::Precursor || scan == ScanType::NeutralLoss;
    if (ws.beyondSlotsCount != 0)
        w.push_back("WARNING - ions of mass > A+" + std::to_string((twoPass ? kTandemTableSlots : kPeakSlots) - 1) +
                    " were encountered in this calculation.");
    // The relative intensities rest on the largest peak the slots hold; one in the last slot may
    // have a larger neighbour beyond them.
    if (scan == ScanType::Regular || twoPass) {
        const int slots = twoPass ? kTandemTableSlots : kPeakSlots;
        bool suspect = false;
        for (int r = 0; r < (twoPass ? 2 : 1); ++r) {
            const double* fa = d.peakFA + r * slots;
            suspect = suspect || std::max_element(fa, fa + slots) - fa >= slots - 1;
        }
        if (suspect) w.push_back("WARNING - the relative intensities may be in error.");
    }
    if (d.listComponentsOption) {
        if (ws.compFormulaTooLong) w.push_back("Ions with very large formulas are not included in the above.");
        if (ws.compLowIntensityOmitted) w.push_back("Low intensity ions are not included in some of the above.");
        if (ws.compHighMassMissing) w.push_back("Important ions might be missing from high mass peaks.");
    }
    return w;
}

const char* componentTable(const DataSet& d) {
    switch (static_cast<ScanType>(d.scanType)) {
    case ScanType::NeutralLoss: return "product";
    case ScanType::MSn: return d.msSteps == 2 ? "1G" : d.msSteps == 3 ? "2G" : "3G";
    default: return "ion";
    }
}

py::array_t<double> doubles(const std::vector<double>& v) { return py::array_t<double>(v.size(), v.data()); }
py::array_t<int32_t> ints(const std::vector<int32_t>& v) { return py::array_t<int32_t>(v.size(), v.data()); }

}  // namespace

// Raised for a refused input: the program's own message.
struct InputRefused {
    std::string message;
};

// A finished calculation. It owns copies of the component tables its data set refers to, so the
// workspace is free for the thread's next calculation.
class Result {
public:
    Result(const CalcOutcome& outcome, const CalcWorkspace& ws) : data_(outcome.data), cancelled_(outcome.cancelled) {
        const DataSet& d = outcome.data;
        if (d.listComponentsOption && d.compFormulas && d.maxIonsPerPeak > 0) {
            const int rows = std::clamp(d.lastListedPeak - d.firstListedPeak + 1, 0, kMaxListedRows);
            const size_t entries = std::min<size_t>(static_cast<size_t>(rows) * d.maxIonsPerPeak, kMaxComponentEntries);
            formulas_.assign(d.compFormulas[0], d.compFormulas[0] + entries * kComponentFormulaChars);
            masses_.assign(d.compMasses, d.compMasses + entries);
            fas_.assign(d.compFAs, d.compFAs + entries);
            totals_.assign(d.peakCompTotalFA, d.peakCompTotalFA + rows);
            maxima_.assign(d.peakCompMaxFA, d.peakCompMaxFA + rows);
            counts_.assign(d.peakCompCount, d.peakCompCount + rows);
            data_.lastListedPeak = d.firstListedPeak + rows - 1;
        }
        pointAtOwnTables();
        warnings_ = warningsOf(d, ws);
        tables_ = peakTables(data_, grandTotal_);
    }
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;

    const DataSet& data() const { return data_; }
    bool cancelled() const { return cancelled_; }
    const std::vector<std::string>& warnings() const { return warnings_; }
    const std::vector<PeakTable>& tables() const { return tables_; }
    double grandTotal() const { return grandTotal_; }

    Components components() const {
        Components c;
        c.table = componentTable(data_);
        if (counts_.empty()) return c;
        const auto ion = plottedIon(data_);
        const double z = ion ? absCharge(ion->charge) : 1.0;
        for (size_t p = 0; p < counts_.size(); ++p) {
            const int count = std::clamp(counts_[p], 0, data_.maxIonsPerPeak);
            for (int j = 0; j < count; ++j) {
                const size_t e = p * static_cast<size_t>(data_.maxIonsPerPeak) + static_cast<size_t>(j);
                if (e >= masses_.size()) break;
                c.peak.push_back(data_.firstListedPeak + static_cast<int32_t>(p));
                const char* text = formulas_.data() + e * kComponentFormulaChars;
                c.formula.emplace_back(text, strnlen(text, kComponentFormulaChars));
                c.mass.push_back(masses_[e]);
                c.mz.push_back(masses_[e] / z);
                c.fa.push_back(fas_[e]);
                c.relInt.push_back(maxima_[p] != 0 ? 100.0 * fas_[e] / maxima_[p] : 0.0);
            }
        }
        return c;
    }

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
    void pointAtOwnTables() {
        if (counts_.empty()) {
            data_.compFormulas = nullptr;
            data_.compMasses = data_.compFAs = data_.peakCompTotalFA = data_.peakCompMaxFA = nullptr;
            data_.peakCompCount = nullptr;
            return;
        }
        data_.compFormulas = reinterpret_cast<const char(*)[kComponentFormulaChars]>(formulas_.data());
        data_.compMasses = masses_.data();
        data_.compFAs = fas_.data();
        data_.peakCompTotalFA = totals_.data();
        data_.peakCompMaxFA = maxima_.data();
        data_.peakCompCount = counts_.data();
    }

    DataSet data_;
    bool cancelled_ = false;
    std::vector<char> formulas_;  // kComponentFormulaChars per entry
    std::vector<double> masses_, fas_, totals_, maxima_;
    std::vector<int32_t> counts_;
    std::vector<std::string> warnings_;
    std::vector<PeakTable> tables_;
    double grandTotal_ = 0;
};

namespace {

std::optional<FieldEntry> entry(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return FieldEntry(*text);
}

// The message a refused request prints, as the command line prints it.
std::string refusalText(const CalcOutcome& outcome) {
    const CalcRefusal& r = *outcome.refusal;
    if (r.userElement >= 0 && r.message.empty()) {
        const std::string symbol = ElementTable::symbol(r.userElement);
        return symbol + " needs isotope data: give it in user_elements, {'" + symbol +
               "': (LIGHT, [(HEAVY, FA), ...])} (HEAVY is " +
               (r.accurateMass ? "the isotope's exact mass, since components are listed"
                               : "its mass-number increment over the lightest isotope") +
               ").";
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
    // element symbol -> (light, [(heavy, fa)])
    std::vector<std::pair<std::string, std::pair<std::string, std::vector<std::pair<std::string, std::string>>>>>
        userElements;
};

CalcRequest calcRequest(const Request& in) {
    CalcRequest r;
    if (in.scan < 0 || in.scan > static_cast<int>(ScanType::MSn)) throw py::value_error("unknown scan type");
    r.scan = static_cast<ScanType>(in.scan);
    r.formula = in.formula;
    r.charge = entry(in.charge);
    r.stopFA = entry(in.stopFA);
    r.maxPrecursorPeak = entry(in.maxPrecursorPeak);
    r.precursorPeak = entry(in.precursorPeak);
    r.msSteps = entry(in.msSteps);
    for (int g = 0; g < 3; ++g) {
        r.products[g].formula = entry(in.productFormula[g]);
        r.products[g].charge = entry(in.productCharge[g]);
        if (g < 2) r.products[g].peak = entry(in.productPeak[g]);
    }
    if (in.components) {
        r.listComponents = true;
        r.firstListedPeak = FieldEntry(in.components->first);
        r.lastListedPeak = FieldEntry(in.components->second);
    }
    r.maxIonsToList = entry(in.maxIons);
    for (const auto& [symbol, data] : in.userElements) {
        const auto element = elementIndex(symbol);
        if (!element || *element < kFirstUserElement)
            throw py::value_error("user_elements: '" + symbol + "' is not a user element (Jx, Jy, Jz, Qx, Qy or Qz)");
        UserElementEntry e;
        e.light = data.first;
        for (const auto& [heavy, fa] : data.second) e.heavy.emplace_back(heavy, fa);
        r.userElements[*element] = std::move(e);
    }
    return r;
}

std::unique_ptr<Result> calculate(const Request& in) {
    const CalcRequest request = calcRequest(in);
    std::unique_ptr<Result> result;
    std::optional<std::string> refusal;
    std::atomic<bool> interrupted{false};
    {
        py::gil_scoped_release release;
        CalcWorkspace& ws = threadWorkspace();
        CalcHooks hooks;
        // Ctrl+C in the interpreter stops a long calculation at its next level, as Cancel does.
        hooks.progressInterval = std::chrono::milliseconds(200);
        hooks.progress = [&](double) {
            if (interrupted) return;
            py::gil_scoped_acquire acquire;
            if (PyErr_CheckSignals() != 0) {
                interrupted = true;
                ws.cancelRequest.store(true, std::memory_order_relaxed);
            }
        };
        hooks.partTwo = [&](CalcWorkspace& w) {
            if (interrupted) w.cancelRequest.store(true, std::memory_order_relaxed);
        };
        const CalcOutcome outcome = runCalculation(request, ws, hooks);
        if (outcome.refusal)
            refusal = refusalText(outcome);
        else if (outcome.ran)
            result = std::make_unique<Result>(outcome, ws);
    }
    if (interrupted) throw py::error_already_set();
    if (refusal) throw InputRefused{*refusal};
    if (!result) throw std::runtime_error("the calculation did not run");
    return result;
}

// For bench/: per repeat, the seconds of the Regular scan's bare engine pass and of the whole
// calculation sequence on this thread's workspace, so that the Python layer's cost can be told from
// the engine's in one run.
py::tuple timeRegular(const Request& in, int repeats) {
    using Clock = std::chrono::steady_clock;
    const CalcRequest request = calcRequest(in);
    if (request.scan != ScanType::Regular) throw py::value_error("times Regular scans only");
    std::vector<double> engine, whole;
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
            runClusterPass(ws, *ion, nullptr, 0);
            engine.push_back(std::chrono::duration<double>(Clock::now() - start).count());
            start = Clock::now();
            runCalculation(request, ws);
            whole.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        }
    }
    return py::make_tuple(engine, whole);
}

py::dict tableDict(const PeakTable& t) {
    py::dict d;
    d["name"] = t.name;
    d["label"] = t.label;
    d["parent_mz"] = t.parentMz ? py::cast(*t.parentMz) : py::none();
    d["index"] = ints(t.index);
    d["nominal_mz"] = doubles(t.nominalMz);
    d["fa"] = doubles(t.fa);
    d["rel_int"] = doubles(t.relInt);
    d["total"] = t.total;
    return d;
}

}  // namespace

}  // namespace mv::python

PYBIND11_MODULE(_marvolen, m) {
    using namespace mv;
    using namespace mv::python;
    m.doc() = "Marvolen's calculation core: isotope clusters of ions and their tandem MS products.";

    static py::exception<InputRefused> inputError(m, "InputError", PyExc_ValueError);
    py::register_exception_translator([](std::exception_ptr p) {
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
            "products", [](const Request& r) { return std::vector<std::optional<std::string>>(r.productFormula, r.productFormula + 3); },
            [](Request& r, const std::vector<std::optional<std::string>>& v) {
                for (size_t g = 0; g < 3; ++g) r.productFormula[g] = g < v.size() ? v[g] : std::nullopt;
            })
        .def_property(
            "product_charges", [](const Request& r) { return std::vector<std::optional<std::string>>(r.productCharge, r.productCharge + 3); },
            [](Request& r, const std::vector<std::optional<std::string>>& v) {
                for (size_t g = 0; g < 3; ++g) r.productCharge[g] = g < v.size() ? v[g] : std::nullopt;
            })
        .def_property(
            "product_peaks", [](const Request& r) { return std::vector<std::optional<std::string>>(r.productPeak, r.productPeak + 2); },
            [](Request& r, const std::vector<std::optional<std::string>>& v) {
                for (size_t g = 0; g < 2; ++g) r.productPeak[g] = g < v.size() ? v[g] : std::nullopt;
            })
        .def_readwrite("components", &Request::components)
        .def_readwrite("max_ions", &Request::maxIons)
        .def_readwrite("user_elements", &Request::userElements);

    py::class_<Result>(m, "Result")
        .def_property_readonly("scan", [](const Result& r) { return r.data().scanType; })
        .def_property_readonly("name", [](const Result& r) { return r.data().name; })
        .def_property_readonly("cancelled", &Result::cancelled)
        .def_property_readonly("warnings", &Result::warnings)
        .def_property_readonly("grand_total", &Result::grandTotal)
        .def("tables",
             [](const Result& r) {
                 py::list out;
                 for (const auto& t : r.tables()) out.append(tableDict(t));
                 return out;
             })
        .def("components",
             [](const Result& r) {
                 const Components c = r.components();
                 py::dict d;
                 d["table"] = c.table;
                 d["peak"] = ints(c.peak);
                 d["formula"] = c.formula;
                 d["mass"] = doubles(c.mass);
                 d["mz"] = doubles(c.mz);
                 d["fa"] = doubles(c.fa);
                 d["rel_int"] = doubles(c.relInt);
                 return d;
             })
        .def("parameters",
             [](const Result& r) {
                 const DataSet& d = r.data();
                 py::dict p;
                 p["formula"] = d.ionFormula;
                 p["charge"] = d.ionCharge;
                 p["mass_a0"] = d.ionMassA0;
                 const std::string* formulas[] = {&d.product1Formula, &d.product2Formula, &d.product3Formula};
                 const int32_t charges[] = {d.product1Charge, d.product2Charge, d.product3Charge};
                 const double masses[] = {d.product1MassA0, d.product2MassA0, d.product3MassA0};
                 const auto scan = static_cast<ScanType>(d.scanType);
                 const int generations = scan == ScanType::Regular ? 0 : scan == ScanType::MSn ? d.msSteps - 1 : 1;
                 for (int g = 0; g < generations; ++g) {
                     const std::string suffix = g == 0 ? "" : std::to_string(g + 1);
                     p[("product" + suffix).c_str()] = *formulas[g];
                     p[("product" + suffix + "_charge").c_str()] = charges[g];
                     p[("product" + suffix + "_mass_a0").c_str()] = masses[g];
                 }
                 if (scan == ScanType::Regular || scan == ScanType::Precursor || scan == ScanType::NeutralLoss ||
                     scan == ScanType::Product)
                     p["stop_fa"] = d.reportedFA;
                 if (scan == ScanType::Product) p["max_precursor_peak"] = d.maxPrecursorPeak;
                 if (scan == ScanType::MSn) {
                     p["steps"] = d.msSteps;
                     p["precursor_peak"] = d.precursorPeakIndex;
                     if (d.msSteps > 2) p["product1_peak"] = d.product1PeakIndex;
                     if (d.msSteps > 3) p["product2_peak"] = d.product2PeakIndex;
                 }
                 if (d.listComponentsOption) {
                     p["components"] = py::make_tuple(d.firstListedPeak, d.lastListedPeak);
                     p["max_ions"] = d.maxIonsPerPeak;
                 }
                 return p;
             })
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
        .def("spectrum",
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
        .def("spectrum_file_bytes",
             [](const Result& r, std::optional<double> resolution) {
                 return py::bytes(r.spectrumFile(*r.profile(resolution)));
             },
             py::arg("resolution") = py::none());

    m.def("calculate", &calculate, py::arg("request"),
          "Runs one calculation; raises InputError with the program's message when the input is refused.");
    m.def("_time_regular", &timeRegular, py::arg("request"), py::arg("repeats"));
    m.def("user_element_symbols", [] {
        std::vector<std::string> s;
        for (int e = kFirstUserElement; e < kElementCount; ++e) s.push_back(ElementTable::symbol(e));
        return s;
    });
}
