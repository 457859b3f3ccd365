#pragma once

// The one shared state of a calculation: parameters, the engines' working arrays, accumulators and
// results, with fixed capacities so that nothing is allocated per calculation.

#include "engine/fpu.h"
#include "engine/msn_tables.h"
#include "isodata/formula.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace mv {

constexpr int kPeakSlotCount = 640;                                 // peak slots of all passes together
constexpr int kHalfPeakSlotCount = 320;                             // one pass of a Precursor or NeutralLoss scan
constexpr int kMaxPositions = kMaxPolyElements;                     // 18
constexpr int kMaxHeavySlots = kMaxHeavyIsotopes;                   // 88
constexpr int kMaxIsotopeEntries = kMaxPositions + kMaxHeavySlots;  // 106
constexpr int kLossWeightCount = 1280;
constexpr int kMaxMaxPrecursorPeak = 34;  // the Product triangle of 35 rows fills 630 slots
constexpr int kMaxListedRows = 166;
constexpr int kMaxComponentEntries = 2000;
constexpr int kComponentTextSize = 128;  // 127 characters and the terminating zero

static_assert(kMsnListedRows == kMaxListedRows && kMsnComponentEntries == kMaxComponentEntries &&
                  kMsnComponentTextSize == kComponentTextSize,
              "MSn component lists mirror the final lists");
static_assert((kMaxMaxPrecursorPeak + 1) * (kMaxMaxPrecursorPeak + 2) / 2 <= kPeakSlotCount);

// The aggregated engine's fixed tables (engine/engine_tables.h), made with each workspace so that
// workspaces can calculate at the same time; only the rows a pass touches take memory.
struct EngineTables;
struct EngineTablesDeleter {
    void operator()(EngineTables* tables) const;
};
EngineTables* makeEngineTables();

struct CalcWorkspace {
    // --- Run control and parameters ---
    int32_t scanType = 0;  // ScanType as its number
    int32_t peakSlotCount = kPeakSlotCount;
    double stopFA = 0.9999;
    double reportedFA = 0.9999;
    double reportedFA2 = 0.9999;
    int32_t maxPrecursorPeak = 3;
    bool listComponentsOption = false;
    bool listComponents = false;
    bool cancelFlag = false;  // the cancel request as the engine last saw it
    // The progress dialog's cancel byte: written by the user-interface thread, polled by the engine.
    std::atomic<bool> cancelRequest{false};
    // Called by the engines each time they poll the cancel byte, before reading it. Null in the
    // programs; tests set it to park the worker at a known point and press Cancel there, so that no
    // test depends on how fast a pass runs.
    void (*cancelPollHook)(void* context) = nullptr;
    void* cancelPollContext = nullptr;
    int32_t progressPhase = 0;
    // The engines visit the species one by one instead of summing them through (level, shift)
    // tables: the reference path that tests and benchmarks compare with. Never set by the programs.
    bool speciesWalk = false;
    // Asked for by the callers that write each peak's centroid (tidy output, the Python package):
    // the aggregated passes then carry probability-weighted masses beside the probabilities and
    // leave peakExcess. Off, the passes run exactly as without it. The reference walk ignores it.
    bool centroids = false;
    // Exact masses of user elements' heavy isotopes that the dialog took as mass-number increments
    // but the caller knows (isotope labels), by element-table heavy entry from kFirstUserHeavy; 0
    // where unknown. Read for the centroids only; cleared at the start of every calculation.
    double userHeavyMass[kHeavyEntryCount - kFirstUserHeavy] = {};

    // MSn parameters (their engine builds on these).
    int32_t msSteps = 2;
    int32_t precursorPeakIndex = 1;
    int32_t product1PeakIndex = 1;
    int32_t product2PeakIndex = 1;

    // --- Formula roles ---
    IonDefinition ion;
    IonDefinition product;
    IonDefinition loss;
    IonDefinition product2;
    IonDefinition loss2;
    IonDefinition product3;
    IonDefinition loss3;
    int32_t lastPolyAtomTotal = 0;

    // --- Results ---
    Extended peakFA[kPeakSlotCount] = {};
    // With centroids: per slot, the abundance-weighted mean exact mass of its species less that of
    // the all-lightest species of the same role; NaN where no species counts or a mass is unknown.
    Extended peakExcess[kPeakSlotCount] = {};
    double clusterFAIon = 0;
    double clusterFALoss = 0;
    double clusterFAProduct = 0;
    int32_t beyondSlotsCount = 0;
    int32_t levelsDone = 0;

