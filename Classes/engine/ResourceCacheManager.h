#pragma once
#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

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
// The tables are guarded by one lock, never held while an object is made (a page decoded, a
// document opened): a thread asking for one file never waits for another file's object. One
// object per file is made at a time: a thread asking for a file whose object another thread is
// making waits for it and gets the same object. A maker may ask the cache for another object.
// Objects handed out are shared and must only be read.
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
    // found in the cache), before it is; null removes it. No lock of the cache is held.
    static void setDecodeHookForTesting(std::function<void(const std::string& path)> hook);

private:
    ResourceCacheManager() = default;

    // Objects the tables let go while locked, freed once the lock is let go (a large image's
    // memory goes back to the system in a while).
    using Dropped = std::vector<std::shared_ptr<void>>;

    std::shared_ptr<void> create(ResourceKind kind, const std::string& path, bool useCache,
                                 const std::function<std::shared_ptr<void>(const std::string&)>& make,
                                 ResourceHold hold);
    // The object found for the key under the kind's table (after the low-memory check, when
    // asked), kept from now on when the caller keeps it; null when there is none that matches
    // the file. Drops an entry that no longer matches its file or whose shared object is gone.
    std::shared_ptr<void> findLocked(ResourceKind kind, const std::string& key, const std::string& path,
                                     bool checkMemory, ResourceHold hold, Dropped& dropped);
    // The look-up alone.
    std::shared_ptr<void> lookUpLocked(ResourceKind kind, const std::string& key, const std::string& path,
                                       bool checkMemory, Dropped& dropped);
    // Whether this thread waiting for an object that maker makes would wait for itself: the
    // maker, or a thread it waits for in turn, is this one.
    bool waitWouldCloseLocked(std::thread::id me, std::thread::id maker) const;
    // An image looked up or stored is the newest; the oldest over the budget go.
    void touchImageLocked(const std::string& key, Dropped& dropped);
    void checkMemoryLocked(Dropped& dropped);
    void releaseAllLocked(Dropped& dropped);
    // Drops the entries of images gone with their holders, then the oldest kept images until
    // the rest fit the budget.
    void trimImagesLocked(Dropped& dropped);

    using Table = std::map<std::string, ResourceObject>;

    std::mutex lock_;
    std::condition_variable made_;  // an object being made is there, or its making failed
    std::array<Table, 4> tables_;
    // The files whose objects are being made, by kind and key, with the thread making each.
    std::map<std::pair<ResourceKind, std::string>, std::thread::id> making_;
    // The making each waiting thread waits for.
    std::map<std::thread::id, std::pair<ResourceKind, std::string>> waitingFor_;
    std::list<std::string> imageOrder_;  // keys of the image table, oldest first
    std::function<std::uint64_t()> freeMemory_;
    std::function<void(const std::string&)> decodeHook_;
};

}  // namespace korvane
