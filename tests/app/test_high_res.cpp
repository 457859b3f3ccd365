// View High Resolution: when it is offered, the fine structure's centroids and profile apex by hand on
// either side of a separation, a product ion spectrum, an MSn chain's last generation, zoom, pan and
// reset, the pointer's readout,
// the export of what is shown in every picture format, refusals and the busy state.
//
// Isotope data as the element table lists it: 1H 1.007825 (0.999885), 2H 2.0141 (0.000115), 16O
// 15.99491 (0.99757), 17O 16.99913 (0.00038), 18O 17.99916 (0.00205); the electron's mass as CODATA
// gives it, 0.000548579909065.

#include "app_test_support.h"

#include "app/high_res_window.h"
#include "control/parameter_forms.h"
#include "display/spectrum_export.h"
#include "support/scripted_prompter.h"

#include <QPushButton>
#include <QToolBar>

#include <cmath>

using namespace mv;
using mv::test::ScriptedPrompter;

namespace {

constexpr double kH1 = 1.007825, kH2 = 2.0141, kO16 = 15.99491, kO17 = 16.99913;
constexpr double aH1 = 0.999885, aH2 = 0.000115, aO16 = 0.99757, aO17 = 0.00038;
constexpr double kElectron = 0.000548579909065;

// The isotopologues of H2O+ that matter here: [A+0], and the two of [A+1], 2.055 mDa apart.
struct Species {
    double mz;
    double p;
};
const Species kWater0{2 * kH1 + kO16 - kElectron, aH1* aH1* aO16};
const Species kWater17O{2 * kH1 + kO17 - kElectron, aH1* aH1* aO17};
const Species kWaterHD{kH1 + kH2 + kO16 - kElectron, 2 * aH1* aH2* aO16};

// A main window whose questions a script answers, with the high-resolution view computing on the
// test's own thread: its result arrives when the posted events are handled.
struct Desk {
    ScriptedPrompter* prompter = nullptr;
    std::unique_ptr<MainWindow> window;
    std::vector<std::function<void()>> held;  // computations launched but not run yet
    bool holdWork = false;

    Desk() {
        auto owned = std::make_unique<ScriptedPrompter>();
        prompter = owned.get();
        window = std::make_unique<MainWindow>(std::move(owned));
        high().setLauncher([this](std::function<void()> work) {
            if (holdWork)
                held.push_back(std::move(work));
            else
                work();
        });
    }
    HighResWindow& high() { return window->highResolution(); }

    // Runs a calculation whose dialogs take the values given (by field id), the rest as offered.
    bool calculate(int command, std::map<int, std::string> values) {
        prompter->fillForm = [values](Form& form) {
            mv::test::typeInto(form, values);
            return true;
        };
        window->action(command)->trigger();
        return mv::test::waitForStored(*window);
    }
    // View High Resolution with the dialog's values given, and its result handed over.
    void open(std::map<int, std::string> values) {
        prompter->fillForm = [values](Form& form) {
            mv::test::typeInto(form, values);
            form.applyToggles();
            return true;
        };
        window->action(Command::ViewHighResolution)->trigger();
        QCoreApplication::sendPostedEvents();
    }
    const FineViewData& shown() {
        const FineViewData* data = high().plot().data();
        if (!data) throw std::runtime_error("nothing shown");
        return *data;
    }
};

bool near(double a, double b, double tolerance) { return std::abs(a - b) <= tolerance; }

// The range shown, compared within a part in 1e9 of its width.
void checkRange(const FinePlot& plot, double lo, double hi, const char* what) {
    const MzRange r = plot.range();
    const double tolerance = 1e-9 * (hi - lo);
    QVERIFY2(near(r.lo, lo, tolerance) && near(r.hi, hi, tolerance),
             qPrintable(QStringLiteral("%1: %2 .. %3, expected %4 .. %5")
                            .arg(QLatin1String(what))
                            .arg(r.lo, 0, 'g', 12)
                            .arg(r.hi, 0, 'g', 12)
                            .arg(lo, 0, 'g', 12)
                            .arg(hi, 0, 'g', 12)));
}

void sendMouse(QWidget* w, QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QMouseEvent event(type, at, w->mapToGlobal(at), button, buttons, modifiers);
    QApplication::sendEvent(w, &event);
}

void sendWheel(QWidget* w, QPointF at, int delta) {
    QWheelEvent event(at, w->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &event);
}

const std::map<int, std::string> kWaterScan{{ParDlg::kFormula, "H2O"}, {ParDlg::kListComponents, "0"}};

}  // namespace

class HighResTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;

private slots:
    void initTestCase() {
        mv::test::initAppTests();
        QVERIFY(dir_.isValid());
    }

    // Offered for the ion of a Regular scan and the product ions of Product and MSn scans only;
    // disabled, the prompt says why.
    void offeredForScansWithAFineStructure_data() {
        QTest::addColumn<int>("scan");
        QTest::addColumn<bool>("ready");
        QTest::addColumn<bool>("calculating");
        QTest::addColumn<QString>("reason");
        QTest::newRow("regular") << int(ScanType::Regular) << false << false << QString();
        QTest::newRow("product") << int(ScanType::Product) << false << false << QString();
        QTest::newRow("precursor") << int(ScanType::Precursor) << false << false << "over precursors";
        QTest::newRow("neutral loss") << int(ScanType::NeutralLoss) << false << false << "over precursors";
        QTest::newRow("MSn") << int(ScanType::MSn) << false << false << QString();
        QTest::newRow("no result") << int(ScanType::Regular) << true << false << "first";
        QTest::newRow("running") << int(ScanType::Regular) << false << true << "calculation runs";
    }
    void offeredForScansWithAFineStructure() {
        QFETCH(int, scan);
        QFETCH(bool, ready);
        QFETCH(bool, calculating);
        QFETCH(QString, reason);
        DataSet held;
        held.scanType = static_cast<ScanType>(scan);
        held.readyForCalculation = ready;
        const QString why = highResolutionUnavailable(held, calculating);
        if (reason.isEmpty())
            QVERIFY2(why.isEmpty(), qPrintable(why));
        else
            QVERIFY2(why.contains(reason), qPrintable(why));
    }

    void commandFollowsTheDataSet() {
        Desk desk;
        QAction* command = desk.window->action(Command::ViewHighResolution);
        QVERIFY(!command->isEnabled());
        QVERIFY(command->statusTip().contains(QLatin1String("first")));
        QVERIFY(desk.calculate(Command::RegularScan, kWaterScan));
        QVERIFY(command->isEnabled());
        QCOMPARE(command->statusTip(),
                 QStringLiteral("Show the isotopic fine structure of the ion at a high resolving power"));
        desk.window->action(Command::FileNew)->trigger();  // the save prompt answered No
        QVERIFY(desk.window->document().dataSet().readyForCalculation);
        QVERIFY(!command->isEnabled());
    }

    // H2O+: at R = 100,000 (FWHM 0.19 mDa) the [A+1] species 2.055 mDa apart are centroids of their
    // own; at R = 2000 (FWHM 9.5 mDa) they merge into one at their probability-weighted mean. The
    // profile's highest point is [A+0]'s: within half a step of its m/z and as high as a Gaussian
    // sampled that far from its centre.
    void waterCentroidsEitherSideOfTheirSeparation() {
        Desk desk;
        QVERIFY(desk.calculate(Command::RegularScan, kWaterScan));
        desk.open({{FineDlg::kResolvingPower, "100000"}, {FineDlg::kByThreshold, "1"}, {FineDlg::kThreshold, "1e-6"}});
        QVERIFY(desk.high().isVisible());
        QVERIFY(desk.prompter->messages.empty());
        const FineViewData& fine = desk.shown();
        QCOMPARE(fine.structure->species.size(), size_t(4));  // and 18O; the rest fall below 1e-6
        QCOMPARE(fine.centroids.size(), size_t(4));
        const struct {
            const Species* s;
            size_t index;
        } resolved[] = {{&kWater0, 0}, {&kWater17O, 1}, {&kWaterHD, 2}};
        for (const auto& r : resolved) {
            const FineCentroid& c = fine.centroids[r.index];
            QVERIFY2(near(c.mz, r.s->mz, 1e-9 * r.s->mz), qPrintable(QString::number(c.mz, 'f', 9)));
            QVERIFY(near(c.probability, r.s->p, 1e-12));
            QCOMPARE(c.members.size(), size_t(1));
        }
        const FineProfile& profile = fine.profile;
        const auto apex = std::max_element(profile.intensity.begin(), profile.intensity.end());
        const double apexMz = profile.mz[static_cast<size_t>(apex - profile.intensity.begin())];
        QVERIFY(near(apexMz, kWater0.mz, profile.step / 2 + 1e-12));
        const double w = kWater0.mz / 100000;
        QVERIFY(*apex <= kWater0.p * (1 + 1e-12));
        QVERIFY(*apex >= kWater0.p * std::exp(-std::log(2.0) * std::pow(profile.step / w, 2)));
        QVERIFY(desk.high().summaryText().startsWith(QLatin1String("4 isotopologues (threshold 1e-06")));

        // A lower resolving power asks again and uses the same isotopologues.
        const FineStructure* isotopologues = fine.structure.get();
        desk.prompter->fillForm = [](Form& form) {
            form.setText(FineDlg::kResolvingPower, "2000");
            return true;
        };
        QVERIFY(desk.high().changeChoices());
        QCoreApplication::sendPostedEvents();
        const FineViewData& merged = desk.shown();
        QCOMPARE(merged.structure.get(), isotopologues);
        QCOMPARE(merged.centroids.size(), size_t(3));
        const FineCentroid& a1 = merged.centroids[1];
        const double p = kWater17O.p + kWaterHD.p;
        const double mean = (kWater17O.p * kWater17O.mz + kWaterHD.p * kWaterHD.mz) / p;
        QVERIFY2(near(a1.mz, mean, 1e-9 * mean), qPrintable(QString::number(a1.mz, 'f', 9)));
        QVERIFY(near(a1.probability, p, 1e-12));
        QCOMPARE(a1.members.size(), size_t(2));
        QCOMPARE(a1.peak, 1);
        // The dialog keeps the last choice for the next time.
        QCOMPARE(settings::lastFineSetting().resolvingPower, 2000.0);
    }

    // Product ion OH+ of precursor H2O+, precursor peak A+1: each product isotopologue weighted by
    // the loss (H) making up the rest of the peak, 16OH by 2H lost, 17OH and 16OD by 1H lost.
    void productIonSpectrumOfAPrecursorPeak() {
        Desk desk;
        QVERIFY(desk.calculate(Command::ProductScan, {{ParMSMSDlg::kFormula, "H2O"},
                                                      {ParMSMSDlg::kMaxPrecursorPeak, "2"},
                                                      {DaughtDlg::kFormula, "OH"}}));
        desk.open({{FineDlg::kResolvingPower, "100000"}, {FineDlg::kPrecursorPeak, "1"}});
        QCOMPARE(desk.prompter->formsShown.back().field(FineDlg::kPrecursorPeak).max, 2.0);
        const FineViewData& fine = desk.shown();
        QCOMPARE(fine.precursorPeak, 1);
        const auto& species = fine.structure->species;
        QCOMPARE(species.size(), size_t(3));
        const Species expected[] = {{kH1 + kO16 - kElectron, aH1 * aO16 * aH2},
                                    {kH1 + kO17 - kElectron, aH1 * aO17 * aH1},
                                    {kH2 + kO16 - kElectron, aH2 * aO16 * aH1}};
        for (size_t i = 0; i < 3; ++i) {
            QVERIFY2(near(species[i].mz, expected[i].mz, 1e-9 * expected[i].mz), qPrintable(QString::number(i)));
            QVERIFY2(near(species[i].probability, expected[i].p, 1e-9 * expected[i].p), qPrintable(QString::number(i)));
        }
    }

    // MS3 of H2O+: [P+2] loses H into OH+, whose [1G+1] loses H into O+. The losses are independent
    // natural H atoms: 16O+ took 2H twice (H(1) × H(1)), 17O+ one 1H and one 2H (H(0) × H(1)). The
    // dialog has no peak to choose (the scan chose them), and the title names the chain.
    void msnChainsLastGeneration() {
        Desk desk;
        std::map<int, std::string> values{{ParMSnDlg::kFormula, "H2O"},     {ParMSnDlg::kSteps, "3"},
                                          {ParMSnDlg::kPrecursorPeak, "2"}, {ParMSnDlg::kListComponents, "0"},
                                          {DaughtMS3Dlg::kFormula1, "OH"},  {DaughtMS3Dlg::kPeak1, "1"},
                                          {DaughtMS3Dlg::kFormula2, "O"}};
        QVERIFY(desk.calculate(Command::MSnScans, values));
        QVERIFY(desk.window->action(Command::ViewHighResolution)->isEnabled());
        desk.open({{FineDlg::kResolvingPower, "100000"}, {FineDlg::kByThreshold, "1"}, {FineDlg::kThreshold, "1e-9"}});
        const auto& messages = desk.prompter->messages;
        QVERIFY2(messages.empty(), messages.empty() ? "" : messages.front().c_str());
        const auto& fields = desk.prompter->formsShown.back().fields;
        QVERIFY(
            std::none_of(fields.begin(), fields.end(), [](const Field& f) { return f.id == FineDlg::kPrecursorPeak; }));
        const FineViewData& fine = desk.shown();
        QCOMPARE(fine.selectedPeaks, (std::vector<int32_t>{2, 1}));
        QCOMPARE(fine.precursorText, std::string("H2O"));
        QCOMPARE(fine.ionText, std::string("O"));
        const auto& species = fine.structure->species;
        QCOMPARE(species.size(), size_t(2));
        const Species expected[] = {{kO16 - kElectron, aO16 * aH2 * aH2}, {kO17 - kElectron, aO17 * aH1 * aH2}};
        for (size_t i = 0; i < 2; ++i) {
            QVERIFY2(near(species[i].mz, expected[i].mz, 1e-9 * expected[i].mz), qPrintable(QString::number(i)));
            QVERIFY2(near(species[i].probability, expected[i].p, 1e-9 * expected[i].p), qPrintable(QString::number(i)));
        }
        // What [1G+1] holds: the spectrum adds up to it.
        const double engine1G1 = desk.window->document().dataSet().peakFA()[1];
        QVERIFY(near(fine.structure->spectrumTotal, engine1G1, 1e-12 * engine1G1));
    }

    // The wheel zooms about the pointer, a drag zooms to the range dragged over, Shift+drag, the
    // middle button and the arrow keys pan, Home and Reset View show everything again.
    void zoomPanAndReset() {
        Desk desk;
        QVERIFY(desk.calculate(Command::RegularScan, kWaterScan));
        desk.open({{FineDlg::kResolvingPower, "100000"}});
        FinePlot& plot = desk.high().plot();
        plot.resize(800, 500);
        const MzRange full = fullFineRange(desk.shown());
        checkRange(plot, full.lo, full.hi, "at first");

        FineViewLayout l = plot.currentLayout();
        const double x = l.xOf(19.0);
        sendWheel(&plot, QPointF(x, (l.frame.top + l.frame.bottom) / 2.0), 120);
        const double m = l.mzAt(x);
        checkRange(plot, m - (m - full.lo) / 1.25, m + (full.hi - m) / 1.25, "one notch in");

        l = plot.currentLayout();
        const double a = l.mzAt(l.frame.left + 100), b = l.mzAt(l.frame.left + 300);
        const double y = l.frame.top + 50;
        sendMouse(&plot, QEvent::MouseButtonPress, {l.frame.left + 300.0, y}, Qt::LeftButton, Qt::LeftButton);
        sendMouse(&plot, QEvent::MouseMove, {l.frame.left + 200.0, y}, Qt::NoButton, Qt::LeftButton);
        sendMouse(&plot, QEvent::MouseButtonRelease, {l.frame.left + 100.0, y}, Qt::LeftButton, Qt::NoButton);
        checkRange(plot, a, b, "dragged range");

        // Dragging the graph 40 pixels right shows what lay 40 pixels to the left.
        const auto dragBy = [&](Qt::MouseButton button, Qt::KeyboardModifiers modifiers, int dx, const char* what) {
            const FineViewLayout before = plot.currentLayout();
            const double shift = -dx * before.range.span() / (before.frame.right - before.frame.left);
            sendMouse(&plot, QEvent::MouseButtonPress, {400, y}, button, button, modifiers);
            sendMouse(&plot, QEvent::MouseMove, {400.0 + dx, y}, Qt::NoButton, button, modifiers);
            sendMouse(&plot, QEvent::MouseButtonRelease, {400.0 + dx, y}, button, Qt::NoButton, modifiers);
            checkRange(plot, before.range.lo + shift, before.range.hi + shift, what);
        };
        dragBy(Qt::LeftButton, Qt::ShiftModifier, 40, "Shift+drag");
        dragBy(Qt::MiddleButton, Qt::NoModifier, -40, "middle button");
        const double a2 = plot.range().lo, b2 = plot.range().hi;
        QTest::keyClick(&plot, Qt::Key_Right);
        checkRange(plot, a2 + 0.1 * (b2 - a2), b2 + 0.1 * (b2 - a2), "Right");

        // Never beyond the whole cluster, nor narrower than a few profile steps.
        QTest::keyClick(&plot, Qt::Key_Home);
        checkRange(plot, full.lo, full.hi, "Home");
        QTest::keyClick(&plot, Qt::Key_Left);
        checkRange(plot, full.lo, full.hi, "Left at the start");
        plot.setRange({19.0, 19.0 + desk.shown().profile.step});
        QVERIFY(plot.range().span() >= 4 * desk.shown().profile.step * (1 - 1e-9));
        desk.high().findChild<QAction*>(QStringLiteral("highResReset"))->trigger();
        checkRange(plot, full.lo, full.hi, "Reset View");
    }

    // The pointer reads the m/z under it and the profile's height there in percent of its highest
    // point: 100 % on [A+0]'s apex; nothing outside the graph.
    void pointerReadout() {
        Desk desk;
        QVERIFY(desk.calculate(Command::RegularScan, kWaterScan));
        desk.open({{FineDlg::kResolvingPower, "100000"}});
        FinePlot& plot = desk.high().plot();
        plot.resize(800, 500);
        plot.setRange({kWater0.mz - 0.001, kWater0.mz + 0.001});
        const FineViewLayout l = plot.currentLayout();
        const double x = std::round(l.xOf(kWater0.mz));
        sendMouse(&plot, QEvent::MouseMove, {x, (l.frame.top + l.frame.bottom) / 2.0}, Qt::NoButton, Qt::NoButton);
        const QStringList words = desk.high().pointerText().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        QCOMPARE(words.size(), 5);
        QCOMPARE(words[0], QStringLiteral("m/z"));
        const double perPixel = l.range.span() / (l.frame.right - l.frame.left);
        QVERIFY2(near(words[1].toDouble(), kWater0.mz, perPixel), qPrintable(words[1]));
        // Within a profile step (FWHM / 20) of the apex the sampled profile stays above 99.3 %.
        QVERIFY2(words[3].toDouble() > 99.3 && words[3].toDouble() <= 100.0, qPrintable(words[3]));
        sendMouse(&plot, QEvent::MouseMove, {2, 2}, Qt::NoButton, Qt::NoButton);
        QCOMPARE(desk.high().pointerText(), QString());
    }

    // Each picture format from the file's extension; the picture is of the range shown, so a zoom
    // into [A+1] labels its 17O centroid, which is too weak to label in the whole cluster.
    void exportWritesWhatIsShown() {
        Desk desk;
        QVERIFY(desk.calculate(Command::RegularScan, kWaterScan));
        desk.open({{FineDlg::kResolvingPower, "100000"}});
        const struct {
            const char* name;
            QByteArray start;
        } formats[] = {{"fine.emf", QByteArray("\x01\0\0\0", 4)},
                       {"fine.svg", "<?xml"},
                       {"fine.png", "\x89PNG"},
                       {"fine.pdf", "%PDF"}};
        for (const auto& f : formats) {
            const QString path = dir_.filePath(QLatin1String(f.name));
            desk.prompter->savePaths.push_back(path.toStdString());
            QVERIFY(desk.high().exportView());
            QVERIFY2(mv::test::fileBytes(path).startsWith(f.start), f.name);
        }
        QCOMPARE(desk.prompter->messages.front(), std::string("save dialog: MVSet1-R100000.emf"));
        const QString label = QString::number(kWater17O.mz, 'f', 4);
        QVERIFY(!mv::test::fileBytes(dir_.filePath(QStringLiteral("fine.svg"))).contains(label.toLatin1()));
        desk.high().plot().setRange({19.005, 19.025});
        const QString zoomed = dir_.filePath(QStringLiteral("zoomed.svg"));
        desk.prompter->savePaths.push_back(zoomed.toStdString());
        QVERIFY(desk.high().exportView());
        QVERIFY2(mv::test::fileBytes(zoomed).contains(label.toLatin1()), qPrintable(label));

        desk.prompter->savePaths.push_back(dir_.filePath(QStringLiteral("missing/x.png")).toStdString());
        QVERIFY(!desk.high().exportView());
        QCOMPARE(desk.prompter->messages.back(), std::string(kPictureNotWritten));
    }

    // A user element entered by mass-number increments has no exact masses: the fine structure's
    // own refusal is shown and no window opens.
    void refusalShowsTheFineStructuresMessage() {
        Desk desk;
        QVERIFY(desk.calculate(
            Command::RegularScan,
            {{ParDlg::kFormula, "CH4Jx"}, {ParDlg::kListComponents, "0"}, {1026, "12.0"}, {1027, "2"}, {1036, "0.1"}}));
        desk.prompter->messages.clear();
        desk.open({});
        QCOMPARE(desk.prompter->messages,
                 std::vector<std::string>{
                     "Jx has isotopes given by mass-number increments only: their exact masses are needed"});
        QVERIFY(!desk.high().isVisible());
    }

    // While it computes the window says so and the main window goes on; Cancel drops the result, and
    // a newer choice supersedes an older one still running.
    void busyAndCancel() {
        Desk desk;
        QVERIFY(desk.calculate(Command::RegularScan, kWaterScan));
        desk.holdWork = true;
        desk.open({{FineDlg::kResolvingPower, "100000"}});
        HighResWindow& high = desk.high();
        QVERIFY(high.busy());
        QVERIFY(high.findChild<QWidget*>(QStringLiteral("highResBusy"))->isVisibleTo(&high));
        high.findChild<QPushButton*>(QStringLiteral("highResCancel"))->click();
        QVERIFY(!high.busy());
        desk.held.front()();
        QCoreApplication::sendPostedEvents();
        QVERIFY(!high.plot().data());

        desk.open({{FineDlg::kResolvingPower, "100000"}});
        desk.open({{FineDlg::kResolvingPower, "2000"}});
        QCOMPARE(desk.held.size(), size_t(3));
        desk.held[2]();
        desk.held[1]();  // the older choice ends last and is not shown
        QCoreApplication::sendPostedEvents();
        QVERIFY(!high.busy());
        QCOMPARE(high.plot().data()->profile.resolvingPower, 2000.0);
    }
};

QTEST_MAIN(HighResTest)
#include "test_high_res.moc"
