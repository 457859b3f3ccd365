// The SVG, PNG and PDF pictures of marvolen-cli, built as a module of their own so that the program
// loads Qt only when it draws one of them.

#include "cli/picture_module.h"
#include "picture/picture_writer.h"

extern "C" __attribute__((visibility("default"))) bool marvolen_render_picture(int format, const mv::DataSet* data,
                                                                               const mv::PlotTitles* titles,
                                                                               const mv::PlotScreen* screen,
                                                                               std::string* bytes) {
    mv::ensureGuiApplication();
    auto picture = mv::renderQtPicture(static_cast<mv::PictureFormat>(format), *data, *titles, *screen);
    if (!picture) return false;
    *bytes = std::move(*picture);
    return true;
}
