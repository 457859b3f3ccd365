/*
 * Paints a calculation's results as a fixed-pitch text listing in MM_LOENGLISH units (hundredths
 * of an inch, y growing upward, so each line sits lower at a more negative y), on the screen or on
 * a printer. onDraw sets the font metrics (measured for the screen, or taken from what
 * onBeginPrinting stored), then drawListing writes a heading block and peak tables chosen by scan
 * type, the closing warnings and, optionally, the section of component ions. Every line written
 * through nextListingLine advances the shared ListingView counter listingLine, which also decides
 * page breaks when printing. Heading blocks add their line counts in one step. renderListingText
 * replays the same paint on a recording canvas to get plain text.
 */
#include "display/listing.h"

#include "base/scan_type.h"
#include "base/textfmt.h"
#include "control/result_warnings.h"
#include "display/recording_canvas.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace mv {

namespace {

constexpr int kLeft = 50;  // every listing line starts half an inch from the left edge

// Each heading lines up with peakEntry: a 38-character left entry (width 16, 13 for the FA, 9 for
// Rel %) and a 42-character right entry (width 20).
const char* const kTwoColumnHeading =
    " Ion      m/z          FA        Rel %      Ion      m/z          FA        Rel %";
const char* const kPrecursorHeading =
    "P Ion     m/z          FA        Rel %     P Ion     m/z          FA        Rel %";
const char* const kFragmentHeading =
    "F Ion     m/z          FA        Rel %     F Ion     m/z          FA        Rel %";
const char* const kFragmentOneColumn = "F Ion     m/z          FA        Rel %";

// The slots of one pass: a Precursor or Neutral Loss scan keeps its two clusters side by side.
// Taken from the held data set's scan type rather than from the workspace, which the first step of
// every calculation command rewrites, even one that is then refused because a data set is held.
int peakSlotCountOf(ScanType scan) {
    return scan == ScanType::Precursor || scan == ScanType::NeutralLoss ? kHalfPeakSlotCount : kPeakSlotCount;
}

// The m/z of the A+k peak: the A+k mass over the absolute charge, e.g. massA0 500.0, k 2, charge
// -2 gives 502 / 2 = 251.0.
double mzOf(double massA0, int k, int charge) { return (massA0 + k) / std::abs(static_cast<double>(charge)); }

std::string rightAligned(const std::string& text, size_t width) {
    // Text already as wide as width or wider is returned whole, not cut.
    return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

// "A+k" and the m/z filling width characters, the FA and the relative intensity in 9 characters.
std::string peakEntry(const std::string& label, size_t width, double mz, double fa, double relative) {
    // Spaces go between the label and the m/z so that the m/z ends at column width, e.g. "A+3" and
    // "251.00" in 16 get 7 spaces. A pair longer than width gets none and pushes the later columns
    // right.
    const std::string mzText = formatC("%.2f", mz);
    std::string entry = label;
    if (label.size() + mzText.size() < width) entry.append(width - label.size() - mzText.size(), ' ');
    entry += mzText;
    entry += formatC("  %.5E", fa);
    entry += rightAligned(formatC("%.3f", relative), 9);
    return entry;
}

// Selected fonts and colour of one listing paint, restored when it ends.
struct ListingFonts {
    // Always filled; small is filled and haveSmall set only when components are listed.
    FontDesc main;
    FontDesc small;
    bool haveSmall = false;
};

// The section of individual component ions.
class ComponentSection {
public:
    // c_ is the main font's average character width, taken from the measuring line over 82
    // characters, and cs_ is a small-font digit, taken from ten digits. The number column x_
    // starts 100 units in, past the widest formula's symbols and mass digits. The main font is
    // selected again at the end, so the caller's text continues in it.
    ComponentSection(ListingView& view, Canvas& canvas, const DataSet& data, const CalcResult& result,
                     const ListingFonts& fonts)
        : view_(view), canvas_(canvas), data_(data), result_(result), fonts_(fonts) {
        c_ = static_cast<float>(canvas.textExtent(kMeasuringLine).cx) / 82.0f;
        canvas.selectFont(fonts.small);
        cs_ = static_cast<float>(canvas.textExtent(kMeasuringDigits).cx) / 10.0f;
        canvas.selectFont(fonts.main);
        x_ = 100 + static_cast<int>(c_ * static_cast<float>(result.compSymbolChars) +
                                    cs_ * static_cast<float>(result.compDigitChars));
    }

    // Width of the component lines, for the scroll size.
    int width() const { return static_cast<int>(c_ * 32 + 0.5f) + x_ + 50; }
    int numberColumn() const { return x_; }

    // Components of peak p sit at p * maxIonsPerPeak + j in the result's flat arrays. Peaks with
    // no components are skipped. The column titles go only on the first peak listed, and each peak
    // ends with its total and a blank line.
    int draw(int y) {
        y = nextListingLine(view_, y);
        canvas_.textOut(kLeft, y, heading());
        y = nextListingLine(view_, y);

        const int rows = data_.listedComponentRows();
        bool first = true;
        for (int p = 0; p < rows; ++p) {
            const int count = data_.componentCount(p);
            if (count == 0) continue;
            // Rows count from the first listed peak, so row p is labelled [A+firstListedPeak+p].
            canvas_.textOut(kLeft, y, formatC("[A+%d] Peak", data_.firstListedPeak + p));
            if (first) canvas_.textOut(x_, y, "    Mass         FA        Rel %");
            first = false;
            y = nextListingLine(view_, y);
            for (int j = 0; j < count; ++j) {
                const long index = static_cast<long>(p) * data_.maxIonsPerPeak + j;
                drawFormula(result_.compFormulas[index], y);
                // drawFormula may leave the small font selected; the numbers need the main one.
                canvas_.selectFont(fonts_.main);
                const double maxFA = result_.peakCompMaxFA[p];
                const double fa = result_.compFAs[index];
                std::string numbers = formatC("%10.4f", result_.compMasses[index]);
                numbers += formatC("  %.5E", fa);
                // Rel % is against the largest component of the same peak, e.g. FA 2e-3 with a
                // maximum of 8e-3 gives 25.000. A zero maximum gives 0 rather than a division by
                // zero.
                numbers += rightAligned(formatC("%.3f", maxFA != 0 ? 100.0 * fa / maxFA : 0.0), 9);
                canvas_.textOut(x_, y, numbers);
                y = nextListingLine(view_, y);
            }
            canvas_.textOut(kLeft, y,
                            formatC("Total FA for all displayed individual components: %.5E",
                                    result_.peakCompTotalFA[p]));
            y = nextListingLine(view_, y);
            y = nextListingLine(view_, y);
        }

        if (const std::vector<std::string> warnings = componentWarnings(result_); !warnings.empty()) {
            canvas_.textOut(kLeft, y, "WARNINGS with regard to the display of individual peaks only.");
            y = nextListingLine(view_, y);
            for (const std::string& text : warnings) {
                canvas_.textOut(kLeft, y, text);
                y = nextListingLine(view_, y);
            }
        }
        return y;
    }

private:
    // For MSn the title names the parent of the last generation: [1G+i] at three steps, [2G+i] at
    // four, otherwise [P+i]. Precursor scans use the plain title.
    std::string heading() const {
        switch (data_.scanType) {
        case ScanType::NeutralLoss: return "Individual peak components for peaks within a single spectrum:";
        case ScanType::MSn:
            if (data_.msSteps == 3)
                return formatC("Individual peak components for product ions of the [1G+%d] precursor ion:",
                               data_.product1PeakIndex);
            if (data_.msSteps == 4)
                return formatC("Individual peak components for product ions of the [2G+%d] precursor ion:",
                               data_.product2PeakIndex);
            return formatC("Individual peak components for product ions of the [P+%d] precursor ion:",
                           data_.precursorPeakIndex);
        default: return "Individual peak components:";
        }
    }

    // Mass numbers as superscripts in the small font, symbols in the main font, counts as subscripts.
    void drawFormula(const char* text, int y) {
        const size_t n = strnlen(text, kComponentFormulaChars);
        const auto isDigit = [&](size_t i) { return i < n && text[i] >= '0' && text[i] <= '9'; };
        float x = kLeft;
        size_t i = 0;
        const auto digits = [&](int at) {
            const size_t start = i;
            while (isDigit(i)) ++i;
            if (i == start) return;
            canvas_.selectFont(fonts_.small);
            // x is kept in float and rounded at each piece, so the narrow digit widths add up
            // without losing a unit per piece.
            canvas_.textOut(static_cast<int>(x + 0.5f), at, std::string_view(text + start, i - start));
            x += cs_ * static_cast<float>(i - start);
        };
        while (i < n && text[i] == '(') {
            ++i;
            digits(y + view_.superscriptOffset);
            if (i >= n) break;
            // A symbol has two letters unless the next character is ')' or the text ends, e.g.
            // "(Cl)" gives 2 and "(13C)" gives 1.
            const size_t letters = i + 1 < n && text[i + 1] != ')' ? 2 : 1;
            canvas_.selectFont(fonts_.main);
            canvas_.textOut(static_cast<int>(x + 0.5f), y, std::string_view(text + i, letters));
            x += c_ * static_cast<float>(letters);
            i += letters;
            if (i < n && text[i] == ')') ++i;
            digits(y + view_.subscriptOffset);
        }
    }

    // References to objects owned by drawListing's caller; the section must not outlive one paint.
    ListingView& view_;
    Canvas& canvas_;
    const DataSet& data_;
    const CalcResult& result_;
    const ListingFonts& fonts_;
    // Main-font character width, used for the symbols.
    float c_ = 0;
    // Small-font digit width, used for the mass numbers and counts.
    float cs_ = 0;
    // x of the Mass column, fixed for the whole section by the longest formula.
    int x_ = 0;
};

// The heading blocks advance without the page check; they count their lines in one step.
struct Pen {
    ListingView& view;
    Canvas& canvas;
    int y;

    void write(const std::string& text) { canvas.textOut(kLeft, y, text); }
    // Moves down without counting the line or checking for a page end. The caller adds the lines
    // to listingLine itself.
    void nextLine(int lines = 1) { y -= lines * view.lineHeight; }
    // Counts the line and may jump to the next printed page.
    void advance() { y = nextListingLine(view, y); }
};

void regularListing(Pen& pen, const DataSet& d, const CalcResult& result) {
    pen.write("                 ***** RESULTS for Simple Mass Spectra *****");
    pen.nextLine();
    pen.write("Ion Formula: " + d.ionFormula);
    pen.nextLine();
    pen.write(formatC("Mass of [A+0] ion: %.4f, Ion Charge: %d", d.ionMassA0, d.ionCharge));
    pen.nextLine();
    pen.write(kTwoColumnHeading);
    // Counts the title, formula, mass and heading lines the four nextLine calls just skipped.
    pen.view.listingLine += 4;
    pen.nextLine();
    // The table stops at the peak that brings the summed FA past reportedFA.
    pen.y = listPeakTable(pen.view, 0, pen.canvas, pen.y, d.ionCharge, d.ionMassA0, d.reportedFA, d);
    pen.write(formatC("Total fractional abundance: %.5f", result.clusterFAIon));
    pen.advance();
}

// The Precursor and Neutral Loss listings share their layout; the texts and the order of the
// calculation parts differ.
void twoTableListing(Pen& pen, const DataSet& d, const CalcResult& result) {
    const bool precursor = d.scanType == ScanType::Precursor;
    // Neutral Loss lists the neutral fragment, whose A+0 mass is the precursor's minus the
    // product's.
    const double fragmentMass = d.ionMassA0 - d.product1MassA0;
    if (precursor) {
        pen.write("          ***** RESULTS for Precursor Ion Tandem Mass Spectra *****");
        pen.nextLine();
        pen.write("Precursor Ion: " + d.ionFormula + ", Product Ion: " + d.product1Formula);
        pen.nextLine();
        pen.write(formatC("A+0 precursor ion mass: %.4f, A+0 product ion mass: %.4f", d.ionMassA0, d.product1MassA0));
        pen.nextLine();
        pen.write(formatC("Precursor ion charge: %d, product ion charge: %d", d.ionCharge, d.product1Charge));
    } else {
        pen.write("           ***** RESULTS for Neutral Loss Tandem Mass Spectra *****");
        pen.nextLine();
        pen.write("Precursor Ion: " + d.ionFormula + ", Product Ion: " + d.product1Formula);
        pen.nextLine();
        pen.write(
            formatC("A+0 precursor ion mass: %.4f, 'A+0' neutral fragment mass: %.4f", d.ionMassA0, fragmentMass));
        pen.nextLine();
        pen.write(formatC("Precursor and product ion charge: %d", d.ionCharge));
    }
    pen.nextLine(2);
    pen.write("The data below list the isotope cluster peaks within any individual spectrum.");
    pen.nextLine();
    pen.write("The A+i, FA, and Rel % values apply to all spectra.");
    pen.nextLine();
    pen.write(precursor ? "The m/z values are specific for precursors of the A+0 product ion."
                        : "The m/z values are specific for precursors of the 'A+0' neutral fragment.");
    pen.nextLine();
    pen.write(kPrecursorHeading);
    // Nine lines: the four of the ion, the blank one and the four of notes and heading.
    pen.view.listingLine += 9;
    pen.nextLine();
    pen.y = listPeakTable(pen.view, 0, pen.canvas, pen.y, d.ionCharge, d.ionMassA0,
                          precursor ? d.reportedFA : d.reportedFA2, d);
    pen.write(formatC("Total fractional abundance: %.5f", precursor ? result.clusterFALoss : result.clusterFAProduct));
    // The second table rewrites relIntWarning, so the first table's flag is kept here and added
    // back after it.
    const int32_t firstWarning = pen.view.relIntWarning;
    pen.advance();
    pen.advance();
    pen.advance();
    pen.write("The data below list relative intensities among different spectra.");
    pen.advance();
    pen.write(precursor ? "Each m/z value designates the product ion selected to produce a particular spectrum."
                        : "Each 'm/z' value lists the neutral loss selected to produce a particular spectrum.");
    pen.advance();
    // The second table uses the slots from kHalfPeakSlotCount on. Its stop value is the FA the
    // first table did not use.
    pen.write(precursor ? kFragmentHeading
                        : "N Frg    'm/z'         FA        Rel %     N Frg    'm/z'         FA        Rel %");
    pen.advance();
    if (precursor)
        pen.y = listPeakTable(pen.view, kHalfPeakSlotCount, pen.canvas, pen.y, d.product1Charge, d.product1MassA0,
                              d.reportedFA2, d);
    else
        pen.y = listPeakTable(pen.view, kHalfPeakSlotCount, pen.canvas, pen.y, d.product1Charge, fragmentMass,
                              d.reportedFA, d);
    pen.write(formatC("Total fractional abundance: %.5f", precursor ? result.clusterFAProduct : result.clusterFALoss));
    // Nonzero when either table set its flag, so the closing warnings cover both.
    pen.view.relIntWarning += firstWarning;
    pen.advance();
}

void productListing(Pen& pen, const DataSet& d, const CalcResult& result) {
    pen.write("           ***** RESULTS for Product Ion Tandem Mass Spectra *****");
    pen.nextLine();
    pen.write("Precursor Ion: " + d.ionFormula +
              formatC(", [A+0] Mass: %.4f, Ion charge: %d", d.ionMassA0, d.ionCharge));
    pen.nextLine();
    pen.write("Product Ion: " + d.product1Formula +
              formatC(", [A+0] Mass: %.4f, Ion charge: %d", d.product1MassA0, d.product1Charge));
    pen.view.listingLine += 3;
    pen.nextLine();

    double total = 0;
    int s = 0;
    // The spectrum of precursor peak p = c - 1 holds c product peaks (A+0 to A+p) in consecutive
    // slots: c = 1 uses slot 0, c = 2 slots 1-2, c = 3 slots 3-5. The loop stops before a spectrum
    // would run past kPeakSlots.
    for (int c = 1; c <= d.maxPrecursorPeak + 1 && s + c <= kPeakSlots; ++c) {
        const int p = c - 1;
        double sum = 0;
        const PeakFAs spectrum = d.peakFA() + s;
        double largest = spectrum[0];
        for (int j = 0; j < c; ++j) {
            const double fa = spectrum[j];
            sum += fa;
            if (fa > largest) largest = fa;
            total += fa;
        }
        // An all-zero spectrum lists 0 % everywhere instead of dividing by zero.
        if (sum == 0) largest = 1.0;
        pen.advance();
        pen.write(formatC("For the Product Ion(s) of m/z %.2f:", mzOf(d.ionMassA0, p, d.ionCharge)));
        pen.advance();
        pen.write("F Ion      m/z         FA        Rel %");
        pen.advance();
        for (int j = 0; j < c; ++j) {
            const double fa = spectrum[j];
            pen.write(peakEntry(formatC("A+%d", j), 16, mzOf(d.product1MassA0, j, d.product1Charge), fa,
                                100.0 * fa / largest));
            pen.advance();
        }
        s += c;
        pen.write(formatC("Sum of fractional abundances within this spectrum is %.5E.", sum));
        pen.advance();
        // The spectrum that pushes the running FA of all spectra past stopFA is still listed; the
        // next ones are not.
        if (total > d.stopFA) break;
    }
    // The closing total is the result's clusterFALoss, not the running sum above.
    pen.write(formatC("The total fractional abundance is %.6f.", result.clusterFALoss));
    pen.advance();
}

void msnListing(Pen& pen, const DataSet& d) {
    const int n = d.msSteps;
    const auto massLine = [](double mass, int charge) {
        return formatC("  Mass of [A+0] ion: %.4f, Ion Charge: %d", mass, charge);
    };
    pen.write("          ***** RESULTS for MSn Product Ion Tandem Mass Spectra *****");
    pen.nextLine();
    pen.write(formatC("%s%s", "Precursor Ion: ", d.ionFormula.c_str()));
    pen.nextLine();
    pen.write(massLine(d.ionMassA0, d.ionCharge));
    pen.nextLine();
    pen.write(formatC("1st Generation %s%s", "Product Ion: ", d.product1Formula.c_str()));
    pen.nextLine();
    pen.write(massLine(d.product1MassA0, d.product1Charge));
    // Five lines: title, precursor and its mass, first generation and its mass.
    pen.view.listingLine += 5;
    pen.nextLine();
    if (n > 2) {
        pen.write(formatC("2nd Generation %s%s", "Product Ion: ", d.product2Formula.c_str()));
        pen.nextLine();
        pen.write(massLine(d.product2MassA0, d.product2Charge));
        pen.nextLine();
        pen.view.listingLine += 2;
    }
    if (n > 3) {
        pen.write(formatC("3rd Generation %s%s", "Product Ion: ", d.product3Formula.c_str()));
        pen.nextLine();
        pen.write(massLine(d.product3MassA0, d.product3Charge));
        pen.nextLine();
        pen.view.listingLine += 2;
    }
    pen.nextLine();

    // A spectrum from parent peak 0 holds one peak, so it takes the one-column heading.
    const auto heading = [](int parentIndex) { return parentIndex == 0 ? kFragmentOneColumn : kFragmentHeading; };
    double spectrumTotal = 0;
    pen.write(formatC("1st Generation Product Ion(s) of [P+%d], m/z %.2f", d.precursorPeakIndex,
                      mzOf(d.ionMassA0, d.precursorPeakIndex, d.ionCharge)));
    pen.nextLine();
    pen.write(heading(d.precursorPeakIndex));
    // Three lines: the blank one, the generation title and the heading.
    pen.view.listingLine += 3;
    pen.nextLine();
    // For MSn the stop value is ignored and every peak of the spectrum is listed. spectrumTotal
    // receives its FA sum.
    pen.y = listPeakTable(pen.view, 2, pen.canvas, pen.y, d.product1Charge, d.product1MassA0, 0, d, &spectrumTotal);
    pen.write(formatC("Total fractional abundance in this spectrum: %.5E", spectrumTotal));
    pen.advance();

    // block selects the spectrum's slots in listPeakTable. The parent fields give the title's
    // [1G+i] or [2G+i] and its m/z.
    struct Generation {
        int block;
        const char* title;
        int parentIndex;
        double parentMass;
        int parentCharge;
        double mass;
        int charge;
    };
    const Generation later[] = {
        {3, "2nd Generation Product Ion(s) of [1G+%d], m/z %.2f", d.product1PeakIndex, d.product1MassA0,
         d.product1Charge, d.product2MassA0, d.product2Charge},
        {4, "3rd Generation Product Ion(s) of [2G+%d], m/z %.2f", d.product2PeakIndex, d.product2MassA0,
         d.product2Charge, d.product3MassA0, d.product3Charge},
    };
    for (const Generation& g : later) {
        // The second generation is listed from three steps on, the third from four.
        if (n <= g.block - 1) break;
        pen.advance();
        // The title is not a literal, so it is passed as a runtime format.
        pen.write(formatC(RuntimeFormat{g.title}, g.parentIndex, mzOf(g.parentMass, g.parentIndex, g.parentCharge)));
        pen.advance();
        pen.write(heading(g.parentIndex));
        pen.advance();
        pen.y = listPeakTable(pen.view, g.block, pen.canvas, pen.y, g.charge, g.mass, 0, d, &spectrumTotal);
        pen.write(formatC("Total fractional abundance in this spectrum: %.5E", spectrumTotal));
        pen.advance();
    }
}

// The relative-intensity flag is the one the tables just listed have set, as every paint keeps it.
void writeClosingWarnings(Pen& pen, const DataSet& d) {
    for (const std::string& text : closingWarnings(d, pen.view.relIntWarning != 0)) {
        pen.write(text);
        pen.advance();
    }
}

// The fonts come from the metrics onDraw set just before. The caller's font and text colour are
// restored at the end.
void drawListing(ListingView& view, Canvas& canvas, DataSet& data, const CalcResult& result, int firstY,
                 const Rect& client) {
    const bool components = data.listComponentsOption;
    ListingFonts fonts;
    fonts.main = view.mainFontDesc;
    fonts.main.height = view.fontHeight;
    fonts.main.weight = view.mainFontWeight;
    if (components) {
        fonts.small = view.smallFontDesc;
        fonts.small.height = view.smallFontHeight;
        fonts.small.weight = view.smallFontWeight;
        fonts.haveSmall = true;
    }
    const FontDesc previousFont = canvas.selectFont(fonts.main);
    const Rgb previousColour = canvas.setTextColor(kBlack);

    Pen pen{view, canvas, firstY};
    view.relIntWarning = 0;  // Product and MSn tables never raise it
    switch (data.scanType) {
    case ScanType::Regular: regularListing(pen, data, result); break;
    case ScanType::Precursor:
    case ScanType::NeutralLoss: twoTableListing(pen, data, result); break;
    case ScanType::Product: productListing(pen, data, result); break;
    case ScanType::MSn: msnListing(pen, data); break;
    }
    // The warnings follow every scan type's tables and come before the component section.
    writeClosingWarnings(pen, data);

    int componentWidth = 0;
    if (components) {
        ComponentSection section(view, canvas, data, result, fonts);
        pen.y = section.draw(pen.y);
        componentWidth = section.width();
        canvas.selectFont(fonts.main);
    }

    // The count stays with the data set, so onBeginPrinting can number the pages from the last
    // paint.
    data.listingLineCount = view.listingLine;
    if (!view.printing) {
        ScrollSizes sizes;
        sizes.mapMode = MapMode::LoEnglish;
        // Wide enough for the measuring line plus an inch, or for the component lines if wider.
        // The height is -y because the listing grows toward negative y.
        sizes.total.cx = std::max(canvas.textExtent(kMeasuringLine).cx + 100, componentWidth);
        sizes.total.cy = -pen.y;
        sizes.page = {client.right - client.left, client.bottom - client.top};
        // One scroll step is an inch across and a listing line down.
        sizes.line = {100, view.lineHeight};
        view.scrollSizes = sizes;
        view.scrollSizesChanged = true;
    }
    canvas.selectFont(previousFont);
    canvas.setTextColor(previousColour);
}

}  // namespace

// The main font starts at 22 units, weight 500. The small font's height is set at each paint.
ListingView::ListingView() : mainFontDesc(listingFont(22, 500)), smallFontDesc(listingFont(0, 800)) {}

// A fixed-pitch TrueType face, so every character has the same width, which the column padding and
// the per-character widths rely on.
FontDesc listingFont(int height, int weight) {
    FontDesc f;
    f.faceName = "Courier New";
    f.height = height;
    f.weight = weight;
    f.outPrecision = FontBits::OutTrueTypePrecision;
    f.pitchAndFamily = FontBits::FixedPitch | FontBits::FamilyModern;
    return f;
}

void drawWelcome(Canvas& canvas, const Rect& client, std::string_view line1, std::string_view line2) {
    canvas.setMapMode(MapMode::Text);
    const int h = client.bottom - client.top;
    Rect rect = client;
    rect.top = h / 2 - h / 15;
    FontDesc font;
    font.faceName = "Arial";
    font.weight = 400;
    font.outPrecision = FontBits::OutTrueTypePrecision;
    font.pitchAndFamily = FontBits::VariablePitch | FontBits::FamilySwiss;
    font.height = client.bottom / 16;
    const FontDesc previous = canvas.selectFont(font);
    canvas.drawText(line1, rect, TextFormat::Center | TextFormat::SingleLine);
    rect.top += h / 15;
    font.height = client.bottom / 24;
    canvas.selectFont(font);
    canvas.drawText(line2, rect, TextFormat::Center | TextFormat::SingleLine);
    canvas.selectFont(previous);
}

void computeScreenMetrics(ListingView& view, Canvas& canvas, bool listComponents) {
    view.fontHeight = 22;
    view.mainFontWeight = 500;
    view.superscriptOffset = 3;
    const FontDesc previous = canvas.selectFont(listingFont(view.fontHeight, view.mainFontWeight));
    Size line = canvas.textExtent(kMeasuringLine);
    view.lineHeight = line.cy;
    // A measuring line under 1000 units (ten inches) gets the larger font of 26 with a 4-unit
    // superscript rise.
    if (line.cx < 1000) {
        view.fontHeight = 26;
        view.superscriptOffset = 4;
        canvas.selectFont(listingFont(view.fontHeight, view.mainFontWeight));
        view.lineHeight = canvas.textExtent(kMeasuringLine).cy;
    }
    if (listComponents) {
        view.smallFontHeight = view.lineHeight * 3 / 4;
        view.smallFontWeight = 800;
        canvas.selectFont(listingFont(view.smallFontHeight, view.smallFontWeight));
        const int hs = canvas.textExtent(kMeasuringDigits).cy;
        view.subscriptOffset = hs - view.lineHeight - view.superscriptOffset;
        view.lineHeight = view.lineHeight + 2 * view.superscriptOffset;
    }
    canvas.selectFont(previous);
}

void onDraw(ListingView& view, Canvas& canvas, DataSet& data, const Rect& client) {
    // Cleared on each paint; only drawListing sets it again, when it lays out the screen's scroll
    // sizes.
    view.scrollSizesChanged = false;
    if (view.showWelcome) {
        drawWelcome(canvas, client, kWelcomeLine1, kWelcomeLine2);
        return;
    }
    // While the data set is ready for a calculation, the window stays blank.
    if (data.readyForCalculation) return;

    view.printing = canvas.isPrinter();
    canvas.setMapMode(MapMode::LoEnglish);
    view.listingLine = 0;
    const DeviceCaps& caps = canvas.deviceCaps();
    // The page height in hundredths of an inch, e.g. 6600 device rows at 600 per inch give 1100.
    view.pageHeight = static_cast<float>(caps.vertRes / (caps.logPixelsY * 0.01));

    const bool components = data.listComponentsOption;
    int firstY = 0;
    if (!view.printing) {
        computeScreenMetrics(view, canvas, components);
    } else {
        view.fontHeight = view.printFontHeight;
        view.lineHeight = view.printLineHeight;
        view.mainFontWeight = view.printMainFontWeight;
        if (components) {
            view.smallFontHeight = view.printSmallFontHeight;
            view.smallFontWeight = view.printSmallFontWeight;
            view.superscriptOffset = view.printSuperscriptOffset;
            view.subscriptOffset = view.printSubscriptOffset;
        }
        firstY = -(components ? 4 : 5) * view.lineHeight;
    }

    // In plot mode the drawPlot callback, if set, draws instead of the listing.
    if (view.plotMode) {
        if (view.drawPlot) view.drawPlot(view, canvas, data, firstY);
        return;
    }
    drawListing(view, canvas, data, data.found(), firstY, client);
}

PrintLayout onBeginPrinting(ListingView& view, Canvas& canvas, const DataSet& data, bool plotMode) {
    const DeviceCaps& caps = canvas.deviceCaps();
    PrintLayout layout;
    if (plotMode) {
        // MM_HIENGLISH: the plot gets the whole page in thousandths of an inch, y down being
        // negative, e.g. 5100 pixels at 600 per inch gives 8500.
        canvas.setMapMode(MapMode::HiEnglish);
        layout.pageCount = 1;
        const int w =
            static_cast<int>(static_cast<float>(caps.horzRes) * 1000.0f / static_cast<float>(caps.logPixelsX));
        const int h =
            static_cast<int>(static_cast<float>(caps.vertRes) * 1000.0f / static_cast<float>(caps.logPixelsY));
        layout.drawingRect = {0, 0, w, -h};
        return layout;
    }

    canvas.setMapMode(MapMode::LoEnglish);
    view.printFontHeight = 16;
    view.printMainFontWeight = 400;
    const FontDesc previous = canvas.selectFont(listingFont(view.printFontHeight, view.printMainFontWeight));
    // The page width in hundredths of an inch, less an inch of margin.
    const int available = caps.horzRes * 100 / caps.logPixelsX - 100;
    Size line = canvas.textExtent(kMeasuringLine);
    if (line.cx > available && line.cx > 0) {
        // A page under an inch wide still gets a font of one unit rather than none or a negative one.
        view.printFontHeight =
            std::max(1, static_cast<int>(16.0f * static_cast<float>(available) / static_cast<float>(line.cx)));
        canvas.selectFont(listingFont(view.printFontHeight, view.printMainFontWeight));
        line = canvas.textExtent(kMeasuringLine);
    }
    view.printLineHeight = line.cy;

    const bool components = data.listComponentsOption;
    if (components) {
        // The main character width again from the 82-character measuring line. The component lines
        // need their symbols plus 32 characters of numbers, the digits at 3/4 of a character, and
        // 50 units. A wider need shrinks the font in proportion.
        const float c = static_cast<float>(line.cx) / 82.0f;
        const CalcResult& result = data.found();
        const int need = static_cast<int>(static_cast<float>(result.compSymbolChars + 32) * c +
                                          0.75f * c * static_cast<float>(result.compDigitChars) + 50.0f);
        if (need > line.cx) {
            view.printFontHeight = std::max(1, view.printFontHeight * line.cx / need);
            canvas.selectFont(listingFont(view.printFontHeight, view.printMainFontWeight));
            view.printLineHeight = canvas.textExtent(kMeasuringLine).cy;
        }
        view.printSmallFontHeight = view.printLineHeight * 3 / 4;
        // A lighter small font than on the screen, where it is 800.
        view.printSmallFontWeight = 500;
        canvas.selectFont(listingFont(view.printSmallFontHeight, view.printSmallFontWeight));
        const int hs = canvas.textExtent(kMeasuringLine.substr(0, 10)).cy;
        // The superscript rise is a fifth of a line; the subscript offset and the taller line
        // follow as on the screen.
        view.printSuperscriptOffset = view.printLineHeight / 5;
        view.printSubscriptOffset = hs - view.printLineHeight - view.printSuperscriptOffset;
        view.printLineHeight = view.printLineHeight + 2 * view.printSuperscriptOffset;
    }
    canvas.selectFont(previous);

    // A page shorter than ten lines (or a degenerate font) still prints one line per page rather
    // than dividing by zero.
    const int lineDevice = static_cast<int>(view.printLineHeight / 100.0 * caps.logPixelsY);
    // Ten lines per page are left free, two fewer with components.
    view.linesPerPage = caps.vertRes / std::max(1, lineDevice) - 10 + (components ? 2 : 0);
    view.linesPerPage = std::max(1, view.linesPerPage);

    layout.pageCount = pageCountFor(data.listingLineCount, view.linesPerPage);
    // 850 units is 8.5 inches across. The page is linesPerPage lines tall, in negative y.
    layout.drawingRect = {0, 0, 850, -view.linesPerPage * view.printLineHeight};
    return layout;
}

void onPrepareDC(Canvas& canvas, int currentPage) {
    if (!canvas.isPrinter()) return;
    // Page n moves the origin up by n - 1 page heights in device rows, e.g. page 3 with 6600 rows
    // puts it at -13200.
    canvas.setViewportOrg({0, -canvas.deviceCaps().vertRes * (currentPage - 1)});
}

int pageCountFor(int lineCount, int linesPerPage) {
    if (linesPerPage <= 0) return 1;
    // Rounds up, e.g. 125 lines at 50 a page give 2 + 1 = 3 pages. No lines still count as one
    // page.
    const int pages = lineCount / linesPerPage + (lineCount % linesPerPage != 0 ? 1 : 0);
    return std::max(1, pages);
}

int nextListingLine(ListingView& view, int y) {
    ++view.listingLine;
    if (view.printing && view.linesPerPage > 0 && view.listingLine % view.linesPerPage == 0)
        return -4 * view.lineHeight - static_cast<int>(view.pageHeight) * view.listingLine / view.linesPerPage;
    return y - view.lineHeight;
}

// Outside MSn, block is the first slot and a scan type's whole slot count is scanned. For MSn,
// block 2, 3 or 4 picks one generation's spectrum, packed one after another. E.g. [P+2] then
// [1G+1] put block 2 in slots 0-2, block 3 in 3-4 and block 4 from 5 on.
int listPeakTable(ListingView& view, int block, Canvas& canvas, int y, int charge, double massA0, double stopFA,
                  const DataSet& data, double* spectrumTotal) {
    const bool msn = data.scanType == ScanType::MSn;
    const int slotCount = peakSlotCountOf(data.scanType);
    int r = 0;
    int slots = 0;
    if (!msn) {
        r = block;
        slots = slotCount;
    } else if (block == 2) {
        r = 0;
        slots = data.precursorPeakIndex + 1;
    } else if (block == 3) {
        r = data.precursorPeakIndex + 1;
        slots = data.product1PeakIndex + 1;
    } else {
        r = data.precursorPeakIndex + data.product1PeakIndex + 2;
        slots = data.product2PeakIndex + 1;
    }
    // Indexes from a damaged data set must not reach outside the slots.
    r = std::clamp(r, 0, kPeakSlots);
    slots = std::clamp(slots, 0, kPeakSlots - r);
    const PeakFAs fa = data.peakFA() + r;

    double sum = 0;
    double largest = slots > 0 ? fa[0] : 0;
    int largestIndex = 0;
    int listed = slots;
    // Outside MSn the table ends at the peak that brings the running sum past stopFA, that peak
    // included. MSn lists every peak of the spectrum.
    for (int i = 0; i < slots; ++i) {
        sum += fa[i];
        if (fa[i] > largest) {
            largest = fa[i];
            largestIndex = i;
        }
        if (!msn && sum > stopFA) {
            listed = i + 1;
            break;
        }
    }

    // Rel % is against the largest peak seen before the stop; an all-zero table lists 0.
    const auto relative = [&](double value) { return sum == 0 || largest == 0 ? 0.0 : 100.0 * value / largest; };
    // The peaks run down the left column, then the right, e.g. 5 listed peaks give 3 rows with A+0
    // to A+2 on the left and A+3 to A+5 on the right.
    const int rows = (listed + 1) / 2;
    for (int i = 0; i < rows; ++i) {
        std::string line = peakEntry(formatC("A+%d", i), 16, mzOf(massA0, i, charge), fa[i], relative(fa[i]));
        const int k = rows + i;
        bool right = r + k < kPeakSlots;
        // The last row's right entry: never past an odd MSn spectrum, otherwise only when not empty
        // (after an odd count of other scans it is the peak just past the listed ones).
        if (right && i == rows - 1) right = !(msn && listed % 2 != 0) && fa[k] != 0;
        if (right) line += peakEntry(formatC("    A+%d", k), 20, mzOf(massA0, k, charge), fa[k], relative(fa[k]));
        canvas.textOut(kLeft, y, line);
        y = nextListingLine(view, y);
    }

    // Set when the largest peak lies in the last slot of the scanned range, else cleared, so each
    // non-MSn table overwrites the previous flag.
    if (!msn)
        view.relIntWarning = largestIndex >= slotCount - 1 ? 1 : 0;
    else if (spectrumTotal)
        *spectrumTotal = sum;
    return y;
}

std::string renderListingText(const DataSet& data) {
    // A copy with readyForCalculation cleared, so onDraw does not return before listing.
    DataSet held = data;
    held.readyForCalculation = false;
    ListingView view;
    view.showWelcome = false;
    // A screen paint, not a printed one, so no page jumps break the text.
    RecordingCanvas canvas(RecordingCanvas::screenCaps(), false);
    const DeviceCaps caps = canvas.deviceCaps();
    onDraw(view, canvas, held, {0, 0, caps.horzRes, caps.vertRes});

    // Built in one go: assigning the marks to the empty strings trips GCC 12's -Wrestrict.
    const ListingTextOptions options{view.lineHeight, "^", "_"};
    std::string text;
    for (const std::string& line : listingLines(canvas.texts(), options)) text += line + "\n";
    return text;
}

}  // namespace mv
