/*
 * Implements the Canvas text and line drawing on a QPainter, so the same plot code can target any
 * Qt paint device. Font work goes in order: currentFont turns the Canvas's FontDesc into a QFont
 * and caches it until the description or its device height changes. textMetrics, textExtent and
 * drawTextAt all measure that cached font on the painter's device. They convert pixel results back
 * to logical units, rounding ascent and descent the same way so heights agree. Drawing maps
 * logical points through toDevice and brackets each change of painter state with save and restore.
 */
#include "picture/qt_canvas.h"

#include <QHash>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace mv {

namespace {

// A cell height, not an em size. When a FontDesc asks for height 0, this is converted through
// cellPer100 like any positive height.
constexpr int kDefaultCellPixels = 16;  // the device's default font size, as the system font's

QColor qtColour(Rgb c) { return QColor(c.r, c.g, c.b); }

// Cell height (ascent + descent) of a face at pixel size 100 on a device, cached per face and
// resolution, to turn a requested cell height into a pixel (em) size.
double cellPer100(const QString& family, int weight, QPaintDevice* device) {
    // Function-local static shared by every canvas. The key joins family, weight and dpi, because
    // the same face measures differently at another weight or resolution.
    static QHash<QString, double> cache;
    // Without a device, 96 dpi goes into the key and the metrics use Qt's default device.
    const int dpi = device ? device->logicalDpiY() : 96;
    const QString key = family + QLatin1Char('/') + QString::number(weight) + QLatin1Char('/') + QString::number(dpi);
    if (const auto it = cache.constFind(key); it != cache.constEnd()) return *it;
    QFont probe(family);
    probe.setPixelSize(100);
    probe.setWeight(static_cast<QFont::Weight>(weight));
    const QFontMetricsF m = device ? QFontMetricsF(probe, device) : QFontMetricsF(probe);
    const double cell = m.ascent() + m.descent();
    // A face reporting no cell falls back to 100, making the ratio 1, so callers never divide by
    // zero.
    const double value = cell > 0 ? cell : 100.0;
    cache.insert(key, value);
    return value;
}

}  // namespace

QtCanvas::QtCanvas(QPainter& painter, const DeviceCaps& caps, bool printer)
    : Canvas(caps, printer), painter_(painter) {}

QFont QtCanvas::qtFont(const FontDesc& desc, int deviceHeight, QPaintDevice* device) {
    const QString family = QString::fromStdString(desc.faceName);
    QFont font(family);
    // The low two bits carry the pitch and the high nibble the family. A fixed pitch or the modern
    // family both map to a typewriter face.
    const bool fixed = (desc.pitchAndFamily & 0x03) == FontBits::FixedPitch;
    const int familyBits = desc.pitchAndFamily & 0xF0;
    if (fixed || familyBits == FontBits::FamilyModern) {
        font.setStyleHint(QFont::TypeWriter);
        font.setFixedPitch(true);
    } else if (familyBits == FontBits::FamilySwiss) {
        font.setStyleHint(QFont::SansSerif);
    }
    // Weight 0 means the default 400. Other weights are clamped into Qt's 1..1000 range.
    const int weight = std::clamp(desc.weight == 0 ? 400 : desc.weight, 1, 1000);
    font.setWeight(static_cast<QFont::Weight>(weight));
    font.setItalic(desc.italic);
    font.setUnderline(desc.underline);
    font.setStrikeOut(desc.strikeOut);
    font.setKerning(false);
    int pixels = kDefaultCellPixels;
    // A negative height is the em size itself: -20 gives 20 px. A positive one is a cell height,
    // so with a cell of 120 per 100 px, height 24 gives 24*100/120 = 20 px. Zero uses the default
    // 16-pixel cell: 16*100/120 = 13.3, rounded to 13.
    if (deviceHeight < 0) {
        pixels = -deviceHeight;
    } else if (deviceHeight > 0) {
        pixels = std::max(1, roundHalfUp(deviceHeight * 100.0 / cellPer100(family, weight, device)));
    } else {
        pixels = std::max(1, roundHalfUp(kDefaultCellPixels * 100.0 / cellPer100(family, weight, device)));
    }
    font.setPixelSize(pixels);
    return font;
}

const QFont& QtCanvas::currentFont() const {
    const int height = deviceFontHeight(font());
    // Rebuilds only when the description or its device height differs from the cached one, so
    // repeated metrics and drawing calls reuse one QFont.
    if (!fontValid_ || fontDeviceHeight_ != height || !(fontDesc_ == font())) {
        fontDesc_ = font();
        fontDeviceHeight_ = height;
        font_ = qtFont(fontDesc_, height, painter_.device());
        // For example, a natural average of 8 px and a wanted 10 px give stretch 125. The stretch
        // is clamped to 1..4000, and left alone if the face reports no average width.
        if (fontDesc_.width > 0) {
            // A requested average width stretches the face's natural advance.
            const QFontMetricsF natural(font_, painter_.device());
            const double wanted = deviceWidth(fontDesc_.width);
            if (natural.averageCharWidth() > 0)
                font_.setStretch(std::clamp(roundHalfUp(100.0 * wanted / natural.averageCharWidth()), 1, 4000));
        }
        fontValid_ = true;
    }
    return font_;
}

