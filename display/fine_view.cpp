/*
 * Draws the fine structure view: centred title lines, a framed plot of the profile as a polyline
 * over blue isotopologue sticks and red centroid sticks, m/z labels on the taller centroids, and
 * m/z and relative intensity axes. fineViewLayout must run first: it measures the title block
 * without drawing it, sets the frame from what remains of the area, and fixes the m/z range and
 * the intensity at the frame's top. drawFineView then draws everything through that layout's
 * mappings and restores the canvas's font, pen, alignment and text colour. drawFineViewPicture
 * sets up a scaled isotropic mapping around both calls, and renderFineViewMetafile records that
 * into a metafile.
 */
#include "display/fine_view.h"

#include "base/textfmt.h"
#include "display/plot.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace mv {

namespace {

// Share of the profile's m/z span that fullFineRange adds on each side.
constexpr double kRangeMargin = 0.03;
// With l.top = highest × 1.18, the highest point sits at about 85% of the frame's height.
constexpr double kHeadroom = 1.18;       // above the highest point in view, for its label
constexpr double kLabelledShare = 0.02;  // centroids below this share of the top go unlabelled
// Counts labels actually placed, not candidates.
constexpr size_t kMaxCentroidLabels = 60;

constexpr Rgb kStickColour{70, 110, 205};
constexpr Rgb kCentroidColour{200, 30, 30};

// Clamping to ±1e9 before rounding keeps a far off-frame coordinate, such as one from a very
// narrow range, inside int.
int toInt(double v) {
    const double limit = 1e9;
    return static_cast<int>(std::lround(std::clamp(v, -limit, limit)));
}

// Fonts of the title formulas with y growing down: subscripts below, the charge above.
PlotFonts titleFonts(Canvas& canvas, int fontHeight) {
    PlotFonts fonts;
    fonts.main = plotFont(fontHeight, 400);
    canvas.selectFont(fonts.main);
    const int hA = canvas.textExtent("0123456789").cy;
    fonts.small = plotFont(hA * 3 / 4, 400);
    canvas.selectFont(fonts.small);
    const int hB = canvas.textExtent("0123456789").cy;
    // Example: hA = 20 gives a small font of height 15; if hB = 15, half = 10, the superscript
    // offset is −5, the subscript offset is 10 and lineHeight = 20 + 2 × 5 = 30.
    const int half = (hA + 1) / 2;
    fonts.smallFontHeight = hB;
    fonts.superscriptOffset = half - hB;
    fonts.subscriptOffset = hA - half;
    fonts.lineHeight = hA + 2 * std::max(0, hB - half);
    canvas.selectFont(fonts.main);
    return fonts;
}

std::string resolvingPowerText(double r) { return formatC("R = %.0f", r); }

// The title lines: "Fine Structure of [ion] at R = ..." and, for a product ion spectrum, the
// precursor peak it comes from, or for an MSn chain the peaks it selected ("MS3 product ions of
// P+2 > 1G+1 of [precursor]"). Answers the height they take; draws only when draw is set.
int titleBlock(Canvas& canvas, const PlotFonts& fonts, const Rect& area, const FineViewData& data, double r,
               bool draw) {
    // With draw false the block is only measured; fineViewLayout uses that height to place the
    // frame.
    const std::string lead = "Fine Structure of ";
    const std::string tail = " at " + resolvingPowerText(r);
    const int gap = fonts.lineHeight / 4;
    int y = area.top + gap;
    // Each line is measured first (drawIonFormula with its last argument false, at 0,0) so it can
    // be centred in the area, and then drawn at that offset.
    const auto line = [&](const std::string& before, const std::string& formula, int charge, const std::string& after) {
        const int w = canvas.textExtent(before).cx + drawIonFormula(canvas, fonts, 0, 0, formula, charge, false) +
                      canvas.textExtent(after).cx;
        int x = (area.left + area.right - w) / 2;
        if (draw) {
            canvas.textOut(x, y, before);
            x += canvas.textExtent(before).cx;
            x += drawIonFormula(canvas, fonts, x, y, formula, charge);
            canvas.textOut(x, y, after);
        }
        y += fonts.lineHeight;
    };
    line(lead, data.ionText, data.charge, tail);
    // A negative precursorPeak means there is no precursor line.
    if (data.precursorPeak >= 0)
        line(formatC("Product ions of precursor peak A+%d of ", data.precursorPeak), data.precursorText,
             data.precursorCharge, "");
    if (!data.selectedPeaks.empty()) {
        // Example: selectedPeaks {2, 1, 0} gives "MS4 product ions of P+2 > 1G+1 > 2G+0 of ".
        std::string chain = formatC("MS%zu product ions of P+%d", data.selectedPeaks.size() + 1, data.selectedPeaks[0]);
        for (size_t g = 1; g < data.selectedPeaks.size(); ++g) chain += formatC(" > %zuG+%d", g, data.selectedPeaks[g]);
        line(chain + " of ", data.precursorText, data.precursorCharge, "");
    }
    // The height includes a gap above the first line and one below the last.
    return y + gap - area.top;
}

// Index of the first item whose mz is not below the value, or the size if none; items must be in
// ascending mz.
template <typename T>
size_t firstAtOrAbove(const std::vector<T>& items, double mz) {
    return static_cast<size_t>(
        std::lower_bound(items.begin(), items.end(), mz, [](const T& item, double value) { return item.mz < value; }) -
        items.begin());
}

size_t firstPointAtOrAbove(const std::vector<double>& mz, double value) {
    return static_cast<size_t>(std::lower_bound(mz.begin(), mz.end(), value) - mz.begin());
}

// The profile values interpolated at both ends are included, so a range between two points still
// gets the line's height across it.
double highestPointIn(const FineProfile& p, double lo, double hi) {
    double top = std::max(fineProfileAt(p, lo), fineProfileAt(p, hi));
    for (size_t i = firstPointAtOrAbove(p.mz, lo); i < p.mz.size() && p.mz[i] <= hi; ++i)
        top = std::max(top, p.intensity[i]);
    return top;
}

// The highest profile point or isotopologue in the range.
double highestInRange(const FineViewData& data, MzRange range) {
    // Uses lower_bound on species, so it relies on them being in ascending m/z.
    double top = highestPointIn(data.profile, range.lo, range.hi);
    const auto& species = data.structure->species;
    for (size_t i = firstAtOrAbove(species, range.lo); i < species.size() && species[i].mz <= range.hi; ++i)
        top = std::max(top, species[i].probability);
    return top;
}

// Example: −0.004 with two decimals is below 0.005, becomes 0 and prints "0.00".
std::string fixedText(double v, int decimals) {
    // No "-0.00" for a value that rounds to zero.
    if (std::abs(v) < 0.5 * std::pow(10.0, -decimals)) v = 0;
    return formatC("%.*f", decimals, v);
}

int clampY(const FineViewLayout& l, double y) {
    return toInt(std::clamp(y, static_cast<double>(l.frame.top), static_cast<double>(l.frame.bottom)));
}

// The profile as a polyline, cut at the range's ends; the points that fall on one unit of x are
// drawn as one vertical run, so the cost follows the frame's width rather than the points in view.
void drawProfile(Canvas& canvas, const FineViewLayout& l, const FineProfile& p) {
    // The first point is stepped back by one and the last is the first point past hi, so the
    // segments crossing both ends can be interpolated at the range's edges.
    const size_t n = p.mz.size();
    if (n == 0) return;
    const MzRange r = l.range;
    size_t first = firstPointAtOrAbove(p.mz, r.lo);
    size_t last = firstPointAtOrAbove(p.mz, r.hi);  // the first point beyond, or n
    if (first > 0) --first;
    if (last >= n) last = n - 1;
    // Only one candidate point, lying outside the range: nothing to draw.
    if (first >= last && !(p.mz[first] >= r.lo && p.mz[first] <= r.hi)) return;

    bool started = false;
    int x = 0;
    double firstV = 0, lastV = 0, lowV = 0, highV = 0;
    // Closes a pixel column: from its entry value up to its highest and down to its lowest, then
    // to its exit value, so the column shows its full span and the next column joins from the exit
    // value.
    const auto flush = [&] {
        const auto y = [&](double v) { return clampY(l, l.yOf(v)); };
        canvas.lineTo(x, y(firstV));
        if (highV > firstV || lowV < firstV) {
            canvas.lineTo(x, y(highV));
            canvas.lineTo(x, y(lowV));
        }
        canvas.lineTo(x, y(lastV));
    };
    // The first point moves the pen; later points on the same x only widen the column; a new x
    // closes the previous column and opens another.
    const auto add = [&](double mz, double v) {
        const int px = toInt(l.xOf(mz));
        if (!started) {
            canvas.moveTo(px, clampY(l, l.yOf(v)));
            started = true;
        } else if (px == x) {
            lastV = v;
            lowV = std::min(lowV, v);
            highV = std::max(highV, v);
            return;
        } else {
            flush();
        }
        x = px;
        firstV = lastV = lowV = highV = v;
    };
    const auto between = [&](size_t i, double mz) {
        const double t = (mz - p.mz[i]) / (p.mz[i + 1] - p.mz[i]);
        return p.intensity[i] + t * (p.intensity[i + 1] - p.intensity[i]);
    };
    for (size_t i = first; i <= last; ++i) {
        const double mz = p.mz[i];
        // A point before lo contributes only the line's value at lo, and only if the next point
        // lies past lo.
        if (mz < r.lo) {
            if (i + 1 < n && p.mz[i + 1] > r.lo) add(r.lo, between(i, r.lo));
            continue;
        }
        // The first point past hi adds the value at hi and ends the walk.
        if (mz > r.hi) {
            if (i > 0 && p.mz[i - 1] < r.hi) add(r.hi, between(i - 1, r.hi));
            break;
        }
        add(mz, p.intensity[i]);
    }
    // Closes the last open column.
    if (started) flush();
}

// Vertical sticks from the baseline, the highest of those that fall on one unit of x.
template <typename Height>
void drawSticks(Canvas& canvas, const FineViewLayout& l, size_t count, Height height) {
    // Items must be in ascending m/z: those below the range are skipped and the first above it
    // ends the loop.
    const int base = l.frame.bottom;
    bool any = false;
    int x = 0;
    double h = 0;
    const auto stick = [&] {
        // A zero or negative height draws no stick.
        if (h > 0) {
            canvas.moveTo(x, base);
            canvas.lineTo(x, clampY(l, l.yOf(h)));
        }
    };
    for (size_t i = 0; i < count; ++i) {
        const auto [mz, v] = height(i);
        if (mz < l.range.lo) continue;
        if (mz > l.range.hi) break;
        const int px = toInt(l.xOf(mz));
        if (any && px == x) {
            h = std::max(h, v);
            continue;
        }
        if (any) stick();
        any = true;
        x = px;
        h = v;
    }
    if (any) stick();
}

// Example: span 0.5 gives −log10(5e-5) ≈ 4.3, so 5 decimals; span 10 gives 3, raised to 4.
int labelDecimals(double span) {
    // A tenth of a thousandth of the range at least, and never fewer than four decimals.
    return std::clamp(static_cast<int>(std::ceil(-std::log10(span / 10000.0))), 4, 7);
}

// Labels centroids whose profile height is at least 2% of the frame's top, tallest first, stopping
// at 60; the stable sort keeps ties in m/z order. A label is skipped if its box leaves the frame,
// if the profile rises into it, or if it overlaps one already placed.
void drawCentroidLabels(Canvas& canvas, const FineViewLayout& l, const FineViewData& data, int gap) {
    struct Candidate {
        double mz;
        double height;
    };
    std::vector<Candidate> candidates;
    const auto& centroids = data.centroids;
    for (size_t i = firstAtOrAbove(centroids, l.range.lo); i < centroids.size() && centroids[i].mz <= l.range.hi; ++i) {
        const double h = fineProfileAt(data.profile, centroids[i].mz);
        if (h >= kLabelledShare * l.top) candidates.push_back({centroids[i].mz, h});
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.height > b.height; });
    const int decimals = labelDecimals(l.range.span());
    std::vector<Rect> placed;
    canvas.setTextAlign(TextAlign::Center | TextAlign::Bottom);
    for (const Candidate& c : candidates) {
        if (placed.size() == kMaxCentroidLabels) break;
        const std::string text = fixedText(c.mz, decimals);
        const Size extent = canvas.textExtent(text);
        const int x = toInt(l.xOf(c.mz));
        const int bottom = clampY(l, l.yOf(c.height)) - gap;
        const Rect box{x - extent.cx / 2 - gap, bottom - extent.cy, x + extent.cx / 2 + gap, bottom};
        if (box.left < l.frame.left || box.right > l.frame.right || box.top < l.frame.top) continue;
        // Above its own peak, clear of its neighbours' slopes.
        if (l.yOf(highestPointIn(data.profile, l.mzAt(box.left), l.mzAt(box.right))) < box.bottom) continue;
        const bool overlaps = std::any_of(placed.begin(), placed.end(), [&](const Rect& o) {
            return box.left < o.right && o.left < box.right && box.top < o.bottom && o.top < box.bottom;
        });
        if (overlaps) continue;
        placed.push_back(box);
        canvas.textOut(x, bottom, text);
    }
}

