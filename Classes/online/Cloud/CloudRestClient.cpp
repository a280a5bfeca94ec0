/*
 * Runs the Cloud service's REST calls: each public method builds an OAuth-signed HTTPS request
 * against the API or content host and starts it as a CloudRequest whose completion calls a member
 * handler. The handler releases the request and reports to the delegate. Running requests are
 * owned by requests_, except the newest download of each path, which sits in loadRequests_ so
 * cancelFileLoad can find it. Metadata replies are parsed on a detached thread and handed back to
 * the main thread under a token that cancel() voids. Uploads first write a multipart body into a
 * temporary file, tracked per request in uploadFiles_ and removed when the request ends or the
 * client cancels.
 */
#include "online/Cloud/CloudRestClient.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>

#include "core/ErrorMessages.h"
#include "crypto/Crypto.h"
#include "fnd/Files.h"
#include "fnd/Log.h"
#include "fnd/Strings.h"
#include "fnd/Thread.h"
#include "online/Cloud/CloudAccountInfo.h"
#include "online/Cloud/CloudPathUtils.h"
#include "online/Cloud/CloudRequest.h"
#include "online/Cloud/CloudTempFile.h"
#include "online/OAuth/NetOAuthSignatureParameter.h"
#include "online/OAuth/NetOAuthURLRequest.h"

