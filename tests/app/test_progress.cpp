// The progress dialog of a running calculation: hidden until the first tick, the running total,
// OK that does nothing, Cancel that stops the pass, Part Two, and no second calculation meanwhile.
// The worker is parked at a cancel poll while the test looks and presses buttons, and the timer's
// ticks are fired by the test, so nothing depends on how fast the calculation or the machine is.

#include "app_test_support.h"
#include "modal_driver.h"
#include "base/textfmt.h"
#include "tests/support/cancel_gate.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QRegularExpression>
#include <QPointer>
#include <QScopeGuard>

using namespace mv;
using mv::test::CancelGate;
using mv::test::ModalDriver;

namespace {

// A protein-sized ion whose cluster takes many levels at the default stop value.
const QString kLargeIon = QStringLiteral("C2934H4615N781O897S39");
const QRegularExpression kTotal(QStringLiteral("^0\\.\\d{5}$"));

const int kCalcCommands[] = {Command::RegularScan, Command::PrecursorScan, Command::NeutralLossScan,
                             Command::ProductScan, Command::MSnScans};

// Handles events (Part Two is sent to this thread and waits for it) until the worker is parked at
// the gate or the calculation has ended; true when it is parked.
bool waitParked(CancelGate& gate, ResultView& view) {
    QEventLoop loop;
    gate.setOnChange([&loop] { QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection); });
    QObject::connect(&view, &ResultView::stateChanged, &loop, &QEventLoop::quit);
    while (gate.state() == CancelGate::State::Running && view.calculating()) loop.exec();
    gate.setOnChange(nullptr);
    return gate.state() == CancelGate::State::Parked;
}

}  // namespace

class ProgressTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { mv::test::initAppTests(); }

    void cancelStopsTheCalculationAndStoresWhatWasReached() {
        CancelGate gate(workspace(), 2);  // the second poll: the pass is under way
        MainWindow window;
        const auto openAtEnd = qScopeGuard([&] { gate.open(); });
        window.view().setProgressInterval(0);
        ModalDriver driver;
        driver.form({{1000, kLargeIon}, {1001, "1"}, {1002, "0.9999"}, {1048, "0"}});
        window.action(Command::RegularScan)->trigger();
        QVERIFY2(driver.done(), qPrintable(driver.log()));
        QVERIFY(window.view().calculating());
        StopCalcDialog* progress = window.view().progressDialog();
        QVERIFY(progress);
        QVERIFY(!progress->isVisible());
        QCOMPARE(progress->totalText(), QStringLiteral("0.00000"));

        // No second calculation while this one runs: the commands are disabled and the handler
        // refuses as well.
        for (int id : kCalcCommands) QVERIFY(!window.action(id)->isEnabled());
        driver.box(
            "A calculation is still running. Wait for it to finish, or press Cancel in the progress "
            "window, before starting another.");
        window.view().runCommand(ScanType::Product);
        QVERIFY2(driver.done(), qPrintable(driver.log()));
        QVERIFY(window.view().calculating());

        QVERIFY(waitParked(gate, window.view()));
        QVERIFY(!progress->isVisible());
        window.view().progressTick();  // the first tick shows the dialog
        QVERIFY(progress->isVisible());
        QCOMPARE(progress->windowTitle(), QStringLiteral("Calculation in Progress"));
        QStringList texts;
        for (QLabel* l : progress->findChildren<QLabel*>()) texts << l->text();
        QCOMPARE(texts,
                 (QStringList{"Present Total Fractional Abundance", "To stop the calculation: Exit or press Cancel.",
                              "Proper exiting may require some time!",
                              "Please WAIT for the next screen to appear before acting."}));
        QVERIFY(kTotal.match(progress->totalText()).hasMatch());
        QCOMPARE(progress->totalText().toStdString(),
                 formatC("%.5f", workspace().publishedTotalFA.load(std::memory_order_relaxed)));
        QCOMPARE(progress->findChild<QListWidget*>(QStringLiteral("list1045"))->count(), 1);

        // OK neither closes the dialog nor stops the calculation.
        auto* buttons = progress->findChild<QDialogButtonBox*>();
        buttons->button(QDialogButtonBox::Ok)->click();
        QVERIFY(progress->isVisible());
        QVERIFY(!workspace().cancelRequest.load());
        QVERIFY(window.view().calculating());

        buttons->button(QDialogButtonBox::Cancel)->click();
        QVERIFY(!progress->isVisible());
        QVERIFY(workspace().cancelRequest.load());
        window.view().progressTick();  // once Cancel was pressed, ticks do nothing
        QVERIFY(!progress->isVisible());
        gate.release();
        QVERIFY(mv::test::waitForStored(window));
        QVERIFY(window.view().progressDialog() == nullptr);
        const DataSet& ds = window.document().dataSet();
        QCOMPARE(ds.name, std::string("MVSet1"));
        QVERIFY(workspace().cancelFlag);
        QVERIFY(ds.reportedFA < 0.9999);
        QCOMPARE(ds.reportedFA, workspace().clusterFAIon - 0.000001);
        for (int id : kCalcCommands) QVERIFY(window.action(id)->isEnabled());
        QVERIFY(window.action(Command::FileSave)->isEnabled());
        QVERIFY(driver.unexpected.isEmpty());
    }

    void escapeCancelsToo() {
        CancelGate gate(workspace());
        MainWindow window;
        const auto openAtEnd = qScopeGuard([&] { gate.open(); });
        window.view().setProgressInterval(0);
        ModalDriver driver;
        driver.form({{1000, kLargeIon}, {1048, "0"}});
        window.action(Command::RegularScan)->trigger();
        StopCalcDialog* progress = window.view().progressDialog();
        QVERIFY(waitParked(gate, window.view()));
        window.view().progressTick();
        QVERIFY(progress->isVisible());
        QTest::keyClick(progress, Qt::Key_Escape);
        QVERIFY(!progress->isVisible());
        QVERIFY(workspace().cancelRequest.load());
        gate.release();
        QVERIFY(mv::test::waitForStored(window));
        QVERIFY(workspace().cancelFlag);
        QVERIFY(window.document().dataSet().reportedFA < 0.9999);
    }

    // The timer runs every five seconds while a calculation runs; one that ends before the first
    // tick never shows the dialog, and a tick that comes after the end does nothing.
    void aQuickCalculationNeverShowsTheDialog() {
        MainWindow window;
        ModalDriver driver;
        driver.form({{1000, "C6H12O6"}, {1048, "0"}});
        window.action(Command::RegularScan)->trigger();
        QVERIFY2(driver.done(), qPrintable(driver.log()));
        QPointer<StopCalcDialog> progress = window.view().progressDialog();
        QVERIFY(progress);
        QVERIFY(!progress->isVisible());
        QCOMPARE(window.view().progressInterval(), 5000);
        QVERIFY(window.view().progressTimerActive());
        QVERIFY(mv::test::waitForStored(window));
        QVERIFY(progress.isNull());  // created hidden and destroyed
        QVERIFY(!window.view().progressTimerActive());
        window.view().progressTick();
        QVERIFY(window.view().progressDialog() == nullptr);
        QCOMPARE(window.document().dataSet().reportedFA, 0.9999);
    }

    // Cancelling the first pass of a Neutral Loss scan starts Part Two with the dialog hidden and
    // re-titled, shown again on the next tick, and cancellable on its own.
    void partTwoIsCancelledSeparately() {
        CancelGate gate(workspace());
        MainWindow window;
        const auto openAtEnd = qScopeGuard([&] { gate.open(); });
        window.view().setProgressInterval(0);
        ModalDriver driver;
        driver.form({{1000, kLargeIon}, {1048, "0"}});
        driver.form({{1011, "C1400H2300N390O440S19"}});
        window.action(Command::NeutralLossScan)->trigger();
        QVERIFY2(driver.done(), qPrintable(driver.log()));
        StopCalcDialog* progress = window.view().progressDialog();
        QVERIFY(waitParked(gate, window.view()));
        window.view().progressTick();
        QVERIFY(progress->isVisible());
        QCOMPARE(workspace().progressPhase, 1);
        progress->reject();
        // On to the first poll of the second pass, through Part Two.
        do gate.release(1);
        while (waitParked(gate, window.view()) && workspace().progressPhase < 2);
        QCOMPARE(gate.state(), CancelGate::State::Parked);
        QCOMPARE(progress->windowTitle(), QStringLiteral("Calculation in Progress - Part Two"));
        QVERIFY(!progress->isVisible());
        QVERIFY(!workspace().cancelRequest.load());
        QCOMPARE(workspace().progressPhase, 2);
        window.view().progressTick();
        QVERIFY(progress->isVisible());
        QCOMPARE(workspace().progressPhase, 3);
        QVERIFY(window.view().calculating());
        progress->reject();
        gate.release();
        QVERIFY(mv::test::waitForStored(window));
        const DataSet& ds = window.document().dataSet();
        QVERIFY(ds.reportedFA2 < 0.9999);  // the product ion's pass
        QVERIFY(ds.reportedFA < 0.9999);   // the neutral fragment's pass
    }

    // Closing the window during a calculation hides it at once, without waiting for the worker,
    // which is asked to stop; once it has, the close completes and nothing is stored.
    void closingStopsARunningCalculation() {
        CancelGate gate(workspace());
        QPointer<MainWindow> window = new MainWindow;
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->show();
        const auto openAtEnd = qScopeGuard([&] { gate.open(); });
        ModalDriver driver;
        driver.form({{1000, kLargeIon}, {1048, "0"}});
        window->action(Command::RegularScan)->trigger();
        QVERIFY(window->view().calculating());
        QVERIFY(waitParked(gate, window->view()));
        QVERIFY(!window->close());  // returns while the worker is still parked
        QVERIFY(!window->isVisible());
        QVERIFY(workspace().cancelRequest.load());
        QVERIFY(window->view().calculating());
        QVERIFY(window->document().dataSet().readyForCalculation);

        ResultView* view = &window->view();
        QEventLoop loop;
        connect(view, &ResultView::calculationAbandoned, &loop, &QEventLoop::quit);
        gate.release();
        loop.exec();
        QVERIFY(workspace().cancelFlag);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY2(window.isNull(), "the close completes once the worker has stopped");
        QVERIFY(driver.unexpected.isEmpty());
    }
};

QTEST_MAIN(ProgressTest)
#include "test_progress.moc"
