/*
 * Builds the tidy model of a finished calculation from its data set and renders it as TSV or JSON.
 * tidyResult fills a TidyResult in turn with the parameters, the peak tables, the component ions
 * and the warnings; every peak table comes from peakTable, which reads a run of FA slots and, when
 * the run carried them, the matching mass excesses. forEachTidyRow holds the eleven-cell row
 * layout once, and both tidyTable, which stores the rows, and appendTsvRows, which writes them
 * straight to text, go through it. Numbers are written as the shortest text that reads back as the
 * same double; non-finite doubles become empty TSV cells or JSON null, and JSON strings keep valid
 * UTF-8 while other bytes are written as Latin-1 code points.
 */
#include "tidy/tidy.h"

#include "base/scan_type.h"
#include "base/textfmt.h"
#include "control/result_warnings.h"
#include "document/peak_numbers.h"
#include "engine/fpu.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string_view>
#include <variant>

namespace mv {

namespace {

const char* scanName(ScanType scan) {
    switch (scan) {
    case ScanType::Regular: return "regular";
    case ScanType::Precursor: return "precursor";
    case ScanType::NeutralLoss: return "neutral-loss";
    case ScanType::Product: return "product";
    case ScanType::MSn: return "msn";
    }
    // Reached only for a value outside the enumerators.
    return "unknown";
}

// roundTripText appended in place: a table's numbers are most of its text, and a string made for
// each of them cost as much as writing it.
void appendRoundTrip(std::string& out, double value) {
#if defined(__cpp_lib_to_chars)
    // std::to_chars with no format or precision writes the shortest text that reads back as the
    // same double, independent of the locale.
    if (std::isfinite(value)) {
        char buffer[64];
        const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
        if (ec == std::errc()) {
            out.append(buffer, end);
            return;
        }
    }
#endif
    // Used when double to_chars is not available, when it fails, or for a non-finite value, which
    // roundTripText writes as "null".
    out += roundTripText(value);
}

void appendInteger(std::string& out, int64_t value) {
    char buffer[24];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    // 24 bytes hold the 20 characters of the longest int64, -9223372036854775808; on an error the
    // empty range buffer..buffer appends nothing.
    out.append(buffer, ec == std::errc() ? end : buffer);
}

// The centroid of a peak from its mean mass excess over the table's [A+0] species, formed in
// extended precision and rounded once.
double centroidMz(double fa, Extended excess, double massA0, int32_t charge) {
    // A peak of FA 0 has no species to average, and a non-finite excess has no mean to add, so
    // both give NaN.
    if (fa == 0 || !fpu::isFinite(excess)) return std::numeric_limits<double>::quiet_NaN();
    // massA0 is widened before the addition so the sum and the division round to double only once;
    // e.g. massA0 1000, excess 2.0067 and charge -2 give 1002.0067 / 2 = 501.00335.
    return static_cast<double>((static_cast<Extended>(massA0) + excess) / static_cast<Extended>(absCharge(charge)));
}

// Peaks of one table over count slots from fa, with the mean mass excesses of the same slots (null
// when the run has none). listed: stop by the data-set file's listing rule at threshold; otherwise
// every slot is a peak. maxFA 0 makes every relative intensity 0.
TidyPeakTable peakTable(std::string name, const std::string& prefix, PeakFAs fa, const Extended* excess, int count,
                        double massA0, int32_t charge, std::optional<double> threshold, double maxFA) {
    TidyPeakTable table;
    table.name = std::move(name);
    double sum = 0.0;
    // With a threshold, listedPeakCount decides how many leading slots are listed; without one
    // every slot of count is.
    const int listed = threshold ? listedPeakCount(fa, count, *threshold) : count;
    // A negative count is raised to 0 before the cast to size_t.
    table.peaks.reserve(static_cast<size_t>(std::max(listed, 0)));
    for (int i = 0; i < listed; ++i) {
        const double centroid =
            excess ? centroidMz(fa[i], excess[i], massA0, charge) : std::numeric_limits<double>::quiet_NaN();
        // The label is the prefix followed by the slot index, e.g. "A+" and 3 give "A+3".
        std::string label = prefix;
        appendInteger(label, i);
        table.peaks.push_back(
            {std::move(label), i, peakMz(i, massA0, charge), centroid, fa[i], relativeIntensity(fa[i], maxFA)});
        // The total covers only the listed peaks, not the slots past the listing cut.
        sum += fa[i];
    }
    table.total = sum;
    return table;
}

TidyPeakTable listedTable(std::string name, const std::string& prefix, PeakFAs fa, const Extended* excess, int count,
                          double massA0, int32_t charge, double threshold) {
    // Relative intensities are taken against the largest FA of all count slots, listed or not.
    return peakTable(std::move(name), prefix, fa, excess, count, massA0, charge, threshold, largestFA(fa, count));
}

// One MSn generation's block: its table name and label prefix, its first slot in the FA array, the
// last peak index listed (lastIndex + 1 peaks), the mass and charge of its ion, and the m/z of the
// peak it came from.
struct Generation {
    const char* name;
    const char* prefix;
    int firstSlot;
    int lastIndex;
    double massA0;
    int32_t charge;
    double parentMz;
};

void addParameters(TidyResult& r, const DataSet& d) {
    auto& p = r.parameters;
    const auto scan = d.scanType;
    p.emplace_back("formula", d.ionFormula);
    p.emplace_back("charge", int64_t{d.ionCharge});
    p.emplace_back("mass_a0", d.ionMassA0);
    // Every scan but MSn reports stop_fa; every scan but Regular reports the first product.
    if (scan != ScanType::MSn) p.emplace_back("stop_fa", d.stopFA);
    if (scan == ScanType::MSn) {
        p.emplace_back("steps", int64_t{d.msSteps});
        p.emplace_back("precursor_peak", int64_t{d.precursorPeakIndex});
    }
    if (scan != ScanType::Regular) {
        p.emplace_back("product", d.product1Formula);
        p.emplace_back("product_charge", int64_t{d.product1Charge});
        p.emplace_back("product_mass_a0", d.product1MassA0);
    }
    // The neutral fragment's mass is the ion's [A+0] mass less the product's.
    if (scan == ScanType::NeutralLoss) p.emplace_back("fragment_mass_a0", d.ionMassA0 - d.product1MassA0);
    if (scan == ScanType::Product) p.emplace_back("max_precursor_peak", int64_t{d.maxPrecursorPeak});
    // A second product exists only past two steps, a third only past three.
    if (scan == ScanType::MSn && d.msSteps > 2) {
        p.emplace_back("product1_peak", int64_t{d.product1PeakIndex});
        p.emplace_back("product2", d.product2Formula);
        p.emplace_back("product2_charge", int64_t{d.product2Charge});
        p.emplace_back("product2_mass_a0", d.product2MassA0);
    }
    if (scan == ScanType::MSn && d.msSteps > 3) {
        p.emplace_back("product2_peak", int64_t{d.product2PeakIndex});
        p.emplace_back("product3", d.product3Formula);
        p.emplace_back("product3_charge", int64_t{d.product3Charge});
        p.emplace_back("product3_mass_a0", d.product3MassA0);
    }
    if (d.listComponentsOption) {
        p.emplace_back("components_first", int64_t{d.firstListedPeak});
        p.emplace_back("components_last", int64_t{d.lastListedPeak});
        p.emplace_back("max_ions", int64_t{d.maxIonsPerPeak});
    }
}

// The result's peakExcess lies slot for slot beside its peaks; without centroids it is not read.
void addTables(TidyResult& r, const DataSet& d) {
    const CalcResult& result = d.found();
    const auto scan = d.scanType;
    const PeakFAs fa = d.peakFA();
    // The second table of a tandem scan lies kTandemTableSlots slots after the first, in the FA
    // array and in the excess array alike.
    const PeakFAs fa2 = fa + kTandemTableSlots;
    // A null excess makes every centroid NaN.
    const Extended* excess = result.excessCarried ? result.peakExcess : nullptr;
    const Extended* excess2 = excess ? excess + kTandemTableSlots : nullptr;
    switch (scan) {
    case ScanType::Regular: r.tables.push_back(ionTable(d)); break;
    case ScanType::Precursor:
        // Precursor: the fragment table uses the ion's mass and charge with reportedFA, the
        // product table the first product's with reportedFA2.
        r.tables.push_back(
            listedTable("fragment", "P+", fa, excess, kTandemTableSlots, d.ionMassA0, d.ionCharge, d.reportedFA));
        r.tables.push_back(listedTable("product", "A+", fa2, excess2, kTandemTableSlots, d.product1MassA0,
                                       d.product1Charge, d.reportedFA2));
        break;
    case ScanType::NeutralLoss:
        // Neutral Loss: the first block is the product table on the ion's mass and charge with
        // reportedFA2, the second the fragment table on the mass difference with reportedFA.
        r.tables.push_back(
            listedTable("product", "P+", fa, excess, kTandemTableSlots, d.ionMassA0, d.ionCharge, d.reportedFA2));
        r.tables.push_back(listedTable("fragment", "A+", fa2, excess2, kTandemTableSlots,
                                       d.ionMassA0 - d.product1MassA0, d.ionCharge, d.reportedFA));
        break;
    case ScanType::Product: {
        double grandTotal = 0.0;
        for (int k = 0;; ++k) {
            // The spectrum of precursor peak k occupies k + 1 slots from the triangular number k(k+1)/2.
            const int first = k * (k + 1) / 2;
            // Stops when the spectrum's last slot, first + k, would reach kPeakSlots; e.g. k = 3
            // reads slots 6 to 9.
            if (first + k >= kPeakSlots) break;
            const PeakFAs spectrum = fa + first;
            double total = 0.0;
            for (int j = 0; j <= k; ++j) total += spectrum[j];
            TidyPeakTable table =
                peakTable("P+" + std::to_string(k), "A+", spectrum, excess ? excess + first : nullptr, k + 1,
                          d.product1MassA0, d.product1Charge, std::nullopt, largestFA(spectrum, k + 1));
            // The parent is peak k of the precursor ion.
            table.parentMz = peakMz(k, d.ionMassA0, d.ionCharge);
            r.tables.push_back(std::move(table));
            grandTotal += total;
            // Stops after the spectrum that takes the grand total past reportedFA, or after k
            // reaches maxPrecursorPeak; a NaN total also stops it. maxPrecursorPeak 4 gives at
            // most P+0 to P+4.
            if (!(grandTotal <= d.reportedFA && k < d.maxPrecursorPeak)) break;
        }
        // Product writes its totals here, with "all" last, and returns so the shared totals loop
        // below does not add them again.
        for (const auto& t : r.tables) r.totals.emplace_back(t.name, t.total);
        r.totals.emplace_back("all", grandTotal);
        return;
    }
    case ScanType::MSn: {
        const int p = d.precursorPeakIndex, g1 = d.product1PeakIndex, g2 = d.product2PeakIndex;
        // The generations' blocks lie back to back: 1G holds p + 1 slots from 0, 2G g1 + 1 from p
        // + 1, 3G g2 + 1 from p + g1 + 2; e.g. p = 3, g1 = 2 puts 1G at 0-3, 2G at 4-6 and 3G from
        // 7.
        const Generation generations[] = {
            {"1G", "1G+", 0, p, d.product1MassA0, d.product1Charge, peakMz(p, d.ionMassA0, d.ionCharge)},
            {"2G", "2G+", p + 1, g1, d.product2MassA0, d.product2Charge,
             peakMz(g1, d.product1MassA0, d.product1Charge)},
            {"3G", "3G+", p + g1 + 2, g2, d.product3MassA0, d.product3Charge,
             peakMz(g2, d.product2MassA0, d.product2Charge)},
        };
        // Two steps give one generation, three give two, four give three; the clamp keeps g inside
        // the three entries.
        for (int g = 0; g < std::clamp(d.msSteps - 1, 0, 3); ++g) {
            const Generation& gen = generations[g];
            // A block never reaches past the slots; a damaged data set must not make it.
            const int first = std::clamp(gen.firstSlot, 0, kPeakSlots);
            // A negative lastIndex gives a table of no peaks.
            const int count = std::clamp(gen.lastIndex + 1, 0, kPeakSlots - first);
            const PeakFAs block = fa + first;
            TidyPeakTable table = peakTable(gen.name, gen.prefix, block, excess ? excess + first : nullptr, count,
                                            gen.massA0, gen.charge, std::nullopt, largestFA(block, count));
            table.parentMz = gen.parentMz;
            r.tables.push_back(std::move(table));
        }
        break;
    }
    }
    // One total per table, named as the table, for every scan but Product.
    for (const auto& t : r.tables) r.totals.emplace_back(t.name, t.total);
}

void addComponents(TidyResult& r, const DataSet& d) {
    const int rows = d.listedComponentRows();
    // No listed component rows means no component entries at all.
    if (rows == 0) return;
    const CalcResult& found = d.found();
    // The components belong to the last table listed for the ion whose species they are.
    std::string table, prefix;
    int32_t charge = d.ionCharge;
    switch (d.scanType) {
    case ScanType::Regular: table = "ion", prefix = "A+"; break;
    case ScanType::NeutralLoss: table = "product", prefix = "P+", charge = d.product1Charge; break;
    case ScanType::MSn: {
        // The last generation of n steps is n - 1 G, carried by the charge of product n - 1; e.g.
        // four steps give "3G" and product3's charge.
        const int n = std::clamp(d.msSteps, 2, 4);
        const int32_t charges[] = {d.product1Charge, d.product2Charge, d.product3Charge};
        table = std::to_string(n - 1) + "G";
        prefix = table + "+";
        charge = charges[n - 2];
        break;
    }
    default: return;  // these scans never list components
    }
    for (int p = 0; p < rows; ++p) {
        const int count = d.componentCount(p);
        for (int c = 0; c < count; ++c) {
            // The component arrays are flat, maxIonsPerPeak entries per listed peak; e.g. 50 per
            // peak, p = 2, c = 3 gives entry 103. The product is formed in 64 bits.
            const int64_t e = static_cast<int64_t>(p) * d.maxIonsPerPeak + c;
            // Rows count from the first listed peak, so row p is peak firstListedPeak + p.
            const int32_t index = d.firstListedPeak + p;
            const char* formula = found.compFormulas[e];
            // The formula is read to its terminator or kComponentFormulaChars, whichever comes
            // first; relative intensity is against the most abundant component of the same peak.
            r.components.push_back({table, prefix + std::to_string(index), index,
                                    std::string(formula, strnlen(formula, kComponentFormulaChars)), found.compMasses[e],
                                    found.compMasses[e] / absCharge(charge), found.compFAs[e],
                                    relativeIntensity(found.compFAs[e], found.peakCompMaxFA[p])});
        }
    }
}

void appendEscapedTsv(std::string& out, std::string_view text) {
    // A plain loop: find_first_of searches the text once per character sought.
    if (std::none_of(text.begin(), text.end(),
                     [](char c) { return c == '\t' || c == '\n' || c == '\r' || c == '\\'; })) {
        // Text with none of the four characters is appended as it is.
        out += text;
        return;
    }
    for (const char c : text) {
        switch (c) {
        // Each of the four becomes a backslash and a letter, e.g. "ion\tA" becomes ion\tA with a
        // literal backslash and t.
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\\': out += "\\\\"; break;
        default: out += c;
        }
    }
}

// One TSV cell of each kind a row holds.
void appendTsvCell(std::string&, std::monostate) {}
void appendTsvCell(std::string& out, int64_t value) { appendInteger(out, value); }
// A NaN or infinity writes nothing, the same empty cell as std::monostate.
void appendTsvCell(std::string& out, double value) {
    if (std::isfinite(value)) appendRoundTrip(out, value);
}
void appendTsvCell(std::string& out, std::string_view text) { appendEscapedTsv(out, text); }
void appendTsvCell(std::string& out, const std::string& text) { appendEscapedTsv(out, text); }
void appendTsvCell(std::string& out, const TidyValue& value) {
    // Dispatches to the overload of the held alternative.
    std::visit([&out](const auto& v) { appendTsvCell(out, v); }, value);
}

// The tidy table's rows, each as its cells in column order, handed to row: the one layout of
// tidyTable and of appendTsvRows.
template <class Row>
void forEachTidyRow(const TidyResult& r, Row&& row) {
    // All peak rows come first, table by table, then all component rows; each row hands eleven
    // cells in the order of tidyTable's columns.
    for (const auto& table : r.tables)
        for (const auto& p : table.peaks)
            row(std::string_view("peak"), std::string_view(r.scan), std::string_view(table.name),
                std::string_view(p.peak), int64_t{p.index}, std::monostate{}, std::monostate{}, p.mz, p.centroidMz,
                p.fa, p.relInt);
    for (const auto& c : r.components)
        row(std::string_view("component"), std::string_view(r.scan), std::string_view(c.table),
            std::string_view(c.peak), int64_t{c.index}, std::string_view(c.formula), c.mass, c.mz, std::monostate{},
            c.fa, c.relInt);
}

// TidyValue holds an owned std::string, so a string_view cell is copied; every other cell is
// already one of its alternatives.
TidyValue tidyValue(std::string_view text) { return std::string(text); }
template <class T>
TidyValue tidyValue(const T& value) {
    return value;
}

// Length of the valid UTF-8 sequence starting at s[i], or 0.
size_t utf8Length(const std::string& s, size_t i) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = byte(i);
    size_t n = 0;
    uint32_t cp = 0;
    // C0 and C1 can only start overlong forms and F5 to FF only code points past U+10FFFF, so
    // they, ASCII and bare continuation bytes give 0.
    if (c >= 0xC2 && c <= 0xDF)
        n = 2, cp = c & 0x1F;
    else if (c >= 0xE0 && c <= 0xEF)
        n = 3, cp = c & 0x0F;
    else if (c >= 0xF0 && c <= 0xF4)
        n = 4, cp = c & 0x07;
    else
        return 0;
    // A sequence cut short by the end of the text is not UTF-8.
    if (i + n > s.size()) return 0;
    for (size_t k = 1; k < n; ++k) {
        // Each following byte must be 10xxxxxx; its low six bits extend the code point.
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    // Rejects overlong three- and four-byte forms, code points past U+10FFFF, and surrogates; e.g.
    // ED A0 80 decodes to 0xD800 and gives 0.
    if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return n;
}

// A JSON string. Formulas are typed text in any 8-bit code; bytes that are not UTF-8 are taken as
// Latin-1, so the output is always valid JSON.
void appendJsonString(std::string& out, const std::string& text) {
    out += '"';
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '"')
            out += "\\\"";
        else if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\t')
            out += "\\t";
        else if (c >= 0x20 && c < 0x7F)
            out += static_cast<char>(c);
        else if (const size_t n = c >= 0x80 ? utf8Length(text, i) : 0) {
            out.append(text, i, n);
            // One less than n, since the loop's ++i adds the last step.
            i += n - 1;
        } else {
            out += formatC("\\u%04x", c);  // control characters, and bytes that start no UTF-8 character
        }
    }
    out += '"';
}

