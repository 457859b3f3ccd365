#pragma once

#include "display/canvas.h"
#include "display/plot.h"

class QPrinter;
class QWidget;

namespace mv {

// The capabilities of a widget's screen as the view draws on it: device-independent pixels at the
// logical density, with the size in millimetres taken at that same density (as the platform the
// drawing was designed for reports a display), so that an area measured in inches from the size
// maps back onto the pixels it came from whatever the scale factor or the display's real density.
DeviceCaps screenDeviceCaps(const QWidget& widget);
// The display itself, in its own pixels and millimetres: what the export lays a metafile out in.
// Independent of the scale factor the program runs at.
PlotScreen physicalDisplay(const QWidget& widget);
// A printer's printable area.
DeviceCaps printerDeviceCaps(QPrinter& printer);

}  // namespace mv
