// The result view as a user meets it: a cancelled result marked as partial, each result opening at
// its top with Home and End, a white page with transparent text under a dark style sheet, and Edit
// Copy.

#include "app_test_support.h"
#include "modal_driver.h"

#include "app/device_caps.h"
#include "display/listing.h"
#include "document/data_set_file.h"
#include "picture/qt_canvas.h"
#include "tests/support/cancel_gate.h"

#include <QClipboard>
#include <QImage>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStatusBar>

using namespace mv;
using mv::test::CancelGate;
using mv::test::ModalDriver;

namespace {

bool calculate(MainWindow& window, ModalDriver& driver, const QString& formula, const QString& components = {}) {
    std::map<int, QString> values{{1000, formula}, {1048, components.isEmpty() ? "0" : "1"}};
    if (!components.isEmpty()) {
        values[1070] = components.section(QLatin1Char(':'), 0, 0);
        values[1071] = components.section(QLatin1Char(':'), 1, 1);
    }
    driver.form(values);
    window.action(Command::RegularScan)->trigger();
    return mv::test::waitForStored(window);
}

QLabel* partialLabel(MainWindow& window) { return window.findChild<QLabel*>(QStringLiteral("partialResult")); }

// The value of the listing's "Total fractional abundance: " line.
QString listedTotal(MainWindow& window) {
    const QString listing = QString::fromStdString(renderListingText(window.document().dataSet()));
    const QString key = QStringLiteral("Total fractional abundance: ");
    const qsizetype at = listing.indexOf(key);
    return at < 0 ? QString() : listing.mid(at + key.size()).section(QLatin1Char('\n'), 0, 0).trimmed();
}

// Paints the view, then lets the scroll sizes it asked for take effect.
void paint(MainWindow& window) {
    window.view().viewport()->grab();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

}  // namespace

class ViewTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { mv::test::initAppTests(); }

    // A cancelled calculation is listed as specified, but the caption and the status bar say it is
    // partial, with the total the listing shows; New clears the note.
    void aCancelledResultSaysSo() {
        MainWindow window;
        ModalDriver driver;
        {
            CancelGate gate(workspace(), 2);  // after the first level
            driver.form({{1000, "C254H377N65O75S6"}, {1048, "0"}});
            window.action(Command::RegularScan)->trigger();
            QCOMPARE(gate.waitParked(), CancelGate::State::Parked);
            window.view().progressDialog()->reject();  // the dialog's Cancel
            gate.release();
            QVERIFY(mv::test::waitForStored(window));
        }
        const QString total = listedTotal(window);
        QVERIFY2(!total.isEmpty() && total.toDouble() < 0.9999, qPrintable(total));
        QCOMPARE(window.windowTitle(),
                 QStringLiteral("Marvolen - MVSet1 (partial: cancelled at total FA %1)").arg(total));
        QVERIFY(partialLabel(window));
        QVERIFY(!partialLabel(window)->isHidden());
        QCOMPARE(partialLabel(window)->text(), QStringLiteral("Partial result: cancelled at total FA %1").arg(total));
        // The save dialog still offers the data set's own name.
        driver.save(QString());
        window.action(Command::FileSaveAs)->trigger();
        QVERIFY2(driver.done(), qPrintable(driver.log()));
        QCOMPARE(driver.seen.last(), QStringLiteral("file:MVSet1.txt"));

        driver.box("Current data set is not saved, save it?", QMessageBox::No);
        window.action(Command::FileNew)->trigger();
        QCOMPARE(window.windowTitle(), QStringLiteral("Marvolen"));
        QVERIFY(partialLabel(window)->isHidden());
        QVERIFY(calculate(window, driver, QStringLiteral("C6H12O6")));
        QCOMPARE(window.windowTitle(), QStringLiteral("Marvolen - MVSet2"));
        QVERIFY(partialLabel(window)->isHidden());

        // A two-part scan whose first part was cancelled says which part.
        driver.box("Current data set is not saved, save it?", QMessageBox::No);
        window.action(Command::FileNew)->trigger();
        {
            CancelGate gate(workspace(), 1);
            driver.form({{1000, "C20H30N2O5"}, {1048, "0"}});
            driver.form({{1011, "C10H15NO2"}});
            window.action(Command::NeutralLossScan)->trigger();
            QCOMPARE(gate.waitParked(), CancelGate::State::Parked);
            window.view().progressDialog()->reject();
            gate.release();
            QVERIFY(mv::test::waitForStored(window));
        }
        QVERIFY2(window.windowTitle().startsWith(QStringLiteral("Marvolen - MVSet3 (partial: cancelled at total FA ")),
                 qPrintable(window.windowTitle()));
        QVERIFY2(window.windowTitle().endsWith(QStringLiteral(" (part one))")), qPrintable(window.windowTitle()));
        QVERIFY(driver.unexpected.isEmpty());
    }

