#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>

#include "engine/ResourceObject.h"
#include "gfx/Image.h"

namespace korvane {

class ResourceCGPDFDocument;
class ZipPageArchive;

// The kinds of object the cache keeps, one table each. ZIP readers are never stored (a reader
// carries a read position) and RAR archives never come here at all.
enum class ResourceKind { PDFDocument = 0, Image = 1, ZipBook = 2, PDFCMap = 3 };

// How a cached call holds what it makes or finds.
enum class ResourceHold {
    Keep,   // the table holds it, until trimmed or emptied
    Share,  // callers get the same object while one of them holds it; the table does not, so
            // it goes with its last holder (a page image, which the reader's views own)
};

// One shared cache of costly objects made from files (opened documents, decoded cache images,
// CMaps), keyed by the lower-cased path and checked against the file on every hit, so a changed
// file is never served stale. Emptied when free memory runs low and on memory warnings.
//
// Every operation runs under one recursive lock, held while an object is made: two threads
// asking for the same file get the same object, and a maker may ask the cache for another
// object. Objects handed out are shared and must only be read.
class ResourceCacheManager {
public:
    // Below this much free memory a cached call empties every table first.
    static constexpr std::uint64_t kLowMemoryBytes = 52428800;
    // Decoded images kept at most, in pixel bytes: the oldest go first. A desktop has far more
    // free memory than the low mark, so without this bound every page read stayed decoded.
    // Images only shared cost nothing here.
    static constexpr std::uint64_t kImageBudgetBytes = 32ull << 20;

    template <class T>
    using Maker = std::function<std::shared_ptr<T>(const std::string& path)>;

    static ResourceCacheManager& defaultManager();

    // The open PDF document of the file, or null when it cannot be opened as one. With useCache
    // the document is shared with every other caller of the same file.
    static std::shared_ptr<ResourceCGPDFDocument> createCGPDFDocument(const std::string& path, bool useCache = true);
    // The decoded image of the file, or null when it is missing or does not decode. Cached. A
    // "@2x" name holds pixels for a screen of scale 2, as the platform reads image files.
    static gfx::ImagePtr createUIImage(const std::string& path, ResourceHold hold = ResourceHold::Keep);
    // A new reader opened on the file every time (null when the file does not exist).
    static std::unique_ptr<ZipPageArchive> createZipPageArchive(const std::string& path, bool useCache);
    // Empties every table. Objects already handed out stay alive with their holders.
    static void releaseAllCache();
    // Empties every table when free memory runs low, as each cached creating call does first.
    static void checkMemory();

    // The cached creating call, for every kind of object; the PDF document and CMap calls are
    // built on it. With useCache the table of the kind is read and written; without, the object
    // is only made. make gets the path as asked (not the key) and answers null on failure.
    // Every object stored under one kind must have the same type T. An object found only shared
    // is kept from then on when a caller asks to keep it.
    template <class T>
    static std::shared_ptr<T> createResource(ResourceKind kind, const std::string& path, bool useCache,
                                             const Maker<T>& make, ResourceHold hold = ResourceHold::Keep) {
        using Mutable = std::remove_const_t<T>;
        std::shared_ptr<void> object = defaultManager().create(
            kind, path, useCache,
            [&](const std::string& p) -> std::shared_ptr<void> { return std::const_pointer_cast<Mutable>(make(p)); },
            hold);
        return std::static_pointer_cast<T>(object);
    }

    // The key of a path: lower-cased, as the device's file system ignored case.
    static std::string normalizePath(std::string_view path);

    // Entries held for a kind.
    static std::size_t numberOfEntries(ResourceKind kind);

    // Free memory comes from this function instead of the system's figure; null restores it.
    static void setFreeMemoryFunctionForTesting(std::function<std::uint64_t()> function);
    // Called with the path, on the decoding thread, each time an image file is decoded (not
    // found in the cache); null removes it.
    static void setDecodeHookForTesting(std::function<void(const std::string& path)> hook);

private:
    ResourceCacheManager() = default;

    std::shared_ptr<void> create(ResourceKind kind, const std::string& path, bool useCache,
                                 const std::function<std::shared_ptr<void>(const std::string&)>& make,
                                 ResourceHold hold);
    // Steps shared by every cached call: the low-memory check and the look-up, which drops an
    // entry that no longer matches its file or whose shared object is gone. Called with the
    // lock held.
    std::shared_ptr<void> lookUpLocked(ResourceKind kind, const std::string& key, const std::string& path,
                                       bool checkMemory);
    void checkMemoryLocked();
    void releaseAllLocked();
    // Drops the entries of images gone with their holders, then the oldest kept images until
    // the rest fit the budget.
    void trimImagesLocked();

    using Table = std::map<std::string, ResourceObject>;

    std::recursive_mutex lock_;
    std::array<Table, 4> tables_;
    std::list<std::string> imageOrder_;  // keys of the image table, oldest first
    std::function<std::uint64_t()> freeMemory_;
    std::function<void(const std::string&)> decodeHook_;
};

}  // namespace korvane
