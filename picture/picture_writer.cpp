#include "picture/picture_writer.h"

#include "picture/qt_canvas.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSvgGenerator>

#include <cmath>
#include <cstdio>

namespace mv {

namespace {

constexpr double kPictureWidthMm = 240.0;
constexpr double kPictureHeightMm = 160.0;
constexpr int kPdfDotsPerInch = 1200;

// The picture's size in pixels of a density.
QSize picturePixels(int dpi) {
    return {static_cast<int>(std::lround(kPictureWidthMm / 25.4 * dpi)),
            static_cast<int>(std::lround(kPictureHeightMm / 25.4 * dpi))};
}

// Paints the picture on a device of the given pixel size and density, laid out in those pixels:
// each format is drawn at its own resolution, whatever display the plot was shown on.
bool paintPicture(QPaintDevice& device, QSize pixels, int dpi, const PictureDrawing& draw, bool raster) {
    // The metafile's layout for a display on which the picture's 240 mm are these pixels.
    const MetafileSizes sizes = metafileSizes(PlotScreen{static_cast<int>(kPictureWidthMm), pixels.width(),
                                                         static_cast<int>(kPictureHeightMm), pixels.height()});
    QPainter painter;
    if (!painter.begin(&device)) return false;
    if (raster) painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    DeviceCaps caps;
    caps.horzRes = pixels.width();
    caps.vertRes = pixels.height();
    caps.horzSize = static_cast<int>(kPictureWidthMm);
    caps.vertSize = static_cast<int>(kPictureHeightMm);
    caps.logPixelsX = caps.logPixelsY = dpi;
    QtCanvas canvas(painter, caps, false);
    canvas.setBackgroundMode(BackgroundMode::Transparent);
    draw(canvas, sizes, {sizes.width, sizes.height});
    return painter.end();
}

QtMessageHandler previousHandler = nullptr;

// Qt's notes about the session (no runtime folder, no display) mean nothing to someone running a
// command; its critical messages still reach standard error.
void quietMessages(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtDebugMsg || type == QtInfoMsg || type == QtWarningMsg) return;
    if (previousHandler)
        previousHandler(type, context, text);
    else
        std::fprintf(stderr, "%s\n", qPrintable(text));
}

std::string bytesOf(const QBuffer& buffer) {
    return std::string(buffer.data().constData(), static_cast<size_t>(buffer.data().size()));
}

}  // namespace

std::optional<std::string> renderQtPicture(PictureFormat format, const DataSet& data, const PlotTitles& titles,
                                           const PlotScreen& /*screen: only the metafile is laid out in its pixels*/) {
    return renderQtDrawing(format, "Isotope Cluster Mass Spectrum",
                           [&](Canvas& canvas, const MetafileSizes& sizes, Size viewportExt) {
                               drawExportPicture(canvas, sizes, viewportExt, data, titles);
                           });
}

std::optional<std::string> renderQtDrawing(PictureFormat format, const std::string& title, const PictureDrawing& draw) {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    switch (format) {
    case PictureFormat::Svg: {
        const QSize pixels = picturePixels(kSvgUnitsPerInch);
        QSvgGenerator svg;
        svg.setOutputDevice(&buffer);
        svg.setSize(pixels);
        svg.setViewBox(QRect(QPoint(0, 0), pixels));
        svg.setResolution(kSvgUnitsPerInch);
        svg.setTitle(QString::fromStdString(title));
        svg.setDescription(QStringLiteral("Marvolen"));
        if (!paintPicture(svg, pixels, kSvgUnitsPerInch, draw, false)) return std::nullopt;
        return bytesOf(buffer);
    }
    case PictureFormat::Png: {
        const QSize pixels = picturePixels(kPngDotsPerInch);
        QImage image(pixels, QImage::Format_RGB32);
        image.fill(Qt::white);
        const int dotsPerMetre = static_cast<int>(std::lround(kPngDotsPerInch / 0.0254));
        image.setDotsPerMeterX(dotsPerMetre);
        image.setDotsPerMeterY(dotsPerMetre);
        if (!paintPicture(image, pixels, kPngDotsPerInch, draw, true)) return std::nullopt;
        if (!image.save(&buffer, "PNG")) return std::nullopt;
        return bytesOf(buffer);
    }
    case PictureFormat::Pdf: {
        QPdfWriter pdf(&buffer);
        pdf.setPageSize(QPageSize(QSizeF(kPictureWidthMm, kPictureHeightMm), QPageSize::Millimeter, QString(),
                                  QPageSize::ExactMatch));
        pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
        pdf.setResolution(kPdfDotsPerInch);
        pdf.setTitle(QString::fromStdString(title));
        pdf.setCreator(QStringLiteral("Marvolen"));
        if (!paintPicture(pdf, QSize(pdf.width(), pdf.height()), kPdfDotsPerInch, draw, false)) return std::nullopt;
        return bytesOf(buffer);
    }
    case PictureFormat::Emf: break;
    }
    return std::nullopt;
}

void ensureGuiApplication() {
    if (QCoreApplication::instance()) return;
    // Nothing is shown, so no display is needed whatever the environment names.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    previousHandler = qInstallMessageHandler(quietMessages);
    static int argc = 1;
    static char name[] = "marvolen-cli";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* application = new QGuiApplication(argc, argv);
    (void)application;
}

}  // namespace mv
