/*
 * Downloads one URL into a file and resumes from the file's current size when the file already
 * exists. The constructor measures the file and starts a connection. The connection's handlers
 * call didReceiveResponse, then didReceiveData for each chunk, then didFinish or fail. The first
 * problem is latched in failure_; after that, data is ignored and the delegate is told once at the
 * end. A finished file must also pass looksLikeVideo.
 */
#include "AmberURLDownload.h"

#include <cstring>

#include "AmberValues.h"
#include "fnd/Files.h"
#include "fnd/Log.h"
#include "fnd/Strings.h"

namespace korvane {
namespace {

fnd::Error downloadError(const std::string& why) {
    return fnd::Error(fnd::kURLErrorDomain, -1, {{"NSLocalizedDescription", why}});
}

}  // namespace

AmberURLDownload::AmberURLDownload(const fnd::URL& url, std::string filePath, AmberURLDownloadDelegate* delegate)
    : url_(url), filePath_(std::move(filePath)), delegate_(delegate) {
    // An existing file means a resumed download: its size, say 1,000,000 bytes, becomes offset_,
    // and start sends "Range: bytes=1000000-".
    if (auto attrs = fnd::attributesOfItem(filePath_)) {
        firstDownload_ = false;
        offset_ = std::int64_t(attrs->size);
    }
    start();
}

AmberURLDownload::~AmberURLDownload() {
    // The connection's handlers capture this, so the connection is cancelled before the object
    // goes away.
    if (connection_) connection_->cancel();
    closeFile();
}

void AmberURLDownload::start() {
    fnd::URLRequest request(url_);
    if (offset_ > 0) request.setValue("bytes=" + std::to_string(offset_) + "-", "Range");
    // kMaxBytes is 64 << 20, that is 67,108,864 bytes.
    request.setMaximumResponseLength(kMaxBytes);
    AmberConnection::Handlers h;
    h.response = [this](const fnd::URLResponse& r) { didReceiveResponse(r); };
    h.data = [this](const fnd::Data& d) { didReceiveData(d); };
    h.finish = [this] { didFinish(); };
    h.fail = [this](const fnd::Error& e) { fail(e); };
    connection_ = AmberConnection::start(request, std::move(h));
}

void AmberURLDownload::closeFile() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
}

void AmberURLDownload::didReceiveResponse(const fnd::URLResponse& response) {
    const fnd::HTTPURLResponse* http = response.asHTTP();
    // A response without an HTTP status is treated as a plain 200.
    int status = http ? http->statusCode() : 200;
    bool append = false;
    if (status == 206 && offset_ > 0) {
        // Only the rest that was asked for may be appended.
        auto range = http->valueForHTTPHeaderField("Content-Range").value_or("");
        // With offset_ 5000 the header must start "bytes 5000-". A 206 to a request sent without a
        // Range (offset_ 0) falls through to the non-200 failure.
        std::string expected = "bytes " + std::to_string(offset_) + "-";
        if (!fnd::hasPrefix(fnd::trim(range), expected)) {
            failure_ = downloadError("the server answered another range: " + range);
            // Failing before the file is opened leaves touched_ false, so the bytes already on
            // disk are kept.
            return;
        }
        append = true;
    } else if (status != 200) {
        failure_ = downloadError("the server answered " + std::to_string(status));
        return;
    }
    closeFile();
    // "wb" truncates, so a 200 answering a Range request restarts the file from byte 0.
    file_ = std::fopen(filePath_.c_str(), append ? "ab" : "wb");
    if (!file_) {
        failure_ = fnd::Error::posix(errno, filePath_);
        return;
    }
    touched_ = true;
    written_ = append ? offset_ : 0;
}

void AmberURLDownload::didReceiveData(const fnd::Data& data) {
    if (failure_ || !file_) return;
    // written_ starts at offset_ when appending, so the cap covers the whole file: 60 MiB on disk
    // plus a 5 MiB chunk fails.
    if (written_ + std::int64_t(data.size()) > kMaxBytes) {
        failure_ = downloadError("the video is too large");
        return;
    }
    if (std::fwrite(data.data(), 1, data.size(), file_) != data.size()) {
        failure_ = fnd::Error::posix(errno, filePath_);
        return;
    }
    written_ += std::int64_t(data.size());
}

void AmberURLDownload::didFinish() {
    connection_.reset();
    // If no file was ever opened, flushed is false; a failure recorded earlier still takes
    // precedence over the write error.
    bool flushed = file_ && std::fflush(file_) == 0;
    closeFile();
    if (!failure_ && !flushed) failure_ = downloadError("the video could not be written");
    if (!failure_ && !looksLikeVideo(filePath_)) failure_ = downloadError("the download is not a video");
    if (failure_) {
        // A wrong answer leaves nothing behind that could be taken for part of the video.
        if (touched_) fnd::removeItem(filePath_);
        // Copied to a local so the reference handed to the delegate stays valid even if the
        // delegate releases this download.
        fnd::Error error = *failure_;
        if (delegate_) delegate_->downloadDidFail(*this, error);
        return;
    }
    if (delegate_) delegate_->downloadDidFinish(*this);
}

void AmberURLDownload::fail(const fnd::Error& error) {
    connection_.reset();
    // What arrived before the cut stays for the next attempt, unless it was not the video.
    closeFile();
    // A connection error alone keeps the partial file for the next Range request. Only a failure
    // recorded earlier deletes the file, and that earlier reason is what the delegate receives.
    if (failure_ && touched_) fnd::removeItem(filePath_);
    if (delegate_) delegate_->downloadDidFail(*this, failure_.value_or(error));
}

bool AmberURLDownload::looksLikeVideo(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    unsigned char h[189] = {};
    std::size_t n = std::fread(h, 1, sizeof h, f);
    std::fclose(f);
    // Fewer than 12 bytes rules out every container test below; the last test also needs the whole
    // buffer filled.
    if (n < 12) return false;
    auto at = [&](std::size_t off, const char* s) { return std::memcmp(h + off, s, std::strlen(s)) == 0; };
    if (h[0] == 0x1A && h[1] == 0x45 && h[2] == 0xDF && h[3] == 0xA3) return true;  // Matroska, WebM
    if (at(4, "ftyp") || at(4, "moov") || at(4, "mdat") || at(4, "free") || at(4, "wide")) return true;  // MP4, QuickTime
    if (at(0, "OggS")) return true;
    if (at(0, "RIFF") && at(8, "AVI ")) return true;
    if (h[0] == 0 && h[1] == 0 && h[2] == 1 && h[3] == 0xBA) return true;  // MPEG program stream
    if (n == sizeof h && h[0] == 0x47 && h[188] == 0x47) return true;  // MPEG transport stream
    if (at(0, "FLV")) return true;
    return false;
}

}  // namespace korvane