QFontMetricsF QtCanvas::currentMetrics() const { return QFontMetricsF(currentFont(), painter_.device()); }

TextMetrics QtCanvas::textMetrics() const {
    const QFontMetricsF m = currentMetrics();
    // Ascent and descent are rounded separately before adding, matching textExtent and drawTextAt,
    // so a cell height is the same in all three.
    const int ascent = roundHalfUp(m.ascent());
    const int descent = roundHalfUp(m.descent());
    const int cell = ascent + descent;
    const int em = currentFont().pixelSize();
    TextMetrics t;
    t.height = logicalHeight(cell);
    t.ascent = logicalHeight(ascent);
    t.descent = logicalHeight(descent);
    // Internal leading is the part of the cell above the em size, never negative.
    t.internalLeading = logicalHeight(std::max(0, cell - em));
    t.externalLeading = logicalHeight(std::max(0, roundHalfUp(m.leading())));
    t.aveCharWidth = logicalWidth(roundHalfUp(m.averageCharWidth()));
    t.maxCharWidth = logicalWidth(roundHalfUp(m.maxWidth()));
    t.weight = fontDesc_.weight == 0 ? 400 : fontDesc_.weight;
    return t;
}

Size QtCanvas::textExtent(std::string_view text) const {
    const QFontMetricsF m = currentMetrics();
    const QString s = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    const int width = roundHalfUp(m.horizontalAdvance(s));
    const int cell = roundHalfUp(m.ascent()) + roundHalfUp(m.descent());
    return {logicalWidth(width), logicalHeight(cell)};
}

void QtCanvas::drawTextAt(Point reference, std::string_view text, unsigned align) {
    const QFont& font = currentFont();
    const QFontMetricsF m(font, painter_.device());
    const QString s = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    const double w = m.horizontalAdvance(s);
    const double ascent = roundHalfUp(m.ascent());
    const double h = ascent + roundHalfUp(m.descent());
    // The cell's top-left corner relative to the reference point, chosen by the alignment flags
    // from the text's width, height and ascent.
    const CellOffset offset = alignedCellOffset(align, w, h, ascent);
    const double u0 = offset.u;
    const double v0 = offset.v;
    const Point at = toDevice(reference);
    painter_.save();
    // Translating before rotating makes the text turn about the reference point.
    painter_.translate(at.x, at.y);
    // Qt's rotation turns clockwise on the device.
    const int turn = seenEscapement(fontDesc_.escapement);
    // Escapement is in tenths of a degree, so 900 becomes rotate(-90): counter-clockwise on the
    // device. Whole turns skip the rotation.
    if (font.pixelSize() > 0 && turn % 3600 != 0) painter_.rotate(-turn / 10.0);
    // The opaque background fills the text cell in the same rotated frame, before the text is
    // drawn over it.
    if (backgroundMode() == BackgroundMode::Opaque)
        painter_.fillRect(QRectF(u0, v0, w, h), qtColour(backgroundColor()));
    painter_.setFont(font);
    painter_.setPen(qtColour(textColor()));
    // drawText places the baseline, so the cell's top is moved down by the rounded ascent.
    painter_.drawText(QPointF(u0, v0 + ascent), s);
    painter_.restore();
}

void QtCanvas::drawLine(Point from, Point to) {
    QPen qpen(qtColour(pen().colour));
    qpen.setWidth(devicePenWidth(pen()));
    // Flat caps keep a thick line from running past its end points.
    qpen.setCapStyle(Qt::FlatCap);
    painter_.save();
    painter_.setPen(qpen);
    painter_.drawLine(QPoint(toDevice(from).x, toDevice(from).y), QPoint(toDevice(to).x, toDevice(to).y));
    painter_.restore();
}

void QtCanvas::drawRectangle(const Rect& rect) {
    const Point a = toDevice({rect.left, rect.top});
    const Point b = toDevice({rect.right, rect.bottom});
    // normalized gives a positive width and height even when the logical rectangle's corners map
    // in swapped order.
    const QRect r = QRect(QPoint(a.x, a.y), QPoint(b.x, b.y)).normalized();
    QPen qpen(qtColour(pen().colour));
    qpen.setWidth(devicePenWidth(pen()));
    painter_.save();
    painter_.setPen(qpen);
    // The rectangle's interior is painted white under its outline.
    painter_.setBrush(Qt::white);
    painter_.drawRect(r.adjusted(0, 0, -1, -1));
    painter_.restore();
}

}  // namespace mv