namespace korvane {

namespace {

// Every request this file builds, signed or not, uses this scheme.
constexpr const char* kScheme = "https";

// Function-local statics exist on first use, whatever order static objects start in; every read
// and write of the endpoints takes this mutex and copies the whole value.
std::mutex& endpointsMutex() {
    static std::mutex m;
    return m;
}
CloudServiceEndpoints& endpointsSlot() {
    static CloudServiceEndpoints endpoints;
    return endpoints;
}

// Gives an empty string for a missing key, for a value that is not a string and for an empty value
// alike, so callers treat all three the same (login, for one, fails on any of them).
std::string stringIn(const fnd::Dictionary& info, const char* key) {
    auto it = info.find(key);
    if (it == info.end() || !it->second.string()) return {};
    return *it->second.string();
}

// Copies the request's user information (root, path and so on) into the error, so the delegate can
// tell which call got the unreadable reply.
fnd::Error invalidReply(const fnd::Dictionary& userInfo) {
    fnd::Dictionary info = userInfo;
    info["error"] = "The server's reply could not be read.";
    return fnd::Error(CloudErrorDomain, kCloudErrorInvalidReply, std::move(info));
}

// Empty when the body is not JSON or is a JSON array, so the move, folder and account reports then
// build their objects from an empty dictionary.
fnd::Dictionary replyDictionary(const CloudRequest& request) {
    auto json = request.resultJSON();
    if (json && json->dictionary()) return *json->dictionary();
    return {};
}

// The file name as it goes into the signed parameters and the form part: characters that would
// end or break the quoted name of the part header become "-".
std::string formFilenameFor(const std::string& filename) {
    // For example a"b;c.txt becomes a-b-c.txt; the same result is both signed and written into the
    // part header, so the two always agree.
    std::string name = filename;
    for (char& c : name)
        if (c == ';' || c == '"' || c == '\\' || c == '\r' || c == '\n' || c == '\0') c = '-';
    return name;
}

// write may take fewer bytes than asked, so this loops until all n are written; EINTR retries,
// while any other error returns false with part of the bytes already written.
bool writeAll(int fd, const void* bytes, size_t n) {
    const auto* p = static_cast<const char*>(bytes);
    while (n > 0) {
        ssize_t written = ::write(fd, p, n);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += written;
        n -= static_cast<size_t>(written);
    }
    return true;
}

}  // namespace

// ---- endpoints and life

CloudServiceEndpoints CloudRestClient::serviceEndpoints() {
    // Returns a copy, so the caller reads its fields after the lock is released.
    std::lock_guard lock(endpointsMutex());
    return endpointsSlot();
}

// Takes effect for requests built afterwards; running requests keep the hosts and certificate file
// they were built with.
void CloudRestClient::setServiceEndpoints(CloudServiceEndpoints endpoints) {
    std::lock_guard lock(endpointsMutex());
    endpointsSlot() = std::move(endpoints);
}

std::shared_ptr<CloudRestClient> CloudRestClient::initWithSession(std::shared_ptr<CloudSession> session,
                                                                  std::string root) {
    // The Private tag restricts construction to this factory, so every client is owned by a
    // shared_ptr, which the handlers' shared_from_this calls need.
    return std::make_shared<CloudRestClient>(Private{}, std::move(session), std::move(root));
}

CloudRestClient::CloudRestClient(Private, std::shared_ptr<CloudSession> session, std::string root)
    : session_(std::move(session)), root_(std::move(root)) {}

// The request callbacks capture a raw this; cancelling them all here means none can call into the
// destroyed client.
CloudRestClient::~CloudRestClient() { cancel(); }

void CloudRestClient::cancel() {
    // Both containers are moved out and emptied before any request is cancelled, so the members
    // are already empty while the cancels run.
    auto requests = std::move(requests_);
    auto loads = std::move(loadRequests_);
    requests_.clear();
    loadRequests_.clear();
    // Clearing the tokens makes didParseMetadata drop the result of any parse still running on its
    // thread.
    pendingParses_.clear();
    for (auto& request : requests) request->cancel();
    for (auto& [path, request] : loads) request->cancel();
    // Nothing will send the upload bodies any more.
    for (auto& [request, file] : uploadFiles_) fnd::removeItem(file);
    uploadFiles_.clear();
    tempUploadFilePath_.reset();
}

// ---- building requests

std::string CloudRestClient::escapePath(std::string_view path) { return fnd::percentEscape(path, ":?=,!$&'()*+;[]@#~"); }

// Reads the endpoints anew for each request; an empty certificate file name leaves the request's
// default trust as it is.
fnd::URLRequest CloudRestClient::secured(fnd::URLRequest request) const {
    std::string authority = serviceEndpoints().certificateAuthorityFile;
    if (!authority.empty()) request.setCertificateAuthorityFile(authority);
    return request;
}

fnd::URLRequest CloudRestClient::requestWithProtocol(const std::string& protocol, const std::string& host,
                                                     const std::string& path,
                                                     const NetURLParameterDictionary& parameters,
                                                     const std::optional<std::string>& method) const {
    std::string text = fnd::format("%s://%s/%s%s", protocol.c_str(), host.c_str(), kAPIVersion, escapePath(path).c_str());
    auto url = fnd::URL::parse(text);
    if (!url) {
        // Only a host that is not a host can get here; the load then fails as a bad URL.
        return fnd::URLRequest();
    }
    // The store's OAuth parameters come first and the call's parameters are appended, and the
    // signature covers them all; HMAC-SHA1 is used when the store names no signature method.
    NetOAuthCredentialConcreteStore& store = session_->credentialStore();
    NetURLRequestParameterArray all = store.oauthParameters();
    for (const auto& [name, value] : parameters) all.emplace_back(name, value);
    NetOAuthURLRequest oauthRequest(*url, std::move(all));
    if (method) oauthRequest.setHTTPMethod(*method);
    return secured(oauthRequest.urlRequestSignedWithSecret(store.signingKey(), store.signatureMethod().value_or("HMAC-SHA1")));
}

CloudRestClient::RequestPtr CloudRestClient::startRequest(fnd::URLRequest request, Handler handler,
                                                          fnd::Dictionary userInfo) {
    // handler is a pointer to a member function; the raw this stays valid because the client
    // cancels every request it holds in cancel() and its destructor.
    RequestPtr made = CloudRequest::initWithURLRequest(std::move(request), [this, handler](CloudRequest& r) {
        // The delegate may drop this client from inside a report; finish the handler first.
        auto self = shared_from_this();
        (this->*handler)(r);
    });
    // Setting the user information after the load starts is possible because the first callback
    // comes on a later run-loop turn.
    made->setUserInfo(std::move(userInfo));
    return made;
}

// Finds the request by address; nothing happens when it is not in requests_ (a download still in
// its loadRequests_ slot, for instance).
void CloudRestClient::forget(CloudRequest& request) {
    requests_.erase(std::remove_if(requests_.begin(), requests_.end(),
                                   [&](const RequestPtr& r) { return r.get() == &request; }),
                    requests_.end());
}

// Only an error of CloudErrorDomain with code 401, which CloudRequest makes from a 401 status,
// tells the session's delegate of an authorization failure.
void CloudRestClient::checkForAuthenticationFailure(CloudRequest& request) {
    const auto& error = request.error();
    if (error && error->domain == CloudErrorDomain && error->code == 401)
        if (auto delegate = session_->delegate()) delegate->sessionDidReceiveAuthorizationFailure(*session_);
}

// ---- login

void CloudRestClient::loginWithEmail(const std::string& email, const std::string& password) {
    // The user information stays empty, so the email and password never travel along in an error
    // of this request.
    auto request = requestWithProtocol(kScheme, serviceEndpoints().apiHost, "/token",
                                       {{"email", email}, {"password", password}});
    requests_.push_back(startRequest(std::move(request), &CloudRestClient::requestDidLogin, {}));
}

void CloudRestClient::requestDidLogin(CloudRequest& request) {
    // Keeps the client alive until the delegate calls below return, even if the delegate drops it
    // meanwhile.
    auto keep = shared_from_this();
    forget(request);
    if (request.error()) {
        if (delegate_) delegate_->restClientLoginFailedWithError(*this, *request.error());
        return;
    }
    fnd::Dictionary reply = replyDictionary(request);
    std::string token = stringIn(reply, "token");
    std::string secret = stringIn(reply, "secret");
    if (token.empty() || secret.empty()) {
        // Without both halves there is no link: a success here would leave the user signed out.
        if (delegate_) delegate_->restClientLoginFailedWithError(*this, invalidReply(request.userInfo()));
        return;
    }
    // The session stores the new pair, so requests built afterwards are signed with it.
    session_->updateAccessToken(token, secret);
    if (delegate_) delegate_->restClientDidLogin(*this);
}

// ---- metadata

void CloudRestClient::loadMetadata(const std::string& path, const std::optional<std::string>& hash) {
    NetURLParameterDictionary parameters;
    // With a hash the server can answer 304 when the folder is unchanged.
    if (hash) parameters["hash"] = *hash;
    auto request = requestWithProtocol(kScheme, serviceEndpoints().apiHost, "/metadata/" + root_ + path, parameters);
    requests_.push_back(startRequest(std::move(request), &CloudRestClient::requestDidLoadMetadata,
                                     {{"root", root_}, {"path", path}}));
}

void CloudRestClient::requestDidLoadMetadata(CloudRequest& request) {
    RequestPtr held = request.shared_from_this();
    forget(request);
    // Checked before the error, because CloudRequest turns every status but 200, 304 included,
    // into an error.
    if (request.statusCode() == 304) {
        if (delegate_) delegate_->restClientMetadataUnchangedAtPath(*this, stringIn(request.userInfo(), "path"));
        return;
    }
    if (request.error()) {
        checkForAuthenticationFailure(request);
        if (delegate_) delegate_->restClientLoadMetadataFailedWithError(*this, *request.error());
        return;
    }
    // Each parse gets a fresh number from a counter that only grows; the result counts only while
    // its number is still in pendingParses_.
    std::uint64_t token = nextParse_++;
    pendingParses_.insert(token);
    std::weak_ptr<CloudRestClient> weak = weak_from_this();
    // The thread holds the request strongly and the client only weakly, so a client freed during
    // the parse is not touched.
    fnd::detachThread([weak, held, token] { parseMetadataWithRequest(weak, held, token); });
}

void CloudRestClient::parseMetadataWithRequest(std::weak_ptr<CloudRestClient> client, RequestPtr request,
                                               std::uint64_t token) {
    fnd::Error failure;
    // Runs on the detached thread; a failed validation leaves failure filled and the metadata
    // empty.
    std::optional<CloudMetadata> metadata = metadataFromReply(request->resultJSON(), request->userInfo(), &failure);
    std::optional<fnd::Error> error;
    if (!metadata) error = failure;
    fnd::performOnMainThread(
        [client = std::move(client), request = std::move(request), token, metadata = std::move(metadata),
         error = std::move(error)]() mutable {
            // The result is handed back to the client only if it still exists; didParseMetadata
            // then checks the token.
            if (auto alive = client.lock()) alive->didParseMetadata(token, metadata, error);
            request.reset();  // released on the main thread, where it was made
        },
        false);
}

// Needs no client state, so the parse thread can call it without one; error may be null when the
// caller wants no error.
std::optional<CloudMetadata> CloudRestClient::metadataFromReply(const std::optional<fnd::Value>& json,
                                                                const fnd::Dictionary& userInfo, fnd::Error* error) {
    std::optional<CloudMetadata> metadata;
    if (json && json->dictionary()) metadata.emplace(*json->dictionary());
    // A reply that is no record, or whose path could leave the folder it is mirrored into, is
    // refused rather than shown as an empty folder.
    if (!metadata || !metadata->path() || !isConfinedCloudPath(*metadata->path())) {
        if (error) *error = invalidReply(userInfo);
        return std::nullopt;
    }
    const std::string folder = *metadata->path();
    // A record without contents counts as 0 both before and after, so nothing is logged for it.
    size_t before = metadata->contents() ? metadata->contents()->size() : 0;
    // Removes each entry that has no path or for which isDirectChildCloudPath(folder, path) is
    // false; the count removed is logged below.
    metadata->filterContents(
        [&](const CloudMetadata& entry) { return entry.path() && isDirectChildCloudPath(folder, *entry.path()); });
    size_t after = metadata->contents() ? metadata->contents()->size() : 0;
    if (after < before)
        fnd::logf("CloudRestClient#parseMetadataWithRequest: left out %zu entries that do not lie in the folder",
                  before - after);
    return metadata;
}

void CloudRestClient::didParseMetadata(std::uint64_t token, const std::optional<CloudMetadata>& metadata,
                                       const std::optional<fnd::Error>& error) {
    // erase returns 0 when cancel() already cleared the token, so the late result is dropped.
    if (!pendingParses_.erase(token)) return;  // cancelled meanwhile
    auto keep = shared_from_this();
    if (!delegate_) return;
    if (metadata)
        delegate_->restClientLoadedMetadata(*this, *metadata);
    else
        delegate_->restClientLoadMetadataFailedWithError(*this, error.value_or(invalidReply({})));
}

// ---- files

void CloudRestClient::loadFile(const std::string& path, const std::string& destinationPath) {
    // File bodies come from the content host, while metadata and file operations go to the API
    // host.
    auto request = requestWithProtocol(kScheme, serviceEndpoints().contentHost, "/files/" + root_ + path, {});
    RequestPtr made = startRequest(std::move(request), &CloudRestClient::requestDidLoadFile,
                                   {{"root", root_}, {"path", path}, {"destinationPath", destinationPath}});
    // With a result file name a 200 reply is written to a temporary file that replaces
    // destinationPath at the end, not kept in memory.
    made->setResultFilename(destinationPath);
    made->setDownloadProgressSelector([this](CloudRequest& r) { requestLoadProgress(r); });
    auto& slot = loadRequests_[path];
    // A second download of the same path takes the slot; the first runs on to its own report.
    if (slot) requests_.push_back(std::move(slot));
    slot = std::move(made);
}

// Only the request in the path's slot is cancelled; an older download displaced into requests_
// runs on, and an unknown path does nothing.
void CloudRestClient::cancelFileLoad(const std::string& path) {
    auto it = loadRequests_.find(path);
    if (it == loadRequests_.end()) return;
    RequestPtr request = std::move(it->second);
    loadRequests_.erase(it);
    // Erased before cancelling, so the slot is already free while cancel runs.
    request->cancel();
}

void CloudRestClient::requestLoadProgress(CloudRequest& request) {
    if (delegate_)
        delegate_->restClientLoadProgress(*this, request.downloadProgress(),
                                          stringIn(request.userInfo(), "destinationPath"));
}

void CloudRestClient::requestDidLoadFile(CloudRequest& request) {
    RequestPtr held = request.shared_from_this();
    std::string path = stringIn(request.userInfo(), "path");
    auto it = loadRequests_.find(path);
    // The address check keeps an older download that finishes late from removing the newer request
    // that now holds the slot.
    if (it != loadRequests_.end() && it->second.get() == &request)
        loadRequests_.erase(it);
    else
        forget(request);
    if (request.error()) {
        checkForAuthenticationFailure(request);
        if (delegate_) delegate_->restClientLoadFileFailedWithError(*this, *request.error());
        return;
    }
    if (!delegate_) return;
    std::string destination = stringIn(request.userInfo(), "destinationPath");
    auto contentType = request.responseHeader("Content-Type");
    auto eTag = request.responseHeader("Etag");
    // Reports in the first form the delegate accepts: each call returns whether it handled the
    // file, and the content-type and ETag form comes last.
    if (delegate_->restClientLoadedFile(*this, destination)) return;
    if (delegate_->restClientLoadedFileContentType(*this, destination, contentType)) return;
    delegate_->restClientLoadedFileContentTypeETag(*this, destination, contentType, eTag);
}

// A thumbnail has no progress reports and is not kept in loadRequests_, so cancelFileLoad cannot
// stop it; cancel() still does.
void CloudRestClient::loadThumbnail(const std::string& path, const std::optional<std::string>& size,
                                    const std::string& destinationPath) {
    NetURLParameterDictionary parameters;
    if (size) parameters["size"] = *size;
    auto request =
        requestWithProtocol(kScheme, serviceEndpoints().contentHost, "/thumbnails/" + root_ + path, parameters);
    RequestPtr made = startRequest(std::move(request), &CloudRestClient::requestDidLoadThumbnail,
                                   {{"root", root_}, {"path", path}, {"destinationPath", destinationPath}});
    made->setResultFilename(destinationPath);
    requests_.push_back(std::move(made));
}

void CloudRestClient::requestDidLoadThumbnail(CloudRequest& request) {
    RequestPtr held = request.shared_from_this();
    forget(request);
    if (request.error()) {
        checkForAuthenticationFailure(request);
        if (delegate_) delegate_->restClientLoadThumbnailFailedWithError(*this, *request.error());
        return;
    }
    if (delegate_) delegate_->restClientLoadedThumbnail(*this, stringIn(request.userInfo(), "destinationPath"));
}

// ---- uploads

int createMultipartUploadFile(fnd::URLRequest& request, const std::string& formFilename,
                              const std::string& sourcePath, std::string* tempPath) {
    // A fresh UUID string serves as the part boundary; the Content-Type header that names it is
    // set on the request before the body is written.
    std::string boundary = crypto::uuidString();
    request.setValue("multipart/form-data; boundary=" + boundary, "Content-Type");
    // Returns 0 on success and kCloudErrorUploadNotWritten on every failure; on failure the
    // temporary file is closed and removed.
    auto temp = createCloudTempFile(".txt");
    if (!temp) {
        fnd::logLine("CloudRestClient#uploadFileToRoot:path:filename:fromPath: failed to create file");
        return kCloudErrorUploadNotWritten;
    }
    // fail closes and removes the temporary file but never the source descriptor, so each caller
    // closes the source first.
    auto fail = [&](const char* message) {
        fnd::logLine(message);
        ::close(temp->fileDescriptor);
        fnd::removeItem(temp->path);
        return kCloudErrorUploadNotWritten;
    };
    // The body is this part header, the raw source bytes and the closing boundary, in that order.
    std::string head = "--" + boundary + "\r\n" + "Content-Disposition: form-data; name=\"file\"; filename=\"" +
                       formFilename + "\"\r\nContent-Type: application/octet-stream\r\n\r\n";
    if (!writeAll(temp->fileDescriptor, head.data(), head.size()))
        return fail("CloudRestClient#uploadFileToRoot:path:filename:fromPath: failed to create file");

    int source = ::open(sourcePath.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    // fstat checks the descriptor that is read afterwards, and S_ISREG refuses directories, FIFOs
    // and devices.
    if (source < 0 || ::fstat(source, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (source >= 0) ::close(source);
        // Sending an empty file in its place would overwrite the online copy with nothing.
        return fail("CloudRestClient#uploadFileToRoot:path:filename:fromPath: unable to open sourceFile");
    }
    // Reads in chunks of kUploadChunkSize, so memory use does not grow with the file; a read of 0
    // bytes is the end of the file.
    std::vector<char> chunk(CloudRestClient::kUploadChunkSize);
    for (;;) {
        ssize_t got = ::read(source, chunk.data(), chunk.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            ::close(source);
            return fail("CloudRestClient#uploadFileToRoot:path:filename:fromPath: unable to read sourceFile");
        }
        if (got == 0) break;
        if (!writeAll(temp->fileDescriptor, chunk.data(), static_cast<size_t>(got))) {
            ::close(source);
            return fail("CloudRestClient#uploadFileToRoot:path:filename:fromPath: failed to write file");
        }
    }
    ::close(source);
    // The leading CRLF ends the file bytes, and the trailing "--" marks the last boundary.
    std::string tail = "\r\n--" + boundary + "--\r\n";
    if (!writeAll(temp->fileDescriptor, tail.data(), tail.size()))
        return fail("CloudRestClient#uploadFileToRoot:path:filename:fromPath: failed to write file");
    ::close(temp->fileDescriptor);

    auto attributes = fnd::attributesOfItem(temp->path);
    // The length is the size of the finished temporary file, header and closing boundary included.
    request.setValue(fnd::format("%llu", static_cast<unsigned long long>(attributes ? attributes->size : 0)),
                     "Content-Length");
    // The body is streamed from the file when the request is sent, not held in memory.
    request.setHTTPBodyStreamFile(temp->path);
    if (tempPath) *tempPath = temp->path;
    return 0;
}

void CloudRestClient::uploadFile(const std::string& filename, const std::string& toPath, const std::string& fromPath) {
    auto keep = shared_from_this();
    fnd::Dictionary sourceInfo{{"sourcePath", fromPath}};
    auto attributes = fnd::attributesOfItem(fromPath, true);
    // A missing or non-regular source fails with kCloudErrorUploadSourceMissing before any file is
    // made or request started.
    if (!attributes || attributes->type != fnd::FileAttributes::Type::Regular) {
        if (delegate_)
            delegate_->restClientUploadFileFailedWithError(
                *this, fnd::Error(CloudErrorDomain, kCloudErrorUploadSourceMissing, sourceInfo));
        return;
    }
    std::string folder = toPath;
    // One trailing slash is dropped, but a lone "/" stays: "/docs/" becomes "/docs", and "/" stays
    // "/".
    if (folder.size() >= 2 && folder.back() == '/') folder.pop_back();

    // Unlike requestWithProtocol, this URL is built by hand, because the file name is signed
    // without going into the query.
    std::string text = fnd::format("%s://%s/%s/files/%s%s", kScheme, serviceEndpoints().contentHost.c_str(), kAPIVersion,
                                   root_.c_str(), escapePath(folder).c_str());
    auto url = fnd::URL::parse(text);
    NetOAuthCredentialConcreteStore& store = session_->credentialStore();
    std::string signingKey = store.signingKey();
    std::string method = store.signatureMethod().value_or("HMAC-SHA1");
    NetURLRequestParameterArray oauth = store.oauthParameters();
    std::string formFilename = formFilenameFor(filename);

    // The file name is signed but travels in the form part, not in the query.
    NetURLRequestParameterArray signedParameters = oauth;
    signedParameters.emplace_back("file", formFilename);
    // Sorted with stable_sort so the parameters are signed in the order
    // parameterStringForParameters writes them.
    std::stable_sort(signedParameters.begin(), signedParameters.end());
    NetOAuthURLRequest oauthRequest(url ? *url : fnd::URL(), signedParameters);
    oauthRequest.setHTTPMethod("POST");
    NetOAuthSignatureParameter signature(NetURLRequestParameter::parameterStringForParameters(signedParameters),
                                         signingKey, oauthRequest, method);
    // The query itself carries only the sorted OAuth parameters, then the signature as the last
    // parameter.
    std::stable_sort(oauth.begin(), oauth.end());
    std::string query = NetURLRequestParameter::parameterStringForParameters(oauth);
    query += '&';
    query += signature.URLEncodedParameterString();
    auto requestURL = fnd::URL::parse(text + "?" + query);
    fnd::URLRequest request(requestURL ? *requestURL : fnd::URL());
    request.setHTTPMethod("POST");
    // Secured after the method is set, so the certificate file is applied to the final request.
    request = secured(std::move(request));

    std::string tempPath;
    // When the body cannot be written the failure is reported at once and no request starts; the
    // helper has already removed its temporary file.
    if (createMultipartUploadFile(request, formFilename, fromPath, &tempPath) != 0) {
        if (delegate_)
            delegate_->restClientUploadFileFailedWithError(
                *this, fnd::Error(CloudErrorDomain, kCloudErrorUploadNotWritten, sourceInfo));
        return;
    }
    // Holds only the latest upload's temporary path; uploadFiles_ keeps each request's own path.
    tempUploadFilePath_ = tempPath;
    RequestPtr made = startRequest(std::move(request), &CloudRestClient::requestDidUploadFile,
                                   {{"root", root_},
                                    {"path", toPath},
                                    {"destinationPath", fnd::appendingPathComponent(toPath, filename)},
                                    {"sourcePath", fromPath}});
    made->setUploadProgressSelector([this](CloudRequest& r) { requestUploadProgress(r); });
    // Keyed by the request's address, which stays valid while requests_ owns it; the entry goes in
    // removeUploadFile or cancel().
    uploadFiles_[made.get()] = tempPath;
    requests_.push_back(std::move(made));
}

// Does nothing for a request without an upload file; it clears tempUploadFilePath_ only when that
// names this request's file.
void CloudRestClient::removeUploadFile(CloudRequest& request) {
    auto it = uploadFiles_.find(&request);
    if (it == uploadFiles_.end()) return;
    if (fnd::fileExists(it->second)) fnd::removeItem(it->second);
    if (tempUploadFilePath_ == it->second) tempUploadFilePath_.reset();
    uploadFiles_.erase(it);
}

void CloudRestClient::requestUploadProgress(CloudRequest& request) {
    if (!delegate_) return;
    std::string destination = stringIn(request.userInfo(), "destinationPath");
    std::string source = stringIn(request.userInfo(), "sourcePath");
    // When the form with both paths is not handled, the older form gets only the source path.
    if (!delegate_->restClientUploadProgressForFileFrom(*this, request.uploadProgress(), destination, source))
        delegate_->restClientUploadProgressForFile(*this, request.uploadProgress(), source);
}

void CloudRestClient::requestDidUploadFile(CloudRequest& request) {
    RequestPtr held = request.shared_from_this();
    forget(request);
    // The temporary body is removed before any report, on success and on error alike.
    removeUploadFile(request);
    if (request.error()) {
        checkForAuthenticationFailure(request);
        if (delegate_) delegate_->restClientUploadFileFailedWithError(*this, *request.error());
        return;
    }
    if (!delegate_) return;
    std::string destination = stringIn(request.userInfo(), "destinationPath");
    std::string source = stringIn(request.userInfo(), "sourcePath");
    if (!delegate_->restClientUploadedFileFrom(*this, destination, source))
        delegate_->restClientUploadedFile(*this, source);
}

// ---- file operations

void CloudRestClient::moveFrom(const std::string& fromPath, const std::string& toPath) {
    // The same values travel as signed parameters and in the user information, from which the
    // report names both paths.
    NetURLParameterDictionary parameters{{"root", root_}, {"from_path", fromPath}, {"to_path", toPath}};
    auto request = requestWithProtocol(kScheme, serviceEndpoints().apiHost, "/fileops/move", parameters, "POST");
    requests_.push_back(startRequest(std::move(request), &CloudRestClient::requestDidMovePath,
                                     {{"root", root_}, {"from_path", fromPath}, {"to_path", toPath}}));
}

void CloudRestClient::requestDidMovePath(CloudRequest& request) {
    RequestPtr held = request.shared_from_this();
    forget(request);
    if (request.error()) {
        checkForAuthenticationFailure(request);
        if (delegate_) delegate_->restClientMovePathFailedWithError(*this, *request.error());
        return;
    }
    // The metadata comes from the reply dictionary, which is empty when the body is not a JSON
    // object.
    if (delegate_)
        delegate_->restClientMovedPathMetadata(*this, stringIn(request.userInfo(), "from_path"),
                                               stringIn(request.userInfo(), "to_path"),
                                               CloudMetadata(replyDictionary(request)));
}

void CloudRestClient::copyFrom(const std::string& fromPath, const std::string& toPath) {
    NetURLParameterDictionary parameters{{"root", root_}, {"from_path", fromPath}, {"to_path", toPath}};
    auto request = requestWithProtocol(kScheme, serviceEndpoints().apiHost, "/fileops/copy", parameters, "POST");
    requests_.push_back(startRequest(std::move(request), &CloudRestClient::requestDidCopyPath,
                                     {{"root", root_}, {"from_path", fromPath}, {"to_path", toPath}}));
}

void CloudRestClient::requestDidCopyPath(CloudRequest& request) {
    RequestPtr held = request.shared_from_this();
    forget(request);
    if (request.error()) {
        checkForAuthenticationFailure(request);
        if (delegate_) delegate_->restClientCopyPathFailedWithError(*this, *request.error());
        return;
    }
    // Reports only the two paths from the user information; the reply body is not read.
    if (delegate_)
        delegate_->restClientCopiedPath(*this, stringIn(request.userInfo(), "from_path"),
                                        stringIn(request.userInfo(), "to_path"));
}

void CloudRestClient::deletePath(const std::string& path) {
    auto request = requestWithProtocol(kScheme, serviceEndpoints().apiHost, "/fileops/delete",
                                       {{"root", root_}, {"path", path}}, "POST");
    requests_.push_back(
        startRequest(std::move(request), &CloudRestClient::requestDidDeletePath, {{"root", root_}, {"path", path}}));
}

void CloudRestClient::requestDidDeletePath(CloudRequest& request) {
    RequestPtr held = request.shared_from_this();
    forget(request);
    if (request.error()) {
        checkForAuthenticationFailure(request);
        if (delegate_) delegate_->restClientDeletePathFailedWithError(*this, *request.error());
        return;
    }
    // The path reported is the one requested, taken from the user information.
    if (delegate_) delegate_->restClientDeletedPath(*this, stringIn(request.userInfo(), "path"));
}

void CloudRestClient::createFolder(const std::string& path) {
    auto request = requestWithProtocol(kScheme, serviceEndpoints().apiHost, "/fileops/create_folder",
                                       {{"root", root_}, {"path", path}}, "POST");
    requests_.push_back(startRequest(std::move(request), &CloudRestClient::requestDidCreateDirectory,
                                     {{"root", root_}, {"path", path}}));
}

void CloudRestClient::requestDidCreateDirectory(CloudRequest& request) {
    RequestPtr held = request.shared_from_this();
    forget(request);
    if (request.error()) {
        checkForAuthenticationFailure(request);
        if (delegate_) delegate_->restClientCreateFolderFailedWithError(*this, *request.error());
        return;
    }
    // The new folder's metadata comes from the reply and is empty when the body is not a JSON
    // object.
    if (delegate_) delegate_->restClientCreatedFolder(*this, CloudMetadata(replyDictionary(request)));
}

// ---- account

void CloudRestClient::loadAccountInfo() {
    // No parameters beyond the OAuth ones; the root goes only into the user information.
    auto request = requestWithProtocol(kScheme, serviceEndpoints().apiHost, "/account/info", {});
    requests_.push_back(startRequest(std::move(request), &CloudRestClient::requestDidLoadAccountInfo, {{"root", root_}}));
}

void CloudRestClient::requestDidLoadAccountInfo(CloudRequest& request) {
    RequestPtr held = request.shared_from_this();
    forget(request);
    if (request.error()) {
        checkForAuthenticationFailure(request);
        if (delegate_) delegate_->restClientLoadAccountInfoFailedWithError(*this, *request.error());
        return;
    }
    // Built from the reply dictionary, which is empty when the body is not a JSON object.
    if (delegate_) delegate_->restClientLoadedAccountInfo(*this, CloudAccountInfo(replyDictionary(request)));
}

void CloudRestClient::createAccount(const std::string& email, const std::string& password,
                                    const std::string& firstName, const std::string& lastName) {
    auto request = requestWithProtocol(
        kScheme, serviceEndpoints().apiHost, "/account",
        {{"email", email}, {"password", password}, {"first_name", firstName}, {"last_name", lastName}}, "POST");
    // The password stays out of the user information, which errors carry along.
    requests_.push_back(startRequest(std::move(request), &CloudRestClient::requestDidCreateAccount,
                                     {{"email", email}, {"first_name", firstName}, {"last_name", lastName}}));
}

void CloudRestClient::requestDidCreateAccount(CloudRequest& request) {
    RequestPtr held = request.shared_from_this();
    forget(request);
    // As in requestDidLogin, a 401 here is not passed to the session's delegate.
    if (request.error()) {
        if (delegate_) delegate_->restClientCreateAccountFailedWithError(*this, *request.error());
        return;
    }
    if (delegate_) delegate_->restClientCreatedAccount(*this);
}

}  // namespace korvane