// The intensity axis's labels, in percent of the profile's highest point, at least two lines apart.
AxisTicks intensityTicks(const FineViewLayout& l, int lineHeight) {
    if (!(l.scale > 0)) return {};
    // The axis runs from 0 to the frame top in percent of the highest point; example: scale 1 and
    // top 1.18 give 118%, and a 400-unit frame gives about 3.4 units per percent.
    const double topPercent = 100.0 * l.top / l.scale;
    return axisTicks(0, topPercent, (l.frame.bottom - l.frame.top) / topPercent, 2.0 * lineHeight);
}

void drawAxes(Canvas& canvas, const FineViewStyle& style, const Rect& area, const FineViewLayout& l, int lineHeight) {
    const Rect& f = l.frame;
    const int gap = std::max(1, lineHeight / 4);
    // m/z: labels at least two digits' width apart.
    const int digit = canvas.textExtent("0").cx;
    const double xUnit = (f.right - f.left) / l.range.span();
    // The first pass only fixes decimals; the label width at the range's ends then sets the
    // spacing, and a second recomputation settles a step whose new decimals changed that width.
    AxisTicks xt = axisTicks(l.range.lo, l.range.hi, xUnit, 0);
    const auto labelWidth = [&](const AxisTicks& t) {
        return std::max(canvas.textExtent(fixedText(l.range.lo, t.decimals)).cx,
                        canvas.textExtent(fixedText(l.range.hi, t.decimals)).cx);
    };
    xt = axisTicks(l.range.lo, l.range.hi, xUnit, labelWidth(xt) + 2 * digit);
    xt = axisTicks(l.range.lo, l.range.hi, xUnit, labelWidth(xt) + 2 * digit);
    canvas.setTextAlign(TextAlign::Center | TextAlign::Top);
    for (const double v : xt.minor) {
        const int x = toInt(l.xOf(v));
        canvas.moveTo(x, f.bottom);
        canvas.lineTo(x, f.bottom + style.tick / 2);
    }
    for (const double v : xt.values) {
        const int x = toInt(l.xOf(v));
        canvas.moveTo(x, f.bottom);
        canvas.lineTo(x, f.bottom + style.tick);
        const std::string text = fixedText(v, xt.decimals);
        const int half = canvas.textExtent(text).cx / 2;
        // A label is drawn only if its whole width fits inside the area.
        if (x - half >= area.left && x + half <= area.right) canvas.textOut(x, f.bottom + style.tick + gap, text);
    }
    // The axis name goes one line below the tick labels.
    canvas.textOut((f.left + f.right) / 2, f.bottom + style.tick + 2 * gap + lineHeight, "m/z");

    // Relative intensity in percent of the profile's highest point.
    if (l.scale > 0) {
        const AxisTicks yt = intensityTicks(l, lineHeight);
        canvas.setTextAlign(TextAlign::Right | TextAlign::Top);
        for (const double v : yt.values) {
            const int y = toInt(l.yOf(v / 100.0 * l.scale));
            canvas.moveTo(f.left - style.tick, y);
            canvas.lineTo(f.left, y);
            canvas.textOut(f.left - style.tick - gap, y - lineHeight / 2, fixedText(v, yt.decimals));
        }
        for (const double v : yt.minor) {
            const int y = toInt(l.yOf(v / 100.0 * l.scale));
            canvas.moveTo(f.left - style.tick / 2, y);
            canvas.lineTo(f.left, y);
        }
    }
    const FontDesc main = canvas.font();
    canvas.selectFont(plotFont(main.height, main.weight, 900));
    canvas.setTextAlign(TextAlign::Center | TextAlign::Top);
    // The axis title is drawn at the area's left edge, centred on the frame's height.
    canvas.textOut(area.left + gap, (f.top + f.bottom) / 2, "Relative Intensity (%)");
    canvas.selectFont(main);
}

}  // namespace

