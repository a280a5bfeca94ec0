/*
 * Keeps one cached video ad: its ad, sanitized id, source URL, expiry, play count and finished
 * flag, plus the file paths derived from the id. make builds a record from an ad, and
 * loadFromArchive rebuilds one from the binary property list that save writes.
 * startOrFinishDownloadWithDelegate runs an AmberURLDownload into localPath_. When this record is
 * that download's delegate, a finished download marks the record complete, writes the
 * pending-video record and saves. Either outcome drops the download on a later run loop turn.
 */
#include "AmberVideoCache.h"

#include "fnd/Files.h"
#include "fnd/Log.h"
#include "fnd/PropertyList.h"
#include "fnd/RunLoop.h"
#include "fnd/Strings.h"

namespace korvane {
namespace {

std::string sanitized(std::string_view text, std::size_t cap) {
    std::string out;
    for (char c : text) {
        // The cap counts kept characters, so "ab/../c.d" becomes "abcd", and at most cap
        // characters survive.
        if (out.size() >= cap) break;
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-')
            out += c;
    }
    return out;
}

// The extension of the video's URL, reduced like the id.
std::string extensionOf(const std::optional<fnd::URL>& url) {
    return url ? sanitized(url->pathExtension(), 8) : std::string();
}

}  // namespace

std::string AmberVideoCache::sanitizedId(std::string_view videoId) { return sanitized(videoId, kMaxIdLength); }

std::string AmberVideoCache::cacheFolder() {
    return fnd::appendingPathComponent(fnd::homeDirectory(), "Library/Caches/AmberSDK");
}

std::string AmberVideoCache::pendingVideoPath() { return fnd::appendingPathComponent(cacheFolder(), "cachedVideo.plist"); }

std::shared_ptr<AmberVideoCache> AmberVideoCache::make(const std::shared_ptr<AmberJSONAd>& ad) {
    // A record is made only when the id keeps at least one character, which every path below
    // needs.
    if (!ad || !ad->videoId() || sanitizedId(*ad->videoId()).empty()) return nullptr;
    std::shared_ptr<AmberVideoCache> record(new AmberVideoCache());
    record->updateWithNewAd(ad);
    // Set to 0 rather than left unset so that save writes a play count.
    record->numPlays_ = 0;
    return record;
}

AmberVideoCache::~AmberVideoCache() {
    if (download_) download_->setDelegate(nullptr);
}

void AmberVideoCache::updateWithNewAd(const std::shared_ptr<AmberJSONAd>& ad) {
    ad_ = ad;
    id_ = ad && ad->videoId() ? sanitizedId(*ad->videoId()) : std::string();
    url_ = ad ? ad->videoContentURL() : std::nullopt;
    experation_ = ad ? ad->videoExpirationDate() : std::nullopt;
    // The path is recomputed because both the id and the URL's extension can change with the ad.
    localPath_ = localFilePath();
}

// An ad's files carry a prefix of their kind, so no id or extension an ad chooses can name the
// SDK's own record or the other kind's file.
std::string AmberVideoCache::localFilePath() const {
    // Id "v1" with a URL whose extension is "mp4" gives "video-v1.mp4" in the folder; with no
    // extension the name ends in ".".
    return fnd::appendingPathComponent(cacheFolder(), kVideoFilePrefix + id_ + "." + extensionOf(url_));
}

std::string AmberVideoCache::archivedFilePath() const { return archivePathFor(id_); }

std::string AmberVideoCache::archivePathFor(const std::string& id) {
    return fnd::appendingPathComponent(cacheFolder(), kRecordFilePrefix + id + ".amberarchive");
}

bool AmberVideoCache::save() const {
    fnd::createDirectory(cacheFolder(), true);
    fnd::Dictionary r;
    if (ad_) r["ad"] = ad_->record();
    r["vid"] = id_;
    if (url_) r["url"] = url_->absoluteString();
    if (experation_) r["experation"] = *experation_;
    r["downloadFinished"] = downloadFinished_;
    // numPlays is written only when set; loadFromArchive leaves it unset when the key is missing
    // or not a number.
    if (numPlays_) r["numPlays"] = *numPlays_;
    return fnd::writePropertyListFile(archivedFilePath(), fnd::Value(r), fnd::PlistFormat::Binary);
}

std::shared_ptr<AmberVideoCache> AmberVideoCache::loadFromArchive(const std::string& videoId) {
    std::string id = sanitizedId(videoId);
    if (id.empty()) return nullptr;
    std::string path = archivePathFor(id);
    if (!fnd::fileExists(path)) return nullptr;
    auto value = fnd::readPropertyListFile(path);
    if (!value || !value->isDictionary()) return nullptr;
    const fnd::Value& v = *value;
    // A record whose stored id differs from the one asked for is treated as absent.
    if (v["vid"].toString() != id) return nullptr;
    std::shared_ptr<AmberVideoCache> record(new AmberVideoCache());
    record->id_ = id;
    if (const fnd::Value* ad = v.find("ad")) record->ad_ = AmberJSONAd::fromRecord(*ad);
    if (auto url = v["url"].toString()) record->url_ = fnd::URL::parse(*url);
    if (auto date = v["experation"].date()) record->experation_ = *date;
    record->downloadFinished_ = v["downloadFinished"].toBool();
    if (v["numPlays"].isNumber()) record->numPlays_ = int(v["numPlays"].toInteger());
    // The file's place follows from the id, never from what the record says.
    record->localPath_ = record->localFilePath();
    return record;
}

// Reads and parses the whole record rather than only checking that the file exists.
bool AmberVideoCache::cacheExists(const std::string& videoId) { return loadFromArchive(videoId) != nullptr; }

bool AmberVideoCache::isDownloadComplete() {
    if (!fnd::fileExists(localPath_) || !downloadFinished_) return false;
    // An expired file is deleted, but the record and its finished flag remain, so later calls
    // return false through the missing file.
    if (experation_ && experation_->timeIntervalSinceNow() < 0) {
        fnd::removeItem(localPath_);
        return false;
    }
    return true;
}

void AmberVideoCache::incrementNumPlaysBy(int n) { numPlays_ = numPlays_.value_or(0) + n; }

void AmberVideoCache::startOrFinishDownloadWithDelegate(AmberURLDownloadDelegate* delegate) {
    if (!url_) return;
    fnd::createDirectory(cacheFolder(), true);
    // Detaching the old download first stops its callbacks from reaching the previous delegate
    // before download_ is replaced.
    if (download_) download_->setDelegate(nullptr);
    // A partial file already at localPath_ makes the new download resume with a Range request.
    download_ = std::make_shared<AmberURLDownload>(*url_, localPath_, delegate);
}

void AmberVideoCache::restartDownloadWithDelegate(AmberURLDownloadDelegate* delegate) {
    if (download_) download_->setDelegate(nullptr);
    download_.reset();
    // Deleting the file first makes the new download start from byte 0.
    fnd::removeItem(localPath_);
    startOrFinishDownloadWithDelegate(delegate);
}

void AmberVideoCache::downloadDidFinish(AmberURLDownload&) {
    downloadFinished_ = true;
    fnd::Dictionary pending;
    // The pending record names this video's id; the next finished download overwrites it.
    pending["needToPlayVideo"] = id_;
    fnd::createDirectory(cacheFolder(), true);
    fnd::writePropertyListFile(pendingVideoPath(), fnd::Value(pending), fnd::PlistFormat::XML);
    save();
    if (download_) download_->setDelegate(nullptr);
    // The download may still be on the stack: let it go on a later turn.
    auto done = std::move(download_);
    // The posted lambda holds a reference, so the download outlives the callback it may still be
    // inside.
    fnd::RunLoop::main().post([done] {});
}

void AmberVideoCache::downloadDidFail(AmberURLDownload&, const fnd::Error&) {
    if (download_) download_->setDelegate(nullptr);
    // A failure leaves downloadFinished_ and the file as the download left them.
    auto done = std::move(download_);
    fnd::RunLoop::main().post([done] {});
}

}  // namespace korvane
