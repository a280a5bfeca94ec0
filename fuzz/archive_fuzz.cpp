// Feeds arbitrary bytes to the archive page sources as a comic book file: open it, list its
// pages and read every page, in order and from the end. A page that comes back must be within
// the size cap and non-empty.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "core/PathUtils.h"
#include "engine/RarPageArchive.h"
#include "engine/ZipPageArchive.h"
#include "fnd/Files.h"
#include "FuzzSupport.h"

namespace {

void check(const std::optional<fnd::Data>& page) {
    if (page && (page->empty() || page->size() > korvane::ZipPageArchive::kMaxEntrySize)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string dir = [] {
        const std::string& d = kvfuzz::scratchDir();
        fnd::setHomeDirectory(d);
        korvane::initGlobalPaths();  // the image extensions
        return d;
    }();
    static const std::string path = dir + "/book.cbz";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);

    korvane::ZipPageArchive zip(path);
    const int pages = zip.ZipGetNumImages();
    if (pages < 0 || static_cast<std::size_t>(pages) != zip.fileNameList().size()) __builtin_trap();
    for (int i = 0; i < pages && i < 64; ++i) check(zip.ZipFileWithIndex(i));
    for (int i = pages - 1; i >= 0 && i >= pages - 8; --i) check(zip.ZipFileWithIndex(i));
    check(zip.ZipFileWithIndex(pages));

    // The RAR page source over the same bytes when they look like a RAR archive.
    if (size >= 4 && std::string(reinterpret_cast<const char*>(data), 4) == "Rar!") {
        korvane::RarPageArchive rar;
        rar.RarOpenFile(path);
        for (int i = 0; i < rar.RarGetNumImages() && i < 8; ++i) check(rar.RarFileWithIndex(i));
    }
    return 0;
}