// Example: points from 1000 to 1010 give a margin of 0.3 and the range [999.7, 1010.3]. A single
// point or zero span still gets a margin of 1e-9 of hi; an empty profile gives [0, 1].
MzRange fullFineRange(const FineViewData& data) {
    const auto& mz = data.profile.mz;
    if (mz.empty()) return {0, 1};
    const double lo = mz.front();
    const double hi = mz.back();
    const double margin = std::max(kRangeMargin * (hi - lo), 1e-9 * std::abs(hi));
    return {lo - margin, hi + margin};
}

// Linear interpolation between the neighbouring points; 0 below the first or above the last point,
// and the stored value on an exact match.
double fineProfileAt(const FineProfile& p, double mz) {
    const size_t n = p.mz.size();
    const size_t i = firstPointAtOrAbove(p.mz, mz);
    if (i == n) return 0;
    if (p.mz[i] == mz) return p.intensity[i];
    if (i == 0) return 0;
    const double t = (mz - p.mz[i - 1]) / (p.mz[i] - p.mz[i - 1]);
    return p.intensity[i - 1] + t * (p.intensity[i] - p.intensity[i - 1]);
}

double FineViewLayout::xOf(double mz) const {
    return frame.left + (mz - range.lo) / range.span() * (frame.right - frame.left);
}

