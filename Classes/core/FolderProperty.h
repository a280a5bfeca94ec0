#pragma once
#include <mutex>
#include <optional>
#include <string>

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

    // False only without a path; a missing or unreadable file gives the defaults.
    bool load();
    // Writes the record atomically. False when there is no place to write it or when
    // serialising or writing failed; the old file then stays as it was.
    bool save();

    const std::string& path() const { return path_; }
    void setPath(std::string v) { path_ = std::move(v); }
    // {"type": "cloud", "username": ...} when the folder is bound, else nullopt.
    const std::optional<fnd::Dictionary>& networkSettings() const { return networkSettings_; }
    std::optional<fnd::Dictionary>& networkSettings() { return networkSettings_; }
    void setNetworkSettings(std::optional<fnd::Dictionary> v) { networkSettings_ = std::move(v); }
    bool passwordLock() const { return passwordLock_; }
    void setPasswordLock(bool v) { passwordLock_ = v; }
    bool expanded() const { return expanded_; }
    void setExpanded(bool v) { expanded_ = v; }
    bool expandSubfolders() const { return expandSubfolders_; }
    void setExpandSubfolders(bool v) { expandSubfolders_ = v; }
    int folderAttribute() const { return folderAttribute_; }
    void setFolderAttribute(int v) { folderAttribute_ = v; }
    const std::optional<std::string>& networkType() const { return networkType_; }
    void setNetworkType(std::optional<std::string> v) { networkType_ = std::move(v); }

private:
    void deriveAttributes();

    std::string path_;
    std::optional<fnd::Dictionary> networkSettings_;
    bool passwordLock_ = false;
    bool expanded_ = false;
    bool expandSubfolders_ = false;
    int folderAttribute_ = 0;
    std::optional<std::string> networkType_;

    std::recursive_mutex lock_;
};

}  // namespace korvane
