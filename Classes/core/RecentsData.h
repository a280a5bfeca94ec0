#pragma once
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "core/RecentProperty.h"

namespace korvane {

// The history: books read (with the page) and web pages visited, each list newest first, kept
// together in "Library/_KorvaneRecents.xml" (XML property list). Main thread only.
//
// A list file that does not load cleanly gives what could be read and is left on disk as it
// is until the list is changed (an accepted addition, a move, a removal, a clear).
class RecentsData {
public:
    using Entry = std::shared_ptr<RecentProperty>;
    using Entries = std::vector<Entry>;

    static constexpr const char* kFileName = "_KorvaneRecents.xml";
    static constexpr size_t kMaxEntriesPerKind = 300;        // read from the file, per kind
    static constexpr size_t kMaxFileBytes = 8u << 20;        // larger files are not read

    // The shared list, loaded on first use with expired entries removed (nothing is saved).
    static RecentsData& getDefaultRecentsData();
    // Loads the shared list again from the current home folder, as on first use.
    static void resetDefaultRecentsDataForTesting();
    static std::string filePath();  // <home>/Library/_KorvaneRecents.xml

    RecentsData() = default;
    RecentsData(const RecentsData&) = delete;
    RecentsData& operator=(const RecentsData&) = delete;

    // A file that cannot be read, or holds damaged entries, is kept aside whole (fnd::moveAside)
    // and the history goes on with what did read; the next save starts a new file.
    bool load();
    // True when the file holds the list afterwards; false when writing failed (or a damaged file
    // could not be kept aside and is not written over).
    bool save();
    // Deletes the file and loads again, leaving both lists empty.
    void clear();

    bool addRecentData(const Entry& entry);

    Entries array() const { return recents_; }
    // One entry per book (paths compared ignoring case): the newest.
    Entries arrayBooks() const;
    Entry getMostRecentPage() const;
    Entries arrayWebs() const { return recentsWeb_; }
    // The newest web entry, once a web page was offered to addRecentData in this run.
    Entry getRecentWebLastAdded() const;

    // Days entries are kept (the setting history_expiration); 0 keeps nothing.
    int expiration() const;
    void setExpiration(int days);
    void removeExpired();

    // Book entries at or below `from` (whole components, ignoring case) move below `to`. Memory only.
    void move(const std::string& from, const std::string& to);
    // Book entries at or below the path go. Memory only.
    void remove(const std::string& path);
    // Drops the books that lie in password-locked folders and saves when any went.
    void clearSecuredPages();

    bool updated() const { return updated_; }
    void clearUpdatedFlag() { updated_ = false; }
    bool addedWeb() const { return addedWeb_; }
    const Entries& recents() const { return recents_; }
    const Entries& recentsWeb() const { return recentsWeb_; }

private:
    Entries recents_;
    Entries recentsWeb_;
    bool updated_ = false;
    bool addedWeb_ = false;
    // A damaged file is kept aside at load; one that could not be moved is not written over.
    void keepAside(const std::string& problem, const std::string& then);
    bool keepFile_ = false;
    // The one the program reads and writes, whose refused saves are tried again.
    bool shared_ = false;
};

}  // namespace korvane