double FineViewLayout::mzAt(double x) const {
    return range.lo + (x - frame.left) / static_cast<double>(frame.right - frame.left) * range.span();
}

// Intensity 0 maps to the frame's bottom and top to its top.
double FineViewLayout::yOf(double intensity) const {
    return frame.bottom - intensity / top * (frame.bottom - frame.top);
}

double FineViewLayout::intensityAt(double y) const {
    return (frame.bottom - y) / static_cast<double>(frame.bottom - frame.top) * top;
}

// Example: span 0.5, 800 units per m/z and minGap 80 give wanted = max(0.05, 0.1) = 0.1, so step
// 0.1 with 1 decimal and minor step 0.02. A wanted of 6 finds none of 1, 2, 5 large enough and
// takes step 10.
AxisTicks axisTicks(double lo, double hi, double unitLength, double minGap) {
    AxisTicks t;
    const double span = hi - lo;
    if (!(span > 0) || !(unitLength > 0)) return t;
    // The finest step that keeps the labels minGap apart, and at most about ten of them.
    const double wanted = std::max(span / 10.0, minGap / unitLength);
    const double power = std::pow(10.0, std::floor(std::log10(wanted)));
    double mantissa = 10;
    for (const double m : {1.0, 2.0, 5.0})
        if (m * power >= wanted * (1 - 1e-9)) {
            mantissa = m;
            break;
        }
    t.step = mantissa * power;
    t.decimals = std::max(0, static_cast<int>(std::ceil(-std::log10(t.step) - 1e-9)));
    // Quarters for a step of 2 × 10ⁿ, fifths for the others.
    const double minorStep = t.step / (mantissa == 2.0 ? 4 : 5);
    const double tolerance = 1e-9 * t.step;
    const auto multiples = [&](double step, std::vector<double>& out) {
        // The tolerance keeps multiples that fall on lo or hi despite rounding.
        for (double k = std::ceil((lo - tolerance) / step);; ++k) {
            const double v = k * step;
            if (v > hi + tolerance) break;
            out.push_back(v);
        }
    };
    multiples(t.step, t.values);
    std::vector<double> minor;
    multiples(minorStep, minor);
    for (const double v : minor) {
        const double k = v / t.step;
        // Minor positions that coincide with a major value are dropped.
        if (std::abs(k - std::round(k)) > 1e-6) t.minor.push_back(v);
    }
    return t;
}