void appendJsonValue(std::string& out, const TidyValue& v) {
    if (std::holds_alternative<std::monostate>(v))
        out += "null";
    else if (const auto* i = std::get_if<int64_t>(&v))
        out += std::to_string(*i);
    else if (const auto* d = std::get_if<double>(&v))
        out += roundTripText(*d);
    else
        appendJsonString(out, std::get<std::string>(v));
}

void appendJsonMember(std::string& out, const char* name, const TidyValue& v, bool& first) {
    // The flag is shared by all members of one object, so every member but the first is preceded
    // by a comma.
    if (!first) out += ',';
    first = false;
    appendJsonString(out, name);
    out += ':';
    appendJsonValue(out, v);
}

}  // namespace

std::string jsonString(const std::string& text) {
    std::string out;
    appendJsonString(out, text);
    return out;
}

std::string roundTripText(double value) {
    if (!std::isfinite(value)) return "null";
    return shortestText(value);
}

TidyPeakTable ionTable(const DataSet& d) {
    const CalcResult& result = d.found();
    // Every slot of the ion, listed by reportedFA: the same table a Regular scan's addTables puts
    // in the result.
    return listedTable("ion", "A+", d.peakFA(), result.excessCarried ? result.peakExcess : nullptr, kPeakSlots,
                       d.ionMassA0, d.ionCharge, d.reportedFA);
}

