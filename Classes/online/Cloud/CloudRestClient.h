#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "fnd/Error.h"
#include "fnd/URLRequest.h"
#include "online/Cloud/CloudMetadata.h"
#include "online/Cloud/CloudRestClientDelegate.h"
#include "online/Cloud/CloudSession.h"
#include "online/OAuth/NetURLRequestParameter.h"

namespace korvane {

class CloudRequest;

// Where the Cloud service answers. Every call goes over HTTPS; the authority file, when set,
// is trusted instead of the system's (a private authority in tests).
struct CloudServiceEndpoints {
    std::string apiHost = "api.cloud.korvane.app";
    std::string contentHost = "content.cloud.korvane.app";
    std::string certificateAuthorityFile;
};

// Codes of CloudErrorDomain made by the client itself (the others are HTTP statuses).
enum CloudErrorCode : int {
    kCloudErrorUploadNotWritten = 1000,  // the upload body could not be written
    kCloudErrorUploadSourceMissing = 1001,
    kCloudErrorInvalidReply = 1002,  // a reply of status 200 that cannot be read
};

// The client of the Cloud REST API, version 0. Each caller makes its own client over the shared
// session, starts calls and hears the results through its delegate. Every call is one
// OAuth-signed HTTPS request; calls start and report on the main run loop, only a metadata reply
// is parsed on a background thread.
//
// Remote paths begin with "/" and are relative to the root ("/Books/a.pdf" under "cloud").
// Dropping the client cancels whatever is in flight without callbacks, so a delegate that owns
// its client never hears from it after it let go of it.
class CloudRestClient : public std::enable_shared_from_this<CloudRestClient> {
public:
    static constexpr const char* kDefaultRoot = "cloud";
    static constexpr const char* kAPIVersion = "0";
    // Files are copied into an upload body in pieces of this size.
    static constexpr size_t kUploadChunkSize = 524288;

    static CloudServiceEndpoints serviceEndpoints();
    static void setServiceEndpoints(CloudServiceEndpoints endpoints);

    // initWithSession: / initWithSession:root:.
    static std::shared_ptr<CloudRestClient> initWithSession(std::shared_ptr<CloudSession> session,
                                                            std::string root = kDefaultRoot);
    ~CloudRestClient();
    CloudRestClient(const CloudRestClient&) = delete;
    CloudRestClient& operator=(const CloudRestClient&) = delete;

    // ---- calls
    void loginWithEmail(const std::string& email, const std::string& password);
    // With a hash, a folder unchanged since it answers restClientMetadataUnchangedAtPath.
    void loadMetadata(const std::string& path, const std::optional<std::string>& hash = std::nullopt);
    void loadFile(const std::string& path, const std::string& destinationPath);
    // Stops the download of that path without callbacks; nothing when there is none.
    void cancelFileLoad(const std::string& path);
    void loadThumbnail(const std::string& path, const std::optional<std::string>& size,
                       const std::string& destinationPath);
    // Uploads the local file into the remote folder under the given name.
    void uploadFile(const std::string& filename, const std::string& toPath, const std::string& fromPath);
    void moveFrom(const std::string& fromPath, const std::string& toPath);
    void copyFrom(const std::string& fromPath, const std::string& toPath);
    void deletePath(const std::string& path);
    void createFolder(const std::string& path);
    void loadAccountInfo();
    void createAccount(const std::string& email, const std::string& password, const std::string& firstName,
                       const std::string& lastName);
    // Cancels every call in flight; no callbacks follow.
    void cancel();

    // The path percent-encoded for a URL: "/" stays, everything but letters, digits, "-", "."
    // and "_" is escaped ("~" included).
    static std::string escapePath(std::string_view path);
    // A signed request: "%s://%s/%s%s" of scheme, host, version and escaped path, with the
    // session's OAuth parameters and the given ones, GET unless a method is given.
    fnd::URLRequest requestWithProtocol(const std::string& protocol, const std::string& host, const std::string& path,
                                        const NetURLParameterDictionary& parameters,
                                        const std::optional<std::string>& method = std::nullopt) const;