FineViewLayout fineViewLayout(Canvas& canvas, const FineViewStyle& style, const Rect& area, const FineViewData& data,
                              MzRange range) {
    FineViewLayout l;
    // A range without span stands for the whole profile.
    l.range = range.span() > 0 ? range : fullFineRange(data);
    l.scale = data.profile.maxIntensity;
    const double highest = highestInRange(data, l.range);
    // Without any height in range, the top falls back to the profile's maximum, or to 1 for an
    // empty profile.
    l.top = highest > 0 ? highest * kHeadroom : (l.scale > 0 ? l.scale : 1.0);

    const FontDesc previous = canvas.font();
    const PlotFonts fonts = titleFonts(canvas, style.fontHeight);
    const int lineHeight = canvas.textExtent("0123456789").cy;
    const int gap = std::max(1, lineHeight / 4);
    const int titles = titleBlock(canvas, fonts, area, data, data.profile.resolvingPower, false);
    l.frame.top = area.top + titles + gap;
    // Room below the frame for ticks, tick labels and the "m/z" line: tick + 2 gaps + 2 lines as
    // drawAxes places them, plus a gap.
    l.frame.bottom = std::max(l.frame.top + 1, area.bottom - (style.tick + 3 * gap + 2 * lineHeight));
    // The intensity labels' room depends on their step, which the frame's height sets.
    int yLabels = 0;
    // Needs frame.top and frame.bottom set, since the tick step depends on the frame's height.
    const AxisTicks yt = intensityTicks(l, lineHeight);
    for (const double v : yt.values) yLabels = std::max(yLabels, canvas.textExtent(fixedText(v, yt.decimals)).cx);
    canvas.selectFont(previous);

    // From the left: gap, the axis title's line, gap, the widest intensity label, gap, tick.
    l.frame.left = area.left + gap + lineHeight + gap + yLabels + gap + style.tick;
    l.frame.right = area.right - std::max(gap, lineHeight);
    // A window too small for the graph still gets a frame of one unit.
    l.frame.right = std::max(l.frame.right, l.frame.left + 1);
    return l;
}

