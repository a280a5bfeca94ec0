#include "core/SaveFailures.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "fnd/Localization.h"
#include "fnd/Log.h"
#include "fnd/RunLoop.h"

namespace korvane {

namespace {

constexpr std::size_t kKinds = std::size_t(SavedData::FolderRecord) + 1;

struct State {
    std::mutex lock;
    // Per kind: failing since its last success; that failure not told yet, and its error.
    std::array<bool, kKinds> failing{}, untold{};
    std::array<fnd::Error, kKinds> error{};
    bool tellPosted = false;
    // Refused writes to try again, by key; whether the next round of them is due already.
    std::multimap<std::string, SaveFailures::Retry> retries;  // whole files: one a key
    // The last write asked of each key: of the whole file, and of each field.
    struct Asked {
        std::uint64_t whole = 0;
        std::array<std::uint64_t, 32> field{};
    };
    std::map<std::string, Asked> asked;
    std::uint64_t lastAsked = 0;
    bool retryArmed = false;
    SaveFailures::Presenter presenter;
    // Refusals logged, by key: the kind and the cause.
    struct Logged {
        SavedData what;
        std::string domain;
        std::int64_t code = 0;
    };
    std::map<std::string, Logged> logged;
    // By path: the file the app put there last, and of those it took the place of the ones a
    // waiting save is for. Kept only while a save waits for the path: its retry, one of a round
    // under way, or a hold (following, or a replacement not renamed yet).
    struct Replaced {
        fnd::FileIdentity now;
        std::vector<fnd::FileIdentity> before;
        fnd::FileIdentity last;  // the one replaced last: still there when its rename failed
    };
    std::map<std::string, Replaced> replaced;
    // By path, the file each hold is for; and the owners of the retries a round has taken out.
    std::multimap<std::string, std::optional<fnd::FileIdentity>> holds, inRound;
};

State& state() {
    static auto* const s = new State;  // writers may still report while the process ends
    return *s;
}

std::string why(const fnd::Error& error) {
    if (error.domain == fnd::kPOSIXErrorDomain) {
        switch (error.code) {
        case ENOSPC:
        case EDQUOT: return fnd::L("the disk is full");
        case EACCES:
        case EPERM: return fnd::L("there is no permission to write there");
        case EROFS: return fnd::L("the disk is read-only");
        default: return std::strerror(int(error.code));
        }
    }
    return error.localizedDescription();
}

std::string nameOf(SavedData what) {
    switch (what) {
    case SavedData::Record: return fnd::L("the reading position");
    case SavedData::Settings: return fnd::L("the settings");
    case SavedData::History: return fnd::L("the history");
    case SavedData::Bookmarks: return fnd::L("the bookmarks");
    case SavedData::Notes: return fnd::L("the pen notes");
    case SavedData::FolderRecord: return fnd::L("the folder's settings");
    }
    return {};
}

// "The reading position, the settings and the history could not be saved: the disk is full."
std::string sentence(const std::vector<SavedData>& kinds, const std::string& cause) {
    std::string names = nameOf(kinds.front());
    for (std::size_t i = 1; i < kinds.size(); ++i) {
        const std::string next = nameOf(kinds[i]);
        names = fnd::format((i + 1 == kinds.size() ? fnd::LF("%@ and %@") : fnd::LF("%@, %@")).c_str(), names.c_str(),
                            next.c_str());
    }
    std::string text = fnd::format(fnd::LF("%@ could not be saved: %@.").c_str(), names.c_str(), cause.c_str());
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = char(text[0] - 'a' + 'A');
    return text;
}

std::string keyOf(SavedData what, const std::string& key) {
    return key.empty() ? "kind " + std::to_string(int(what)) : key;
}

// On the main thread: one alert for every failure not told yet, a sentence for each cause.
void tell() {
    State& s = state();
    SaveFailures::Presenter presenter;
    std::vector<std::pair<std::string, std::vector<SavedData>>> causes;
    {
        std::lock_guard guard(s.lock);
        s.tellPosted = false;
        presenter = s.presenter;
        for (std::size_t kind = 0; kind < kKinds; ++kind) {
            if (!s.untold[kind]) continue;
            s.untold[kind] = false;
            // Nobody to tell yet (the application not launched): the next failure tries again.
            if (!presenter) {
                s.failing[kind] = false;
                continue;
            }
            const std::string cause = why(s.error[kind]);
            auto group = causes.begin();
            while (group != causes.end() && group->first != cause) ++group;
            if (group == causes.end()) group = causes.insert(causes.end(), {cause, {}});
            group->second.push_back(SavedData(kind));
        }
    }
    if (causes.empty()) return;
    std::string message;
    for (const auto& [cause, kinds] : causes) {
        if (!message.empty()) message += '\n';
        message += sentence(kinds, cause);
    }
    presenter(fnd::L("Could Not Save"), message);
}

// Whether a waiting retry is past: a newer write holds all it would write, or what it was
// written for is gone. Under the lock.
bool stale(State& s, const std::string& key, const SaveFailures::Retry& retry) {
    if (retry.fields) return retry.fields->load() == 0;
    auto last = s.asked.find(key);
    return retry.asked != 0 && last != s.asked.end() && last->second.whole != retry.asked;
}

// Whether a save still waits for the file at `path`. Under the lock.
bool waitsFor(const State& s, const std::string& path) {
    if (s.holds.contains(path) || s.inRound.contains(path)) return true;
    return std::any_of(s.retries.begin(), s.retries.end(), [&](const auto& entry) { return entry.second.owner == path; });
}

// Whether a save still waits for the file `file` at `path`. Under the lock.
bool waitsForFile(const State& s, const std::string& path, const fnd::FileIdentity& file) {
    auto isFor = [&](const auto& byPath) {
        auto [first, end] = byPath.equal_range(path);
        return std::any_of(first, end, [&](const auto& entry) { return entry.second == file; });
    };
    if (isFor(s.holds) || isFor(s.inRound)) return true;
    return std::any_of(s.retries.begin(), s.retries.end(),
                       [&](const auto& entry) { return entry.second.owner == path && entry.second.ownerIdentity == file; });
}

// What the app put at paths nothing waits for any more is forgotten, and of the files replaced
// at a path those no save waits for (so a book downloaded again and again follows no chain).
// Under the lock.
void forgetUnfollowed(State& s) {
    for (auto entry = s.replaced.begin(); entry != s.replaced.end();) {
        if (!waitsFor(s, entry->first)) {
            entry = s.replaced.erase(entry);
            continue;
        }
        std::erase_if(entry->second.before, [&](const auto& file) { return !waitsForFile(s, entry->first, file); });
        ++entry;
    }
}

// A hold on `path` for `file`, let go with the result. `replacement`: the file about to be renamed
// over `file` there.
std::shared_ptr<const void> holdLocked(State& s, const std::string& path, const std::optional<fnd::FileIdentity>& file,
                                       const std::optional<fnd::FileIdentity>& replacement = std::nullopt) {
    struct Hold {
        std::string path;
        std::optional<fnd::FileIdentity> file, replacement;
        ~Hold() {
            State& s = state();
            std::lock_guard guard(s.lock);
            auto [first, end] = s.holds.equal_range(path);
            while (first != end && first->second != file) ++first;
            if (first != end) s.holds.erase(first);
            // A rename that failed put nothing in place: the file there is still the app's last one.
            if (auto entry = s.replaced.find(path); replacement && entry != s.replaced.end() &&
                                                    entry->second.now == *replacement && fnd::fileIdentity(path) == file)
                entry->second.now = *file;
            forgetUnfollowed(s);
        }
    };
    s.holds.emplace(path, file);
    return std::shared_ptr<const Hold>(new Hold{path, file, replacement});
}

void runRetries() {
    State& s = state();
    // What the retries hold (a book's record, a page's note) goes outside the lock.
    std::multimap<std::string, SaveFailures::Retry> due, past;
    {
        std::lock_guard guard(s.lock);
        s.retryArmed = false;
        due.swap(s.retries);
        for (auto entry = due.begin(); entry != due.end();) {
            const auto next = std::next(entry);
            if (stale(s, entry->first, entry->second)) past.insert(due.extract(entry));
            entry = next;
        }
        // Their books are still followed while the round runs: a retry refused again waits on.
        for (const auto& [key, retry] : due)
            if (!retry.owner.empty()) s.inRound.emplace(retry.owner, retry.ownerIdentity);
    }
    // One that fails again leaves its retry again, and arms the next round.
    for (auto& [key, retry] : due) {
        if (!retry.owner.empty() && !SaveFailures::stillNames(retry.owner, retry.ownerIdentity)) {
            fnd::logLine("Refused save of " + key + " dropped: " + retry.owner + " is gone or another file");
            if (retry.dropped) retry.dropped();
            continue;
        }
        retry.write();
    }
    std::lock_guard guard(s.lock);
    s.inRound.clear();
    forgetUnfollowed(s);
}

bool sameSlot(const SaveFailures::Retry& a, const SaveFailures::Retry& b) { return a.fields == b.fields; }

}  // namespace

std::string SaveFailures::message(SavedData what, const fnd::Error& error) { return sentence({what}, why(error)); }

void SaveFailures::failed(SavedData what, const fnd::Error& error, Retry retry) {
    State& s = state();
    const std::size_t kind = std::size_t(what);
    bool postTell = false;
    {
        std::lock_guard guard(s.lock);
        if (!s.failing[kind]) {
            s.failing[kind] = s.untold[kind] = true;
            s.error[kind] = error;
            postTell = !s.tellPosted;
            s.tellPosted = true;
        }
    }
    // Failures reported before the main thread's next turn are told together.
    if (postTell) fnd::RunLoop::main().post(tell);
    if (retry.write) retryLater(what, std::move(retry));
}

void SaveFailures::retryLater(SavedData what, Retry retry) {
    State& s = state();
    bool arm;
    std::function<void()> replaced;  // what it holds goes outside the lock
    {
        std::lock_guard guard(s.lock);
        const std::string key = keyOf(what, retry.key);
        if (retry.fields) {
            // Fields a newer write was asked for since this one: that write holds them.
            if (auto last = s.asked.find(key); last != s.asked.end())
                for (unsigned bit = 0; bit < 32; ++bit)
                    if (last->second.field[bit] > retry.asked) retry.fields->fetch_and(~(1u << bit));
            if (retry.fields->load() == 0) return;
        }
        auto [first, end] = s.retries.equal_range(key);
        while (first != end && !sameSlot(first->second, retry)) ++first;
        if (first == end) first = s.retries.emplace(key, Retry{});
        replaced = std::exchange(first->second.write, {});
        first->second = std::move(retry);
        arm = !s.retryArmed;
        s.retryArmed = true;
    }
    if (arm)
        fnd::RunLoop::main().post([] {
            fnd::RunLoop::main().performAfterDelay(static_cast<const void*>(&state()), "retry", kRetryDelay,
                                                   runRetries);
        });
}

void SaveFailures::succeeded(SavedData what, const std::string& key, std::optional<std::uint64_t> asked) {
    State& s = state();
    std::vector<std::function<void()>> dropped;  // what they hold goes outside the lock
    std::lock_guard guard(s.lock);
    s.failing[std::size_t(what)] = s.untold[std::size_t(what)] = false;
    const std::string k = keyOf(what, key);
    // The kind's one store written: so were the files of that kind logged under their own names.
    std::erase_if(s.logged, [&](const auto& entry) { return entry.first == k || (key.empty() && entry.second.what == what); });
    auto [first, end] = s.retries.equal_range(k);
    if (asked) {
        // Its fields left the waiting retries when it was asked; the others' still wait. What
        // was asked of the key up to it is past (kept only while a refusal may still come).
        bool waiting = false;
        for (; first != end; ++first) waiting = waiting || first->second.fields;
        if (auto last = s.asked.find(k); last != s.asked.end() && !waiting) {
            for (auto& number : last->second.field)
                if (number <= *asked) number = 0;
            const auto& field = last->second.field;
            if (last->second.whole == 0 && std::all_of(field.begin(), field.end(), [](auto n) { return n == 0; }))
                s.asked.erase(last);
        }
        return;
    }
    s.asked.erase(k);  // kept only while a retry of the key may wait
    for (auto it = first; it != end; ++it) dropped.push_back(std::move(it->second.write));
    if (first == end) return;
    s.retries.erase(first, end);
    forgetUnfollowed(s);
}

std::uint64_t SaveFailures::writeAsked(SavedData what, const std::string& key, std::optional<unsigned> fields) {
    State& s = state();
    std::lock_guard guard(s.lock);
    const std::string k = keyOf(what, key);
    const std::uint64_t number = ++s.lastAsked;
    if (!fields) return s.asked[k].whole = number;
    for (unsigned bit = 0; bit < 32; ++bit)
        if (*fields & (1u << bit)) s.asked[k].field[bit] = number;
    // The waiting retries' older values of these fields must not land over the newer ones.
    auto [first, end] = s.retries.equal_range(k);
    for (; first != end; ++first)
        if (first->second.fields) first->second.fields->fetch_and(~*fields);
    return number;
}

void SaveFailures::logRefused(SavedData what, const std::string& key, const std::string& line, const fnd::Error& error) {
    State& s = state();
    {
        std::lock_guard guard(s.lock);
        auto [entry, added] = s.logged.try_emplace(keyOf(what, key), State::Logged{what, error.domain, error.code});
        if (!added && entry->second.domain == error.domain && entry->second.code == error.code) return;
        entry->second = {what, error.domain, error.code};
    }
    fnd::logLine(line);
}

std::shared_ptr<const void> SaveFailures::replacing(const std::string& path, const fnd::FileIdentity& replacement) {
    State& s = state();
    std::lock_guard guard(s.lock);
    const auto current = fnd::fileIdentity(path);
    if (!current) {
        s.replaced.erase(path);  // nothing there to follow
        return nullptr;
    }
    auto [replaced, added] = s.replaced.try_emplace(path);
    // Neither the app's file there nor the one it was about to replace: another was put there
    // since, and what the app put there before is no longer that book.
    if (!added && *current != replaced->second.now && *current != replaced->second.last)
        replaced->second.before.clear();
    // Once each: a download whose rename failed leaves the same file there for the next one.
    auto& before = replaced->second.before;
    if (std::find(before.begin(), before.end(), *current) == before.end()) before.push_back(*current);
    replaced->second.last = *current;
    replaced->second.now = replacement;
    // Until the rename: a save that starts waiting for the file there meanwhile is for this one.
    auto renaming = holdLocked(s, path, *current, replacement);
    forgetUnfollowed(s);
    return renaming;
}

SaveFailures::Followed SaveFailures::following(const std::string& path) {
    if (path.empty()) return {};
    State& s = state();
    std::lock_guard guard(s.lock);
    Followed followed;
    followed.identity = fnd::fileIdentity(path);
    followed.hold = holdLocked(s, path, followed.identity);
    return followed;
}

std::shared_ptr<const void> SaveFailures::following(const std::string& path,
                                                    const std::optional<fnd::FileIdentity>& identity) {
    if (path.empty()) return nullptr;
    State& s = state();
    std::lock_guard guard(s.lock);
    return holdLocked(s, path, identity);
}

std::size_t SaveFailures::followedForTesting() {
    State& s = state();
    std::lock_guard guard(s.lock);
    std::size_t files = 0;
    for (const auto& [path, replaced] : s.replaced) files += 1 + replaced.before.size();
    return files;
}

bool SaveFailures::stillNames(const std::string& path, const std::optional<fnd::FileIdentity>& identity) {
    const auto current = fnd::fileIdentity(path);
    if (current == identity) return true;
    if (!current || !identity) return false;
    State& s = state();
    std::lock_guard guard(s.lock);
    auto replaced = s.replaced.find(path);
    return replaced != s.replaced.end() && replaced->second.now == *current &&
           std::find(replaced->second.before.begin(), replaced->second.before.end(), *identity) !=
               replaced->second.before.end();
}

void SaveFailures::setPresenter(Presenter presenter) {
    State& s = state();
    std::lock_guard guard(s.lock);
    s.presenter = std::move(presenter);
}

void SaveFailures::resetForTesting() {
    State& s = state();
    fnd::RunLoop::main().cancelPerformRequests(static_cast<const void*>(&s), "retry");
    std::multimap<std::string, Retry> dropped;  // what they hold goes outside the lock
    {
        std::lock_guard guard(s.lock);
        dropped.swap(s.retries);
        s.failing.fill(false);
        s.untold.fill(false);
        // A tell still queued finds nothing to tell; one lost with its loop must not keep the next
        // away.
        s.tellPosted = false;
        s.asked.clear();
        s.replaced.clear();
        s.logged.clear();
        s.retryArmed = false;
    }
    // What they kept waiting to be shown (a refused position, lock or page of notes) ends with
    // them, as it does with a process.
    for (auto& [key, retry] : dropped)
        if (retry.dropped) retry.dropped();
}

}  // namespace korvane
