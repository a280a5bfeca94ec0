#pragma once
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "fnd/Date.h"
#include "gfx/Image.h"

namespace korvane {

// Global paths, set once at start-up by initGlobalPaths from the app's home folder.
void initGlobalPaths();
const std::string& getDocumentsPath();   // <home>/Documents
const std::string& getInboxPath();       // <home>/Documents/Inbox
const std::string& getCachesPath();      // <home>/Library/Caches/ (with the trailing slash)
const std::set<std::string>& getImageExtensions();  // lower case

inline constexpr const char* kContentsInfoFolder = "Library/Korvane/ContentsInfo/";
inline constexpr const char* kNoteFileFormat = "n.%d";
inline constexpr const char* kCacheVersionFile = "Library/CACHE_VERSION.txt";
inline constexpr const char* kPageTextCacheVersionFile = "Library/PAGETEXT_CACHE_VERSION.txt";
inline constexpr const char* kPageTextPropertyCacheVersionFile = "Library/PAGETEXTPROPERTY_CACHE_VERSION.txt";
inline constexpr const char* kAnnotationCacheVersionFile = "Library/ANNOTATION_CACHE_VERSION.txt";
inline constexpr const char* kBookshelfIconName = "bookshelf_icon.png";
inline constexpr const char* kLibraryRootDisplayName = "My Library";

inline constexpr const char* kMIMETypeEPUB = "application/epub+zip";
inline constexpr const char* kMIMETypeZIP = "application/zip";
inline constexpr const char* kMIMETypeCBZ = "application/x-cbz";
inline constexpr const char* kMIMETypeCBR = "application/x-cbr";
inline constexpr const char* kMIMETypeRAR = "application/x-rar-compressed";
inline constexpr const char* kMIMETypePDF = "application/pdf";
inline constexpr const char* kMIMETypeOctetStream = "application/octet-stream";

// A path under the application's home folder ("Library/Caches", ...).
std::string homePath(std::string_view relative);

// Path mapping. Relative paths begin with "/"; the documents folder itself maps to "".
std::optional<std::string> getPathRelativeToDocuments(std::string_view path);
std::optional<std::string> getPathRelativeToCaches(std::string_view path);
std::optional<std::string> getCacheDirectoryOfPath(std::string_view path);
std::string getContentsInfoPath(std::string_view relativePath);
// The item the file system reaches by `path` (symbolic links and ".." resolved where they exist),
// spelled under getDocumentsPath(); nullopt when it lies outside Documents or cannot be resolved.
std::optional<std::string> getResolvedDocumentsPath(const std::string& path);
std::optional<std::string> getNoteFilePath(std::string_view documentPath, int page);
std::string getTitleFromPath(std::string_view path);
std::string getFolderDisplayName(std::string_view folderPath);
std::optional<std::string> getBundleResourcePath(std::string_view fileName);
std::optional<std::string> getBookshelfIconPath(std::string_view folderPath);

// Type tests.
bool isSupportedDocumentFile(std::string_view fileName);
bool isImageFile(std::string_view extension);
bool isPDFFile(std::string_view path);
// The one rule for every name a user gives a file or folder: not empty, not "." or "..", no "/",
// ":", NUL or other control character (C0, DEL, C1), at most 255 bytes. A name that passes
// names an item directly inside the folder it is given in.
bool isValidFileName(std::string_view name);
// Why a name breaks that rule, in words for the user; nullopt for a valid name.
std::optional<std::string> fileNameRefusal(std::string_view name);
// The path of the name inside the folder, or nullopt when the name breaks the rule above or the
// result would not lie directly in that folder.
std::optional<std::string> pathForFileNameInFolder(std::string_view folder, std::string_view name);
bool isDirectoryAtPath(const std::string& path);
bool fileExistsAtPath(const std::string& path);

// File conveniences.
void createDirectoryIfMissing(const std::string& path);
std::uint64_t getFileSize(const std::string& path);
bool isFileNewerThan(const std::string& a, const std::string& b);
std::string makeUniqueFilePath(const std::string& path);
// Longest name a folder entry may have, in bytes.
inline constexpr std::size_t kMaxFileNameBytes = 255;
// The name with the suffix after it, the name cut short (at a character's boundary) where the
// two together would pass kMaxFileNameBytes.
std::string nameWithSuffixFitting(const std::string& name, const std::string& suffix);
// "stem - n.ext" beside the path, fitting the name limit.
std::string numberedFilePath(const std::string& path, int n);
std::optional<std::string> copyFileToUniquePath(const std::string& source, const std::string& destination);
bool copyFileReplacing(const std::string& source, const std::string& destination, bool overwrite);
std::uint64_t getFreeMemory();
// A named image of the application package, through the shared image cache ("@2x" on scale 2).
gfx::ImagePtr loadImageNamed(std::string_view name);

// Modification dates of the cache version files (nullopt when the file is missing). The page-image
// one is read on each call (the cache manager rewrites it); the other three once per process.
std::optional<fnd::Date> getCacheVersionDate();
std::optional<fnd::Date> getPageTextCacheVersionDate();
std::optional<fnd::Date> getPageTextPropertyCacheVersionDate();
std::optional<fnd::Date> getAnnotationCacheVersionDate();
void resetCachedVersionDatesForTesting();

}  // namespace korvane
