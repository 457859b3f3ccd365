// The plot and the export at any scale factor: this program runs once at QT_SCALE_FACTOR=1 and once
// at 2, with the same expectations. The plot fits the window; the metafile is laid out in the
// display's own pixels and the SVG on its own grid, neither depending on the scale factor.

#include "app_test_support.h"
#include "modal_driver.h"

#include "app/device_caps.h"
#include "display/listing.h"
#include "display/profile.h"
#include "display/spectrum_export.h"
#include "picture/qt_canvas.h"

#include <QImage>
#include <QPainter>
#include <QTransform>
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

    // The frame runs from a tenth (or, where the tick labels and the turned axis title need more
    // room, a little further right) to 95 % of the view's width and from 5 % to 80 % of its height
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
        QVERIFY2(left > 0.09 && left < 0.15, qPrintable(QString::number(left)));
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
        if (800 % qRound(screen->devicePixelRatio()) != 0)
            QSKIP("the offscreen screen's 800 pixels are no whole number of points at this scale factor");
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

    // No text of the plot runs into another or is cut off at the window's sides, from 480 x 340 to
    // the whole screen, at this program's scale factor: a protein's title line, wider than a small
    // window, is drawn smaller; the turned axis title stays clear of the tick labels. The view's
    // own drawing is repeated on a canvas that notes where each text went, turned texts included.
    void plotTextsNeitherOverlapNorGetCut_data() {
        QTest::addColumn<QSize>("size");
        QTest::newRow("480x340") << QSize(480, 340);
        QTest::newRow("800x550") << QSize(800, 550);
        QTest::newRow("1000x700") << QSize(1000, 700);
        QTest::newRow("screen") << QSize();
    }
    void plotTextsNeitherOverlapNorGetCut() {
        QFETCH(QSize, size);
        const QSize smallest(480, 340);
        if (size.isEmpty() && smallest.boundedTo(QGuiApplication::primaryScreen()->availableSize()) != smallest)
            QSKIP("the screen is smaller than the smallest window at this scale factor");
        MainWindow window;
        if (size.isEmpty())
            window.showMaximized();
        else {
            window.resize(size);
            window.show();
        }
        ModalDriver& driver = driver_;  // one driver answers the dialogs
        driver.form({{1000, "C254H377N65O75S6"}, {1001, "1"}, {1048, "0"}});
        window.action(Command::RegularScan)->trigger();
        QVERIFY2(mv::test::waitForStored(window), qPrintable(driver.log()));
        driver.form({{ResolDlg::kUnitMass, "1"}});
        window.action(Command::PlotSpectrum)->trigger();
        QVERIFY2(driver.done(), qPrintable(driver.log()));
        ResultView& view = window.view();
        for (int round = 0; round < 4; ++round) {
            view.viewport()->grab();
            QCoreApplication::processEvents();
        }

        class PlacingCanvas : public QtCanvas {
        public:
            using QtCanvas::QtCanvas;
            std::vector<std::pair<QRectF, QString>> placed;  // device rectangle of each text

        protected:
            void drawTextAt(Point reference, std::string_view text, unsigned align) override {
                const Size extent = textExtent(text);
                const double w = deviceWidth(extent.cx);
                const double h = deviceHeight(extent.cy);
                double u = 0;
                if ((align & TextAlign::HorizontalMask) == TextAlign::Center) u = -w / 2;
                if ((align & TextAlign::HorizontalMask) == TextAlign::Right) u = -w;
                double v = 0;
                if ((align & TextAlign::VerticalMask) == TextAlign::Bottom) v = -h;
                if ((align & TextAlign::VerticalMask) == TextAlign::Baseline) v = -0.8 * h;
                const Point at = toDevice(reference);
                QTransform turn;
                turn.translate(at.x, at.y);
                if (const int e = seenEscapement(font().escapement); e % 3600 != 0) turn.rotate(-e / 10.0);
                placed.emplace_back(turn.mapRect(QRectF(u, v, w, h)),
                                    QString::fromUtf8(text.data(), qsizetype(text.size())));
                QtCanvas::drawTextAt(reference, text, align);
            }
        };
        QImage image(view.viewport()->size(), QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        PlacingCanvas canvas(painter, screenDeviceCaps(view), false);
        onDraw(view.listingView(), canvas, window.document().dataSet(), {0, 0, image.width(), image.height()});
        painter.end();

        const auto& placed = canvas.placed;
        QVERIFY(placed.size() > 10);
        const QRectF page(0, 0, image.width(), image.height() + 10000);  // the view scrolls down, not across
        for (size_t i = 0; i < placed.size(); ++i) {
            // Half a pixel of rounding either way is no overlap.
            const QRectF a = placed[i].first.adjusted(0.5, 0.5, -0.5, -0.5);
            QVERIFY2(page.contains(a), qPrintable(QStringLiteral("\"%1\" cut off: %2,%3 to %4,%5 in %6 pixels")
                                                      .arg(placed[i].second)
                                                      .arg(a.left())
                                                      .arg(a.top())
                                                      .arg(a.right())
                                                      .arg(a.bottom())
                                                      .arg(image.width())));
            for (size_t j = i + 1; j < placed.size(); ++j)
                QVERIFY2(!a.intersects(placed[j].first.adjusted(0.5, 0.5, -0.5, -0.5)),
                         qPrintable(QStringLiteral("\"%1\" runs into \"%2\"").arg(placed[i].second, placed[j].second)));
        }
        QVERIFY(driver.unexpected.isEmpty());
    }
};

QTEST_MAIN(HiDpiTest)
#include "test_hidpi.moc"
