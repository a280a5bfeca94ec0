/*
 * Carries a download from its first temporary file to its removal from the manager. Temporary
 * paths are claimed in one process-wide set, which changePath, the destructor and the final
 * handlers reserve in and release from. A subclass calls handleStartDownloading, then
 * handleProgress any number of times, then one of handleDidFinishLoading, handleDidCancelLoading
 * or handleDidFailWithError; the first of these to take lock_ sets the final state and the others
 * return. Each final handler then sends a final report, deletes what is left of the temporary file
 * and schedules removal from the manager.
 */
#include "online/DownloadContent.h"

#include <cerrno>
#include <cstdio>
#include <set>

#include "core/ErrorMessages.h"
#include "core/PathUtils.h"
#include "core/SaveFailures.h"
#include "dialogs/AlertUtils.h"
#include "fnd/Clock.h"
#include "fnd/Date.h"
#include "fnd/Files.h"
#include "fnd/Localization.h"
#include "fnd/Log.h"
#include "fnd/RunLoop.h"
#include "fnd/Strings.h"
#include "fnd/Thread.h"
#include "online/DownloadManager.h"
#include "online/URLConnectionOperation.h"

namespace korvane {

namespace {

// Temporary paths of live downloads (lower case: paths are compared without regard to case).
// Two downloads never write the same file, also when they have the same destination.
std::mutex& reservationMutex() {
    static auto* m = new std::mutex;  // lives past static destruction
    return *m;
}

// Entries are lower-cased paths; the set is read and changed only with reservationMutex held.
std::set<std::string>& reservations() {
    static auto* s = new std::set<std::string>;
    return *s;
}

// Tries candidates until one is free: with a destination, temporaryPathBeside(destination, 0),
// then 1, 2 and so on; without one, a time-based scratch name in the temporary folder's Downloads
// folder, then that name with "-1", "-2". Two downloads to /d/a.pdf get /d/a.pdf.part and
// /d/a.pdf.1.part. The loop is unbounded and always returns a reserved name.
std::string reserveTemporaryPath(const std::optional<std::string>& destination) {
    std::string base;
    if (destination) {
        base = *destination;
    } else {
        const std::string folder = fnd::appendingPathComponent(fnd::temporaryDirectory(), "Downloads");
        base = fnd::appendingPathComponent(folder, fnd::format("%f", fnd::Date::now().timeIntervalSinceReferenceDate()));
    }
    // The check and the insert happen under one lock, so two threads can never claim the same
    // candidate.
    std::lock_guard lock(reservationMutex());
    for (int n = 0;; ++n) {
        std::string candidate;
        if (destination)
            candidate = DownloadContent::temporaryPathBeside(base, n);
        else
            candidate = n == 0 ? base : fnd::format("%s-%d", base.c_str(), n);
        if (reservations().count(fnd::toLower(candidate))) continue;
        // A leftover ".part" of an interrupted run is taken over; a scratch file never is.
        if (!destination && fnd::fileExists(candidate)) continue;
        reservations().insert(fnd::toLower(candidate));
        return candidate;
    }
}

// Erasing a name that is not reserved does nothing, so a second release has no effect.
void releaseTemporaryPath(const std::string& path) {
    std::lock_guard lock(reservationMutex());
    reservations().erase(fnd::toLower(path));
}

// Alerts only appear from the main thread; elsewhere the title and message are copied into the
// closure handed to performOnMainThread, so they outlive this call.
void showErrorAlert(const std::string& message) {
    const std::string title = fnd::L("Error");
    if (fnd::RunLoop::isMainThread())
        showAlert(title, message);
    else
        fnd::performOnMainThread([title, message] { showAlert(title, message); }, false);
}

}  // namespace

// changePath runs last, after every other field is set; an invalid destination leaves the download
// without a temporary file, which DownloadContentCloud::startDownloading turns into an EINVAL
// failure.
DownloadContent::DownloadContent(const std::shared_ptr<DownloadManager>& manager, std::optional<std::string> path,
                                 bool overwrite, int cachePolicy, std::optional<std::string> identifier,
                                 fnd::Dictionary userInfo, bool alertError)
    : manager_(manager),
      overwrite_(overwrite),
      cachePolicy_(cachePolicy),
      identifier_(std::move(identifier)),
      userInfo_(std::move(userInfo)),
      alertError_(alertError) {
    changePath(std::move(path));
}

DownloadContent::~DownloadContent() {
    // Only a download that nobody cancelled can die running; its part file is of no use.
    if (stat_ == kStateRunning && temporaryFilePath_ && fnd::fileExists(*temporaryFilePath_))
        fnd::removeItem(*temporaryFilePath_);
    // Frees the name for other downloads; after deleteTemporaryFile or a move into place the flag
    // is already false, so nothing is released twice.
    if (temporaryPathReserved_ && temporaryFilePath_) releaseTemporaryPath(*temporaryFilePath_);
}

// For example "/docs/a.pdf" is valid, while "docs/a.pdf", "/docs/" and "/docs/.." are not. Since
// the path starts with "/", rfind always finds a slash.
bool DownloadContent::isValidDestinationPath(const std::string& path) {
    if (path.empty() || path.front() != '/' || path.back() == '/') return false;
    const std::string name = path.substr(path.rfind('/') + 1);
    return !name.empty() && name != "." && name != "..";
}

// "<destination>.part" (".n.part" for the n-th of one destination). A name that the suffix would
// push past the file system's limit is cut short and told apart by a hash of the whole name.
std::string DownloadContent::temporaryPathBeside(const std::string& destination, int n) {
    const std::string name = fnd::lastPathComponent(destination);
    std::string suffix = n == 0 ? std::string(".part") : fnd::format(".%d.part", n);
    // Only when the plain suffix would not fit: the suffix becomes "~", eight hex digits of the
    // 32-bit FNV-1a hash of the full name, then ".part", so two long names that differ only past
    // the cut still get different temporary files.
    if (name.size() + suffix.size() > kMaxFileNameBytes) {
        std::uint32_t hash = 2166136261u;  // FNV-1a
        for (unsigned char c : name) hash = (hash ^ c) * 16777619u;
        suffix = fnd::format("~%08x", hash) + suffix;
    }
    return fnd::appendingPathComponent(fnd::deletingLastPathComponent(destination), nameWithSuffixFitting(name, suffix));
}

// The old temporary path stays reserved until the new one is taken, so the new name never equals
// the old: setting the same destination again yields "<destination>.1.part", and a running file is
// renamed there. An invalid path clears the temporary path and releases the old reservation
// without moving anything.
void DownloadContent::changePath(std::optional<std::string> path) {
    std::lock_guard guard(lock_);
    const std::optional<std::string> oldTemporary = temporaryFilePath_;
    const bool oldReserved = temporaryPathReserved_;
    path_ = std::move(path);
    temporaryFilePath_.reset();
    temporaryPathReserved_ = false;
    if (!path_ || isValidDestinationPath(*path_)) {
        temporaryFilePath_ = reserveTemporaryPath(path_);
        temporaryPathReserved_ = true;
        fnd::createDirectory(fnd::deletingLastPathComponent(*temporaryFilePath_), true);
        // A file already being written goes along (an open handle keeps writing into it).
        if (stat_ == kStateRunning && oldTemporary && fnd::fileExists(*oldTemporary) &&
            std::rename(oldTemporary->c_str(), temporaryFilePath_->c_str()) != 0)
            fnd::logLine("DownloadContent#changePath Error moving the temporary file: " + *oldTemporary);
    }
    if (oldReserved && oldTemporary) releaseTemporaryPath(*oldTemporary);
}

// Duplicates are found by address only while the earlier entry is alive; an expired entry at a
// reused address does not block the new one and is pruned at the next report.
void DownloadContent::addDelegate(const std::shared_ptr<DownloadContentDelegate>& delegate) {
    if (!delegate) return;
    std::lock_guard guard(lock_);
    for (const auto& o : delegates_)
        if (o.key == delegate.get() && !o.ref.expired()) return;
    delegates_.push_back(Observer{delegate.get(), delegate});
}

// Matches by address, so it also removes expired entries and works for a caller holding only a raw
// pointer.
void DownloadContent::removeDelegate(const DownloadContentDelegate* delegate) {
    std::lock_guard guard(lock_);
    std::erase_if(delegates_, [delegate](const Observer& o) { return o.key == delegate; });
}

std::vector<std::shared_ptr<DownloadContentDelegate>> DownloadContent::delegates() const {
    std::lock_guard guard(lock_);
    std::vector<std::shared_ptr<DownloadContentDelegate>> out;
    for (const auto& o : delegates_)
        if (auto p = o.ref.lock()) out.push_back(std::move(p));
    return out;
}

// Prunes expired entries, then returns strong references that keep each observer alive for the
// whole report.
std::vector<std::shared_ptr<DownloadContentDelegate>> DownloadContent::observersForReport() {
    std::lock_guard guard(lock_);
    std::erase_if(delegates_, [](const Observer& o) { return o.ref.expired(); });
    std::vector<std::shared_ptr<DownloadContentDelegate>> out;
    for (const auto& o : delegates_)
        if (auto p = o.ref.lock()) out.push_back(std::move(p));
    return out;
}

bool DownloadContent::isStillObserver(const DownloadContentDelegate* delegate) const {
    std::lock_guard guard(lock_);
    for (const auto& o : delegates_)
        if (o.key == delegate) return true;
    return false;
}

// lock_ is taken only briefly inside observersForReport, isStillObserver and stat, never around
// tell, so an observer may call back into the download. Since each final handler sets the state
// before its report, a non-final report that is under way stops and progress never follows a
// finish, cancel or failure.
void DownloadContent::report(const std::function<bool(DownloadContentDelegate&)>& tell, bool finalReport) {
    std::lock_guard reporting(reportLock_);
    auto observers = observersForReport();
    for (const auto& observer : observers) {
        if (!finalReport && stat() >= kStateFinished) break;
        // Checked per observer so that removeDelegate during this report takes effect at once.
        if (!isStillObserver(observer.get())) continue;
        if (!tell(*observer)) break;
    }
    // An observer whose owner let go during the report would end here, on the download's
    // thread; screens and views end on the main thread.
    if (!fnd::RunLoop::isMainThread() && !observers.empty())
        fnd::RunLoop::main().post([held = std::move(observers)] {});
}

// Both closures hold the download, so it lives until the user answers; the second button does
// nothing.
void DownloadContent::showConfirmationToStopDownloading() {
    auto self = shared_from_this();
    showConfirmAlert(fnd::L("Stop downloading"), fnd::L("Are you sure you want to stop downloading the file?"),
                     fnd::L("Stop"), [self] { self->cancel(); }, [self] {});
}

// ---- reports ----

void DownloadContent::resetSpeedWindowLocked() {
    lastTime_ = fnd::sharedClock()->now();
    lastSize_ = 0;
}

// The window is reset under lock_, but the report runs after the lock is released, as report
// requires.
void DownloadContent::handleStartDownloading() {
    {
        std::lock_guard guard(lock_);
        resetSpeedWindowLocked();
    }
    report([this](DownloadContentDelegate& d) {
        d.downloadContentStart(*this);
        return true;
    });
}

void DownloadContent::handleProgress() {
    report([this](DownloadContentDelegate& d) {
        d.downloadContentProgress(*this);
        return true;
    });
    // Example: a window opened at 10.0 s with 0 bytes; at 13.5 s with 700000 bytes the 3.5 s
    // elapsed exceed kSpeedWindowSeconds, so the speed becomes 200000 bytes per second and a new
    // window starts at 13.5 s from 700000. The speed changes only when progress is reported.
    std::lock_guard guard(lock_);
    const double now = fnd::sharedClock()->now();
    const double elapsed = now - lastTime_;
    if (elapsed > kSpeedWindowSeconds) {
        downloadSpeed_ = static_cast<float>(static_cast<double>(recievedSize_ - lastSize_) / elapsed);
        lastSize_ = recievedSize_;
        lastTime_ = now;
    }
}

// Needs both temporaryFilePath_ and path_ set; on failure it fills error and returns nullopt.
std::optional<std::string> DownloadContent::moveIntoPlaceLocked(fnd::Error* error) {
    const std::string source = *temporaryFilePath_;
    const std::string destination = *path_;
    if (!fnd::fileExists(source)) {
        *error = fnd::Error::posix(ENOENT, source);
        return std::nullopt;
    }
    fnd::createDirectory(fnd::deletingLastPathComponent(destination), true);
    if (overwrite_) {
        // Our own new copy of what is there (a book's new revision): what waits to be saved for
        // the old one goes to it.
        std::shared_ptr<const void> renaming;
        if (const auto replacement = fnd::fileIdentity(source))
            renaming = SaveFailures::replacing(destination, *replacement);
        // One rename: the old file stays whole until the new one replaces it.
        if (std::rename(source.c_str(), destination.c_str()) != 0) {
            *error = fnd::Error::posix(errno, destination);
            return std::nullopt;
        }
        return destination;
    }
    // Never over an existing file: the first free " - n" name, claimed by the rename itself.
    for (int n = 0; n < 100000; ++n) {
        std::string candidate = n > 0 ? numberedFilePath(destination, n) : destination;
        fnd::Error moveError;
        if (fnd::moveItem(source, candidate, &moveError)) return candidate;
        // Only an EEXIST error from moveItem means the name is taken and the next number is tried;
        // any other error ends the move. After 100000 taken names the result is EEXIST on the
        // plain destination.
        if (moveError.domain != fnd::kPOSIXErrorDomain || moveError.code != EEXIST) {
            *error = moveError;
            return std::nullopt;
        }
    }
    *error = fnd::Error::posix(EEXIST, destination);
    return std::nullopt;
}

void DownloadContent::dropTemporaryFilePathLocked() {
    if (temporaryPathReserved_ && temporaryFilePath_) releaseTemporaryPath(*temporaryFilePath_);
    temporaryPathReserved_ = false;
    temporaryFilePath_.reset();
}

// With a destination the file is moved and path_ becomes the name actually used, which may be
// numbered; without one the temporary file is read into data_. With neither a destination nor a
// temporary file, as for bytes answered from the download cache, the download finishes with
// whatever data_ holds.
void DownloadContent::handleDidFinishLoading() {
    std::optional<fnd::Error> failure;
    {
        std::lock_guard guard(lock_);
        if (isFinalLocked()) return;
        if (path_) {
            // The error reported when there is a destination but no temporary file to move.
            fnd::Error error = fnd::Error::posix(EINVAL, *path_);
            std::optional<std::string> moved;
            if (temporaryFilePath_) moved = moveIntoPlaceLocked(&error);
            if (moved) {
                dropTemporaryFilePathLocked();
                path_ = *moved;
            } else {
                failure = error;
            }
        } else if (temporaryFilePath_ && fnd::fileExists(*temporaryFilePath_)) {
            fnd::Error error;
            auto bytes = fnd::readFile(*temporaryFilePath_, &error, static_cast<std::uint64_t>(kMaxDataLength));
            if (bytes)
                data_ = std::move(*bytes);
            else
                failure = error;
        }
        // On failure the state stays unfinished, so handleDidFailWithError below is not stopped by
        // its own isFinalLocked check.
        if (!failure) stat_ = kStateFinished;
    }
    if (failure) {
        fnd::logLine("DownloadContent#handleDidFinishLoading Error putting the file in place: " +
                     failure->localizedDescription());
        handleDidFailWithError(*failure);
        return;
    }
    report(
        [this](DownloadContentDelegate& d) {
            d.downloadContentDidDownload(*this);
            return true;
        },
        true);
    deleteTemporaryFile();
    scheduleRemoval();
}

void DownloadContent::handleDidCancelLoading() {
    {
        std::lock_guard guard(lock_);
        if (isFinalLocked()) return;
        stat_ = kStateCancelled;
    }
    report(
        [this](DownloadContentDelegate& d) {
            d.downloadContentDidCancel(*this);
            return true;
        },
        true);
    deleteTemporaryFile();
    scheduleRemoval();
}

void DownloadContent::handleDidFailWithError(const fnd::Error& error) {
    bool alert = false;
    std::optional<std::string> name;
    {
        std::lock_guard guard(lock_);
        if (isFinalLocked()) return;
        stat_ = kStateFailed;
        alert = alertError_;
        if (path_) name = fnd::lastPathComponent(*path_);
    }
    if (alert) {
        const std::string text = localizedMessage(error);
        // With a destination the alert shows the localized "Failed to download file" line with the
        // file's name, then the error text on the next line; otherwise only the error text.
        showErrorAlert(name ? fnd::format("%s\n%s", fnd::format(fnd::LF("Failed to download file: %@").c_str(),
                                                                name->c_str()).c_str(),
                                          text.c_str())
                            : text);
    }
    report(
        [this, &error](DownloadContentDelegate& d) {
            d.downloadContentError(*this, error);
            return true;
        },
        true);
    deleteTemporaryFile();
    scheduleRemoval();
}

// Keeps temporaryFilePath_ set but clears the reservation flag, so the destructor neither removes
// the file (the state is final by now) nor releases the name again.
void DownloadContent::deleteTemporaryFile() {
    std::lock_guard guard(lock_);
    if (!temporaryFilePath_) return;
    if (fnd::fileExists(*temporaryFilePath_)) fnd::removeItem(*temporaryFilePath_);
    // The name stays readable until the download is dropped; another download may now take it.
    if (temporaryPathReserved_) releaseTemporaryPath(*temporaryFilePath_);
    temporaryPathReserved_ = false;
}

void DownloadContent::scheduleRemoval() {
    // The next turn of this thread's loop, when that loop is sure to turn again (the main
    // thread's, or the transfer thread's, which runs once more before it ends); else the main loop.
    fnd::RunLoop& loop = URLConnectionOperation::isOperationThread() || fnd::RunLoop::isMainThread()
                             ? fnd::RunLoop::current()
                             : fnd::RunLoop::main();
    // The closure holds the download, so it stays alive until the removal runs even when nothing
    // else refers to it.
    auto self = shared_from_this();
    loop.performAfterDelay(this, "removeSelfFromManager", 0, [self] { self->removeSelfFromManager(); });
}

void DownloadContent::removeSelfFromManager() {
    if (auto manager = manager_.lock()) manager->removeDownloadContent(shared_from_this());
}

// ---- accessors ----

int DownloadContent::contentID() const {
    // Like every accessor and setter below, takes lock_ and returns a copy or stores under it; the
    // lock is recursive, so subclass code already holding lock() may call them.
    std::lock_guard guard(lock_);
    return contentID_;
}

void DownloadContent::setContentID(int contentID) {
    std::lock_guard guard(lock_);
    contentID_ = contentID;
}

std::optional<std::string> DownloadContent::path() const {
    std::lock_guard guard(lock_);
    return path_;
}

std::optional<std::string> DownloadContent::temporaryFilePath() const {
    std::lock_guard guard(lock_);
    return temporaryFilePath_;
}

std::optional<fnd::Data> DownloadContent::data() const {
    std::lock_guard guard(lock_);
    return data_;
}

std::int64_t DownloadContent::recievedSize() const {
    std::lock_guard guard(lock_);
    return recievedSize_;
}

void DownloadContent::setRecievedSize(std::int64_t size) {
    std::lock_guard guard(lock_);
    recievedSize_ = size;
}

std::int64_t DownloadContent::expectedSize() const {
    std::lock_guard guard(lock_);
    return expectedSize_;
}

void DownloadContent::setExpectedSize(std::int64_t size) {
    std::lock_guard guard(lock_);
    expectedSize_ = size;
}

int DownloadContent::stat() const {
    // Finished, cancelled and failed all count as final, since isFinalLocked and report compare
    // with >= kStateFinished.
    std::lock_guard guard(lock_);
    return stat_;
}

std::string DownloadContent::MIMEType() const {
    std::lock_guard guard(lock_);
    return MIMEType_;
}

double DownloadContent::lastTime() const {
    std::lock_guard guard(lock_);
    return lastTime_;
}

std::int64_t DownloadContent::lastSize() const {
    std::lock_guard guard(lock_);
    return lastSize_;
}

float DownloadContent::downloadSpeed() const {
    std::lock_guard guard(lock_);
    return downloadSpeed_;
}

bool DownloadContent::overwrite() const {
    std::lock_guard guard(lock_);
    return overwrite_;
}

int DownloadContent::cachePolicy() const {
    std::lock_guard guard(lock_);
    return cachePolicy_;
}

bool DownloadContent::cachehit() const {
    std::lock_guard guard(lock_);
    return cachehit_;
}

std::optional<std::string> DownloadContent::identifier() const {
    std::lock_guard guard(lock_);
    return identifier_;
}

fnd::Dictionary DownloadContent::userInfo() const {
    std::lock_guard guard(lock_);
    return userInfo_;
}

void DownloadContent::setAlertError(bool alert) {
    std::lock_guard lock(lock_);
    alertError_ = alert;
}

bool DownloadContent::alertError() const {
    std::lock_guard guard(lock_);
    return alertError_;
}

}  // namespace korvane
