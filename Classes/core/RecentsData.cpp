/*
 * Keeps the reading history in memory as two newest-first lists, one of books and one of web
 * pages, and stores them together in one XML property list. load rebuilds both lists from the file
 * and sets damaged files aside. addRecentData, move, remove and removeExpired change only memory.
 * save writes both lists back and reports failures to SaveFailures, and only the shared instance
 * gets retried. keepFile_ links load and save: when a damaged file could not be moved away, saving
 * is refused for the rest of the run.
 */
#include "core/RecentsData.h"

#include <climits>
#include <set>

#include "core/PathUtils.h"
#include "core/Preferences.h"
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

constexpr const char* kTypeBook = "RecentTypeBook";
constexpr const char* kTypeWeb = "RecentTypeWeb";
constexpr double kSecondsPerDay = 86400.0;

// A missing page reads as 0 and leaves ok untouched. A value that is neither a number nor a string
// clears ok. Anything else is clamped to int range, so 5000000000 becomes INT_MAX.
int pageValue(const fnd::Value* v, bool* ok) {
    if (!v) return 0;
    if (!v->isNumber() && !v->isString()) {
        *ok = false;
        return 0;
    }
    const std::int64_t n = v->toInteger();
    return n < INT_MIN ? INT_MIN : n > INT_MAX ? INT_MAX : static_cast<int>(n);
}

}  // namespace

RecentsData& RecentsData::getDefaultRecentsData() {
    // Built on the first call only. It is marked shared before loading, so a refused save retries
    // through this instance. Expired entries are dropped in memory and not saved.
    static RecentsData* shared = [] {
        auto* data = new RecentsData();  // lives until the process ends
        data->shared_ = true;
        data->load();
        data->removeExpired();
        return data;
    }();
    return *shared;
}

void RecentsData::resetDefaultRecentsDataForTesting() {
    RecentsData& data = getDefaultRecentsData();
    // Until a new web page is offered, getRecentWebLastAdded returns null.
    data.addedWeb_ = false;
    data.load();
    data.removeExpired();
}

std::string RecentsData::filePath() {
    return fnd::appendingPathComponent(fnd::appendingPathComponent(fnd::homeDirectory(), "Library"), kFileName);
}

bool RecentsData::load() {
    recents_.clear();
    recentsWeb_.clear();
    keepFile_ = false;
    // The lists count as updated after every load, even when no file exists.
    updated_ = true;

    const std::string file = filePath();
    // A missing file is simply an empty history.
    if (!fnd::fileExists(file)) return true;

    fnd::Error error;
    std::optional<fnd::Value> root;
    // Files over kMaxFileBytes are not read. A failed read or parse leaves root empty with the
    // cause in error.
    if (auto bytes = fnd::readFile(file, &error, kMaxFileBytes)) root = fnd::parsePropertyList(*bytes, nullptr, &error);
    if (!root || !root->isArray()) {
        keepAside(root ? std::string("not a list") : error.localizedDescription(), "starting a new history");
        return true;
    }

    size_t skipped = 0;
    for (const fnd::Value& item : *root->array()) {
        if (!item.isDictionary()) {
            ++skipped;
            continue;
        }
        const fnd::Value* type = item.find("type");
        const fnd::Value* date = item.find("date");
        if (type && type->string() && *type->string() == kTypeWeb) {
            // Entries past the per-kind limit are passed over without counting as damaged.
            if (recentsWeb_.size() >= kMaxEntriesPerKind) continue;
            const fnd::Value* url = item.find("url");
            const fnd::Value* name = item.find("name");
            // A name is optional, but when present it must be a string.
            if (!url || !url->string() || !date || !date->date() || (name && !name->string())) {
                ++skipped;
                continue;
            }
            recentsWeb_.push_back(RecentProperty::initWithURL(
                *url->string(), name ? std::optional<std::string>(*name->string()) : std::nullopt, *date->date()));
        } else if (!type || (type->string() && *type->string() == kTypeBook)) {
            if (recents_.size() >= kMaxEntriesPerKind) continue;
            const fnd::Value* path = item.find("path");
            bool ok = true;
            const int page = pageValue(item.find("page"), &ok);
            if (!ok || !path || !path->string() || !isSafeStoredPath(*path->string()) || !date || !date->date()) {
                ++skipped;
                continue;
            }
            recents_.push_back(RecentProperty::initWithPath(*path->string(), page, *date->date()));
        }
        // Other entry types are not ours to show; they are passed over.
    }
    // One damaged entry is enough to move the whole file aside. The entries that did read stay in
    // memory, and the next save writes a new file.
    if (skipped) keepAside(fnd::format("%zu damaged entries", skipped), "the history goes on with the entries that read");
    return true;
}

void RecentsData::keepAside(const std::string& problem, const std::string& then) {
    const std::string file = filePath();
    fnd::Error error;
    // When the move fails, keepFile_ makes every save in this run return false, so the unreadable
    // file is never overwritten.
    if (auto aside = fnd::moveAside(file, fnd::kDamagedSuffix, &error)) {
        fnd::logLine("History file " + file + " could not be read (" + problem + "); kept aside as " + *aside + ", " +
                     then);
    } else {
        keepFile_ = true;
        fnd::logLine("History file " + file + " could not be read (" + problem + ") nor kept aside (" +
                     error.localizedDescription() + "); it is not written over in this run");
    }
}

