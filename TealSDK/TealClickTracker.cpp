/*
 * Pings a tracking URL through a TealCachedFile it owns, capped at the ping size, and turns that
 * file's callbacks into a single outcome for its own delegate. hasTracked_ gates reporting, so
 * only the first of a finished fetch, a failure or a redirect that leaves the web is reported.
 * From trackURL until the outcome or reset, a background task is held, or, where multitasking is
 * unsupported, a process-wide counter.
 */
#include "TealClickTracker.h"

#include <algorithm>
#include <atomic>
#include <cctype>

#include "TealStatistics.h"
#include "fnd/DeviceFacts.h"
#include "ui/Application.h"

namespace korvane {

namespace {
// Number of trackings currently counted instead of holding a background task; each tracker adds at
// most one.
std::atomic<int> gActiveWithoutTask{0};
}

TealClickTracker::~TealClickTracker() { reset(); }

bool TealClickTracker::activeTrackings() { return gActiveWithoutTask.load() != 0; }

std::optional<fnd::URL> TealClickTracker::trackingURL() const {
    if (!tracker_) return std::nullopt;
    return tracker_->httpDestinationURL();
}

void TealClickTracker::trackURL(const std::optional<fnd::URL>& url) {
    if (!url) return;
    // Any earlier tracking is dropped without a callback before the new one starts.
    reset();
    beginBackgroundTask();
    tracker_ = std::make_unique<TealCachedFile>(this, *url, TealCachedFile::kMaxPingBytes);
    tracker_->validate();
}

void TealClickTracker::reset() {
    hasTracked_ = false;
    if (tracker_) {
        // Detached first so the cancel inside invalidate cannot call back into this tracker;
        // moving it out leaves tracker_ null, and the old file is destroyed at the end of the
        // block.
        tracker_->setDelegate(nullptr);
        std::unique_ptr<TealCachedFile> old = std::move(tracker_);
        old->invalidate();
    }
    endBackgroundTask();
}

void TealClickTracker::beginBackgroundTask() {
    if (fnd::deviceFacts().multitaskingSupported) {
        backgroundTaskID_ = ui::Application::shared().beginBackgroundTask([this] { reset(); });
    } else if (!countedActive_) {
        countedActive_ = true;
        ++gActiveWithoutTask;
    }
}

void TealClickTracker::endBackgroundTask() {
    if (backgroundTaskID_ != 0) {
        // Cleared before ending the task so a repeated call does nothing.
        std::uint64_t id = backgroundTaskID_;
        backgroundTaskID_ = 0;
        ui::Application::shared().endBackgroundTask(id);
    } else if (countedActive_) {
        // Only this tracker's own count is given back, so the shared count never goes wrong.
        countedActive_ = false;
        if (gActiveWithoutTask.load() > 0) --gActiveWithoutTask;
    }
}

void TealClickTracker::finish() {
    // Everything of our own first: the delegate may destroy this tracker.
    hasTracked_ = true;
    // tracker_ must be set here; only its own callbacks lead to this point.
    TealStatistics::sharedStatistics().addClickTrackingURL(tracker_->sourceURL());
    fnd::URL where = tracker_->httpDestinationURL();
    endBackgroundTask();
    if (delegate_) delegate_->trackerDidRedirect(*this, where);
}

void TealClickTracker::cachedFileDownloadDidEnd(TealCachedFile&) {
    if (hasTracked_) return;
    finish();
}

void TealClickTracker::cachedFileDownloadDidFail(TealCachedFile&, const std::optional<fnd::Error>& error) {
    if (hasTracked_) return;
    hasTracked_ = true;
    endBackgroundTask();
    if (delegate_) delegate_->trackerDidFailWithError(*this, error);
}

std::optional<fnd::Error> TealClickTracker::cachedFileShouldRedirectToURL(TealCachedFile&, const fnd::URL& url) {
    std::string scheme = url.scheme();
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // After lowercasing, any scheme starting with "http" (http, https) is followed.
    if (scheme.rfind("http", 0) == 0) return std::nullopt;
    fnd::Error stop(kErrorDomain, 0);
    // A non-web target ends the tracking as a success, reporting the cached file's destination
    // URL; the returned error stops the fetch, and the failure callback that follows is ignored
    // because hasTracked_ is set.
    if (!hasTracked_) finish();
    return stop;
}

}  // namespace korvane