    // A metadata reply read into a record: nullopt (and an error of kCloudErrorInvalidReply with
    // the user information) when it is not a JSON object or its path is not confined; entries
    // that do not lie directly inside the record's folder are left out.
    static std::optional<CloudMetadata> metadataFromReply(const std::optional<fnd::Value>& json,
                                                          const fnd::Dictionary& userInfo, fnd::Error* error);

    // The temporary body file of the latest upload, while it runs.
    const std::optional<std::string>& tempUploadFilePath() const { return tempUploadFilePath_; }
    CloudRestClientDelegate* delegate() const { return delegate_; }
    // Not owned; the delegate clears it (or drops the client) before it goes away.
    void setDelegate(CloudRestClientDelegate* delegate) { delegate_ = delegate; }
    const std::shared_ptr<CloudSession>& session() const { return session_; }
    const std::string& root() const { return root_; }
    // Calls in flight (file downloads included), until their delegate hears of them: a listing
    // whose reply is still being read counts.
    size_t numberOfRequestsInFlight() const { return requests_.size() + loadRequests_.size() + pendingParses_.size(); }

private:
    struct Private {};

public:
    CloudRestClient(Private, std::shared_ptr<CloudSession> session, std::string root);

private:
    using RequestPtr = std::shared_ptr<CloudRequest>;
    using Handler = void (CloudRestClient::*)(CloudRequest&);

    RequestPtr startRequest(fnd::URLRequest request, Handler handler, fnd::Dictionary userInfo);
    void forget(CloudRequest& request);
    void checkForAuthenticationFailure(CloudRequest& request);
    fnd::URLRequest secured(fnd::URLRequest request) const;
    void removeUploadFile(CloudRequest& request);

    void requestDidLogin(CloudRequest& request);
    void requestDidLoadMetadata(CloudRequest& request);
    // On a background thread: reads the reply into a record (or an error) and hands it to the
    // client on the main thread, if the client is still there.
    static void parseMetadataWithRequest(std::weak_ptr<CloudRestClient> client, RequestPtr request,
                                         std::uint64_t token);
    void didParseMetadata(std::uint64_t token, const std::optional<CloudMetadata>& metadata,
                          const std::optional<fnd::Error>& error);
    void requestLoadProgress(CloudRequest& request);
    void requestDidLoadFile(CloudRequest& request);
    void requestDidLoadThumbnail(CloudRequest& request);
    void requestUploadProgress(CloudRequest& request);
    void requestDidUploadFile(CloudRequest& request);
    void requestDidMovePath(CloudRequest& request);
    void requestDidCopyPath(CloudRequest& request);
    void requestDidDeletePath(CloudRequest& request);
    void requestDidCreateDirectory(CloudRequest& request);
    void requestDidLoadAccountInfo(CloudRequest& request);
    void requestDidCreateAccount(CloudRequest& request);

    std::shared_ptr<CloudSession> session_;
    std::string root_;
    std::vector<RequestPtr> requests_;
    std::map<std::string, RequestPtr> loadRequests_;
    CloudRestClientDelegate* delegate_ = nullptr;
    std::optional<std::string> tempUploadFilePath_;
    // The body file of each upload in flight.
    std::map<const CloudRequest*, std::string> uploadFiles_;
    // Metadata replies being parsed; a cancelled one is dropped when it comes back.
    std::set<std::uint64_t> pendingParses_;
    std::uint64_t nextParse_ = 1;
};

// Writes the multipart body of an upload into a new temporary file: the boundary (a new UUID),
// the form part "file" with the given file name, the source file copied in pieces, the closing
// boundary. Sets the request's "Content-Type", "Content-Length" and body stream. 0 on success
// (the file's path in tempPath); kCloudErrorUploadNotWritten when the file cannot be made or the
// source cannot be read whole (nothing is left behind then).
int createMultipartUploadFile(fnd::URLRequest& request, const std::string& formFilename, const std::string& sourcePath,
                              std::string* tempPath);

}  // namespace korvane
