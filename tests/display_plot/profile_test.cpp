/*
 * Exercises the spectrum plot path: peakWidth turns a resolution choice, a mass and a charge into
 * a peak width W, and buildProfile sums one Gaussian of that width per listed component into
 * points grouped in segments of a PlotProfile. The resolution form supplies and checks the choice,
 * and plotSpectrum ties the form, the profile and the document together, with displayData undoing
 * it. ListedFixture keeps the component arrays whose pointers it hands to test::setComponents, so
 * it must live as long as any data set built from it. Expected values are worked from W, the step
 * W / 20 and a half span of 1.5 W, so each can be traced by hand.
 */
#include "display/profile.h"

#include "tests/support/held_result.h"
#include "tests/support/scripted_prompter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace mv {
namespace {

// A held Regular data set whose listed components are given per peak as (m/z, FA) pairs, charge 1.
struct ListedFixture {
    // Row-major peak-by-component table of masses, with stride entries per peak; slots past a
    // peak's own components stay 0.
    std::vector<double> masses;
    std::vector<double> fas;
    // Per-peak sums of the FAs and per-peak component counts, one entry per peak in input order.
    std::vector<double> totals;
    std::vector<int32_t> counts;
    DataSet data;

    // Lays each peak's components out at p × stride + c and passes the arrays' data pointers to
    // test::setComponents.
    ListedFixture(const std::vector<std::vector<std::pair<double, double>>>& peaks, double massA0, int32_t charge = 1) {
        int stride = 1;
        // Stride is the largest component count and at least 1. For example, peaks {{a}, {b, c}}
        // give stride 2, four slots, and slot 1 left at 0.
        for (const auto& p : peaks) stride = std::max(stride, static_cast<int>(p.size()));
        masses.assign(peaks.size() * static_cast<size_t>(stride), 0);
        fas.assign(masses.size(), 0);
        for (size_t p = 0; p < peaks.size(); ++p) {
            double total = 0;
            for (size_t c = 0; c < peaks[p].size(); ++c) {
                // Input is m/z, and the stored value is m/z × |charge|, so m/z 500 at charge -2 is
                // stored as 1000.
                masses[p * static_cast<size_t>(stride) + c] = peaks[p][c].first * std::abs(charge);
                fas[p * static_cast<size_t>(stride) + c] = peaks[p][c].second;
                total += peaks[p][c].second;
            }
            totals.push_back(total);
            counts.push_back(static_cast<int32_t>(peaks[p].size()));
        }
        data.readyForCalculation = false;
        data.listComponentsOption = true;
        data.scanType = ScanType::Regular;
        data.ionCharge = charge;
        data.ionMassA0 = massA0;
        data.firstListedPeak = 0;
        // An empty peak list gives -1 here, below firstListedPeak.
        data.lastListedPeak = static_cast<int32_t>(peaks.size()) - 1;
        data.maxIonsPerPeak = stride;
        // No formula or maxima tables are given, and the peak count is totals.size().
        test::setComponents(data, masses.size(), totals.size(), nullptr, masses.data(), fas.data(), totals.data(),
                            nullptr, counts.data());
    }
};

// Unit mass resolution; the 1000 matches the resolution form's default text.
ResolutionChoice unitMass() { return {true, 1000.0}; }
ResolutionChoice user(double r) { return {false, r}; }

// Counts segments up to the first -1 start, or all kPlotSegmentSlots if none is -1.
int segmentCount(const PlotProfile& p) {
    int g = 0;
    while (g < kPlotSegmentSlots && p.segmentStarts[g] != -1) ++g;
    return g;
}

TEST(PeakWidth, UnitAndUserResolution) {
    struct Case {
        ResolutionChoice choice;
        double mass;
        int32_t charge;
        double width;
        double resolution;
    };
    // Unit mass fixes W at 0.5 and reports M / (0.5 × |z|). A user resolution R gives W = M / (R ×
    // |z|), e.g. 500 / (100 × 1) = 5.
    const Case cases[] = {
        {unitMass(), 180.0, 1, 0.5, 360.0},     // unit: W 0.5, resolution M / 0.5
        {unitMass(), 1000.0, -2, 0.5, 1000.0},  // unit at charge 2: M / (0.5 x 2)
        {user(10000), 1000.0, 2, 0.05, 10000},  // 1000 / (10000 x 2)
        {user(100), 500.0, 1, 5.0, 100},
    };
    for (const auto& c : cases) {
        const PeakWidth w = peakWidth(c.choice, c.mass, c.charge);
        EXPECT_DOUBLE_EQ(w.width, c.width) << c.mass << " z " << c.charge;
        EXPECT_DOUBLE_EQ(w.resolution, c.resolution) << c.mass << " z " << c.charge;
    }
}

TEST(BuildProfile, OneComponentAtUnitResolution) {
    // W 0.5: step 0.025, half span 0.75, so 61 points from m/z 99.25 to 100.75; the Gaussian falls
    // to half its height W/2 = 0.25 (10 steps) from the centre.
    ListedFixture f({{{100.0, 0.8}}}, 100.0);
    auto p = std::make_unique<PlotProfile>();
    ASSERT_TRUE(buildProfile(f.data, unitMass(), *p));
    EXPECT_DOUBLE_EQ(p->step, 0.025);
    // The reported resolution is M / W = 100 / 0.5.
    EXPECT_DOUBLE_EQ(p->resolution, 200.0);
    // The span 99.25..100.75 over step 0.025 gives 1.5 / 0.025 + 1 = 61 points; the step is W /
    // 20.
    EXPECT_EQ(p->pointCount, 61);
    EXPECT_EQ(segmentCount(*p), 1);
    EXPECT_DOUBLE_EQ(p->segmentStartMz[0], 99.25);
    // Point 30 is m/z 99.25 + 30 × 0.025 = 100, the centre, where the full FA lands.
    EXPECT_NEAR(p->intensities[30], 0.8, 1e-12);
    EXPECT_NEAR(p->maxIntensity, 0.8, 1e-12);
    // Points 20 and 40 lie 0.25 = W / 2 from the centre, so they sit at half height.
    EXPECT_NEAR(p->intensities[20], 0.4, 1e-7);
    EXPECT_NEAR(p->intensities[40], 0.4, 1e-7);
    // At the span's ends: exp(-(0.75)^2 / (0.0625 / ln 2)) = 2^-9.
    EXPECT_NEAR(p->intensities[0], 0.8 / 512, 1e-8);
    EXPECT_NEAR(p->intensities[60], 0.8 / 512, 1e-8);
}

TEST(BuildProfile, ComponentsFarApartMakeTwoSegments) {
    // The spans 99.25..100.75 and 109.25..110.75 do not meet, so each component gets its own
    // 61-point segment.
    ListedFixture f({{{100.0, 0.6}}, {{110.0, 0.3}}}, 100.0);
    auto p = std::make_unique<PlotProfile>();
    ASSERT_TRUE(buildProfile(f.data, unitMass(), *p));
    ASSERT_EQ(segmentCount(*p), 2);
    // The second segment starts right after the first segment's 61 points.
    EXPECT_EQ(p->segmentStarts[1], 61);
    EXPECT_DOUBLE_EQ(p->segmentStartMz[1], 109.25);
    EXPECT_EQ(p->pointCount, 122);
    // Index 61 + 30 is the second segment's centre, m/z 110.
    EXPECT_NEAR(p->intensities[61 + 30], 0.3, 1e-12);
}

TEST(BuildProfile, OverlappingComponentsSumIntoOneSegment) {
    // 0.5 apart with W 0.5: each point sums both Gaussians; the midpoint gets half of each.
    ListedFixture f({{{100.0, 0.5}, {100.5, 0.5}}}, 100.0);
    auto p = std::make_unique<PlotProfile>();
    ASSERT_TRUE(buildProfile(f.data, unitMass(), *p));
    EXPECT_EQ(segmentCount(*p), 1);
    EXPECT_EQ(p->pointCount, 81);                                  // 99.25 .. 101.25
    EXPECT_NEAR(p->intensities[40], 0.5 * 0.5 + 0.5 * 0.5, 1e-7);  // m/z 100.25
}

TEST(BuildProfile, WeakPeaksAreLeftOutAtTheEndsButKeptBetween) {
    // Peaks 0, 2 and 4 total under a thousandth of the strongest (1.0). At resolution 100000 and
    // [A+0] 100 the width is 0.001, so every kept component is a segment of its own.
    ListedFixture f({{{100.0, 0.0009}}, {{101.0, 1.0}}, {{102.0, 0.0009}}, {{103.0, 0.5}}, {{104.0, 0.0009}}}, 100.0);
    auto p = std::make_unique<PlotProfile>();
    ASSERT_TRUE(buildProfile(f.data, user(100000), *p));
    ASSERT_EQ(segmentCount(*p), 3);
    // Each segment starts at its centre - 1.5 W = centre - 0.0015.
    EXPECT_NEAR(p->segmentStartMz[0], 101.0 - 0.0015, 1e-12);
    EXPECT_NEAR(p->segmentStartMz[1], 102.0 - 0.0015, 1e-12);
    EXPECT_NEAR(p->segmentStartMz[2], 103.0 - 0.0015, 1e-12);
    // The maximum comes from the strongest kept peak, 1.0.
    EXPECT_NEAR(p->maxIntensity, 1.0, 1e-12);
}

TEST(BuildProfile, StopsAtThePointAndSegmentLimits) {
    // Components 0.1 apart at unit resolution overlap: one segment that runs into the point limit.
    std::vector<std::pair<double, double>> dense;
    for (int i = 0; i < 1200; ++i) dense.emplace_back(100.0 + 0.2 * i, 0.01);  // 240 m/z, 9600 steps
    ListedFixture packed({dense}, 100.0);
    auto p = std::make_unique<PlotProfile>();
    ASSERT_TRUE(buildProfile(packed.data, unitMass(), *p));
    // The single overlapping run is cut at the point limit rather than refused, and buildProfile
    // still reports success.
    EXPECT_EQ(p->pointCount, kPlotPointSlots);
    EXPECT_EQ(segmentCount(*p), 1);

    // At resolution 30000 the step (1/6000) exceeds the end tolerance of 0.0001, so separate peaks
    // take 61 points each, so the point limit ends them before the segment
    // limit: 131 whole segments and 9 points of the 132nd.
    std::vector<std::pair<double, double>> sparse;
    // 250 components 1 m/z apart. W = 100 / 30000 = 1/300 and the half span 1.5 W = 30 steps, so
    // each peak takes 61 points.
    for (int i = 0; i < 250; ++i) sparse.emplace_back(100.0 + i, 0.01);
    ListedFixture apart({sparse}, 100.0);
    ASSERT_TRUE(buildProfile(apart.data, user(30000), *p));
    // 131 × 61 + 9 = 8000 points, the value these expectations imply for kPlotPointSlots.
    EXPECT_EQ(p->pointCount, kPlotPointSlots);
    EXPECT_EQ(segmentCount(*p), 132);
    // The 132nd segment starts at 131 × 61 = 7991.
    EXPECT_EQ(p->segmentStarts[131], 131 * 61);
}

TEST(ResolutionForm, OpensOnUnitMassWithTheEditDisabled) {
    Form form = resolutionForm();
    // The caption keeps its leading space.
    EXPECT_EQ(form.caption, " Instrument Resolution");
    EXPECT_EQ(form.field(ResolDlg::kResolution).text, "1000");
    EXPECT_TRUE(form.field(ResolDlg::kUnitMass).checked);
    EXPECT_FALSE(form.field(ResolDlg::kResolution).enabled);
    form.setCheck(ResolDlg::kUnitMass, false);
    form.setCheck(ResolDlg::kUserSelected, true);
    // applyToggles enables the resolution edit once User Selected is checked.
    form.applyToggles();
    EXPECT_TRUE(form.field(ResolDlg::kResolution).enabled);

    // 99.9 is below the lower bound of 100 and 1000001 is above the upper bound of 1000000; both
    // give the same message.
    for (const char* refused : {"99.9", "1000001"}) {
        form.setText(ResolDlg::kResolution, refused);
        const auto failure = validateForm(form);
        ASSERT_TRUE(failure) << refused;
        EXPECT_EQ(failure->message, "Please enter a number between 100 and 1000000.") << refused;
    }
    form.setText(ResolDlg::kResolution, "5000");
    // A false result means the form passed validation.
    ASSERT_FALSE(validateForm(form));
    const ResolutionChoice c = readResolution(form);
    EXPECT_FALSE(c.unitMass);
    EXPECT_DOUBLE_EQ(c.resolution, 5000.0);
}

struct PlotCommand : ::testing::Test {
    // Two single-component peaks at m/z 1000 and 1001 with [A+0] 1000. The fixture is declared
    // before doc, so its arrays are built first and destroyed last.
    ListedFixture f{{{{1000.0, 0.7}}, {{1001.0, 0.2}}}, 1000.0};
    MarvolenDocument doc;
    std::unique_ptr<PlotProfile> profile = std::make_unique<PlotProfile>();
    test::ScriptedPrompter prompter;

