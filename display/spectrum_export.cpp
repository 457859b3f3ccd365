/*
 * Lays the spectrum plot out as a 240 by 160 mm picture in the pixels of the display last used,
 * and writes it as a file. metafileSizes derives the picture, tick, font and pen sizes from the
 * display; drawExportPicture sets an isotropic mapping, measures the fonts and calls
 * drawPlotGraph. renderMetafile wraps any such drawing in an enhanced metafile canvas; other
 * formats go to a supplied renderer. exportSpectrum picks the format from the chosen file's
 * extension and advances the spectrum numbering after every chosen path.
 */
#include "display/spectrum_export.h"

#include "base/textfmt.h"
#include "display/emf_canvas.h"
#include "document/data_set_file.h"

#include <cctype>

namespace mv {

namespace {

PlotScreen knownScreen(const PlotScreen& screen) {
    // Falls back to a 96 pixel-per-inch display when width in millimetres or pixels is not
    // positive.
    if (screen.horzSize > 0 && screen.horzRes > 0) return screen;
    return PlotScreen{508, 1920, 286, 1080};  // 96 pixels per inch
}

}  // namespace

MetafileSizes metafileSizes(const PlotScreen& given) {
    const PlotScreen screen = knownScreen(given);
    // Width is 240 mm in display pixels, height two thirds of it. With the fallback display: 240 /
    // 508 * 1920 = 907.09 gives width 907, height 605, tick 12, label gap 18, font height 20, pen
    // width 2.
    const float wf = 240.0f / static_cast<float>(screen.horzSize) * static_cast<float>(screen.horzRes);
    const float hf = wf * 2.0f / 3.0f;
    MetafileSizes s;
    s.width = static_cast<int>(wf + 0.5f);
    s.height = static_cast<int>(hf + 0.5f);
    s.tick = s.height / 50;
    s.labelGap = static_cast<int>(1.5f * static_cast<float>(s.tick));
    s.fontHeight = s.height / 30;
    s.penWidth = s.height / 300;
    return s;
}

std::optional<PictureFormat> pictureFormatNamed(const std::string& path) {
    // Searching for slashes as well keeps a dot in a directory name from counting, so "a.b/file"
    // names no format.
    const size_t dot = path.find_last_of("./");
    if (dot == std::string::npos || path[dot] != '.') return std::nullopt;
    std::string ext = path.substr(dot + 1);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext == "svg") return PictureFormat::Svg;
    if (ext == "png") return PictureFormat::Png;
    if (ext == "pdf") return PictureFormat::Pdf;
    if (ext == "emf") return PictureFormat::Emf;
    return std::nullopt;
}

void drawExportPicture(Canvas& canvas, const MetafileSizes& sizes, Size viewportExt, const DataSet& data,
                       const PlotTitles& titles) {
    canvas.setMapMode(MapMode::Isotropic);
    canvas.setGraphicsMode(GraphicsMode::Advanced);
    canvas.setWindowExt({sizes.width, sizes.height});
    canvas.setViewportExt(viewportExt);
    canvas.setWindowOrg({0, 0});
    canvas.setViewportOrg({0, 0});

    PlotFonts fonts;
    fonts.main = plotFont(sizes.fontHeight, 400);
    const FontDesc previousFont = canvas.selectFont(fonts.main);
    // Font sizes and offsets come from measured heights, not requested ones. E.g. hA 20 and hB 15
    // give half 10, superscript offset -5, subscript offset 10, line height 30.
    const int hA = canvas.textExtent("0123456789").cy;
    const PenDesc previousPen = canvas.selectPen(PenDesc{PenStyle::Solid, sizes.penWidth, kBlack});
    fonts.small = plotFont(hA * 3 / 4, 500);
    canvas.selectFont(fonts.small);
    const int hB = canvas.textExtent("0123456789").cy;
    const int half = static_cast<int>(0.5f * static_cast<float>(hA) + 0.5f);
    fonts.smallFontHeight = hB;
    fonts.superscriptOffset = half - hB;
    fonts.subscriptOffset = hA - half;
    fonts.lineHeight = hA + 2 * (hB - half);
    canvas.selectFont(fonts.main);

    PlotLayout layout;
    layout.width = static_cast<float>(sizes.width);
    layout.height = static_cast<float>(sizes.height);
    layout.yDown = true;
    layout.fontHeight = sizes.fontHeight;
    layout.tick = sizes.tick;
    layout.minorTick = sizes.tick / 2;
    layout.labelGap = sizes.labelGap;
    drawPlotGraph(canvas, layout, fonts, data, titles);

    // The mapping mode, font and pen are put back so the canvas's caller sees them as before.
    canvas.setMapMode(MapMode::Text);
    canvas.selectFont(previousFont);
    canvas.selectPen(previousPen);
}

std::string renderMetafile(const PlotScreen& given, const std::string& picture, const PictureDrawing& draw) {
    const PlotScreen screen = knownScreen(given);
    const MetafileSizes sizes = metafileSizes(screen);
    DeviceCaps caps;
    caps.horzRes = screen.horzRes;
    // A missing vertical resolution or size is taken as 9/16 of the horizontal one.
    caps.vertRes = screen.vertRes > 0 ? screen.vertRes : screen.horzRes * 9 / 16;
    caps.horzSize = screen.horzSize;
    caps.vertSize = screen.vertSize > 0 ? screen.vertSize : screen.horzSize * 9 / 16;
    caps.logPixelsX = caps.logPixelsY = 96;
    // The frame keeps the picture's 3:2 proportions.
    EmfCanvas canvas(caps, Rect{0, 0, 24000, 16000}, "Marvolen", picture);
    draw(canvas, sizes, {sizes.width, sizes.height});
    return canvas.finish();
}

std::string renderSpectrumMetafile(const DataSet& data, const PlotTitles& titles, const PlotScreen& screen) {
    return renderMetafile(screen, "Isotope Cluster Mass Spectrum",
                          [&](Canvas& canvas, const MetafileSizes& sizes, Size viewportExt) {
                              drawExportPicture(canvas, sizes, viewportExt, data, titles);
                          });
}

std::optional<std::string> renderSpectrumPicture(PictureFormat format, const DataSet& data, const PlotTitles& titles,
                                                 const PlotScreen& screen, const PictureRenderer& renderer) {
    if (format == PictureFormat::Emf) return renderSpectrumMetafile(data, titles, screen);
    if (!renderer) return std::nullopt;
    return renderer(format, data, titles, screen);
}

std::string exportFileName(const DataSet& data) {
    // When the present plot already took its number, the counter has moved past it, so number 5
    // taken gives "Spectrum4.emf".
    return formatC("Spectrum%d.emf", data.spectrumNumberTaken ? data.spectrumNumber - 1 : data.spectrumNumber);
}

bool exportSpectrum(MarvolenDocument& doc, Prompter& prompter, const PlotTitles& titles, const PlotScreen& screen,
                    const PictureRenderer& renderer) {
    const auto path = prompter.savePath(exportFileName(doc.dataSet()), kExportFilter, "emf");
    if (!path) return false;
    const PictureFormat format = pictureFormatFor(*path);
    const auto bytes = renderSpectrumPicture(format, doc.dataSet(), titles, screen, renderer);
    // A file counts as written only when bytes were drawn and writeTextFile answers zero.
    const bool written = bytes && !writeTextFile(*path, *bytes);
    if (!written) prompter.message(format == PictureFormat::Emf ? kMetafileNotCopied : kPictureNotWritten);
    // Numbering advances even when writing failed; only Cancel returns before it.
    doc.takeSpectrumNumber();
    return written;
}

}  // namespace mv
