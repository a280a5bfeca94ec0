#pragma once
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "AmberConnection.h"
#include "fnd/Error.h"
#include "fnd/URL.h"

namespace korvane {

class AmberURLDownload;

class AmberURLDownloadDelegate {
public:
    virtual ~AmberURLDownloadDelegate() = default;
    virtual void downloadDidFinish(AmberURLDownload& /*download*/) {}
    virtual void downloadDidFail(AmberURLDownload& /*download*/, const fnd::Error& /*error*/) {}
};

// Fetches a video file into place, streaming to disk. When part of the file is there already it
// asks only for the rest ("Range: bytes=<length>-") and appends the answer, but only a 206 whose
// Content-Range starts at that length; a 200 rewrites the file from the start; anything else
// fails. Bytes that arrived before a cut stay in the file for the next attempt. A finished file
// that is not a video, or one over kMaxBytes, is deleted and the download fails. Main thread.
class AmberURLDownload {
public:
    static constexpr std::int64_t kMaxBytes = 64ll << 20;

    // Starts at once; the delegate is not owned and must outlive the download or clear itself.
    AmberURLDownload(const fnd::URL& url, std::string filePath, AmberURLDownloadDelegate* delegate);
    ~AmberURLDownload();

    AmberURLDownloadDelegate* delegate() const { return delegate_; }
    void setDelegate(AmberURLDownloadDelegate* d) { delegate_ = d; }
    bool isFirstDownload() const { return firstDownload_; }
    std::int64_t offset() const { return offset_; }
    const std::string& filePath() const { return filePath_; }

    // Whether the file's first bytes are those of a movie container this platform plays.
    static bool looksLikeVideo(const std::string& path);

private:
    void start();
    void didReceiveResponse(const fnd::URLResponse& response);
    void didReceiveData(const fnd::Data& data);
    void didFinish();
    void fail(const fnd::Error& error);
    void closeFile();

    fnd::URL url_;
    std::string filePath_;
    AmberURLDownloadDelegate* delegate_ = nullptr;
    bool firstDownload_ = true;
    std::int64_t offset_ = 0;
    std::int64_t written_ = 0;
    std::FILE* file_ = nullptr;
    bool touched_ = false;  // the file was opened for this answer
    std::optional<fnd::Error> failure_;
    std::shared_ptr<AmberConnection> connection_;
};

}  // namespace korvane
