#pragma once

// The component rows of the listed peaks: per row (peak) at most maxIonsPerPeak species with their
// isotope-resolved formula, ion mass and FA, the column widths of the formulas and the rows' totals.
// The engines offer each species they keep (engine/most_probable.h) to its row; the walk
// (engine/reference_walk.h) offers every species it visits, under the same keep rule.

#include "engine/engine_run.h"

#include <cstdint>

namespace mv {

// How a component's ion mass is summed: in extended precision and rounded once (the species of a
// single-stage pass), or rounded to double after every addition (the product species of an MSn run).
enum class MassRounding { Once, EachAddition };

// The ion mass of a species: the monoisotopic part, then per position its lightest and heavy atoms.
double componentMass(const EngineState& state, int32_t positionCount, const int32_t* heavyCount,
                     const int32_t* lightCount, double monoMass, MassRounding rounding);

// Empties the component rows and clears the per-pass flags and width statistics.
void clearComponentRows(CalcResult& result);

// Offers the current species (calc.state.heavyCount, speciesShift, speciesFA over the positions of the
// pass) to its row. posAtoms gives the atoms per position of the ion whose species this is; the
// monoisotopic part is that of the same ion. Does nothing unless calc.params.listComponents is set.
void recordComponent(const EngineRun& calc, int32_t positionCount, int32_t monoElemCount, double monoMass,
                     const int32_t* monoElem, const int32_t* monoCount, const int32_t* posAtoms,
                     MassRounding rounding = MassRounding::Once);

struct FormulaText {
    int32_t length = 0;       // characters written, or -1 when the text did not fit
    int32_t groups = 0;       // parenthesised groups
    int32_t symbolChars = 0;  // element-symbol characters
};

// Writes the isotope-resolved formula of a species, e.g. (12C)5(13C)(1H)12(16O)6, into out
// (outSize bytes, terminated). Groups come in ascending element index over the positions and the
// monoisotopic elements; heavy isotopes in stored order. When the text needs outSize characters or
// more, length is -1 and out holds a truncated prefix.
FormulaText buildComponentFormula(const EngineState& state, int32_t positionCount, const int32_t* heavyCount,
                                  const int32_t* lightCount, int32_t monoElemCount, const int32_t* monoElem,
                                  const int32_t* monoCount, char* out, int32_t outSize);

// Counts a written formula into the column widths of the component listing: the most symbol
// characters, and among formulas with that many the most digits.
void noteComponentWidth(CalcResult& result, const FormulaText& f);

// Sorts every row by ascending mass and sets the row totals and maxima and the omission flags.
// Idempotent.
void finishComponentLists(const CalcParams& params, CalcResult& result);

}  // namespace mv