    // Each result opens at its top, wherever the last one was left; Home and End go to the top and
    // the bottom, at the left edge, with or without Ctrl; the blank view after New has no scroll bars.
    void resultsOpenAtTheTopAndHomeEndScroll() {
        MainWindow window;
        window.resize(600, 500);
        window.show();
        ModalDriver driver;
        QVERIFY(calculate(window, driver, QStringLiteral("C254H377N65O75S6"), QStringLiteral("0:20")));
        paint(window);
        QScrollBar* v = window.view().verticalScrollBar();
        QScrollBar* h = window.view().horizontalScrollBar();
        QVERIFY(v->maximum() > 0);
        QVERIFY(h->maximum() > 0);
        QCOMPARE(window.focusWidget(), static_cast<QWidget*>(&window.view()));

        const struct {
            Qt::KeyboardModifiers mods;
            Qt::Key key;
            bool bottom;
        } keys[] = {{Qt::NoModifier, Qt::Key_End, true},
                    {Qt::NoModifier, Qt::Key_Home, false},
                    {Qt::ControlModifier, Qt::Key_End, true},
                    {Qt::ControlModifier, Qt::Key_Home, false}};
        for (const auto& k : keys) {
            h->setValue(h->maximum());
            v->setValue(v->maximum() / 2);
            QTest::keyClick(&window.view(), k.key, k.mods);
            QCOMPARE(v->value(), k.bottom ? v->maximum() : 0);
            QCOMPARE(h->value(), 0);
        }

        v->setValue(v->maximum());
        h->setValue(h->maximum());
        driver.box("Current data set is not saved, save it?", QMessageBox::No);
        window.action(Command::FileNew)->trigger();
        paint(window);
        QCOMPARE(v->maximum(), 0);  // the blank view has nothing to scroll
        QVERIFY(calculate(window, driver, QStringLiteral("C254H377N65O75S6"), QStringLiteral("0:20")));
        paint(window);
        QVERIFY(v->maximum() > 0);
        QCOMPARE(v->value(), 0);
        QCOMPARE(h->value(), 0);
        QVERIFY(driver.unexpected.isEmpty());
    }

    // Under a dark style sheet the listing is still black on a white page, and its text cells are not
    // filled: the view shows exactly the listing drawn transparently on white paper.
    void aWhitePageWithTransparentTextUnderADarkStyle() {
        qApp->setStyleSheet(QStringLiteral("QWidget{background-color:#232629; color:#eff0f1}"));
        MainWindow window;
        window.resize(1000, 700);
        ModalDriver driver;
        QVERIFY(calculate(window, driver, QStringLiteral("C6H12O6S2Cl2"), QStringLiteral("0:6")));
        paint(window);
        const QImage shown = window.view().viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        qApp->setStyleSheet(QString());

        const QColor dark(0x23, 0x26, 0x29);
        int darkBackground = 0;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x) darkBackground += shown.pixelColor(x, y) == dark;
        QCOMPARE(darkBackground, 0);
        QCOMPARE(shown.pixelColor(shown.width() - 2, shown.height() - 2), QColor(Qt::white));