    // --- Engine working arrays ---
    int32_t posElem[kMaxPositions] = {};
    int32_t posAtoms[kMaxPositions] = {};
    int32_t posAtoms2[kMaxPositions] = {};
    int32_t posHeavyCount[kMaxPositions] = {};
    int32_t posProduct1Atoms[kMaxPositions] = {};
    int32_t posLoss2Atoms[kMaxPositions] = {};
    int32_t posProduct2Atoms[kMaxPositions] = {};
    int32_t posLoss3Atoms[kMaxPositions] = {};
    int32_t posProduct3Atoms[kMaxPositions] = {};
    int32_t heavyDelta[kMaxHeavySlots] = {};
    double isoAbund[kMaxIsotopeEntries] = {};
    double isoMass[kMaxIsotopeEntries] = {};

    // --- Enumeration state ---
    int32_t heavyCount[kMaxHeavySlots] = {};
    int32_t prevHeavyCount[kMaxHeavySlots] = {};
    int32_t lightCount[kMaxPositions] = {};
    int32_t prevLightCount[kMaxPositions] = {};
    int32_t lossHeavyCount[kMaxHeavySlots] = {};
    int32_t lossLevelStart[kMaxHeavySlots] = {};
    int32_t speciesShift = 0;
    int32_t lossShift = 0;

    // --- Extended accumulators ---
    Extended speciesFA = 0;
    Extended totalFA = 0;
    // totalFA rounded to double for the progress display on the user-interface thread.
    std::atomic<double> publishedTotalFA{0.0};
    Extended storedFA = 0;
    Extended lossWeightSum = 0;
    // Product: weights per loss shift, relative to a power of two chosen per precursor species.
    Extended lossWeight[kLossWeightCount] = {};

    // --- MSn state ---
    // Heavy-slot vectors of the split levels: product species and the parts lost at levels 2 and 3.
    int32_t product1Heavy[kMaxHeavySlots] = {};
    int32_t loss2Heavy[kMaxHeavySlots] = {};
    int32_t loss2LevelStart[kMaxHeavySlots] = {};
    int32_t product2Heavy[kMaxHeavySlots] = {};
    int32_t loss3Heavy[kMaxHeavySlots] = {};
    int32_t loss3LevelStart[kMaxHeavySlots] = {};
    int32_t product3Heavy[kMaxHeavySlots] = {};
    int32_t product1Shift = 0;
    int32_t loss2Shift = 0;
    int32_t product2Shift = 0;
    int32_t loss3Shift = 0;
    int32_t product3Shift = 0;
    ScaledReal splitWeight1;
    ScaledReal splitWeight2;
    ScaledReal splitWeight3;
    // With lossWeight as mantissas, the MSn weight pool of 1280 extended-range values.
    int32_t lossWeightScale[kLossWeightCount] = {};
    int32_t lossWeightSumScale = 0;
    SplitCompTable splitComps;
    CompWeightList gen1CompLists;
    CompWeightList gen2CompLists;

    std::unique_ptr<EngineTables, EngineTablesDeleter> engineTables{makeEngineTables()};

    // --- Component tables ---
    int32_t firstListedPeak = 0;
    int32_t lastListedPeak = 20;
    int32_t maxIonsPerPeak = 0;
    int32_t peakCompCount[kMaxListedRows] = {};
    int32_t peakCompMinIndex[kMaxListedRows] = {};
    double peakCompMinFA[kMaxListedRows] = {};
    char compFormulas[kMaxComponentEntries][kComponentTextSize] = {};
    double compMasses[kMaxComponentEntries] = {};
    double compFAs[kMaxComponentEntries] = {};
    double peakCompTotalFA[kMaxListedRows] = {};
    double peakCompMaxFA[kMaxListedRows] = {};
    int32_t compFormulaTooLong = 0;
    int32_t compLowIntensityOmitted = 0;
    int32_t compHighMassMissing = 0;
    int32_t compSymbolChars = 0;
    int32_t compDigitChars = 0;
};

static_assert(std::atomic<double>::is_always_lock_free, "the published total must be lock-free");
static_assert(std::atomic<bool>::is_always_lock_free, "the cancel byte must be lock-free");

// The engines' one way to read the cancel byte: at the start of every level (the first included, so a
// pass always polls at least once) and inside any loop that can run long. Sets and returns cancelFlag.
inline bool pollCancel(CalcWorkspace& ws) {
    if (ws.cancelPollHook) ws.cancelPollHook(ws.cancelPollContext);
    ws.cancelFlag = ws.cancelRequest.load(std::memory_order_relaxed);
    return ws.cancelFlag;
}

// The program's one workspace.
CalcWorkspace& workspace();

// Number of component rows the listed range asks for, or 0 when the range does not fit the tables
// (first > last, negative indices, more than 166 rows, rows × maxIonsPerPeak above 2000).
int32_t listedRowCount(const CalcWorkspace& ws);

}  // namespace mv
