/*
 * Fills the component tables: each listed peak's row keeps up to maxIonsPerPeak species, each with
 * its formula text, mass and FA. recordComponent adds one species per call. When a row is full,
 * the new species takes the place of the row's lowest FA entry, found through peakCompMinIndex and
 * peakCompMinFA in the engine state. clearComponentRows empties the rows before a pass records
 * anything. finishComponentLists runs after the pass: it sorts each row by mass, fills the row
 * totals and sets the omitted and missing flags.
 */
#include "engine/components.h"
#include "engine/engine_state.h"

#include "isodata/element_table.h"

#include <cstring>

namespace mv {

namespace {

// Appends into a fixed buffer; remembers when the text no longer fits.
struct TextSink {
    char* out;
    int32_t size;
    int32_t length = 0;
    bool overflow = false;

    void put(char c) {
        // One byte always stays free for the terminator that buildComponentFormula writes. With
        // size 4, only out[0..2] take characters, and every later put just sets overflow.
        if (length + 1 >= size) {
            overflow = true;
            return;
        }
        out[length++] = c;
    }
    void putNumber(int64_t value) {
        char digits[24];
        int n = 0;
        const bool negative = value < 0;
        // The value is negated as -(value + 1) + 1 in unsigned arithmetic, so INT64_MIN never
        // overflows. For -5 this gives 4 + 1 = 5.
        uint64_t v = negative ? static_cast<uint64_t>(-(value + 1)) + 1 : static_cast<uint64_t>(value);
        do {
            digits[n++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v != 0);
        if (negative) put('-');
        while (n > 0) put(digits[--n]);
    }
};

// One group: "(A Sym)" or "(A Sym)count", the mass number left out for monoisotopic elements.
void putGroup(TextSink& sink, FormulaText& stats, int element, int64_t massNumber, bool withMass, int32_t count) {
    const char* symbols = ElementTable::symbols;
    sink.put('(');
    if (withMass) sink.putNumber(massNumber);
    // Each element has two characters in the symbols table; for a one-letter symbol the second
    // character is a space, which is skipped.
    sink.put(symbols[2 * element]);
    int32_t symbolChars = 1;
    if (symbols[2 * element + 1] != ' ') {
        sink.put(symbols[2 * element + 1]);
        symbolChars = 2;
    }
    sink.put(')');
    if (count != 1) sink.putNumber(count);
    stats.groups += 1;
    stats.symbolChars += symbolChars;
}

}  // namespace

double componentMass(const EngineState& state, int32_t positionCount, const int32_t* heavyCount,
                     const int32_t* lightCount, double monoMass, MassRounding rounding) {
    // Adds count × isotope mass, in Extended precision, to the monoisotopic part's mass.
    // EachAddition rounds the running sum to double after every addition; otherwise it rounds only
    // once, on return.
    Extended m = monoMass;
    auto add = [&](int32_t count, double isotopeMass) {
        m += static_cast<Extended>(count) * static_cast<Extended>(isotopeMass);
        if (rounding == MassRounding::EachAddition) m = static_cast<double>(m);
    };
    int32_t slot = 0;
    for (int32_t i = 0; i < positionCount; ++i) {
        // isoMass holds, for each position, its light entry followed by its heavy entries.
        // Position i's light entry is therefore at slot + i, and heavy slot h is at h + i + 1. For
        // example, if position 0 has two heavy isotopes, position 1's light entry is at 3 and its
        // first heavy entry at 4.
        if (lightCount[i] != 0) add(lightCount[i], state.isoMass[slot + i]);
        for (int32_t h = slot; h < slot + state.posHeavyCount[i]; ++h)
            if (heavyCount[h] != 0) add(heavyCount[h], state.isoMass[h + i + 1]);
        slot += state.posHeavyCount[i];
    }
    return static_cast<double>(m);
}

void clearComponentRows(CalcResult& result) {
    result.compFormulaTooLong = 0;
    result.compSymbolChars = 0;
    result.compDigitChars = 0;
    for (int32_t r = 0; r < kMaxListedRows; ++r) result.peakCompCount[r] = 0;
}

FormulaText buildComponentFormula(const EngineState& state, int32_t positionCount, const int32_t* heavyCount,
                                  const int32_t* lightCount, int32_t monoElemCount, const int32_t* monoElem,
                                  const int32_t* monoCount, char* out, int32_t outSize) {
    FormulaText stats;
    // An empty buffer cannot even hold the terminator, so the result reports overflow with length
    // -1.
    if (outSize < 1) {
        stats.length = -1;
        return stats;
    }
    const ElementTable& table = elementTable();
    TextSink sink{out, outSize};

    // First heavy slot of each position.
    int32_t firstSlot[kMaxPositions + 1];
    int32_t slot = 0;
    for (int32_t i = 0; i < positionCount; ++i) {
        firstSlot[i] = slot;
        slot += state.posHeavyCount[i];
    }

    bool positionDone[kMaxPositions] = {};
    bool monoDone[kMaxMonoElements] = {};
    const int32_t groupsToWrite = positionCount + monoElemCount;
    // Groups are written in ascending element index, merging the positions with the monoisotopic
    // elements, so the formula's order does not depend on the order positions were placed in.
    for (int32_t written = 0; written < groupsToWrite; ++written) {
        // The smallest element index not yet written, from either list.
        int32_t bestPos = -1;
        int32_t bestMono = -1;
        int32_t bestElem = kElementCount;
        for (int32_t i = 0; i < positionCount; ++i)
            if (!positionDone[i] && state.posElem[i] < bestElem) {
                bestElem = state.posElem[i];
                bestPos = i;
            }
        for (int32_t m = 0; m < monoElemCount && m < kMaxMonoElements; ++m)
            if (!monoDone[m] && monoElem[m] >= 0 && monoElem[m] < bestElem) {
                bestElem = monoElem[m];
                bestPos = -1;
                bestMono = m;
            }
        if (bestPos >= 0) {
            positionDone[bestPos] = true;
            // A heavy isotope's mass number is the element's nominal mass plus its heavyDelta
            // entry. Isotopes with a zero count are left out of the formula.
            const int32_t a0 = table.nominalMass[bestElem];
            if (lightCount[bestPos] != 0) putGroup(sink, stats, bestElem, a0, true, lightCount[bestPos]);
            for (int32_t h = firstSlot[bestPos]; h < firstSlot[bestPos] + state.posHeavyCount[bestPos]; ++h)
                if (heavyCount[h] != 0)
                    putGroup(sink, stats, bestElem, int64_t{a0} + state.heavyDelta[h], true, heavyCount[h]);
        } else if (bestMono >= 0) {
            monoDone[bestMono] = true;
            putGroup(sink, stats, bestElem, 0, false, monoCount[bestMono]);
        } else {
            break;  // element indices outside the table; nothing sensible left to write
        }
    }
    // The text is terminated even when it overflowed; the caller tells a full formula from a
    // cut-off one by length -1.
    out[sink.length] = '\0';
    stats.length = sink.overflow ? -1 : sink.length;
    return stats;
}

void noteComponentWidth(CalcResult& result, const FormulaText& f) {
    const int32_t y = f.symbolChars;
    // d is the digit count: the total length minus two parentheses per group minus the symbol
    // characters. For "(12C)6(13C)", that is 11 − 4 − 2 = 5.
    const int32_t d = f.length - 2 * f.groups - y;
    // The widest symbol count wins; when two formulas tie on it, the larger digit count is kept.
    if (y > result.compSymbolChars) {
        result.compSymbolChars = y;
        result.compDigitChars = d;
    } else if (y == result.compSymbolChars && d > result.compDigitChars) {
        result.compDigitChars = d;
    }
}

void recordComponent(const EngineRun& calc, int32_t positionCount, int32_t monoElemCount, double monoMass,
                     const int32_t* monoElem, const int32_t* monoCount, const int32_t* posAtoms,
                     MassRounding rounding) {
    if (!calc.params.listComponents) return;
    const int32_t s = calc.state.speciesShift;
    // Only species whose shift falls in the listed range are recorded, at row shift −
    // firstListedPeak.
    if (s < calc.params.firstListedPeak || s > calc.params.lastListedPeak) return;
    const int32_t rows = listedRowCount(calc.params);
    const int32_t r = s - calc.params.firstListedPeak;
    // A row index at or past listedRowCount, including 0 when the range does not fit the tables,
    // records nothing.
    if (r >= rows) return;  // a listed range the tables cannot hold records nothing
    const double fa = static_cast<double>(calc.state.speciesFA);
    const int32_t base = r * calc.params.maxIonsPerPeak;

    int32_t entry;
    if (calc.result.peakCompCount[r] == calc.params.maxIonsPerPeak) {
        // In a full row, a species that does not exceed the row's smallest FA is dropped.
        // Otherwise it overwrites the entry that held that smallest FA.
        if (calc.state.peakCompMinFA[r] > fa) return;
        entry = calc.state.peakCompMinIndex[r];
    } else {
        entry = calc.result.peakCompCount[r];
    }

    // Lightest-isotope counts of this species from the ion's own atom counts.
    int32_t light[kMaxPositions];
    int32_t slot = 0;
    for (int32_t i = 0; i < positionCount; ++i) {
        int32_t heavy = 0;
        for (int32_t h = slot; h < slot + calc.state.posHeavyCount[i]; ++h) heavy += calc.state.heavyCount[h];
        // Light count = the position's atoms minus its heavy atoms in this species.
        light[i] = posAtoms[i] - heavy;
        slot += calc.state.posHeavyCount[i];
    }

    char text[kComponentTextSize];
    const FormulaText f = buildComponentFormula(calc.state, positionCount, calc.state.heavyCount, light, monoElemCount,
                                                monoElem, monoCount, text, kComponentTextSize);
    if (f.length < 0) {
        // A formula longer than the buffer is flagged, and the species is not recorded.
        calc.result.compFormulaTooLong = 1;
        return;
    }
    std::memcpy(calc.result.compFormulas[base + entry], text, static_cast<size_t>(f.length) + 1);

    noteComponentWidth(calc.result, f);

    calc.result.compMasses[base + entry] =
        componentMass(calc.state, positionCount, calc.state.heavyCount, light, monoMass, rounding);
    calc.result.compFAs[base + entry] = fa;

    // The count grows only until the row is full; a replacement keeps it the same.
    if (calc.result.peakCompCount[r] < calc.params.maxIonsPerPeak) calc.result.peakCompCount[r] += 1;
    const int32_t count = calc.result.peakCompCount[r];
    if (count == 1) {
        calc.state.peakCompMinIndex[r] = 0;
        calc.state.peakCompMinFA[r] = fa;
    } else {
        // The row's minimum is searched again after every store, because a replacement can turn a
        // different entry into the smallest.
        int32_t minIndex = 0;
        for (int32_t e = 1; e < count; ++e)
            if (calc.result.compFAs[base + e] < calc.result.compFAs[base + minIndex]) minIndex = e;
        calc.state.peakCompMinIndex[r] = minIndex;
        calc.state.peakCompMinFA[r] = calc.result.compFAs[base + minIndex];
    }
}

void finishComponentLists(const CalcParams& params, CalcResult& result) {
    result.compLowIntensityOmitted = 0;
    result.compHighMassMissing = 0;
    const int32_t rows = listedRowCount(params);
    for (int32_t r = 0; r < rows; ++r) {
        const int32_t count = result.peakCompCount[r];
        if (count <= 0) continue;
        // A row that filled up may have dropped weaker species, so the lists report that
        // low-intensity ions were omitted.
        if (count == params.maxIonsPerPeak) result.compLowIntensityOmitted = 1;
        // A row whose index is past the last completed level is flagged, since later levels could
        // add species to it.
        if (r > result.levelsDone) result.compHighMassMissing = 1;
        const int32_t base = r * params.maxIonsPerPeak;
        if (count == 1) {
            result.peakCompTotalFA[r] = result.peakCompMaxFA[r] = result.compFAs[base];
            continue;
        }
        result.peakCompTotalFA[r] = 0;
        result.peakCompMaxFA[r] = 0;
        auto addToTotals = [&](int32_t e) {
            result.peakCompTotalFA[r] += result.compFAs[base + e];
            if (result.compFAs[base + e] > result.peakCompMaxFA[r]) result.peakCompMaxFA[r] = result.compFAs[base + e];
        };
        // Selection sort by ascending mass. Each swap moves the mass, FA and formula text together
        // so entries stay whole. Entry p is added to the totals once it is in its final place.
        for (int32_t p = 0; p < count - 1; ++p) {
            int32_t smallest = p;
            for (int32_t e = p + 1; e < count; ++e)
                if (result.compMasses[base + e] < result.compMasses[base + smallest]) smallest = e;
            if (smallest != p) {
                const int32_t a = base + p;
                const int32_t b = base + smallest;
                const double mass = result.compMasses[a];
                result.compMasses[a] = result.compMasses[b];
                result.compMasses[b] = mass;
                const double fa = result.compFAs[a];
                result.compFAs[a] = result.compFAs[b];
                result.compFAs[b] = fa;
                char text[kComponentTextSize];
                std::memcpy(text, result.compFormulas[a], kComponentTextSize);
                std::memcpy(result.compFormulas[a], result.compFormulas[b], kComponentTextSize);
                std::memcpy(result.compFormulas[b], text, kComponentTextSize);
            }
            addToTotals(p);
        }
        // The last entry is already in place after the sort and still has to join the totals.
        addToTotals(count - 1);
    }
}

}  // namespace mv