bool RecentsData::save() {
    if (keepFile_) return false;
    fnd::Array items;
    items.reserve(recents_.size() + recentsWeb_.size());
    // Books and web pages go into one array, and load sorts them back apart by their type field.
    for (const auto& e : recents_) items.push_back(e->dict());
    for (const auto& e : recentsWeb_) items.push_back(e->dict());

    fnd::Error error;
    const fnd::Data bytes = fnd::serializePropertyList(fnd::Value(std::move(items)), fnd::PlistFormat::XML, &error);
    const std::string file = filePath();
    // An empty serialization counts as a failure too. The Library folder is created first, in case
    // it is missing.
    if (bytes.empty() || !fnd::createDirectory(fnd::deletingLastPathComponent(file), true, &error) ||
        !fnd::writeFileAtomically(file, bytes, &error)) {
        SaveFailures::logRefused(SavedData::History, {},
                                 "Could not save the history to " + file + ": " + error.localizedDescription(), error);
        SaveFailures::Retry retry;
        // The retry saves the shared instance as it is at retry time, not this object.
        if (shared_) retry.write = [] { getDefaultRecentsData().save(); };
        SaveFailures::failed(SavedData::History, error, std::move(retry));
        return false;
    }
    SaveFailures::succeeded(SavedData::History);
    return true;
}

void RecentsData::clear() {
    const std::string file = filePath();
    if (fnd::fileExists(file)) fnd::removeItem(file);
    // load clears both lists and keepFile_, so saving is possible again.
    load();
}

bool RecentsData::addRecentData(const Entry& entry) {
    // With an expiration of 0 nothing is kept, so every addition is refused.
    if (!entry || expiration() == 0) return false;
    if (entry->recentType() == RecentProperty::RecentTypeBook) {
        for (auto it = recents_.begin(); it != recents_.end(); ++it) {
            // Only the same book at the same page is replaced. For example, book.pdf at page 3 and
            // at page 7 stay as two entries.
            if ((*it)->page() == entry->page() && isEqualToPath((*it)->path(), entry->path())) {
                recents_.erase(it);
                break;
            }
        }
        recents_.insert(recents_.begin(), entry);
    } else if (entry->recentType() == RecentProperty::RecentTypeWeb) {
        addedWeb_ = true;
        // Only a repeat of the newest URL is refused, yet addedWeb_ is still set.
        if (!recentsWeb_.empty() && recentsWeb_.front()->url() == entry->url()) return false;
        recentsWeb_.insert(recentsWeb_.begin(), entry);
    } else {
        return false;
    }
    updated_ = true;
    return true;
}

RecentsData::Entries RecentsData::arrayBooks() const {
    auto less = [](const std::string& a, const std::string& b) { return fnd::caseInsensitiveCompare(a, b) < 0; };
    std::set<std::string, decltype(less)> seen(less);
    Entries out;
    for (const auto& e : recents_)
        if (seen.insert(e->path()).second) out.push_back(e);
    return out;
}

RecentsData::Entry RecentsData::getMostRecentPage() const {
    return recents_.empty() ? nullptr : recents_.front();
}

RecentsData::Entry RecentsData::getRecentWebLastAdded() const {
    return addedWeb_ && !recentsWeb_.empty() ? recentsWeb_.front() : nullptr;
}

int RecentsData::expiration() const { return Preferences::getInteger("history_expiration"); }

void RecentsData::setExpiration(int days) { Preferences::setInteger("history_expiration", days); }

void RecentsData::removeExpired() {
    const int days = expiration();
    const fnd::Date cutOff =
        days != 0 ? fnd::Date::now().addingTimeInterval(-days * kSecondsPerDay) : fnd::Date::distantFuture();
    for (Entries* list : {&recents_, &recentsWeb_}) {
        // Newest first: count expired entries from the oldest end up to the first one that is not.
        size_t expired = 0;
        // Counting stops at the first entry from the end that is not before the cut-off.
        for (auto it = list->rbegin(); it != list->rend() && (*it)->date() < cutOff; ++it) ++expired;
        list->erase(list->end() - static_cast<std::ptrdiff_t>(expired), list->end());
    }
}

void RecentsData::move(const std::string& from, const std::string& to) {
    for (const auto& e : recents_) {
        // Only paths that repointStoredPath maps under `to` change. The change stays in memory
        // until a save.
        if (auto moved = repointStoredPath(e->path(), from, to)) {
            e->setPath(std::move(*moved));
        }
    }
}

void RecentsData::remove(const std::string& path) {
    std::erase_if(recents_, [&](const Entry& e) { return storedPathIsWithin(e->path(), path); });
}

void RecentsData::clearSecuredPages() {
    const size_t before = recents_.size();
    std::erase_if(recents_, [](const Entry& e) {
        // The rule the password prompt asks by, a lock still waiting to be written included.
        return SecurityManager::isSecurityLockedFolder(
            fnd::standardizingPath(fnd::appendingPathComponent(getDocumentsPath(), e->path())));
    });
    // Saves only when an entry was removed.
    if (recents_.size() != before) save();
}

}  // namespace korvane
