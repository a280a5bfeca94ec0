#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "fnd/Error.h"
#include "fnd/Files.h"

namespace korvane {

// What of the user's the program keeps on disk, as the alerts name it.
enum class SavedData { Record, Settings, History, Bookmarks, Notes, FolderRecord };

// A refused write's second try (see SaveFailures).
struct SaveRetry {
    std::string key;  // what it writes (a file); empty: the kind's one store
    std::function<void()> write;
    std::uint64_t asked = 0;  // what writeAsked gave the refused write (0: unchecked)
    // The book or folder the write belongs to and the file it was when the write was asked: the
    // retry is dropped unrun once that path names another file or none (deleted, moved away,
    // another put at its name), unless the app put that file there (replacing). Empty: nothing
    // checked.
    std::string owner;
    std::optional<fnd::FileIdentity> ownerIdentity;
    // Run when the retry is dropped unrun for its owner gone: what was kept for it goes too, so
    // an owner moved back later shows what the disk holds, not what nothing will write.
    std::function<void()> dropped;
    // Of a file written by fields (a book's record): the fields still to write, shared with the
    // copy whose write retries them. Null: the file is written whole.
    std::shared_ptr<std::atomic<unsigned>> fields;
};

// Tells the user when the disk refuses what the program saves of theirs: the first failed write
// of a kind is told in an alert naming what and why (a full disk, no permission); later failures
// of that kind are told not again until one of its writes succeeds. Failures that come together
// (leaving the app writes the record, the settings and the history) share one alert, grouped by
// cause. Any thread may report; the alert is shown on the main thread, and only while a
// presenter is set (the running application sets one), so a failure without a screen is only
// logged, as the writer does.
//
// A failed write may leave a retry: it is run again on the main thread a calm while later, and
// again after that as long as it fails, until a write under the same key succeeds (which drops
// it: the newer write holds everything the retry would) or a newer retry of the key replaces it.
// So what the disk refused reaches it once it has room, without the user doing anything. A retry
// whose write was asked before a newer write of its key was asked is dropped unrun: that newer
// write may already be on its way to the disk, and the older copy must not land over it. A file
// written by fields (each copy of a book's record writes only the fields it changed) is kept by
// field instead: a newer write takes out of the waiting retries only the fields it writes, each
// copy's retry keeps the rest, and a retry is dropped once nothing is left of it.
class SaveFailures {
public:
    using Retry = SaveRetry;

    // Notes that a write of the key is asked for now (any thread); the number to give its retry.
    // `fields`: of a file written by fields, the fields the write holds.
    static std::uint64_t writeAsked(SavedData what, const std::string& key,
                                    std::optional<unsigned> fields = std::nullopt);

    static void failed(SavedData what, const fnd::Error& error, Retry retry = {});
    // `key`: the retry key the write succeeded for (empty: the kind's one store). `asked`: of a
    // file written by fields, what writeAsked gave the write (its fields were taken out of the
    // waiting retries then; the other fields' retries stay).
    static void succeeded(SavedData what, const std::string& key = {}, std::optional<std::uint64_t> asked = {});
    // Leaves a retry without telling anything more (the failure was reported where it happened).
    static void retryLater(SavedData what, Retry retry);
    // Either of the two, by the outcome.
    static void report(SavedData what, bool ok, const fnd::Error& error, Retry retry = {}) {
        ok ? succeeded(what, retry.key) : failed(what, error, std::move(retry));
    }

    // Logs a refused write's line, once: again only when its cause changes or after a write of
    // the key succeeded, so a retry refused round after round adds nothing. `key` as for its
    // retry (empty: the kind's one store). Any thread.
    static void logRefused(SavedData what, const std::string& key, const std::string& line, const fnd::Error& error);

    // The app puts a file of its own at `path` in place of the one there (a new revision of a
    // book downloaded over it): what waits for the file there now goes to `replacement`, the file
    // about to be renamed over it. A file put there by anyone else is another book. Followed
    // while the result lives (held until the rename is done, so a save that starts waiting
    // meanwhile finds it), and after that only while a save waits for the path (a retry whose
    // owner it is, or a hold from `following`); forgotten with the last of them. Any thread.
    [[nodiscard]] static std::shared_ptr<const void> replacing(const std::string& path,
                                                               const fnd::FileIdentity& replacement);
    // A save for the file at `path` waits while the hold lives (a refused write's fields or
    // bytes, kept for a book or page shown again): what the app puts there is followed, and of
    // the files it replaces only those a waiting save is for. `identity`: that file, read with
    // the hold taken, so no new revision comes between the two. Any thread; not to be let go
    // under this class's calls.
    struct Followed {
        std::optional<fnd::FileIdentity> identity;
        std::shared_ptr<const void> hold;
    };
    static Followed following(const std::string& path);
    // The same for `identity`, read with an earlier hold that is kept meanwhile.
    static std::shared_ptr<const void> following(const std::string& path,
                                                 const std::optional<fnd::FileIdentity>& identity);
    // How many files are followed at all the paths (the app's and those they took the place of).
    static std::size_t followedForTesting();
    // Whether `path` still names the file `identity` named: the same file, or one the app put in
    // its place since. Any thread.
    static bool stillNames(const std::string& path, const std::optional<fnd::FileIdentity>& identity);

    // How long a refused write waits before it is tried again.
    static constexpr double kRetryDelay = 5.0;

    using Presenter = std::function<void(const std::string& title, const std::string& message)>;
    static void setPresenter(Presenter presenter);

    // The alert's message for a kind and the error its write failed with.
    static std::string message(SavedData what, const fnd::Error& error);
    // Forgets every failure seen and every retry left, with what the retries kept waiting (a new
    // process). Main thread.
    static void resetForTesting();
};

}  // namespace korvane
