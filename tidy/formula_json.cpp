/*
 * Writes a formula report as one flat JSON line through renderJsonObject, with both element lists
 * and every mass in full.
 */
#include "tidy/formula_json.h"

#include "isodata/notation.h"
#include "tidy/tidy.h"

namespace mv {

std::string renderFormulaJson(const FormulaReport& r) {
    return renderJsonObject({
        {"formula", plainFormulaText(r.parsed)},
        {"labels", r.labels},
        {"polyisotopic", formulaElementList(r.parsed, true)},
        {"monoisotopic", formulaElementList(r.parsed, false)},
        {"polyisotopic_atoms", int64_t{r.polyAtoms}},
        {"charge", int64_t{r.charge}},
        {"electron_mass", kElectronMass},
        {"mass_a0", r.massA0},
        {"mz_a0", r.charge == 0 ? TidyValue() : TidyValue(r.mz)},
        {"monoisotopic_mass", r.monoisotopicMass},
        {"average_mass", r.averageMass},
    });
}

}  // namespace mv
