/*
 * Exposes the isotopic fine structure to Python. The fine_structure function converts a Python
 * request through the supplied toRequest, then runs runFineStructure on a per-thread workspace
 * with the GIL released. A refusal or error goes to the supplied refuse callback, which raises.
 * Otherwise the structure is wrapped in a FineResult. That object only holds the computed
 * structure; its arrays, centroids and profile methods derive their numpy data from it each time
 * they are called.
 */
#include "fine_module.h"

#include "control/fine_calculation.h"
#include "display/fine_profile.h"
#include "isodata/element_table.h"

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <memory>
#include <optional>
#include <vector>

namespace py = pybind11;

namespace mv::python {

namespace {

// A workspace per calling thread for the parameter entry (the engine does not run).
CalcWorkspace& fineWorkspace() {
    // Created on a thread's first call and reused afterwards, so concurrent calls from different
    // threads never share a workspace.
    thread_local std::unique_ptr<CalcWorkspace> ws = std::make_unique<CalcWorkspace>();
    return *ws;  // NOLINT(clang-analyzer-cplusplus.NewDelete)
}

template <typename T>
py::array_t<T> array(const std::vector<T>& v) {
    // Builds a new one-dimensional numpy array of v.size() elements from the vector's data.
    return py::array_t<T>(static_cast<py::ssize_t>(v.size()), v.data());
}

// The computed fine structure, kept whole so that centroids and profiles are made from it on request.
struct FineResult {
    // Shared and const, so copies of a FineResult that pybind11 makes all point at one structure.
    std::shared_ptr<const FineStructure> fs;
    std::string formulaText;
    // Set from the first selected peak when there is one.
    int32_t precursorPeak = -1;  // -1: the ion itself
    // An MSn chain's selected peaks, [P+i] first; the Product scan's precursor peak alone; none for an ion.
    std::vector<int32_t> selectedPeaks;

    py::dict arrays() const {
        const auto& sp = fs->species;
        std::vector<double> mass, mz, p;
        std::vector<int32_t> peak;
        std::vector<std::string> formula;
        // One entry per species, in species order, so an index here is the same index that
        // centroids lists in members.
        for (size_t i = 0; i < sp.size(); ++i) {
            mass.push_back(sp[i].mass);
            mz.push_back(sp[i].mz);
            p.push_back(sp[i].probability);
            peak.push_back(sp[i].peak);
            formula.push_back(fs->formula(i));
        }
        py::dict d;
        d["mass"] = array(mass);
        d["mz"] = array(mz);
        d["probability"] = array(p);
        d["peak"] = array(peak);
        d["formula"] = formula;
        return d;
    }
};

}  // namespace

void registerFineStructure(py::module_& m, const std::function<CalcRequest(py::handle)>& toRequest,
                           const std::function<void(const std::string&)>& refuse) {
    py::class_<FineResult>(m, "FineResult")
        .def_property_readonly("charge", [](const FineResult& r) { return r.fs->charge; })
        .def_property_readonly("total", [](const FineResult& r) { return r.fs->total; })
        .def_property_readonly("spectrum_total", [](const FineResult& r) { return r.fs->spectrumTotal; })
        .def_property_readonly("most_probable", [](const FineResult& r) { return r.fs->mostProbable; })
        .def_property_readonly("formula_text", [](const FineResult& r) { return r.formulaText; })
        .def_property_readonly("precursor_peak", [](const FineResult& r) { return r.precursorPeak; })
        .def_property_readonly("selected_peaks", [](const FineResult& r) { return r.selectedPeaks; })
        .def("arrays", &FineResult::arrays)
        .def(
            "centroids",
            [](const FineResult& r, double resolution) {
                std::vector<FineCentroid> cs;
                {
                    // The GIL is released only around the C++ computation, which touches no Python
                    // objects. Other Python threads can run meanwhile.
                    py::gil_scoped_release release;
                    cs = fineCentroids(*r.fs, resolution);
                }
                std::vector<double> mz, mass, p, rel;
                std::vector<int32_t> peak;
                py::list members, shares;
                for (const FineCentroid& c : cs) {
                    mz.push_back(c.mz);
                    mass.push_back(c.mass);
                    p.push_back(c.probability);
                    rel.push_back(c.relInt);
                    peak.push_back(c.peak);
                    std::vector<int32_t> idx;
                    std::vector<double> share;
                    for (const uint32_t i : c.members) {
                        idx.push_back(static_cast<int32_t>(i));
                        // A species' share of its centroid: probability 0.3 in a centroid of 0.6
                        // gives 0.5. A centroid of zero probability gives 0 instead of dividing by
                        // zero.
                        share.push_back(c.probability > 0 ? r.fs->species[i].probability / c.probability : 0.0);
                    }
                    members.append(array(idx));
                    shares.append(array(share));
                }
                py::dict d;
                d["mz"] = array(mz);
                d["mass"] = array(mass);
                d["probability"] = array(p);
                d["rel_int"] = array(rel);
                d["peak"] = array(peak);
                d["members"] = members;
                d["shares"] = shares;
                return d;
            },
            py::arg("resolution"))
        .def(
            "profile",
            [](const FineResult& r, double resolution) {
                FineProfile profile;
                {
                    py::gil_scoped_release release;
                    profile = fineProfile(*r.fs, resolution);
                }
                // Returns (mz, intensity, errorBound).
                return py::make_tuple(array(profile.mz), array(profile.intensity), profile.errorBound);
            },
            py::arg("resolution"));

    m.def(
        "fine_structure",
        [toRequest, refuse](py::handle request, const std::string& mode, double value) {
            CalcRequest r = toRequest(request);
            FineRequest fine;
            // Any mode other than "coverage" runs as a threshold.
            fine.mode = mode == "coverage" ? FineRequest::Mode::Coverage : FineRequest::Mode::Threshold;
            fine.value = value;
            FineOutcome outcome;
            {
                py::gil_scoped_release release;
                outcome = runFineStructure(r, fine, fineWorkspace());
            }
            if (outcome.refusal) {
                std::string text;
                // The outcome's messages are joined one per line.
                for (const auto& message : outcome.messages) text += (text.empty() ? "" : "\n") + message;
                const CalcRefusal& why = *outcome.refusal;
                // An element without isotope data and without a message gets a text naming its
                // symbol and the user_elements form to supply.
                if (why.userElement >= 0 && why.message.empty()) {
                    const std::string symbol = ElementTable::symbol(why.userElement);
                    text = symbol + " needs isotope data: give it in user_elements, {'" + symbol +
                           "': (LIGHT, [(HEAVY_MASS, FA), ...])} with each isotope's exact mass.";
                }
                // refuse is the module's InputError raiser. Without messages or a user element,
                // the refusal's own message is raised.
                refuse(text.empty() ? why.message : text);
            }
            if (!outcome.ok) refuse(outcome.error);
            FineResult result;
            result.formulaText = outcome.formulaText;
            result.selectedPeaks = outcome.selectedPeaks;
            // The result reports the first selected peak as its precursor peak.
            if (!result.selectedPeaks.empty()) result.precursorPeak = result.selectedPeaks.front();
            // The outcome's structure is moved into shared const storage, with no copy of its
            // species.
            result.fs = std::make_shared<const FineStructure>(std::move(outcome.structure));
            return result;
        },
        py::arg("request"), py::arg("mode"), py::arg("value"),
        "The isotopic fine structure of a Regular (scan 0), Product (scan 3, its max_precursor_peak the "
        "precursor peak dissociated) or MSn (scan 4, the last generation's product ions) request; raises "
        "InputError when refused.");
}

}  // namespace mv::python
