#pragma once

// Isotopic fine structure: the individual isotopologues of an ion, each with its exact mass, m/z,
// probability, [A+i] peak and isotope-resolved formula, either every one above a probability
// threshold relative to the most abundant, or the smallest set that covers a total probability.
//
// How. An isotopologue is one make-up per element (a multinomial over that element's isotopes), and
// its probability is the product of the elements' factors. Each element's make-ups are grown from its
// most probable one by moving one atom at a time between isotopes, keeping those that can still reach
// the threshold; a depth-first product over the elements, each list sorted by probability, stops as
// soon as the rest cannot reach it. The work is proportional to the isotopologues kept.
//
// Numbers. Each element's most probable make-up is formed as an exact product of its binomial ratios
// and powers in extended precision with a separate binary exponent; the others follow from it by the
// one-atom ratio c_i a_j / ((c_j + 1) a_i). Masses are sums of isotope masses in extended precision.
// Everything leaves rounded once to double, so each number is within about one unit in the last place
// of the exact value.
//
// Tandem product ions. A product ion and its neutral loss taken from one natural precursor are two
// independent natural isotopologues, so the product ion spectrum of precursor peak [A+k] holds each
// product isotopologue d with probability P(d) × L(k − shift(d)), L being the nominal cluster of the
// neutral loss; the spectrum's total is the FA of precursor peak [A+k].
//
// MSn chains. The same holds along a chain: a split chooses which atoms leave without regard to
// their isotopes (hypergeometric over a natural, i.e. multinomial, parent), so the last product d
// and the losses L1 .. Lm of the m = n − 1 dissociations are independent natural isotopologues whose
// atoms make up the precursor. Generation g (the precursor being generation 0) holds d and the
// losses L(g+1) .. Lm, so selecting its peak p_g (precursor [P+i], then [1G+j], then [2G+k]) asks
//   shift(d) + shift(L(g+1)) + ... + shift(Lm) = p_g   for g = 0 .. m − 1.
// Taking the differences of successive conditions, shift(Lg) = p(g−1) − p_g for g < m and
// shift(Lm) = p(m−1) − shift(d): the conditions fix every loss's shift, and by independence
//   P(d in the spectrum) = P(d) × Lm(p(m−1) − shift(d)) × Π_{0<g<m} Lg(p(g−1) − p_g),
// with Lg also the loss's nominal cluster; for n = 3, P(d) × L2(j − shift(d)) × L1(i − j). The
// earlier losses give one factor for the whole spectrum. Summing over d with shift(d) = s gives
// the last generation's peak [mG+s], and over every d the FA of the selected peak of generation
// m − 1 ([P+i] for n = 2, [1G+j] for n = 3, [2G+k] for n = 4).

#include "isodata/element_table.h"
#include "isodata/formula.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace mv {

struct FineIsotope {
    int32_t massNumber = 0;
    double mass = 0;  // exact
    double abundance = 0;
};

// One polyisotopic element of an ion.
struct FineElement {
    int32_t element = 0;  // element-table index
    int32_t atoms = 0;
    std::vector<FineIsotope> isotopes;  // the lightest first, then the heavy ones in the table's order
};

// The ion whose fine structure is computed: its isotope data copied out of the element table.
struct FineIon {
    std::vector<FineElement> elements;              // polyisotopic, ascending element index
    std::vector<std::pair<int32_t, int32_t>> mono;  // monoisotopic elements: (element index, count)
    double monoMass = 0;                            // their mass less the charge's electrons
    int32_t charge = 1;
};

// The ion of a checked role (the workspace's ion, product or loss) from the element table.
// userHeavyMass (may be null) holds exact masses of user elements' heavy isotopes entered as
// mass-number increments (by heavy entry from kFirstUserHeavy, 0 where unknown). Answers an error
// text when an isotope's exact mass is unknown, else empty.
std::string fineIonOf(const IonDefinition& role, int32_t charge, const ElementTable& table, const double* userHeavyMass,
                      FineIon& ion);

// The ion of a plain composition (monoisotopic counts included) and charge, from the program's
// element table; the charge's electrons are taken off with kElectronMass.
std::string fineIonOf(const Composition& comp, int32_t charge, FineIon& ion);

