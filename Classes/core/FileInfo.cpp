#include "core/FileInfo.h"

#include "core/FileUtil.h"
#include "core/PathUtils.h"
#include "core/WorkTally.h"
#include "engine/RarPageArchive.h"
#include "engine/ResourceCGPDFDocument.h"
#include "engine/ResourceCacheManager.h"
#include "engine/ZipPageArchive.h"
#include "pdf/Document.h"

namespace korvane {

FileInfo::FileInfo(std::string path) : path_(std::move(path)) {
    name_ = getTitleFromPath(path_);
    numPages_ = countPagesOfDocument(path_);
}

int FileInfo::countPagesOfDocument(const std::string& path) {
    WorkTally::count(WorkTally::kPageCount);
    const std::string type = FileUtil::getMIMEType(path).value_or("");
    if (type == kMIMETypePDF) {
        auto document = ResourceCacheManager::createCGPDFDocument(path, true);
        return document && document->cgPDFDocument() ? document->cgPDFDocument()->pageCount() : 0;
    }
    if (type == kMIMETypeZIP || type == kMIMETypeCBZ) {
        auto archive = ResourceCacheManager::createZipPageArchive(path, true);
        return archive ? archive->ZipGetNumImages() : 0;
    }
    if (type == kMIMETypeRAR || type == kMIMETypeCBR) {
        RarPageArchive archive;
        if (!archive.RarOpenFile(path)) return 0;
        const int count = archive.RarGetNumImages();
        archive.RarCloseFile();
        return count;
    }
    return 0;
}

}  // namespace korvane
