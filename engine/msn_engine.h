#pragma once

// The MSn engine: the product ion clusters of two to four MS steps, as products of the parts' shift
// distributions (dissociation keeps which atoms are heavy and every choice of the loss's atoms is
// equally likely, so a species of [P+i] splits into independent make-ups of product and loss), or,
// when Cancel cut the precursor's levels short, of the parts' (level, shift) tables within the
// completed levels; the last generation's components are its most probable species
// (engine/most_probable.h). The species walk with its split component tables
// (engine/msn_components.h) is the tests' reference in engine/reference_walk.h.

#include "engine/engine_run.h"
#include "isodata/formula.h"

#include <cstdint>

namespace mv {

// One MSn run on calc: msSteps, precursorPeakIndex, product1PeakIndex, product2PeakIndex, the roles
// product, loss2, product2, loss3, product3, listComponents and the listed range are read from calc;
// elementCount, precursor and loss1 are handed to prepareElements. Results go to peakFA (which must
// be all 0), totalFA, levelsDone and, with listing on, the component tables. The cancel request is
// polled once per precursor level; cancelFlag tells whether it stopped the run. Inputs
// outside what the parameter checks allow store nothing.
void runMsnEngine(const EngineRun& calc, int32_t elementCount, Composition precursor, Composition loss1);

}  // namespace mv