    void SetUp() override {
        doc.dataSet() = f.data;
        doc.dataSet().name = "MVSet1";
        // The title starts as the data set name, so the switch to Spectrum1 and back can be
        // checked.
        doc.setTitle("MVSet1");
    }
};

TEST_F(PlotCommand, UserResolutionPutsTheDocumentIntoSpectrumMode) {
    prompter.fillForm = [](Form& form) {
        form.setCheck(ResolDlg::kUnitMass, false);
        form.setCheck(ResolDlg::kUserSelected, true);
        form.setText(ResolDlg::kResolution, "10000");
        return true;
    };
    // plotSpectrum reads the filled form, builds the profile and moves the document into spectrum
    // mode.
    ASSERT_TRUE(plotSpectrum(doc, prompter, *profile));
    const DataSet& d = doc.dataSet();
    EXPECT_TRUE(d.spectrumMode);
    EXPECT_FALSE(d.spectrumSaved);
    EXPECT_TRUE(doc.isModified());
    EXPECT_EQ(doc.title(), "Spectrum1");
    EXPECT_DOUBLE_EQ(d.plotResolution, 10000.0);
    EXPECT_DOUBLE_EQ(d.plotStep, 0.1 / 20);  // W = 1000 / 10000
    // The data set holds the profile's own intensity pointer, so profile must outlive the
    // document's use of it.
    EXPECT_EQ(d.plotIntensities, profile->intensities);
    EXPECT_EQ(d.plotPointCount, profile->pointCount);

    // displayData leaves spectrum mode and restores the data set's name as the title.
    displayData(doc);
    EXPECT_FALSE(doc.dataSet().spectrumMode);
    EXPECT_EQ(doc.title(), "MVSet1");
}

TEST_F(PlotCommand, CancelOrNothingToPlotChangesNothing) {
    // A cancelled form returns false with no message shown.
    prompter.fillForm = [](Form&) { return false; };
    EXPECT_FALSE(plotSpectrum(doc, prompter, *profile));
    EXPECT_TRUE(prompter.messages.empty());

    const int32_t none[2] = {0, 0};
    // Two peaks with zero components each and no arrays leave nothing to plot.
    test::setComponents(doc.dataSet(), 0, 2, nullptr, nullptr, nullptr, nullptr, nullptr, none);
    prompter.fillForm = nullptr;
    EXPECT_FALSE(plotSpectrum(doc, prompter, *profile));
    ASSERT_EQ(prompter.messages.size(), 1u);
    // The only message is kNothingToPlot; the data set, the plot pointer and the title stay as
    // they were.
    EXPECT_EQ(prompter.messages[0], kNothingToPlot);
    EXPECT_FALSE(doc.dataSet().spectrumMode);
    EXPECT_EQ(doc.dataSet().plotIntensities, nullptr);
    EXPECT_EQ(doc.title(), "MVSet1");
}

}  // namespace
}  // namespace mv
