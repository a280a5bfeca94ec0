#pragma once
#include <functional>
#include <string>

#include "fnd/Error.h"

namespace korvane {

// What of the user's the program keeps on disk, as the alerts name it.
enum class SavedData { Record, Settings, History, Bookmarks, Notes, FolderRecord };

// Tells the user when the disk refuses what the program saves of theirs: the first failed write
// of a kind shows one alert naming what and why (a full disk, no permission); later failures of
// that kind show none until one of its writes succeeds again. Any thread may report; the alert
// is shown on the main thread, and only while a presenter is set (the running application sets
// one), so a failure without a screen is only logged, as the writer does.
class SaveFailures {
public:
    static void failed(SavedData what, const fnd::Error& error);
    static void succeeded(SavedData what);
    // Either of the two, by the outcome.
    static void report(SavedData what, bool ok, const fnd::Error& error) {
        ok ? succeeded(what) : failed(what, error);
    }

    using Presenter = std::function<void(const std::string& title, const std::string& message)>;
    static void setPresenter(Presenter presenter);

    // The alert's message for a kind and the error its write failed with.
    static std::string message(SavedData what, const fnd::Error& error);
    // Forgets every failure seen (a new process).
    static void resetForTesting();
};

}  // namespace korvane