TidyResult tidyResult(const CalcOutcome& outcome) {
    const DataSet& d = outcome.data;
    TidyResult r;
    r.scan = scanName(d.scanType);
    r.name = d.name;
    // A cancelled run is still modelled; its numbers are those reached.
    r.cancelled = outcome.cancelled;
    addParameters(r, d);
    addTables(r, d);
    addComponents(r, d);
    r.warnings = resultWarnings(d);
    return r;
}

TidyTable tidyTable(const TidyResult& r) {
    TidyTable t;
    // The order here must match the order of the cells forEachTidyRow hands on.
    t.columns = {"kind", "scan", "table", "peak", "index", "formula", "mass", "mz", "centroid_mz", "fa", "rel_int"};
    // Each cell becomes a TidyValue, string views as owned strings.
    forEachTidyRow(r, [&t](const auto&... cells) { t.rows.push_back({tidyValue(cells)...}); });
    return t;
}

std::string renderTsv(const TidyTable& table, bool header) {
    std::string out;
    if (header) {
        for (size_t i = 0; i < table.columns.size(); ++i) {
            // A tab goes before every field but the first.
            if (i) out += '\t';
            appendEscapedTsv(out, table.columns[i]);
        }
        out += '\n';
    }
    for (const auto& row : table.rows) {
        for (size_t i = 0; i < row.size(); ++i) {
            if (i) out += '\t';
            appendTsvCell(out, row[i]);
        }
        out += '\n';
    }
    return out;
}

