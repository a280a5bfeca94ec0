#include "engine/ResourceCacheManager.h"

#include "core/PathUtils.h"
#include "engine/ResourceCGPDFDocument.h"
#include "engine/ZipPageArchive.h"
#include "fnd/Files.h"
#include "fnd/Strings.h"
#include "pdf/Document.h"

namespace korvane {

namespace {

std::size_t slot(ResourceKind kind) { return static_cast<std::size_t>(kind); }

// CMaps are small and asked for in the middle of reading a document: no memory check for them.
bool checksMemory(ResourceKind kind) { return kind != ResourceKind::PDFCMap; }

}  // namespace

ResourceCacheManager& ResourceCacheManager::defaultManager() {
    static ResourceCacheManager* manager = new ResourceCacheManager;  // lives until exit
    return *manager;
}

std::string ResourceCacheManager::normalizePath(std::string_view path) { return fnd::toLower(path); }

void ResourceCacheManager::releaseAllLocked() {
    for (Table& t : tables_) t.clear();
    imageOrder_.clear();
}

void ResourceCacheManager::trimImagesLocked() {
    Table& table = tables_[slot(ResourceKind::Image)];
    std::erase_if(table, [](const Table::value_type& e) { return !e.second.cachedObject(); });
    imageOrder_.remove_if([&](const std::string& key) { return !table.contains(key); });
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
        table.erase(it);
        key = imageOrder_.erase(key);
    }
}

void ResourceCacheManager::releaseAllCache() {
    ResourceCacheManager& m = defaultManager();
    std::lock_guard lock(m.lock_);
    m.releaseAllLocked();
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
    std::lock_guard lock(m.lock_);
    m.checkMemoryLocked();
}

void ResourceCacheManager::checkMemoryLocked() {
    std::uint64_t free = freeMemory_ ? freeMemory_() : getFreeMemory();
    if (free < kLowMemoryBytes) releaseAllLocked();
}

std::shared_ptr<void> ResourceCacheManager::lookUpLocked(ResourceKind kind, const std::string& key,
                                                         const std::string& path, bool checkMemory) {
    if (checkMemory) checkMemoryLocked();
    Table& table = tables_[slot(kind)];
    auto it = table.find(key);
    if (it == table.end()) return nullptr;
    if (it->second.isValidForFile(path))
        if (std::shared_ptr<void> object = it->second.cachedObject()) return object;
    table.erase(it);
    return nullptr;
}

std::shared_ptr<void> ResourceCacheManager::create(ResourceKind kind, const std::string& path, bool useCache,
                                                   const std::function<std::shared_ptr<void>(const std::string&)>& make,
                                                   ResourceHold hold) {
    const std::string key = normalizePath(path);
    std::lock_guard lock(lock_);
    if (!useCache) {
        if (checksMemory(kind)) checkMemoryLocked();
        return make(path);
    }
    Table& table = tables_[slot(kind)];
    std::shared_ptr<void> object = lookUpLocked(kind, key, path, checksMemory(kind));
    if (object && (hold == ResourceHold::Share || table.at(key).isKept())) return object;
    if (object) {
        table.at(key).setCachedObject(object);
    } else {
        // The file's facts are taken before it is read, so a change while it is read shows on
        // the next hit.
        auto entry = ResourceObject::forFile(path);
        if (!entry) return nullptr;
        object = make(path);
        if (!object) return nullptr;
        if (hold == ResourceHold::Keep)
            entry->setCachedObject(object);
        else
            entry->setSharedObject(object);
        table.insert_or_assign(key, std::move(*entry));
    }
    if (kind == ResourceKind::Image) {
        imageOrder_.remove(key);
        imageOrder_.push_back(key);
        trimImagesLocked();
    }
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
            if (const auto& hook = defaultManager().decodeHook_) hook(p);  // made under the lock
            gfx::DecodeOptions options;
            options.scale = fnd::hasSuffix(fnd::deletingPathExtension(p), "@2x") ? 2.0 : 1.0;
            return gfx::Image::decodeFile(p, options);
        },
        hold);
}

std::unique_ptr<ZipPageArchive> ResourceCacheManager::createZipPageArchive(const std::string& path, bool useCache) {
    ResourceCacheManager& m = defaultManager();
    std::lock_guard lock(m.lock_);
    // A reader is never stored: the look-up only runs the memory check and drops stale entries.
    if (useCache) m.lookUpLocked(ResourceKind::ZipBook, normalizePath(path), path, true);
    bool isDirectory = false;
    if (!fnd::fileExists(path, &isDirectory) || isDirectory) return nullptr;
    return std::make_unique<ZipPageArchive>(path);
}

}  // namespace korvane