void drawFineView(Canvas& canvas, const FineViewStyle& style, const Rect& area, const FineViewLayout& l,
                  const FineViewData& data) {
    // Font, pen, alignment and text colour are saved here and restored at the end.
    const FontDesc previousFont = canvas.font();
    const PenDesc previousPen = canvas.pen();
    const unsigned previousAlign = canvas.setTextAlign(TextAlign::Left | TextAlign::Top);
    const Rgb previousColour = canvas.setTextColor(kBlack);
    const PlotFonts fonts = titleFonts(canvas, style.fontHeight);
    const int lineHeight = canvas.textExtent("0123456789").cy;
    const int gap = std::max(1, lineHeight / 4);

    canvas.selectPen({PenStyle::Solid, style.penWidth, kBlack});
    canvas.rectangle(l.frame.left, l.frame.top, l.frame.right, l.frame.bottom);

    const auto& species = data.structure->species;
    canvas.selectPen({PenStyle::Solid, style.lineWidth, kStickColour});
    drawSticks(canvas, l, species.size(), [&](size_t i) { return std::pair(species[i].mz, species[i].probability); });
    canvas.selectPen({PenStyle::Solid, style.lineWidth, kCentroidColour});
    // Centroid sticks reach the profile's height at their m/z, not their probability.
    drawSticks(canvas, l, data.centroids.size(), [&](size_t i) {
        const double mz = data.centroids[i].mz;
        return std::pair(mz, fineProfileAt(data.profile, mz));
    });
    canvas.selectPen({PenStyle::Solid, style.lineWidth, kBlack});
    // The profile is drawn after the sticks, so its line lies over them.
    drawProfile(canvas, l, data.profile);
    drawCentroidLabels(canvas, l, data, gap);

    canvas.selectPen({PenStyle::Solid, style.penWidth, kBlack});
    drawAxes(canvas, style, area, l, lineHeight);
    canvas.setTextAlign(TextAlign::Left | TextAlign::Top);
    titleBlock(canvas, fonts, area, data, data.profile.resolvingPower, true);

    canvas.selectFont(previousFont);
    canvas.selectPen(previousPen);
    canvas.setTextAlign(previousAlign);
    canvas.setTextColor(previousColour);
}

