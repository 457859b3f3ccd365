#pragma once

// The fine structure in the compiled module: marvolen.fine_structure() and its result object,
// registered beside the calculations. The request comes in as the module's own Request object, which
// the caller turns into a calculation request; refuse raises the package's InputError.

#include "control/calculation.h"

#include <pybind11/pybind11.h>

#include <functional>
#include <string>

namespace mv::python {

void registerFineStructure(pybind11::module_& m, const std::function<CalcRequest(pybind11::handle)>& toRequest,
                           const std::function<void(const std::string&)>& refuse);

}  // namespace mv::python
