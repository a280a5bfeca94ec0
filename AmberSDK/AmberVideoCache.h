#pragma once
#include <memory>
#include <optional>
#include <string>

#include "AmberJSONAd.h"
#include "AmberURLDownload.h"
#include "fnd/Date.h"
#include "fnd/URL.h"

namespace korvane {

// The record of one cached video ad: which ad, which video, where it comes from and lies, until
// when it may be played, how often it was played and whether its download finished. Records and
// videos live in the SDK's own folder under Library/Caches ("AmberSDK"), named by the video id
// reduced to [A-Za-z0-9_-] (at most kMaxIdLength characters); records are property lists.
// "cachedVideo.plist" there names the video that finished downloading last and waits to be
// played. Main thread only.
class AmberVideoCache : public AmberURLDownloadDelegate {
public:
    static constexpr std::size_t kMaxIdLength = 64;

    // For an ad with a video id and URL; nullptr when the id has nothing usable.
    static std::shared_ptr<AmberVideoCache> make(const std::shared_ptr<AmberJSONAd>& ad);
    ~AmberVideoCache() override;

    // The record stored for the id, nullptr when there is none (or it is not a record).
    static std::shared_ptr<AmberVideoCache> loadFromArchive(const std::string& videoId);
    static bool cacheExists(const std::string& videoId);
    // The file name part for an id ("" when nothing of it is usable).
    static std::string sanitizedId(std::string_view videoId);
    // The SDK's folder; it holds the pending-video record ("cachedVideo.plist") and, under the
    // prefixes, each ad's video file and record.
    static std::string cacheFolder();
    static std::string pendingVideoPath();
    static constexpr const char* kVideoFilePrefix = "video-";
    static constexpr const char* kRecordFilePrefix = "record-";
    static std::string archivePathFor(const std::string& sanitizedId);

    // The new ad's values; the play count and the finished flag stay.
    void updateWithNewAd(const std::shared_ptr<AmberJSONAd>& ad);
    std::string localFilePath() const;
    std::string archivedFilePath() const;
    bool save() const;
    // Whether the whole file is there and may still be played (an expired file is deleted).
    bool isDownloadComplete();
    void incrementNumPlaysBy(int n);
    void startOrFinishDownloadWithDelegate(AmberURLDownloadDelegate* delegate);
    void restartDownloadWithDelegate(AmberURLDownloadDelegate* delegate);

    void downloadDidFinish(AmberURLDownload& download) override;
    void downloadDidFail(AmberURLDownload& download, const fnd::Error& error) override;

    const std::shared_ptr<AmberJSONAd>& ad() const { return ad_; }
    const std::string& vid() const { return id_; }
    const std::optional<fnd::URL>& url() const { return url_; }
    std::optional<int> numPlays() const { return numPlays_; }
    const std::optional<fnd::Date>& experation() const { return experation_; }
    const std::string& localPath() const { return localPath_; }
    bool downloadFinished() const { return downloadFinished_; }
    void setDownloadFinished(bool f) { downloadFinished_ = f; }
    bool isDownloading() const { return download_ != nullptr; }
    const std::shared_ptr<AmberURLDownload>& download() const { return download_; }

private:
    AmberVideoCache() = default;

    std::shared_ptr<AmberJSONAd> ad_;
    std::string localPath_;
    std::optional<fnd::Date> experation_;
    std::optional<int> numPlays_;
    std::optional<fnd::URL> url_;
    std::string id_;
    bool downloadFinished_ = false;
    std::shared_ptr<AmberURLDownload> download_;
};

}  // namespace korvane