struct FineRequest {
    enum class Mode { Threshold, Coverage };
    Mode mode = Mode::Threshold;
    // Threshold: keep every isotopologue whose probability is at least value × the most abundant's
    // (0 < value ≤ 1). Coverage: the fewest isotopologues, most probable first, whose probabilities
    // add up to at least value × the spectrum's total (0 < value ≤ 1).
    double value = 1e-6;
    // More isotopologues than this are refused rather than computed (about 60 bytes each).
    size_t maxSpecies = 5'000'000;
    // When given, polled while the isotopologues are found: once it is set the computation stops
    // and is refused with kFineCancelled, so that a front end's Cancel ends the work, not only its wait.
    const std::atomic<bool>* cancel = nullptr;
};

// The error text of a computation stopped by FineRequest::cancel.
inline constexpr const char* kFineCancelled = "the fine structure was cancelled";

struct FineSpecies {
    double mass = 0;  // exact ion mass, the charge's electrons taken off
    double mz = 0;    // mass / |z|
    double probability = 0;
    int32_t peak = 0;  // i of [A+i]: nominal mass above the all-lightest isotopologue
};

class FineStructure {
public:
    // Ascending mass (equal masses in a fixed order).
    std::vector<FineSpecies> species;
    int32_t charge = 1;
    double total = 0;          // sum of the probabilities kept
    double spectrumTotal = 1;  // what all isotopologues add up to: 1, or the precursor peak's FA
    double mostProbable = 0;   // probability of the most abundant isotopologue

    // Isotope-resolved formula of species i, as the component ions write it: groups in element
    // order, the lightest isotope first, then the heavy ones in the table's order, e.g.
    // (12C)5(13C)(1H)12(16O)6; monoisotopic elements without mass number, e.g. (Na).
    std::string formula(size_t i) const;
    // Atom count of each isotope of each element of species i, in the order of ion().elements.
    std::vector<std::vector<int32_t>> counts(size_t i) const;

    // The ion as the search took it: for an MSn spectrum its abundances may be scaled by powers of
    // two (see computeMsnFineStructure); elements, isotopes, masses and charge are the ion's.
    const FineIon& ion() const { return *ion_; }

private:
    friend class FineBuilder;
    std::shared_ptr<const FineIon> ion_;
    // Per element: its make-ups, isotopes per make-up, flattened.
    std::shared_ptr<const std::vector<std::vector<int32_t>>> configs_;
    // The make-ups of every element but one (inner_) in rows of one index per element, shared by
    // the species that differ only in that element's make-up.
    std::vector<uint32_t> configOf_;
    std::vector<uint32_t> row_;          // per species, its row of configOf_
    std::vector<uint32_t> innerConfig_;  // per species, element inner_'s make-up
    size_t inner_ = 0;

    // The index of species i's make-up of element e into configs_[e].
    size_t makeUp(size_t i, size_t e) const;
};

// The fine structure of an ion; false with an error text when the request is refused.
bool computeFineStructure(const FineIon& ion, const FineRequest& request, FineStructure& out, std::string& error);

// The product ion spectrum of precursor peak [A+precursorPeak] for a precursor that splits into
// product and loss (both with their own charge bookkeeping; the loss is neutral).
bool computeProductFineStructure(const FineIon& product, const FineIon& loss, int32_t precursorPeak,
                                 const FineRequest& request, FineStructure& out, std::string& error);

// One dissociation of an MSn chain: its neutral loss and the peak of its parent's cluster selected
// for it ([P+i] for the first, then [1G+j], then [2G+k]).
struct FineDissociation {
    FineIon loss;
    int32_t parentPeak = 0;
};

// The product ion spectrum of the last generation of an MSn chain of chain.size() dissociations
// (1 to 3: MS2 to MS4), product being the last generation's product ion; the selected peaks must
// not rise along the chain. One dissociation gives the spectrum computeProductFineStructure gives
// (each number within about an ulp of it: a peak selected high above the product's own cluster
// is searched with the abundances tilted towards it, which forms the numbers along other paths).
bool computeMsnFineStructure(const FineIon& product, const std::vector<FineDissociation>& chain,
                             const FineRequest& request, FineStructure& out, std::string& error);

}  // namespace mv
