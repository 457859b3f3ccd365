#pragma once

// The high-resolution view of one ion: the profile of its fine structure at a resolving power, with
// the centroids and the isotopologues as sticks, over a chosen m/z range, with axes and a title. The
// desktop draws it on the screen (MM_TEXT pixels) and exports it as the plot's pictures (MM_ISOTROPIC,
// y down) through the same drawing, so that a picture holds what the window shows.
//
// Heights share one scale, the profile's (FA units): an isolated isotopologue's Gaussian peaks at its
// probability, so its stick reaches the top of its peak; a centroid's stick reaches the profile at
// its m/z. The intensity axis reads in percent of the profile's highest point, and its top follows
// the highest point in view, so that zooming into a weak peak shows it at full height.

#include "display/canvas.h"
#include "display/fine_profile.h"
#include "display/spectrum_export.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace mv {

struct FineViewData {
    std::shared_ptr<const FineStructure> structure;  // never null
    FineProfile profile;
    std::vector<FineCentroid> centroids;
    // For the title: the ion as formula text (letters and digits) and charge, and for a product ion
    // spectrum its precursor and the precursor peak dissociated.
    std::string ionText;
    int32_t charge = 1;
    std::string precursorText;
    int32_t precursorCharge = 1;
    int32_t precursorPeak = -1;  // -1: the ion's own spectrum
    // An MSn chain's last generation: the peaks selected, [P+i] first (precursorPeak stays -1).
    std::vector<int32_t> selectedPeaks;
};

struct MzRange {
    double lo = 0;
    double hi = 0;
    double span() const { return hi - lo; }
};

// The whole profile with 3 % to spare at each side; {0, 1} without one.
MzRange fullFineRange(const FineViewData& data);

// The profile's intensity at mz: linear between neighbouring points, 0 outside it.
double fineProfileAt(const FineProfile& profile, double mz);

// Sizes in logical units of the canvas's mapping mode.
struct FineViewStyle {
    int fontHeight = 13;
    int penWidth = 1;   // frame and axes
    int lineWidth = 1;  // profile and sticks
    int tick = 5;
};

// Where the graph lies: the frame (y down, top < bottom), the m/z range across it and the intensity
// at its top edge.
struct FineViewLayout {
    Rect frame;
    MzRange range;
    double top = 1;    // intensity (FA units) at the frame's top
    double scale = 0;  // the profile's highest point: 100 % on the axis

    double xOf(double mz) const;
    double mzAt(double x) const;
    double yOf(double intensity) const;
    double intensityAt(double y) const;
};

// The frame within area (logical units, y down) for the range, leaving room for the titles, the tick
// labels and the axis titles in the style's font; the top leaves room above the highest point or
// stick in view for its label.
FineViewLayout fineViewLayout(Canvas& canvas, const FineViewStyle& style, const Rect& area, const FineViewData& data,
                              MzRange range);

// Draws the view laid out by fineViewLayout for the same area. The canvas's font, pen, alignment and
// text colour are restored afterwards.
void drawFineView(Canvas& canvas, const FineViewStyle& style, const Rect& area, const FineViewLayout& layout,
                  const FineViewData& data);

// The labels of an axis from lo to hi: a step of 1, 2 or 5 times a power of ten at which they are at
// least minGap apart when a unit of the axis is unitLength long, the values of its multiples within
// [lo, hi] and the decimals they need.
struct AxisTicks {
    double step = 0;
    int decimals = 0;
    std::vector<double> values;
    std::vector<double> minor;  // the minor ticks between (and beyond) them, within [lo, hi]
};
AxisTicks axisTicks(double lo, double hi, double unitLength, double minGap);

// The exported picture of the view: the metafile's layout in display pixels (sizes), drawn in a grid
// ten times finer, mapped onto viewportExt device pixels, y down.
void drawFineViewPicture(Canvas& canvas, const MetafileSizes& sizes, Size viewportExt, const FineViewData& data,
                         MzRange range);

// The metafile's bytes, laid out for the display the view is shown on.
std::string renderFineViewMetafile(const FineViewData& data, MzRange range, const PlotScreen& screen);

}  // namespace mv
