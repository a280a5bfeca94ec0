#include "core/FolderProperty.h"

#include <algorithm>
#include <cerrno>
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

// One folder, one key: "A/", "A//" and "A/." are A.
std::string folderKey(const std::string& folder) { return fnd::standardizingPath(folder); }

void logKeptAside(const std::string& file, const std::string& problem, const std::optional<std::string>& aside) {
    fnd::logLine("Unreadable folder record " + file + " (" + problem + "); " +
                 (aside ? "kept aside as " + *aside : std::string("left in place")));
}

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
    if (it->second.folder != folderKey(folder) || !SaveFailures::stillNames(folder, it->second.folderIdentity)) {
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
    if (!rel->empty()) {
        // One folder, one record: its name spelled with "." or doubled or trailing slashes is the
        // same name; ".." is refused, not resolved.
        const auto names = fnd::pathComponents(*rel);
        if (std::find(names.begin(), names.end(), "..") != names.end()) return std::nullopt;
        *rel = fnd::standardizingPath(*rel);
        if (!isSafeStoredPath(*rel)) return std::nullopt;
    }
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
    bool isDirectory = false;
    if (file && fnd::fileExists(*file, &isDirectory) && isDirectory) {
        // A subfolder named like the record file keeps its own records at this name, so this
        // folder can have none; as with a record that cannot be read, it is locked while a folder
        // password is set. Nothing is written over the subfolder's records.
        if (SecurityManager::hasFolderPassword()) fields_.passwordLock = true;
    } else if (file && fnd::itemExists(*file)) {  // a dangling link is a record that cannot be read
        fnd::Error error;
        auto root = fnd::readPropertyListFile(*file, nullptr, &error);
        if (root && root->isDictionary()) {
            fields_ = fieldsOf(*root, fields_);
        } else if (!lockWaits(path_, *file)) {
            const std::string problem = root ? std::string("not a dictionary") : error.localizedDescription();
            if (SecurityManager::hasFolderPassword()) {
                // Whether the folder was locked is unknown, so it is locked while a folder password
                // is set, and stored at once: the write keeps the damaged record aside. Refused, the
                // damaged record stays in place, so a start after a crash locks the folder again.
                setPasswordLock(true);
                save();
            } else {
                logKeptAside(*file, problem, fnd::moveAside(*file));  // out of the next save's way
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
    if (!file) return false;
    bool waits = false;
    const bool written = write(path_, *file, fields_, changed_, &waits);
    // Refused, its changes wait to be written and are this copy's no more: written again from
    // here later, they would undo a newer change saved from another copy meanwhile.
    if (written || waits) changed_ = 0;
    return written;
}

bool FolderProperty::lockWaits(const std::string& folder, const std::string& file) {
    std::lock_guard guard(waitingFoldersLock);
    const Waiting* w = waitingFor(folder, file);
    return w && (w->which & kPasswordLock);
}

void FolderProperty::take(Fields& into, const Fields& from, unsigned which) {
    if (which & kNetworkSettings) into.networkSettings = from.networkSettings;
    if (which & kPasswordLock) into.passwordLock = from.passwordLock;
    if (which & kExpanded) into.expanded = from.expanded;
    if (which & kExpandSubfolders) into.expandSubfolders = from.expandSubfolders;
}

bool FolderProperty::write(const std::string& folder, const std::string& file, const Fields& fields, unsigned own,
                           bool* waits) {
    std::lock_guard guard(waitingFoldersLock);
    // With no record on disk, never the copy's whole fields: it may hold waiting values taken
    // when it was read, since dropped with their folder.
    Fields record = defaultsOf(folder);
    // A damaged record is kept whole beside itself (its online binding is in there). It stays at
    // its name until the new record is renamed over it, so a kill or a refusal leaves it there.
    std::optional<std::string> aside;
    bool madeAside = false;  // not one kept by an earlier run
    std::string problem;
    fnd::Error error;
    bool isDirectory = false;
    // Refused before anything is written: a subfolder's records at the record's name (they are
    // never moved or copied for this one), or a damaged record that could not be kept.
    bool refused = false;
    if (fnd::fileExists(file, &isDirectory) && isDirectory) {
        error = fnd::Error::posix(EISDIR, file);
        refused = true;
    } else if (fnd::itemExists(file)) {
        auto root = fnd::readPropertyListFile(file, nullptr, &error);
        if (root && root->isDictionary()) {
            record = fieldsOf(*root, defaultsOf(folder));
        } else {
            problem = root ? std::string("not a dictionary") : error.localizedDescription();
            aside = fnd::copyAside(file, fnd::kDamagedSuffix, &error, &madeAside);
            refused = !aside;  // written over, it would be lost (the refusal is logged once below)
        }
    }
    Waiting* waiting = waitingFor(folder, file);
    if (waiting) take(record, waiting->fields, waiting->which);
    take(record, fields, own);

    fnd::Value d = fnd::Value::makeDictionary();
    if (record.networkSettings) d["networkSettings"] = *record.networkSettings;
    d["passwordLock"] = record.passwordLock;
    d["expanded"] = record.expanded;
    d["expandSubfolders"] = record.expandSubfolders;
    const fnd::Data bytes = fnd::serializePropertyList(d, fnd::PlistFormat::Binary);
    if (!refused && !bytes.empty() && fnd::createDirectory(fnd::deletingLastPathComponent(file), true, &error) &&
        fnd::writeFileAtomically(file, bytes, &error)) {
        if (aside) logKeptAside(file, problem, aside);
        waitingRecords().erase(file);
        SaveFailures::succeeded(SavedData::FolderRecord, file);
        return true;
    }
    // What the disk says stays as it was: the damaged record is still at its name.
    if (aside && madeAside) fnd::removeItem(*aside);
    if (bytes.empty() && !refused) return false;
    SaveFailures::logRefused(SavedData::FolderRecord, file,
                             "Could not save folder record " + file + ": " + error.localizedDescription(), error);
    // Its own fields join those still waiting; the retry writes them all over the record as it
    // is by then, while the folder is the one they were set for.
    if (!waiting) waiting = &(waitingRecords()[file] = {folderKey(folder), fnd::fileIdentity(folder), {}, 0});
    Waiting& w = *waiting;
    take(w.fields, fields, own);
    w.which |= own;
    if (waits) *waits = true;
    SaveFailures::Retry retry;
    retry.key = file;
    retry.write = [folder, file] { write(folder, file, {}, 0); };
    retry.owner = folder;
    retry.ownerIdentity = w.folderIdentity;
    retry.dropped = [file, identity = w.folderIdentity] {
        std::lock_guard guard(waitingFoldersLock);
        if (auto it = waitingRecords().find(file); it != waitingRecords().end() && it->second.folderIdentity == identity)
            waitingRecords().erase(it);
    };
    SaveFailures::failed(SavedData::FolderRecord, error, std::move(retry));
    return false;
}

}  // namespace korvane
