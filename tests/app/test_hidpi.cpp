// The plot and the export at any scale factor: this program runs once at QT_SCALE_FACTOR=1 and once
// at 2, with the same expectations. The plot fits the window; the metafile is laid out in the
// display's own pixels and the SVG on its own grid, neither depending on the scale factor.

#include "app_test_support.h"
#include "modal_driver.h"

#include "display/spectrum_export.h"

#include <QImage>
#include <QScreen>
#include <QScrollBar>

using namespace mv;
using mv::test::ModalDriver;

namespace {

// Columns of the image in which at least this share of the rows is dark: the frame's sides.
QList<int> darkColumns(const QImage& image, double share) {
    QList<int> columns;
    for (int x = 0; x < image.width(); ++x) {
        int dark = 0;
        for (int y = 0; y < image.height(); ++y) dark += qGray(image.pixel(x, y)) < 128;
        if (dark >= share * image.height()) columns << x;
    }
    return columns;
}

int32_t i32(const QByteArray& b, int at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
    return static_cast<int32_t>(v);
}

}  // namespace

class HiDpiTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;
    std::unique_ptr<MainWindow> window_;
    ModalDriver driver_;

private slots:
    void initTestCase() {
        mv::test::initAppTests();
        QVERIFY(dir_.isValid());
        window_ = std::make_unique<MainWindow>();
        window_->resize(1000, 700);
        window_->show();
        driver_.form({{1000, "C6H12O6"}, {1048, "1"}, {1070, "0"}, {1071, "4"}});
        window_->action(Command::RegularScan)->trigger();
        QVERIFY(mv::test::waitForStored(*window_));
        driver_.form({});
        window_->action(Command::PlotSpectrum)->trigger();
        QVERIFY2(driver_.done(), qPrintable(driver_.log()));
    }

    void cleanupTestCase() {
        window_.reset();
        QVERIFY(driver_.unexpected.isEmpty());
    }

    // The frame runs from a tenth to 95 % of the view's width and from 5 % to 80 % of its height
    // (the graph may give up height in a low window, never width): all of it in view, nothing to
    // scroll.
    void thePlotFitsTheWindow() {
        ResultView& view = window_->view();
        // The scroll sizes follow each paint through a queued call, and a change of scroll bars
        // resizes the viewport for the next paint: let a few rounds settle, counted, not timed.
        for (int round = 0; round < 4; ++round) {
            view.viewport()->grab();
            QCoreApplication::processEvents();
        }
        QCOMPARE(view.verticalScrollBar()->maximum(), 0);
        QCOMPARE(view.horizontalScrollBar()->maximum(), 0);
        const QImage image = view.viewport()->grab().toImage();
        QCOMPARE(image.width(), qRound(view.viewport()->width() * view.devicePixelRatioF()));
        const QList<int> sides = darkColumns(image, 0.5);
        QVERIFY2(!sides.isEmpty(), "no frame in view");
        const double left = double(sides.first()) / image.width();
        const double right = double(sides.last()) / image.width();
        QVERIFY2(std::abs(left - 0.1) < 0.01, qPrintable(QString::number(left)));
        QVERIFY2(std::abs(right - 0.95) < 0.01, qPrintable(QString::number(right)));
        // The title is drawn near the bottom, inside the view.
        int lowestDark = -1;
        for (int y = 0; y < image.height(); ++y)
            for (int x = image.width() / 3; x < 2 * image.width() / 3; ++x)
                if (qGray(image.pixel(x, y)) < 128) lowestDark = y;
        QVERIFY(lowestDark > 0.85 * image.height());
        QVERIFY(lowestDark < image.height() - 1);
    }

    // The metafile is laid out in the display's own pixels: the offscreen display is 800 pixels
    // across 203.2 mm whatever the scale factor, so 240 mm are 240 / 203 x 800 = 945.8 -> 946 pixels
    // and 630.5 -> 631 down. The SVG is 240 mm at 600 units per inch: 5669 x 3780.
    void theExportDoesNotDependOnTheScaleFactor() {
        const QScreen* screen = window_->screen();
        QVERIFY(screen);
        QCOMPARE(qRound(screen->geometry().width() * screen->devicePixelRatio()), 800);
        QCOMPARE(qRound(screen->physicalSize().width()), 203);

        const QString emf = dir_.filePath(QStringLiteral("plot.emf"));
        driver_.save(emf, QStringLiteral("emf"), QStringLiteral("Enhanced Metafile (*.emf)"));
        window_->action(Command::ExportSpectrum)->trigger();
        const QString svg = dir_.filePath(QStringLiteral("plot.svg"));
        driver_.save(svg, QStringLiteral("emf"), QStringLiteral("Enhanced Metafile (*.emf)"));
        window_->action(Command::ExportSpectrum)->trigger();
        QVERIFY2(driver_.done(), qPrintable(driver_.log()));

        const QByteArray m = mv::test::fileBytes(emf);
        QVERIFY(m.size() > 108);
        QCOMPARE(i32(m, 72), 800);  // the reference device: pixels and millimetres across
        QCOMPARE(i32(m, 80), 203);
        QVERIFY2(m.contains(QByteArray("\x09\0\0\0\x10\0\0\0\xb2\x03\0\0\x77\x02\0\0", 16)),
                 "no window extent of 946 x 631");
        const QByteArray s = mv::test::fileBytes(svg);
        QVERIFY(s.contains("viewBox=\"0 0 5669 3780\""));
    }
};

QTEST_MAIN(HiDpiTest)
#include "test_hidpi.moc"
