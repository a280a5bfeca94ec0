/*
 * Keeps one upload's observer list, its speed window and its terminal state. Subclasses call the
 * handle methods. Each terminal handler sets the state once, reports through tellObservers, and
 * then schedules the upload's removal from its manager on a later run loop turn.
 */
#include "online/UploadContent.h"

#include <algorithm>

#include "core/ErrorMessages.h"
#include "dialogs/AlertUtils.h"
#include "fnd/Clock.h"
#include "fnd/Localization.h"
#include "fnd/Log.h"
#include "fnd/NotificationCenter.h"
#include "fnd/RunLoop.h"
#include "fnd/Strings.h"
#include "online/UploadManager.h"

namespace korvane {

UploadContent::UploadContent(const std::shared_ptr<UploadManager>& manager, std::string path, bool alertError)
    : manager_(manager), path_(std::move(path)), alertError_(alertError) {}

UploadContent::~UploadContent() = default;

void UploadContent::addDelegate(const std::shared_ptr<UploadContentDelegate>& delegate) {
    if (!delegate) return;
    // An entry whose observer has expired does not block re-adding, since a new object may reuse
    // the same address.
    for (const auto& o : delegates_)
        if (o.key == delegate.get() && !o.ref.expired()) return;
    delegates_.push_back(Observer{delegate.get(), delegate});
}

void UploadContent::removeDelegate(const UploadContentDelegate* delegate) {
    // Matching is by address alone, so an entry is removed whether or not its observer still
    // exists.
    std::erase_if(delegates_, [delegate](const Observer& o) { return o.key == delegate; });
}

std::vector<std::shared_ptr<UploadContentDelegate>> UploadContent::delegates() const {
    std::vector<std::shared_ptr<UploadContentDelegate>> out;
    for (const auto& o : delegates_)
        if (auto p = o.ref.lock()) out.push_back(std::move(p));
    return out;
}

template <class F>
void UploadContent::tellObservers(F&& f) {
    // Expired entries are pruned first, then strong references are taken so that no observer can
    // go away in the middle of a report.
    std::erase_if(delegates_, [](const Observer& o) { return o.ref.expired(); });
    std::vector<std::shared_ptr<UploadContentDelegate>> observers = delegates();
    for (const auto& observer : observers) {
        // One removed during this report hears no more of it.
        const bool still = std::any_of(delegates_.begin(), delegates_.end(),
                                       [&](const Observer& o) { return o.key == observer.get(); });
        if (still) f(*observer);
    }
}

void UploadContent::showConfirmationToStopUploading() {
    // The alert's actions hold the upload alive until the user answers, and cancelling the alert
    // does nothing.
    auto self = shared_from_this();
    showConfirmAlert(fnd::L("Stop uploading"), fnd::L("Are you sure you want to stop uploading the file?"),
                     fnd::L("Stop"), [self] { self->onStopUploading(); }, [self] {});
}

void UploadContent::handleStartDownloading() {
    lastTime_ = fnd::sharedClock()->now();
    lastSize_ = 0;
}

void UploadContent::handleProgress() {
    tellObservers([this](UploadContentDelegate& d) { d.uploadContentProgress(*this); });
    const double now = fnd::sharedClock()->now();
    const double elapsed = now - lastTime_;
    // Speed is updated only once more than three seconds have passed. For example, 700000 bytes
    // sent over 3.5 seconds gives 200000 bytes per second, and the window then restarts at now.
    if (elapsed > kSpeedWindowSeconds) {
        uploadSpeed_ = static_cast<float>(static_cast<double>(recievedSize_ - lastSize_) / elapsed);
        lastSize_ = recievedSize_;
        lastTime_ = now;
    }
}

void UploadContent::handleDidFinishUploading() {
    // Finished, cancelled and failed all compare at or above kStateFinished, so only the first
    // terminal report of an upload goes out.
    if (stat_ >= kStateFinished) return;
    stat_ = kStateFinished;
    tellObservers([this](UploadContentDelegate& d) { d.uploadContentDidUpload(*this); });
    fnd::Dictionary info;
    info[kPathArrayKey] = fnd::Value(fnd::Array{fnd::Value(path_)});
    fnd::NotificationCenter::defaultCenter().post(kNotificationUpdatedRemoteContents, this, std::move(info));
    scheduleRemoval();
}

void UploadContent::handleDidCancelUploading() {
    if (stat_ >= kStateFinished) return;
    stat_ = kStateCancelled;
    tellObservers([this](UploadContentDelegate& d) { d.uploadContentDidCancel(*this); });
    scheduleRemoval();
}

void UploadContent::handleDidFailWithError(const fnd::Error& error) {
    if (stat_ >= kStateFinished) return;
    stat_ = kStateFailed;
    if (alertError_) {
        const std::string text = localizedMessage(error);
        // With an empty path the alert shows the error text alone; otherwise a line naming the
        // file comes first.
        const std::string message =
            path_.empty() ? text
                          : fnd::format("%s\n%s",
                                        fnd::format(fnd::LF("Failed to upload file: %@").c_str(),
                                                    fnd::lastPathComponent(path_).c_str())
                                            .c_str(),
                                        text.c_str());
        showAlert(fnd::L("Error"), message);
    }
    tellObservers([this](UploadContentDelegate& d) { d.uploadContentError(*this); });
    scheduleRemoval();
}

void UploadContent::scheduleRemoval() {
    auto self = shared_from_this();
    // A zero delay still defers the removal until the current report has returned, and the
    // captured reference keeps the upload alive until then.
    fnd::RunLoop::current().performAfterDelay(this, "removeSelfFromManager", 0,
                                              [self] { self->removeSelfFromManager(); });
}

void UploadContent::removeSelfFromManager() {
    // If the manager is already gone, nothing is removed.
    if (auto manager = manager_.lock()) manager->removeUploadContent(shared_from_this());
}

}  // namespace korvane
