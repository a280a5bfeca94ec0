#pragma once
#include <functional>
#include <memory>
#include <string>

namespace korvane {

class ProgressDelegate;
class ProgressPopupView;
class ProgressPopupViewDelegate;

// One clearing of a book's or a folder's page cache from an information sheet, behind a modal
// "Clearing Cache..." popup. The shelf stops making covers meanwhile. The clearing ends once,
// whether it finished or was cancelled: the shelf's lists hear that the files changed, cover
// making starts again and the popup goes. Main thread only.
class CacheClearing {
public:
    CacheClearing() = default;
    CacheClearing(const CacheClearing&) = delete;
    CacheClearing& operator=(const CacheClearing&) = delete;

    // The popup while the clearing runs, else null.
    const std::shared_ptr<ProgressPopupView>& popup() const { return popup_; }
    bool running() const { return popup_ != nullptr; }

    // Clears the entries of cacheDirectory except those `keep` answers true for; the popup's
    // Cancel goes to popupDelegate and the clearer's reports to progress. Nothing while a
    // clearing runs.
    void start(const std::string& cacheDirectory, ProgressPopupViewDelegate* popupDelegate,
               std::weak_ptr<ProgressDelegate> progress,
               std::function<bool(const std::string& name)> keep = {});
    // Ends the running clearing (nothing when none runs); sender is named in the notice.
    void finish(const void* sender);
    // Takes the popup down without a word, for a sheet that goes away.
    void abandon();

private:
    std::shared_ptr<ProgressPopupView> popup_;
};

}  // namespace korvane