void appendTsvRows(std::string& out, const TidyResult& result, const std::vector<TidyValue>& before,
                   const std::vector<TidyValue>& after) {
    forEachTidyRow(result, [&](const auto&... cells) {
        // Each leading cell is followed by a tab, so the row's own cells come right after.
        for (const TidyValue& v : before) {
            appendTsvCell(out, v);
            out += '\t';
        }
        // The fold writes a tab before every row cell but the first; each trailing cell is then
        // preceded by a tab. With no before or after cells the line is exactly renderTsv's.
        bool first = true;
        ((out += first ? "" : "\t", appendTsvCell(out, cells), first = false), ...);
        for (const TidyValue& v : after) {
            out += '\t';
            appendTsvCell(out, v);
        }
        out += '\n';
    });
}

std::string renderJsonObject(const std::vector<std::pair<std::string, TidyValue>>& members) {
    std::string out = "{";
    bool first = true;
    for (const auto& [name, value] : members) appendJsonMember(out, name.c_str(), value, first);
    // The object ends with "}\n", as renderJson's does.
    out += "}\n";
    return out;
}

std::string renderJson(const TidyResult& r, const std::vector<std::pair<std::string, TidyValue>>& extra) {
    std::string out = "{";
    bool first = true;
    // The extra members come before scan and name.
    for (const auto& [name, value] : extra) appendJsonMember(out, name.c_str(), value, first);
    appendJsonMember(out, "scan", r.scan, first);
    appendJsonMember(out, "name", r.name, first);
    // cancelled is written directly, since TidyValue has no boolean alternative.
    out += ",\"cancelled\":";
    out += r.cancelled ? "true" : "false";

    out += ",\"parameters\":{";
    // Every nested object has its own first flag, so its comma placement starts afresh.
    bool firstParameter = true;
    for (const auto& [name, value] : r.parameters) appendJsonMember(out, name.c_str(), value, firstParameter);
    out += "},\"tables\":[";
    for (size_t t = 0; t < r.tables.size(); ++t) {
        const TidyPeakTable& table = r.tables[t];
        if (t) out += ',';
        out += '{';
        bool firstMember = true;
        appendJsonMember(out, "table", table.name, firstMember);
        // parent_mz is present only for the Product and MSn tables that carry it.
        if (table.parentMz) appendJsonMember(out, "parent_mz", *table.parentMz, firstMember);
        appendJsonMember(out, "total", table.total, firstMember);
        out += ",\"peaks\":[";
        for (size_t i = 0; i < table.peaks.size(); ++i) {
            const TidyPeak& p = table.peaks[i];
            if (i) out += ',';
            out += '{';
            bool firstPeak = true;
            appendJsonMember(out, "peak", p.peak, firstPeak);
            appendJsonMember(out, "index", int64_t{p.index}, firstPeak);
            appendJsonMember(out, "mz", p.mz, firstPeak);
            // A NaN centroid is written as null.
            appendJsonMember(out, "centroid_mz", p.centroidMz, firstPeak);
            appendJsonMember(out, "fa", p.fa, firstPeak);
            appendJsonMember(out, "rel_int", p.relInt, firstPeak);
            out += '}';
        }
        out += "]}";
    }
    out += "],\"components\":[";
    for (size_t i = 0; i < r.components.size(); ++i) {
        const TidyComponent& c = r.components[i];
        if (i) out += ',';
        out += '{';
        bool firstMember = true;
        appendJsonMember(out, "table", c.table, firstMember);
        appendJsonMember(out, "peak", c.peak, firstMember);
        appendJsonMember(out, "index", int64_t{c.index}, firstMember);
        appendJsonMember(out, "formula", c.formula, firstMember);
        appendJsonMember(out, "mass", c.mass, firstMember);
        appendJsonMember(out, "mz", c.mz, firstMember);
        appendJsonMember(out, "fa", c.fa, firstMember);
        appendJsonMember(out, "rel_int", c.relInt, firstMember);
        out += '}';
    }
    // Totals form one object keyed by table name, with "all" for Product; warnings follow as an
    // array of strings.
    out += "],\"totals\":{";
    bool firstTotal = true;
    for (const auto& [name, value] : r.totals) appendJsonMember(out, name.c_str(), value, firstTotal);
    out += "},\"warnings\":[";
    for (size_t i = 0; i < r.warnings.size(); ++i) {
        if (i) out += ',';
        appendJsonString(out, r.warnings[i]);
    }
    out += "]}\n";
    return out;
}

}  // namespace mv
