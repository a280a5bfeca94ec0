#include "core/FolderProperty.h"

#include <map>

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

bool isDocumentsFolder(const std::string& path) {
    return isEqualToPath(fnd::standardizingPath(path), getDocumentsPath());
}

std::mutex waitingFoldersLock;

}  // namespace

// A refused write's fields, kept while its retry waits, by record file.
struct FolderProperty::Waiting {
    std::string folder;
    std::optional<fnd::FileIdentity> folderIdentity;  // the folder they were set for
    Fields fields;
    unsigned which = 0;
};

std::map<std::string, FolderProperty::Waiting>& FolderProperty::waitingRecords() {
    static auto* const all = new std::map<std::string, Waiting>;  // retries may run as the process ends
    return *all;
}

// None once the folder is gone or another is at its path (its retry goes by the next round).
// Under waitingFoldersLock.
FolderProperty::Waiting* FolderProperty::waitingFor(const std::string& folder, const std::string& file) {
    auto it = waitingRecords().find(file);
    if (it == waitingRecords().end()) return nullptr;
    if (it->second.folder != folder || !SaveFailures::stillNames(folder, it->second.folderIdentity)) {
        waitingRecords().erase(it);
        return nullptr;
    }
    return &it->second;
}

FolderProperty::Fields FolderProperty::defaultsOf(const std::string& folder) {
    Fields f;
    f.expandSubfolders = isDocumentsFolder(folder);
    return f;
}

FolderProperty::Fields FolderProperty::fieldsOf(const fnd::Value& d, Fields f) {
    if (const fnd::Value* v = d.find("networkSettings"); v && v->isDictionary()) f.networkSettings = *v->dictionary();
    f.passwordLock = d["passwordLock"].toBool();
    f.expanded = d["expanded"].toBool();
    if (const fnd::Value* v = d.find("expandSubfolders")) f.expandSubfolders = v->toBool();
    return f;
}

namespace {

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
    } else if (fields_.networkSettings) {
        attr = (attr | FolderAttributeOnline | FolderAttributeBound) &
               ~(FolderAttributeDeletable | FolderAttributeLocalOrdinary);
    } else {
        attr |= FolderAttributeOrdinary;
    }
    if (fields_.networkSettings) {
        networkType_ = typeOf(*fields_.networkSettings);
    } else if (relativeParts(path_).size() >= 2) {
        networkType_ = getNetworkTypeByPath(fnd::deletingLastPathComponent(fnd::standardizingPath(path_)));
        if (networkType_) attr = (attr | FolderAttributeOnline) & ~FolderAttributeLocalOrdinary;
    }
    folderAttribute_ = attr;
}

bool FolderProperty::load() {
    std::lock_guard guard(lock_);
    if (path_.empty()) return false;

    fields_ = defaultsOf(path_);
    changed_ = 0;

    auto file = propertyFilePath(path_);
    if (file && fnd::fileExists(*file)) {
        fnd::Error error;
        auto root = fnd::readPropertyListFile(*file, nullptr, &error);
        if (root && root->isDictionary()) {
            fields_ = fieldsOf(*root, fields_);
        } else {
            // Its online binding is in there: keep it out of the next save's way. Whether the folder
            // was locked is unknown, so it is locked while a folder password is set.
            const std::string problem = root ? std::string("not a dictionary") : error.localizedDescription();
            const auto aside = fnd::moveAside(*file);
            fnd::logLine("Unreadable folder record " + *file + " (" + problem + "); " +
                         (aside ? "kept aside as " + *aside : std::string("left in place")));
            if (SecurityManager::hasFolderPassword()) {
                setPasswordLock(true);
                // Stored at once: the next load finds no record and would show the folder open.
                if (aside) save();
            }
        }
    }
    if (file) {
        std::lock_guard guard(waitingFoldersLock);
        if (const Waiting* w = waitingFor(path_, *file)) take(fields_, w->fields, w->which & ~changed_);
    }
    deriveAttributes();
    return true;
}

bool FolderProperty::save() {
    std::lock_guard guard(lock_);
    auto file = propertyFilePath(path_);
    if (!file || !write(path_, *file, fields_, fields_, changed_)) return false;
    changed_ = 0;
    return true;
}

void FolderProperty::take(Fields& into, const Fields& from, unsigned which) {
    if (which & kNetworkSettings) into.networkSettings = from.networkSettings;
    if (which & kPasswordLock) into.passwordLock = from.passwordLock;
    if (which & kExpanded) into.expanded = from.expanded;
    if (which & kExpandSubfolders) into.expandSubfolders = from.expandSubfolders;
}

bool FolderProperty::write(const std::string& folder, const std::string& file, const Fields& whole,
                           const Fields& fields, unsigned own) {
    std::lock_guard guard(waitingFoldersLock);
    Fields record = whole;
    if (fnd::fileExists(file))
        if (auto root = fnd::readPropertyListFile(file); root && root->isDictionary())
            record = fieldsOf(*root, defaultsOf(folder));
    Waiting* waiting = waitingFor(folder, file);
    if (waiting) take(record, waiting->fields, waiting->which);
    take(record, fields, own);

    fnd::Value d = fnd::Value::makeDictionary();
    if (record.networkSettings) d["networkSettings"] = *record.networkSettings;
    d["passwordLock"] = record.passwordLock;
    d["expanded"] = record.expanded;
    d["expandSubfolders"] = record.expandSubfolders;
    const fnd::Data bytes = fnd::serializePropertyList(d, fnd::PlistFormat::Binary);
    if (bytes.empty()) return false;

    fnd::Error error;
    if (!fnd::createDirectory(fnd::deletingLastPathComponent(file), true, &error) ||
        !fnd::writeFileAtomically(file, bytes, &error)) {
        SaveFailures::logRefused(SavedData::FolderRecord, file,
                                 "Could not save folder record " + file + ": " + error.localizedDescription(), error);
        // Its own fields join those still waiting; the retry writes them all over the record
        // as it is by then.
        if (!waiting) waiting = &(waitingRecords()[file] = {folder, fnd::fileIdentity(folder), {}, 0});
        Waiting& w = *waiting;
        take(w.fields, fields, own);
        w.which |= own;
        SaveFailures::Retry retry;
        retry.key = file;
        retry.write = [folder, file] { write(folder, file, defaultsOf(folder), {}, 0); };
        retry.owner = folder;
        retry.ownerIdentity = w.folderIdentity;
        SaveFailures::failed(SavedData::FolderRecord, error, std::move(retry));
        return false;
    }
    waitingRecords().erase(file);
    SaveFailures::succeeded(SavedData::FolderRecord, file);
    return true;
}

}  // namespace korvane
