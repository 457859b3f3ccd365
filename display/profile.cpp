/*
 * Builds the plotted spectrum: a resolution dialog gives a peak width, and each listed component
 * ion (or each cluster peak) becomes a Gaussian of that width summed into a fixed-capacity
 * profile. buildProfile and buildPeakProfile copy m/z and FA values into the profile's scratch
 * arrays, and fillProfile turns a span of them into points and segments. plotSpectrum runs the
 * dialog, builds into a static scratch profile, and only on success copies it into the
 * program-wide store and hands it to the data set. A failed or cancelled build leaves the stored
 * profile and the data set unchanged.
 */
#include "display/profile.h"

#include "base/scan_type.h"

#include <cmath>
#include <cstdlib>

namespace mv {

PlotProfile& plotProfile() {
    static PlotProfile profile;
    return profile;
}

Form resolutionForm() {
    Form form;
    form.resourceId = ResolDlg::kResource;
    form.caption = " Instrument Resolution";
    form.texts = {"Resolution ([Mass/Delta Mass] at peak half-width)"};
    Field resolution;
    resolution.id = ResolDlg::kResolution;
    resolution.label = "Resolution";
    resolution.kind = FieldKind::Number;
    resolution.ranged = true;
    resolution.min = 100.0;
    resolution.max = 1000000.0;
    Field unit;
    unit.id = ResolDlg::kUnitMass;
    unit.label = "Unit mass resolution";
    unit.kind = FieldKind::Check;
    Field user;
    user.id = ResolDlg::kUserSelected;
    user.label = "User selected resolution";
    user.kind = FieldKind::Check;
    form.fields = {resolution, unit, user};
    // Ticking the user choice enables the resolution edit; applyToggles, called after the checks
    // are set, starts the edit disabled.
    form.toggles = {{ResolDlg::kUserSelected, {ResolDlg::kResolution}}};
    form.radioGroups = {{ResolDlg::kUnitMass, ResolDlg::kUserSelected}};
    form.setNumber(ResolDlg::kResolution, 1000.0);
    form.setCheck(ResolDlg::kUnitMass, true);
    form.setCheck(ResolDlg::kUserSelected, false);
    form.applyToggles();
    return form;
}

ResolutionChoice readResolution(const Form& form) {
    ResolutionChoice choice;
    // Unit mass is taken as the absence of the user tick, not from the unit-mass box; the
    // resolution is read even when it will be ignored.
    choice.unitMass = !form.checkValue(ResolDlg::kUserSelected);
    choice.resolution = form.numberValue(ResolDlg::kResolution);
    return choice;
}

// Width at half height in m/z and the resolution to report; the charge's sign is dropped.
PeakWidth peakWidth(const ResolutionChoice& choice, double massA0, int32_t charge) {
    const double z = std::abs(static_cast<double>(charge));
    // Unit mass: fixed 0.5 m/z width, resolution = (M/z)/0.5; e.g. M 1000, z 2 gives width 0.5,
    // resolution 1000.
    if (choice.unitMass) return {0.5, massA0 / (0.5 * z)};
    // User choice: width = (M/z)/R; e.g. M 1000, z 2, R 10000 gives width 0.05 m/z.
    return {massA0 / (choice.resolution * z), choice.resolution};
}

// Picks the ion whose components are listed: the precursor for regular scans, the first product
// for neutral loss, and for MSn the product of the last step (2 to 4 steps); any other scan type
// or step count gives nothing.
std::optional<PlottedIon> plottedIon(const DataSet& data) {
    switch (data.scanType) {
    case ScanType::Regular: return PlottedIon{data.ionCharge, data.ionMassA0};
    case ScanType::NeutralLoss: return PlottedIon{data.product1Charge, data.product1MassA0};
    case ScanType::MSn:
        if (data.msSteps == 2) return PlottedIon{data.product1Charge, data.product1MassA0};
        if (data.msSteps == 3) return PlottedIon{data.product2Charge, data.product2MassA0};
        if (data.msSteps == 4) return PlottedIon{data.product3Charge, data.product3MassA0};
        return std::nullopt;
    default: return std::nullopt;
    }
}

namespace {

// The Gaussian profile of the entries s..e of the profile's m/z and FA scratch arrays (ascending
// m/z), one segment per run of entries whose peaks touch.
void fillProfile(int s, int e, const PeakWidth& width, PlotProfile& profile) {
    // Twenty points per half-height width, and each Gaussian is drawn 30 steps (1.5 widths) to
    // either side of its centre.
    const double step = width.width / 20.0;
    const double halfSpan = 30.0 * step;
    // With C = (w/2)^2 / ln 2, exp(-(x-m)^2/C) is exactly one half at x - m = w/2, so the width is
    // the full width at half maximum.
    const double gaussC = (width.width / 2.0) * (width.width / 2.0) / 0.6931472;
    // Unused segment slots stay -1, so readers can tell where the segments end.
    for (int g = 0; g < kPlotSegmentSlots; ++g) profile.segmentStarts[g] = -1;
    profile.step = step;
    profile.resolution = width.resolution;
    profile.maxIntensity = 0;
    const double* mz = profile.compMz;
    const double* fa = profile.compFA;
    int n = 0;
    double x = mz[s] - halfSpan;
    profile.segmentStarts[0] = 0;
    profile.segmentStartMz[0] = x;
    int cur = s;
    int g = 1;
    // Each pass adds one point at x; cur is the first entry whose span may still reach x. E.g.
    // width 0.5 gives step 0.025 and half span 0.75: peaks at 500.0 and 500.5 overlap into one
    // segment, while peaks at 500.0 and 503.0 give a second segment starting at 502.25.
    for (;;) {
        double sum = 0;
        // Entries are in ascending m/z, so the sum stops at the first one whose span starts beyond
        // x.
        for (int j = cur; j <= e && !(mz[j] - halfSpan > x); ++j)
            sum += fa[j] * std::exp(-(x - mz[j]) * (x - mz[j]) / gaussC);
        profile.intensities[n] = sum;
        if (sum > profile.maxIntensity) profile.maxIntensity = sum;
        // The point store is full; the profile ends here even mid-peak.
        if (++n == kPlotPointSlots) break;
        x += step;
        bool finished = false;
        // Once x is past cur's span (with a small tolerance against rounding), the next entry
        // takes over; a gap to it opens a new segment and moves x to that entry's span start
        // instead of filling the gap.
        while (x >= mz[cur] + halfSpan + 0.0001) {
            if (cur == e) {
                finished = true;
                break;
            }
            if (mz[cur + 1] - halfSpan > x) {
                // A segment would have no points if opened at the last slot, so the profile ends
                // with the segments it has.
                if (g == kPlotSegmentSlots) {
                    finished = true;
                    break;
                }
                profile.segmentStarts[g] = n;
                profile.segmentStartMz[g] = mz[cur + 1] - halfSpan;
                x = profile.segmentStartMz[g];
                ++g;
            }
            ++cur;
        }
        if (finished) break;
    }
    profile.pointCount = n;
}

}  // namespace

// Requires a plotted ion with nonzero charge, because masses are divided by it, and listed
// components.
bool buildProfile(const DataSet& data, const ResolutionChoice& choice, PlotProfile& profile) {
    const auto ion = plottedIon(data);
    if (!ion || ion->charge == 0 || !data.listComponentsOption) return false;
    const int examined = data.listedComponentRows();
    if (examined <= 0) return false;
    const CalcResult& result = data.found();

    // The significant window: peaks above a thousandth of the strongest peak's listed total.
    double strongest = 0;
    // Only peaks that hold components count toward the strongest total; a NaN or non-positive
    // maximum ends the build below.
    for (int p = 0; p < examined; ++p)
        if (data.componentCount(p) != 0 && result.peakCompTotalFA[p] > strongest) strongest = result.peakCompTotalFA[p];
    if (!(strongest > 0)) return false;
    const double threshold = strongest / 1000.0;
    int firstSig = -1;
    int lastSig = -1;
    // firstSig and lastSig bound the window; peaks between them are drawn even when below the
    // threshold.
    for (int p = 0; p < examined; ++p)
        if (data.componentCount(p) != 0 && result.peakCompTotalFA[p] > threshold) {
            if (firstSig < 0) firstSig = p;
            lastSig = p;
        }

    const PeakWidth width = peakWidth(choice, ion->massA0, ion->charge);
    const double z = std::abs(static_cast<double>(ion->charge));

    int copied = 0;
    int s = -1;
    int e = -1;
    // Every listed component is copied up to capacity, but only those of the window, s..e, are
    // drawn.
    for (int p = 0; p < examined && copied < kProfileComponentSlots; ++p) {
        for (int c = 0; c < data.componentCount(p) && copied < kProfileComponentSlots; ++c) {
            // Components sit in rows of maxIonsPerPeak per peak; masses become m/z by dividing by
            // |z|.
            const int entry = p * data.maxIonsPerPeak + c;
            if (p == firstSig && s < 0) s = copied;
            if (p == lastSig) e = copied;
            profile.compFA[copied] = result.compFAs[entry];
            profile.compMz[copied] = result.compMasses[entry] / z;
            ++copied;
        }
    }
    // No window start was copied when the capacity ran out before the first significant peak.
    if (s < 0 || e < s) return false;

    fillProfile(s, e, width, profile);
    return true;
}

bool buildPeakProfile(const double* mz, const double* fa, int count, const PlottedIon& ion,
                      const ResolutionChoice& choice, PlotProfile& profile) {
    // At least one entry always survives the threshold, since the strongest one exceeds a
    // thousandth of itself, so fillProfile never gets an empty span.
    if (ion.charge == 0 || count <= 0) return false;
    double strongest = 0;
    for (int p = 0; p < count; ++p)
        if (std::isfinite(mz[p]) && fa[p] > strongest) strongest = fa[p];
    if (!(strongest > 0)) return false;
    // The same significant window as the components': peaks above a thousandth of the strongest.
    const double threshold = strongest / 1000.0;
    int copied = 0;
    for (int p = 0; p < count && copied < kProfileComponentSlots; ++p) {
        if (!std::isfinite(mz[p]) || !(fa[p] > threshold)) continue;
        profile.compMz[copied] = mz[p];
        profile.compFA[copied] = fa[p];
        ++copied;
    }
    fillProfile(0, copied - 1, peakWidth(choice, ion.massA0, ion.charge), profile);
    return true;
}

void attachProfile(DataSet& data, const PlotProfile& profile) {
    data.plotIntensities = profile.intensities;
    data.plotSegmentStarts = profile.segmentStarts;
    data.plotSegmentStartMz = profile.segmentStartMz;
    data.plotPointCount = profile.pointCount;
    data.plotMaxIntensity = profile.maxIntensity;
    data.plotStep = profile.step;
    data.plotResolution = profile.resolution;
}

bool plotSpectrum(MarvolenDocument& doc, Prompter& prompter, PlotProfile& profile) {
    DataSet& data = doc.dataSet();
    // No plot is offered when components are not listed or readyForCalculation is set.
    if (!data.listComponentsOption || data.readyForCalculation) return false;
    Form form = resolutionForm();
    if (!prompter.runForm(form)) return false;
    // Built into a scratch copy first, so that a refusal leaves the present plot as it was.
    static PlotProfile scratch;
    if (!buildProfile(data, readResolution(form), scratch)) {
        prompter.message(kNothingToPlot);
        return false;
    }
    // The data set is attached to the copy in profile, not to scratch, which the next build
    // overwrites.
    profile = scratch;
    attachProfile(data, profile);
    doc.spectrumPlotted();
    return true;
}

// Forwards to the document, which leaves spectrum mode.
void displayData(MarvolenDocument& doc) { doc.displayData(); }

}  // namespace mv