        auto render = [&](BackgroundMode mode) {
            QImage paper(shown.size(), QImage::Format_RGB32);
            paper.fill(Qt::white);
            QPainter painter(&paper);
            QtCanvas canvas(painter, screenDeviceCaps(window.view()), false);
            canvas.setBackgroundMode(mode);
            onDraw(window.view().listingView(), canvas, window.document().dataSet(),
                   {0, 0, shown.width(), shown.height()});
            painter.end();
            return paper;
        };
        const QImage transparent = render(BackgroundMode::Transparent);
        QVERIFY2(render(BackgroundMode::Opaque) != transparent, "the fixture has no overlapping text cells");
        QVERIFY(shown == transparent);
        QVERIFY(driver.unexpected.isEmpty());
    }

    // Copy puts the data set's file text on the clipboard (with this platform's line ends), or the
    // plot as an image and as SVG; it is disabled while nothing is held.
    void copyPutsWhatTheViewShowsOnTheClipboard() {
        MainWindow window;
        ModalDriver driver;
        QVERIFY(!window.action(Command::EditCopy)->isEnabled());
        QVERIFY(calculate(window, driver, QStringLiteral("C6H12O6"), QStringLiteral("0:4")));
        QVERIFY(window.action(Command::EditCopy)->isEnabled());
        QCOMPARE(window.action(Command::EditCopy)->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_C));
        QGuiApplication::clipboard()->clear();
        window.action(Command::EditCopy)->trigger();
        QString expected = QString::fromStdString(renderDataSetFile(window.document().dataSet()));
        expected.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        QVERIFY(expected.startsWith(QStringLiteral("Data for a simple mass spectrum\n")));
        QCOMPARE(QGuiApplication::clipboard()->text(), expected);

        driver.form({});
        window.action(Command::PlotSpectrum)->trigger();
        QVERIFY2(driver.done(), qPrintable(driver.log()));
        window.action(Command::EditCopy)->trigger();
        const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
        QVERIFY(mime);
        const QImage image = qvariant_cast<QImage>(mime->imageData());
        QCOMPARE(image.size(), QSize(2835, 1890));  // 240 mm x 160 mm at 300 dots per inch
        QVERIFY(mime->data(QStringLiteral("image/svg+xml")).startsWith("<?xml"));
        QVERIFY(mime->data(QStringLiteral("image/svg+xml")).contains(">Mass/Charge<"));
        QVERIFY(!mime->hasText());
        QVERIFY(driver.unexpected.isEmpty());
    }

    // Dragging over the listing selects whole lines; Edit Copy then copies those lines, each a
    // line of the listing as it reads (the same words and numbers). Without a selection Copy is the
    // whole file text again.
    void mouseSelectsListingLinesForCopy() {
        MainWindow window;
        window.resize(1000, 700);
        window.show();
        ModalDriver driver;
        QVERIFY(calculate(window, driver, QStringLiteral("C6H12O6"), QStringLiteral("0:2")));
        paint(window);
        ResultView& view = window.view();
        const auto& lines = view.paintedLines();
        QVERIFY(lines.size() > 8);
        int first = -1;
        for (size_t i = 0; i < lines.size(); ++i)
            if (lines[i].text.contains(QStringLiteral("A+1"))) first = static_cast<int>(i);
        QVERIFY(first >= 0);
        const int dy = view.verticalScrollBar()->value();
        const auto middle = [&](int i) {
            const auto& l = lines[static_cast<size_t>(i)];
            return QPoint(l.left + 5, (l.top + l.bottom) / 2 - dy);
        };
        QTest::mousePress(view.viewport(), Qt::LeftButton, Qt::NoModifier, middle(first - 1));
        QMouseEvent move(QEvent::MouseMove, middle(first + 1), view.viewport()->mapToGlobal(middle(first + 1)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view.viewport(), &move);
        QTest::mouseRelease(view.viewport(), Qt::LeftButton, Qt::NoModifier, middle(first + 1));
        QVERIFY(view.hasSelection());

        QGuiApplication::clipboard()->clear();
        window.action(Command::EditCopy)->trigger();
        const QStringList copied = QGuiApplication::clipboard()->text().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(copied.size(), 3);
        QVERIFY(copied.at(1).contains(QStringLiteral("A+1")));
        // Each copied line is a line of the listing's text, character for character (the plain
        // listing marks superscripts ^ and subscripts _; spaces aside).
        const auto bare = [](QString text) {
            text.remove(QLatin1Char('^')).remove(QLatin1Char('_')).remove(QLatin1Char(' '));
            return text;
        };
        const QString listing = QString::fromStdString(renderListingText(window.document().dataSet()));
        QStringList listed;
        for (const QString& line : listing.split(QLatin1Char('\n'))) listed << bare(line);
        for (const QString& line : copied) QVERIFY2(listed.contains(bare(line)), qPrintable(line));

        // A click selects its one line; Escape selects nothing.
        QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, middle(first));
        window.action(Command::EditCopy)->trigger();
        QCOMPARE(QGuiApplication::clipboard()->text(), copied.at(1) + QLatin1Char('\n'));
        QTest::keyClick(&view, Qt::Key_Escape);
        QVERIFY(!view.hasSelection());
        window.action(Command::EditCopy)->trigger();
        QVERIFY(QGuiApplication::clipboard()->text().startsWith(QStringLiteral("Data for a simple mass spectrum\n")));
        QVERIFY(driver.unexpected.isEmpty());
    }
};

QTEST_MAIN(ViewTest)
#include "test_view.moc"