void drawFineViewPicture(Canvas& canvas, const MetafileSizes& sizes, Size viewportExt, const FineViewData& data,
                         MzRange range) {
    // Ten logical units to a display pixel: profiles and sticks placed finer than the display's grid.
    constexpr int k = 10;
    canvas.setMapMode(MapMode::Isotropic);
    canvas.setGraphicsMode(GraphicsMode::Advanced);
    canvas.setWindowExt({sizes.width * k, sizes.height * k});
    canvas.setViewportExt(viewportExt);
    canvas.setWindowOrg({0, 0});
    canvas.setViewportOrg({0, 0});
    FineViewStyle style;
    // Example: penWidth 1 gives a pen of 10 logical units and a line width of 5.
    style.fontHeight = sizes.fontHeight * k;
    style.penWidth = std::max(1, sizes.penWidth) * k;
    style.lineWidth = std::max(1, sizes.penWidth * k / 2);
    style.tick = sizes.tick * k;
    const int margin = sizes.tick * k;
    const Rect area{margin, margin, sizes.width * k - margin, sizes.height * k - margin};
    const FineViewLayout layout = fineViewLayout(canvas, style, area, data, range);
    drawFineView(canvas, style, area, layout, data);
    // The text mapping mode is restored once the picture is drawn.
    canvas.setMapMode(MapMode::Text);
}

std::string renderFineViewMetafile(const FineViewData& data, MzRange range, const PlotScreen& screen) {
    return renderMetafile(screen, "Isotopic Fine Structure",
                          [&](Canvas& canvas, const MetafileSizes& sizes, Size viewportExt) {
                              drawFineViewPicture(canvas, sizes, viewportExt, data, range);
                          });
}

}  // namespace mv
