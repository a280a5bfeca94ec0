#pragma once
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "fnd/Value.h"

namespace korvane {

// Bits of FolderProperty::folderAttribute, worked out at every load.
enum FolderAttribute : int {
    FolderAttributeOrdinary = 0x01,      // neither a system folder nor bound itself
    FolderAttributeSystem = 0x02,        // Documents or its Inbox: cannot be renamed or moved
    FolderAttributeOnline = 0x04,        // bound itself, or inside a bound top-level folder
    FolderAttributeBound = 0x08,         // bound to online storage itself
    FolderAttributeDeletable = 0x10,     // may be deleted
    FolderAttributeLocalOrdinary = 0x20, // ordinary and outside online storage
    FolderAttributeLockable = 0x40,      // may be password-locked
};

// A folder's settings, kept as "folderproperty.plist" (binary property list) in the folder's
// information folder: the online binding, the password lock and how the folder list shows it.
// The attribute bits and the network type are derived at load and never stored.
class FolderProperty {
public:
    static constexpr const char* kFileName = "folderproperty.plist";
    static constexpr const char* kNetworkTypeCloud = "cloud";

    FolderProperty() = default;
    explicit FolderProperty(std::string path);  // keeps the path and loads
    FolderProperty(const FolderProperty&) = delete;
    FolderProperty& operator=(const FolderProperty&) = delete;

    static bool folderPropertyFileExistsAtPathDir(const std::string& folderPath);
    // The network type of the top-level folder (the first below Documents) that holds the path,
    // nullopt when that folder is not bound. baseDirectory receives that top-level folder when
    // it is bound, else Documents. A binding stored deeper down is not consulted.
    static std::optional<std::string> getNetworkTypeByPath(const std::string& path,
                                                           std::string* baseDirectory = nullptr);
    // The record's file for a folder path; nullopt outside Documents.
    static std::optional<std::string> propertyFilePath(const std::string& folderPath);

    // False only without a path; a missing or unreadable file gives the defaults. Fields whose
    // refused write waits are taken as they will be written.
    bool load();
    // Writes the record atomically: the fields set since it was loaded or last saved, over the
    // record as it is on the disk by then (the defaults when there is none), so copies of
    // the record never undo each other's settings. False when there is no place to write it or
    // when serialising or writing failed; the old file then stays as it was. A write the disk
    // refuses leaves its fields waiting (SaveFailures): they are written again later, field by
    // field with those of later refused writes, and taken by every load and write meanwhile,
    // while the folder is the one they were set for.
    bool save();

    const std::string& path() const { return path_; }
    void setPath(std::string v) { path_ = std::move(v); }
    // {"type": "cloud", "username": ...} when the folder is bound, else nullopt.
    const std::optional<fnd::Dictionary>& networkSettings() const { return fields_.networkSettings; }
    // To change them: the next save writes them.
    std::optional<fnd::Dictionary>& networkSettings() {
        changed_ |= kNetworkSettings;
        return fields_.networkSettings;
    }
    void setNetworkSettings(std::optional<fnd::Dictionary> v) { set(&Fields::networkSettings, std::move(v), kNetworkSettings); }
    bool passwordLock() const { return fields_.passwordLock; }
    void setPasswordLock(bool v) { set(&Fields::passwordLock, v, kPasswordLock); }
    bool expanded() const { return fields_.expanded; }
    void setExpanded(bool v) { set(&Fields::expanded, v, kExpanded); }
    bool expandSubfolders() const { return fields_.expandSubfolders; }
    void setExpandSubfolders(bool v) { set(&Fields::expandSubfolders, v, kExpandSubfolders); }
    int folderAttribute() const { return folderAttribute_; }
    void setFolderAttribute(int v) { folderAttribute_ = v; }
    const std::optional<std::string>& networkType() const { return networkType_; }
    void setNetworkType(std::optional<std::string> v) { networkType_ = std::move(v); }

private:
    // The record's stored values.
    struct Fields {
        std::optional<fnd::Dictionary> networkSettings;
        bool passwordLock = false;
        bool expanded = false;
        bool expandSubfolders = false;
    };
    // One bit per field: those set since the record was loaded or last saved.
    enum : unsigned { kNetworkSettings = 1u << 0, kPasswordLock = 1u << 1, kExpanded = 1u << 2, kExpandSubfolders = 1u << 3 };
    struct Waiting;

    void deriveAttributes();
    static Fields defaultsOf(const std::string& folder);
    static Fields fieldsOf(const fnd::Value& record, Fields defaults);
    static void take(Fields& into, const Fields& from, unsigned which);
    // The fields waiting to be written to `file` for `folder` (null: none), and all of them.
    static Waiting* waitingFor(const std::string& folder, const std::string& file);
    static std::map<std::string, Waiting>& waitingRecords();
    // The record of `folder` written to `file`: as on the disk (the defaults when there is none),
    // the waiting fields over it, then `own` of `fields`. A refusal leaves `own` waiting (*waits).
    static bool write(const std::string& folder, const std::string& file, const Fields& fields, unsigned own,
                      bool* waits = nullptr);
    // Whether a refused lock or unlock of the folder waits to be written.
    static bool lockWaits(const std::string& folder, const std::string& file);
    template <typename T, typename V>
    void set(T Fields::*field, V&& v, unsigned bit) {
        fields_.*field = std::forward<V>(v);
        changed_ |= bit;
    }

    std::string path_;
    Fields fields_;
    unsigned changed_ = 0;
    int folderAttribute_ = 0;
    std::optional<std::string> networkType_;

    std::recursive_mutex lock_;
};

}  // namespace korvane
