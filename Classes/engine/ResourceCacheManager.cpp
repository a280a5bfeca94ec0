/*
 * Every cached call goes through create, which under one lock looks the key up in the kind's
 * table, checking the entry still matches its file. When another thread is making the same key,
 * create waits on made_, unless that wait would come back round to this thread. Otherwise it makes
 * the object with the lock let go and stores it. Objects the tables let go are gathered in a
 * Dropped vector declared before the lock, so they are released only after the lock is destroyed.
 * Kept images are also listed by age in imageOrder_, and the oldest go whenever their pixel total
 * passes kImageBudgetBytes.
 */
#include "engine/ResourceCacheManager.h"

#include "core/PathUtils.h"
#include "engine/ResourceCGPDFDocument.h"
#include "engine/ZipPageArchive.h"
#include "fnd/Files.h"
#include "fnd/Strings.h"
#include "pdf/Document.h"

namespace korvane {

namespace {

// The enum's values 0 to 3 index tables_ directly, which has exactly four tables.
std::size_t slot(ResourceKind kind) { return static_cast<std::size_t>(kind); }

// CMaps are small and asked for in the middle of reading a document: no memory check for them.
bool checksMemory(ResourceKind kind) { return kind != ResourceKind::PDFCMap; }

}  // namespace

ResourceCacheManager& ResourceCacheManager::defaultManager() {
    static ResourceCacheManager* manager = new ResourceCacheManager;  // lives until exit
    return *manager;
}

std::string ResourceCacheManager::normalizePath(std::string_view path) { return fnd::toLower(path); }

// Only kept entries' objects are moved to dropped; a shared entry's table holds no object of its
// own.
void ResourceCacheManager::releaseAllLocked(Dropped& dropped) {
    for (Table& t : tables_) {
        for (const auto& [key, entry] : t)
            if (entry.isKept()) dropped.push_back(entry.cachedObject());
        t.clear();
    }
    imageOrder_.clear();
}

void ResourceCacheManager::trimImagesLocked(Dropped& dropped) {
    Table& table = tables_[slot(ResourceKind::Image)];
    // Shared images whose last holder let go have no object left; their entries go first, and the
    // age list is pruned to match, so every key still in it is found at the find below.
    std::erase_if(table, [](const Table::value_type& e) { return !e.second.cachedObject(); });
    imageOrder_.remove_if([&](const std::string& key) { return !table.contains(key); });
    // Four bytes per pixel for kept images only: a 1000 by 1500 image counts 6,000,000 bytes
    // against a budget of 33,554,432.
    auto bytes = [](const ResourceObject& entry) -> std::uint64_t {
        if (!entry.isKept()) return 0;
        auto image = std::static_pointer_cast<const gfx::Image>(entry.cachedObject());
        return image ? std::uint64_t(image->pixelWidth()) * std::uint64_t(image->pixelHeight()) * 4 : 0;
    };
    std::uint64_t total = 0;
    for (const auto& [key, entry] : table) total += bytes(entry);
    // The newest image stays even when it alone is over the budget; an image only shared stays
    // while it is held, so that it is never decoded twice.
    for (auto key = imageOrder_.begin(); total > kImageBudgetBytes && std::next(key) != imageOrder_.end();) {
        auto it = table.find(*key);
        if (!it->second.isKept()) {
            ++key;
            continue;
        }
        total -= bytes(it->second);
        dropped.push_back(it->second.cachedObject());
        table.erase(it);
        key = imageOrder_.erase(key);
    }
}

void ResourceCacheManager::touchImageLocked(const std::string& key, Dropped& dropped) {
    // Moving the key to the back makes it the newest; list::remove walks the whole list.
    imageOrder_.remove(key);
    imageOrder_.push_back(key);
    trimImagesLocked(dropped);
}

void ResourceCacheManager::releaseAllCache() {
    ResourceCacheManager& m = defaultManager();
    Dropped dropped;
    std::lock_guard lock(m.lock_);
    m.releaseAllLocked(dropped);
}

std::size_t ResourceCacheManager::numberOfEntries(ResourceKind kind) {
    ResourceCacheManager& m = defaultManager();
    std::lock_guard lock(m.lock_);
    return m.tables_[slot(kind)].size();
}

void ResourceCacheManager::setFreeMemoryFunctionForTesting(std::function<std::uint64_t()> function) {
    ResourceCacheManager& m = defaultManager();
    std::lock_guard lock(m.lock_);
    m.freeMemory_ = std::move(function);
}

void ResourceCacheManager::setDecodeHookForTesting(std::function<void(const std::string& path)> hook) {
    ResourceCacheManager& m = defaultManager();
    std::lock_guard lock(m.lock_);
    m.decodeHook_ = std::move(hook);
}

void ResourceCacheManager::checkMemory() {
    ResourceCacheManager& m = defaultManager();
    Dropped dropped;
    std::lock_guard lock(m.lock_);
    m.checkMemoryLocked(dropped);
}

void ResourceCacheManager::checkMemoryLocked(Dropped& dropped) {
    // A function set for testing replaces the system's figure.
    std::uint64_t free = freeMemory_ ? freeMemory_() : getFreeMemory();
    if (free < kLowMemoryBytes) releaseAllLocked(dropped);
}

std::shared_ptr<void> ResourceCacheManager::lookUpLocked(ResourceKind kind, const std::string& key,
                                                         const std::string& path, bool checkMemory, Dropped& dropped) {
    if (checkMemory) checkMemoryLocked(dropped);
    Table& table = tables_[slot(kind)];
    auto it = table.find(key);
    if (it == table.end()) return nullptr;
    // An entry that no longer matches its file, or whose shared object is gone, is erased; a kept
    // object goes to dropped so it is freed outside the lock.
    if (it->second.isValidForFile(path))
        if (std::shared_ptr<void> object = it->second.cachedObject()) return object;
    if (it->second.isKept()) dropped.push_back(it->second.cachedObject());
    table.erase(it);
    return nullptr;
}

std::shared_ptr<void> ResourceCacheManager::findLocked(ResourceKind kind, const std::string& key,
                                                       const std::string& path, bool checkMemory, ResourceHold hold,
                                                       Dropped& dropped) {
    std::shared_ptr<void> object = lookUpLocked(kind, key, path, checkMemory, dropped);
    if (!object) return nullptr;
    ResourceObject& entry = tables_[slot(kind)].at(key);
    // Only a Keep caller finding an entry that was shared alone promotes it; the table then holds
    // the object, and a promoted image becomes the newest and may trim older ones.
    if (hold == ResourceHold::Share || entry.isKept()) return object;
    entry.setCachedObject(object);
    if (kind == ResourceKind::Image) touchImageLocked(key, dropped);
    return object;
}

bool ResourceCacheManager::waitWouldCloseLocked(std::thread::id me, std::thread::id maker) const {
    // Each thread waits for one making at a time: the chain is followed, a bounded number of steps.
    for (std::size_t step = 0; step <= waitingFor_.size(); ++step) {
        if (maker == me) return true;
        auto waits = waitingFor_.find(maker);
        if (waits == waitingFor_.end()) return false;
        auto next = making_.find(waits->second);
        if (next == making_.end()) return false;
        maker = next->second;
    }
    return true;
}

std::shared_ptr<void> ResourceCacheManager::create(ResourceKind kind, const std::string& path, bool useCache,
                                                   const std::function<std::shared_ptr<void>(const std::string&)>& make,
                                                   ResourceHold hold) {
    const std::string key = normalizePath(path);
    Dropped dropped;  // freed after the lock is let go
    std::unique_lock lock(lock_);
    // Without the cache, only the memory check runs (not for CMaps) and the object is made
    // unlocked.
    if (!useCache) {
        if (checksMemory(kind)) checkMemoryLocked(dropped);
        lock.unlock();
        return make(path);
    }
    const auto making = std::make_pair(kind, key);
    const std::thread::id me = std::this_thread::get_id();
    // Only the first pass runs the memory check; after a wake the look-up runs again and finds
    // what the other maker stored. If that making failed, making_ no longer has the key, so the
    // loop breaks and the object is made here.
    for (bool first = true;; first = false) {
        if (std::shared_ptr<void> object = findLocked(kind, key, path, first && checksMemory(kind), hold, dropped))
            return object;
        // Another thread making this file's object: it is waited for, and taken when made (or
        // made here when that failed). A maker asking for its own file again, or for one whose
        // maker waits for this thread's making (CMaps that use each other), makes it again.
        auto other = making_.find(making);
        if (other == making_.end() || waitWouldCloseLocked(me, other->second)) break;
        waitingFor_[me] = making;
        made_.wait(lock);
        waitingFor_.erase(me);
    }
    // The file's facts are taken before it is read, so a change while it is read shows on the
    // next hit.
    auto entry = ResourceObject::forFile(path);
    // With no facts of the file, no object is made.
    if (!entry) return nullptr;
    // mine is false when another thread already makes this key (this thread broke out to avoid a
    // closed wait), so that thread's record is left for it to erase.
    const bool mine = making_.emplace(making, std::this_thread::get_id()).second;
    std::shared_ptr<void> object;
    {
        // Made without the lock; the waiters hear of it however the making ends.
        struct Made {
            ResourceCacheManager& m;
            std::unique_lock<std::mutex>& lock;
            const std::pair<ResourceKind, std::string>& making;
            bool mine;
            // Relocks and wakes the waiters even when make throws; after the block the lock is
            // held again for storing.
            ~Made() {
                lock.lock();
                if (mine) m.making_.erase(making);
                m.made_.notify_all();
            }
        } made{*this, lock, making, mine};
        lock.unlock();
        object = make(path);
    }
    // Nothing is stored; woken waiters find no entry and make the object themselves.
    if (!object) return nullptr;
    if (hold == ResourceHold::Keep) entry->setCachedObject(object);
    else entry->setSharedObject(object);
    Table& table = tables_[slot(kind)];
    // Another thread may have stored the key while this one made it; its kept object is freed
    // outside the lock.
    if (auto old = table.find(key); old != table.end() && old->second.isKept())
        dropped.push_back(old->second.cachedObject());
    table.insert_or_assign(key, std::move(*entry));
    if (kind == ResourceKind::Image) touchImageLocked(key, dropped);
    return object;
}

std::shared_ptr<ResourceCGPDFDocument> ResourceCacheManager::createCGPDFDocument(const std::string& path,
                                                                                bool useCache) {
    return createResource<ResourceCGPDFDocument>(
        ResourceKind::PDFDocument, path, useCache, [](const std::string& p) -> std::shared_ptr<ResourceCGPDFDocument> {
            auto document = pdf::Document::open(p);
            if (!document) return nullptr;
            return std::make_shared<ResourceCGPDFDocument>(std::move(document));
        });
}

gfx::ImagePtr ResourceCacheManager::createUIImage(const std::string& path, ResourceHold hold) {
    return createResource<const gfx::Image>(
        ResourceKind::Image, path, true,
        [](const std::string& p) -> gfx::ImagePtr {
            if (!fnd::fileExists(p)) return nullptr;
            ResourceCacheManager& m = defaultManager();
            // The hook is copied under the lock and called without it, so the hook may call into
            // the cache.
            std::function<void(const std::string&)> hook;
            {
                std::lock_guard lock(m.lock_);
                hook = m.decodeHook_;
            }
            if (hook) hook(p);
            gfx::DecodeOptions options;
            options.scale = fnd::hasSuffix(fnd::deletingPathExtension(p), "@2x") ? 2.0 : 1.0;
            return gfx::Image::decodeFile(p, options);
        },
        hold);
}

std::unique_ptr<ZipPageArchive> ResourceCacheManager::createZipPageArchive(const std::string& path, bool useCache) {
    ResourceCacheManager& m = defaultManager();
    {
        Dropped dropped;
        std::lock_guard lock(m.lock_);
        // A reader is never stored: the look-up only runs the memory check and drops stale entries.
        if (useCache) m.lookUpLocked(ResourceKind::ZipBook, normalizePath(path), path, true, dropped);
    }
    bool isDirectory = false;
    // A directory is no archive: it gives null like a missing file.
    if (!fnd::fileExists(path, &isDirectory) || isDirectory) return nullptr;
    return std::make_unique<ZipPageArchive>(path);
}

}  // namespace korvane
