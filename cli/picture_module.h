#pragma once

#include "display/spectrum_export.h"

#include <string>

namespace mv::cli {

// The entry point of the picture module: draws the picture in format (a PictureFormat other than
// the metafile) into bytes; false when Qt could not draw it.
using RenderPictureEntry = bool (*)(int format, const DataSet* data, const PlotTitles* titles, const PlotScreen* screen,
                                    std::string* bytes);
inline constexpr const char* kRenderPictureEntry = "marvolen_render_picture";

// Whether this build has the picture module at all.
bool picturesBuilt();

// The renderer of SVG, PNG and PDF pictures, which loads the module (and with it Qt) on its first
// picture; without the module it draws nothing, and error names why.
PictureRenderer moduleRenderer(std::string& error);

}  // namespace mv::cli
