#include "core/FolderProperty.h"

#include "core/PathUtils.h"
#include "core/SaveFailures.h"
#include "core/SecurityManager.h"
#include "core/StoredPaths.h"
#include "core/StringUtils.h"
#include "fnd/Files.h"
#include "fnd/Log.h"
#include "fnd/PropertyList.h"
#include "fnd/Strings.h"

namespace korvane {

namespace {

std::optional<std::string> typeOf(const fnd::Dictionary& settings) {
    auto it = settings.find("type");
    if (it == settings.end() || !it->second.isString()) return std::nullopt;
    return *it->second.string();
}

// Parts of the path relative to Documents split at "/": "/A/b" gives "", "A", "b".
std::vector<std::string> relativeParts(const std::string& path) {
    auto rel = getPathRelativeToDocuments(path);
    if (!rel) return {};
    return fnd::split(*rel, "/");
}

// The record's bytes whole into its file; a write the disk refuses is tried again later with the
// same bytes, unless a newer write of the file comes first or the folder is gone by then (moved
// away, or another made at its name).
bool writeRecord(const std::string& folder, const std::string& file, const fnd::Data& bytes) {
    fnd::Error error;
    if (!fnd::createDirectory(fnd::deletingLastPathComponent(file), true, &error) ||
        !fnd::writeFileAtomically(file, bytes, &error)) {
        SaveFailures::logRefused(SavedData::FolderRecord, file,
                                 "Could not save folder record " + file + ": " + error.localizedDescription(), error);
        SaveFailures::Retry retry;
        retry.key = file;
        retry.write = [folder, file, bytes] { writeRecord(folder, file, bytes); };
        retry.owner = folder;
        retry.ownerIdentity = fnd::fileIdentity(folder);
        SaveFailures::failed(SavedData::FolderRecord, error, std::move(retry));
        return false;
    }
    SaveFailures::succeeded(SavedData::FolderRecord, file);
    return true;
}

bool isDocumentsFolder(const std::string& path) {
    return isEqualToPath(fnd::standardizingPath(path), getDocumentsPath());
}

bool isSystemFolder(const std::string& path) {
    const std::string p = fnd::standardizingPath(path);
    return isEqualToPath(p, getDocumentsPath()) || isEqualToPath(p, getInboxPath());
}

}  // namespace

FolderProperty::FolderProperty(std::string path) : path_(std::move(path)) { load(); }

std::optional<std::string> FolderProperty::propertyFilePath(const std::string& folderPath) {
    auto rel = getPathRelativeToDocuments(folderPath);
    if (!rel) return std::nullopt;
    if (!rel->empty() && !isSafeStoredPath(*rel)) return std::nullopt;
    return fnd::appendingPathComponent(getContentsInfoPath(*rel), kFileName);
}

bool FolderProperty::folderPropertyFileExistsAtPathDir(const std::string& folderPath) {
    auto file = propertyFilePath(folderPath);
    return file && fnd::fileExists(*file);
}

std::optional<std::string> FolderProperty::getNetworkTypeByPath(const std::string& path,
                                                                std::string* baseDirectory) {
    const auto parts = relativeParts(path);
    if (parts.size() >= 2 && !parts[1].empty()) {
        const std::string top = fnd::appendingPathComponent(getDocumentsPath(), parts[1]);
        if (folderPropertyFileExistsAtPathDir(top)) {
            FolderProperty record(top);
            if (record.networkSettings()) {
                if (baseDirectory) *baseDirectory = top;
                return typeOf(*record.networkSettings());
            }
        }
    }
    if (baseDirectory) *baseDirectory = getDocumentsPath();
    return std::nullopt;
}

void FolderProperty::deriveAttributes() {
    int attr = 0x70;
    networkType_.reset();
    if (isSystemFolder(path_)) {
        attr = FolderAttributeSystem;
    } else if (networkSettings_) {
        attr = (attr | FolderAttributeOnline | FolderAttributeBound) &
               ~(FolderAttributeDeletable | FolderAttributeLocalOrdinary);
    } else {
        attr |= FolderAttributeOrdinary;
    }
    if (networkSettings_) {
        networkType_ = typeOf(*networkSettings_);
    } else if (relativeParts(path_).size() >= 2) {
        networkType_ = getNetworkTypeByPath(fnd::deletingLastPathComponent(fnd::standardizingPath(path_)));
        if (networkType_) attr = (attr | FolderAttributeOnline) & ~FolderAttributeLocalOrdinary;
    }
    folderAttribute_ = attr;
}

bool FolderProperty::load() {
    std::lock_guard guard(lock_);
    if (path_.empty()) return false;

    networkSettings_.reset();
    passwordLock_ = false;
    expanded_ = false;
    expandSubfolders_ = isDocumentsFolder(path_);

    auto file = propertyFilePath(path_);
    if (file && fnd::fileExists(*file)) {
        fnd::Error error;
        auto root = fnd::readPropertyListFile(*file, nullptr, &error);
        if (root && root->isDictionary()) {
            const fnd::Value& d = *root;
            if (const fnd::Value* v = d.find("networkSettings"); v && v->isDictionary())
                networkSettings_ = *v->dictionary();
            passwordLock_ = d["passwordLock"].toBool();
            expanded_ = d["expanded"].toBool();
            if (const fnd::Value* v = d.find("expandSubfolders")) expandSubfolders_ = v->toBool();
        } else {
            // Its online binding is in there: keep it out of the next save's way. Whether the folder
            // was locked is unknown, so it is locked while a folder password is set.
            const std::string problem = root ? std::string("not a dictionary") : error.localizedDescription();
            const auto aside = fnd::moveAside(*file);
            fnd::logLine("Unreadable folder record " + *file + " (" + problem + "); " +
                         (aside ? "kept aside as " + *aside : std::string("left in place")));
            passwordLock_ = SecurityManager::hasFolderPassword();
            // Stored at once: the next load finds no record and would show the folder open.
            if (passwordLock_ && aside) save();
        }
    }
    deriveAttributes();
    return true;
}

bool FolderProperty::save() {
    std::lock_guard guard(lock_);
    fnd::Value d = fnd::Value::makeDictionary();
    if (networkSettings_) d["networkSettings"] = *networkSettings_;
    d["passwordLock"] = passwordLock_;
    d["expanded"] = expanded_;
    d["expandSubfolders"] = expandSubfolders_;

    const fnd::Data bytes = fnd::serializePropertyList(d, fnd::PlistFormat::Binary);
    if (bytes.empty()) return false;
    auto file = propertyFilePath(path_);
    return file && writeRecord(path_, *file, bytes);
}

}  // namespace korvane
