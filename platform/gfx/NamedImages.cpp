/*
 * Finds a packaged image by name, decodes it for the screen's scale and caches it in a
 * mutex-guarded map. The lookup and decode run unlocked, so two threads may decode one name at
 * once; emplace then keeps whichever was stored first.
 */
#include "gfx/NamedImages.h"

#include <map>
#include <mutex>
#include <string>

#include "fnd/Bundle.h"
#include "fnd/DeviceFacts.h"
#include "fnd/Strings.h"

namespace gfx {

namespace {
std::mutex gMutex;
std::map<std::string, ImagePtr, std::less<>> gCache;

std::optional<std::string> resourcePath(const std::string& stem, const std::string& ext) {
    return fnd::Bundle::main().pathForResource(stem, ext);
}
}  // namespace

ImagePtr imageNamed(std::string_view name) {
    if (name.empty()) return nullptr;
    const double scale = fnd::deviceFacts().screenScale;
    // Scale is part of the key: "icon" is cached as "icon@2x" on a scale-2 screen, so the two
    // scales never share an entry.
    const std::string key = std::string(name) + (scale >= 2.0 ? "@2x" : "");
    {
        std::lock_guard lock(gMutex);
        if (auto it = gCache.find(key); it != gCache.end()) return it->second;
    }
    std::string ext = fnd::pathExtension(name);
    std::string stem = fnd::deletingPathExtension(name);
    if (ext.empty()) ext = "png";

    ImagePtr image;
    if (scale >= 2.0 && !fnd::hasSuffix(stem, "@2x")) {
        if (auto path = resourcePath(stem + "@2x", ext)) {
            DecodeOptions options;
            options.scale = 2.0;
            image = Image::decodeFile(*path, options);
        }
    }
    if (!image) {
        if (auto path = resourcePath(stem, ext)) {
            DecodeOptions options;
            // A name already ending in @2x is read at scale 2 on any screen.
            options.scale = fnd::hasSuffix(stem, "@2x") ? 2.0 : 1.0;
            image = Image::decodeFile(*path, options);
        }
    }
    if (image) {
        std::lock_guard lock(gMutex);
        gCache.emplace(key, image);
    }
    return image;
}

void clearNamedImageCache() {
    std::lock_guard lock(gMutex);
    gCache.clear();
}

}  // namespace gfx
