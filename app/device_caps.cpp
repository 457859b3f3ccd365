#include "app/device_caps.h"

#include <QGuiApplication>
#include <QPrinter>
#include <QScreen>
#include <QWidget>

#include <cmath>

namespace mv {

namespace {

const QScreen* screenOf(const QWidget& widget) {
    return widget.screen() ? widget.screen() : QGuiApplication::primaryScreen();
}

// Whole millimetres, rounded down so that the density derived from them is never below the logical
// one: a client area converted to inches and back never comes out wider than it is.
int millimetresAt(int pixels, int dpi) { return static_cast<int>(std::floor(pixels * 25.4 / dpi)); }

}  // namespace

DeviceCaps screenDeviceCaps(const QWidget& widget) {
    DeviceCaps caps;
    caps.logPixelsX = widget.logicalDpiX() > 0 ? widget.logicalDpiX() : 96;
    caps.logPixelsY = widget.logicalDpiY() > 0 ? widget.logicalDpiY() : 96;
    if (const QScreen* screen = screenOf(widget)) {
        caps.horzRes = screen->geometry().width();
        caps.vertRes = screen->geometry().height();
        caps.horzSize = millimetresAt(caps.horzRes, caps.logPixelsX);
        caps.vertSize = millimetresAt(caps.vertRes, caps.logPixelsY);
    }
    return caps;
}

PlotScreen physicalDisplay(const QWidget& widget) {
    PlotScreen display;
    const QScreen* screen = screenOf(widget);
    if (!screen) return display;
    const double ratio = screen->devicePixelRatio();
    display.horzRes = roundHalfUp(screen->geometry().width() * ratio);
    display.vertRes = roundHalfUp(screen->geometry().height() * ratio);
    // A display that does not report its size is left unknown (the export then assumes 96 per inch).
    if (screen->physicalSize().width() > 0 && screen->physicalSize().height() > 0) {
        display.horzSize = roundHalfUp(screen->physicalSize().width());
        display.vertSize = roundHalfUp(screen->physicalSize().height());
    }
    return display;
}

DeviceCaps printerDeviceCaps(QPrinter& printer) {
    DeviceCaps caps;
    const QRectF pixels = printer.pageRect(QPrinter::DevicePixel);
    const QRectF millimetres = printer.pageRect(QPrinter::Millimeter);
    caps.horzRes = static_cast<int>(pixels.width());
    caps.vertRes = static_cast<int>(pixels.height());
    caps.logPixelsX = printer.logicalDpiX();
    caps.logPixelsY = printer.logicalDpiY();
    caps.horzSize = roundHalfUp(millimetres.width());
    caps.vertSize = roundHalfUp(millimetres.height());
    return caps;
}

}  // namespace mv
