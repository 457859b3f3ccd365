/*
 * Supplies the SVG, PNG and PDF renderer, either by calling a linked-in entry point or by loading
 * a shared module on first use and looking up its entry by name. moduleRenderer returns an empty
 * renderer when the build has no module; otherwise it returns a lambda that obtains the entry on
 * each call and forwards format, data, titles and screen to it, answering the bytes or nothing.
 */
#include "cli/picture_module.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <mutex>
#include <string>
#include <vector>

#ifdef MARVOLEN_PICTURES_LINKED
extern "C" bool marvolen_render_picture(int format, const mv::DataSet* data, const mv::PlotTitles* titles,
                                        const mv::PlotScreen* screen, std::string* bytes);
#endif

namespace mv::cli {

namespace {

#ifdef MARVOLEN_PICTURES_LINKED
RenderPictureEntry loadEntry(std::string&) { return marvolen_render_picture; }
#else
// The module beside the program (a build tree, or an installation that keeps them together), then
// where it is installed, then where this build made it.
std::vector<std::string> moduleCandidates() {
    std::vector<std::string> paths;
    char self[PATH_MAX];
    // readlink does not terminate the buffer, so one byte is kept free and the length goes to the
    // string; when it fails, no path beside the program is tried.
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) {
        std::string dir(self, static_cast<size_t>(n));
        dir.erase(dir.find_last_of('/') + 1);
#ifdef MARVOLEN_PICTURE_MODULE_NAME
        paths.push_back(dir + MARVOLEN_PICTURE_MODULE_NAME);
#endif
    }
#ifdef MARVOLEN_PICTURE_MODULE_INSTALLED
    paths.push_back(MARVOLEN_PICTURE_MODULE_INSTALLED);
#endif
#ifdef MARVOLEN_PICTURE_MODULE_BUILT
    paths.push_back(MARVOLEN_PICTURE_MODULE_BUILT);
#endif
    return paths;
}

RenderPictureEntry loadEntry(std::string& error) {
    static std::once_flag once;
    static RenderPictureEntry entry = nullptr;
    static std::string loadError;
    // Loading is attempted once per process: a failure is remembered, and every later picture gets
    // the same error without retrying. The first dlopen error is kept, but a module lacking the
    // entry overwrites it with its own message.
    std::call_once(once, [] {
        for (const std::string& path : moduleCandidates()) {
            void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
            if (!module) {
                if (loadError.empty()) loadError = ::dlerror();
                continue;
            }
            entry = reinterpret_cast<RenderPictureEntry>(::dlsym(module, kRenderPictureEntry));
            if (entry) return;
            loadError = path + ": no " + kRenderPictureEntry;
        }
    });
    if (!entry) error = loadError;
    return entry;
}
#endif

}  // namespace

bool picturesBuilt() {
#if defined(MARVOLEN_PICTURE_MODULE_NAME) || defined(MARVOLEN_PICTURES_LINKED)
    return true;
#else
    return false;
#endif
}

PictureRenderer moduleRenderer(std::string& error) {
    if (!picturesBuilt()) return {};
    // The lambda captures error by reference, so the caller's string must outlive the renderer.
    return [&error](PictureFormat format, const DataSet& data, const PlotTitles& titles,
                    const PlotScreen& screen) -> std::optional<std::string> {
        const RenderPictureEntry entry = loadEntry(error);
        if (!entry) return std::nullopt;
        std::string bytes;
        if (!entry(static_cast<int>(format), &data, &titles, &screen, &bytes)) return std::nullopt;
        return bytes;
    };
}

}  // namespace mv::cli
