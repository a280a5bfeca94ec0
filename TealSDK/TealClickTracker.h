#pragma once
#include <cstdint>
#include <memory>
#include <optional>

#include "TealCachedFile.h"

namespace korvane {

class TealClickTracker;

// Both optional: the defaults do nothing.
class TealClickTrackerDelegate {
public:
    virtual ~TealClickTrackerDelegate() = default;
    virtual void trackerDidFailWithError(TealClickTracker&, const std::optional<fnd::Error>&) {}
    // The URL where the redirect chain ended.
    virtual void trackerDidRedirect(TealClickTracker&, const fnd::URL&) {}
};

// Pings one tracking URL, following web redirects and stopping at the first one that leaves
// the web; reports the outcome once. Runs inside a background task where there are any.
class TealClickTracker : public TealCachedFileDelegate {
public:
    static constexpr const char* kErrorDomain = "TealSDKErrorDomain";

    explicit TealClickTracker(TealClickTrackerDelegate* delegate = nullptr) : delegate_(delegate) {}
    ~TealClickTracker() override;
    TealClickTracker(const TealClickTracker&) = delete;
    TealClickTracker& operator=(const TealClickTracker&) = delete;

    void trackURL(const std::optional<fnd::URL>& url);
    void reset();
    bool hasTracked() const { return hasTracked_; }
    TealClickTrackerDelegate* delegate() const { return delegate_; }
    void setDelegate(TealClickTrackerDelegate* delegate) { delegate_ = delegate; }
    std::optional<fnd::URL> trackingURL() const;

    // True while trackings run without a background task (systems that have none).
    static bool activeTrackings();

private:
    void cachedFileDownloadDidFail(TealCachedFile& file, const std::optional<fnd::Error>& error) override;
    void cachedFileDownloadDidEnd(TealCachedFile& file) override;
    std::optional<fnd::Error> cachedFileShouldRedirectToURL(TealCachedFile& file, const fnd::URL& url) override;
    void beginBackgroundTask();
    void endBackgroundTask();
    void finish();

    TealClickTrackerDelegate* delegate_;
    std::unique_ptr<TealCachedFile> tracker_;
    bool hasTracked_ = false;
    std::uint64_t backgroundTaskID_ = 0;
    bool countedActive_ = false;
};

}  // namespace korvane
