/*
 * Lists the bookshelves or the books of one shelf from a scanning service. reload picks the
 * request by folder, send keeps at most one connection in flight, and the connection's finish
 * report parses the JSON reply into folder or file entries before reporting the reload. The
 * service address and an extra certificate authority are process-wide settings shared by every
 * instance.
 */
#include "online/ContentsSourceDIGITIZER.h"

#include "core/ContentInfo.h"
#include "core/PathUtils.h"
#include "fnd/Files.h"
#include "fnd/HTTPHeaders.h"
#include "fnd/Strings.h"
#include "fnd/URLError.h"
#include "fnd/UserDefaults.h"
#include "json/TreeJSONAdditions.h"
#include "online/ContentsSourceConnection.h"

namespace korvane {
namespace {

// The service's own account, as the defaults of the two settings.
constexpr const char* kDefaultEmail = "reader@scan.korvane.example";
constexpr const char* kDefaultPassword = "vaxo";
constexpr const char* kDefaultBaseURL = "https://api.scan.korvane.example";

// Set only through setServiceForTesting; while unset the default address is used and no extra
// authority is added.
std::optional<std::string> gBaseURL;
std::optional<std::string> gCAFile;

// A missing key or a value with no string form gives "".
std::string stringOf(const fnd::Value& dict, const char* key) {
    return dict[key].toString().value_or("");
}

// A name from the service used as a file or folder name: one safe base name.
std::string safeName(const std::string& name, const char* fallback) {
    std::string clean = fnd::sanitizedFilename(name);
    // A name that sanitizes to nothing, for example an empty title, becomes the fallback, such as
    // "Unknown.pdf".
    return clean.empty() ? std::string(fallback) : clean;
}

}  // namespace

ContentsSourceDIGITIZER::ContentsSourceDIGITIZER() {
    fnd::Dictionary defaults;
    defaults[kEmailKey] = kDefaultEmail;
    defaults[kPasswordKey] = kDefaultPassword;
    // Registered defaults apply only while the user has stored no value of their own.
    fnd::UserDefaults::standard().registerDefaults(defaults);
}

ContentsSourceDIGITIZER::~ContentsSourceDIGITIZER() {
    // cancel clears the connection's delegate, so a reply that arrives late never reaches a
    // destroyed source.
    if (connection_) connection_->cancel();
}

void ContentsSourceDIGITIZER::setServiceForTesting(std::optional<std::string> baseURL, std::optional<std::string> caFile) {
    gBaseURL = std::move(baseURL);
    gCAFile = std::move(caFile);
}

std::string ContentsSourceDIGITIZER::serviceBaseURL() { return gBaseURL.value_or(kDefaultBaseURL); }

// Escaping '&' and '=' keeps a value from splitting the form into extra fields, and escaping '+'
// keeps it from being read as a space: "a+b&c" becomes "a%2Bb%26c".
std::string ContentsSourceDIGITIZER::urlEncodeValue(const std::string& value) { return fnd::percentEscape(value, "?=&+"); }

std::optional<std::string> ContentsSourceDIGITIZER::getURLOfDirectory(const std::string& path) const {
    // A path ending in "Shelf1.pdf" is matched as "Shelf1" against the listed folders, ignoring
    // case.
    const std::string name = fnd::deletingPathExtension(fnd::lastPathComponent(path));
    for (const auto& entry : directories())
        if (entry && fnd::equalsIgnoringCase(entry->name(), name)) return entry->url();
    return std::nullopt;
}

fnd::URLRequest ContentsSourceDIGITIZER::formRequest(const fnd::URL& url) const {
    fnd::URLRequest request(url);
    request.setHTTPMethod("POST");
    request.setValue("application/x-www-form-urlencoded", "Content-Type");
    // The body carries the account set by the last request call, as email=…&password=…, with a
    // missing value sent empty.
    const std::string body = "email=" + urlEncodeValue(username().value_or("")) +
                             "&password=" + urlEncodeValue(password().value_or(""));
    request.setHTTPBody(fnd::Data(body.begin(), body.end()));
    if (gCAFile) request.setCertificateAuthorityFile(*gCAFile);
    return request;
}

void ContentsSourceDIGITIZER::send(fnd::URLRequest request) {
    // Cancelling first leaves only the newest request able to report; the older one's delegate is
    // cleared.
    if (connection_) connection_->cancel();
    auto self = std::static_pointer_cast<ContentsSourceDIGITIZER>(shared_from_this());
    connection_ = std::make_shared<ContentsSourceConnection>(self, this);
    connection_->start(request);
}

void ContentsSourceDIGITIZER::requestListOfBookshelves() {
    auto& defaults = fnd::UserDefaults::standard();
    // The settings are read again on each request, so a changed account applies from the next
    // listing.
    setUsername(defaults.stringForKey(kEmailKey));
    setPassword(defaults.stringForKey(kPasswordKey));
    auto url = fnd::URL::parse(serviceBaseURL() + "/api_list.php");
    if (!url) {
        handleFailedWithError(fnd::makeURLError(fnd::URLErrorCode::BadURL));
        return;
    }
    send(formRequest(*url));
}

void ContentsSourceDIGITIZER::requestListOfBooks() {
    auto& defaults = fnd::UserDefaults::standard();
    setUsername(defaults.stringForKey(kEmailKey));
    setPassword(defaults.stringForKey(kPasswordKey));
    // The address is the one kept as the source's current URL; without one the request fails as
    // unsupported.
    std::optional<fnd::URL> url = currentURL() ? fnd::URL::parse(*currentURL()) : std::nullopt;
    // The account goes over HTTPS only.
    if (url && fnd::toLower(url->scheme()) == "http") url = fnd::URL::parse("https" + url->absoluteString().substr(4));
    if (!url || fnd::toLower(url->scheme()) != "https") {
        handleFailedWithError(fnd::makeURLError(fnd::URLErrorCode::UnsupportedURL, url ? &*url : nullptr));
        return;
    }
    fnd::URLRequest request = formRequest(*url);
    request.setCachePolicy(fnd::URLRequestCachePolicy::ReloadIgnoringLocalCacheData);
    request.setTimeoutInterval(kBooksTimeout);
    send(std::move(request));
}

void ContentsSourceDIGITIZER::reload() {
    const std::string shelves = fnd::appendingPathComponent(getDocumentsPath(), kFolderName);
    // Only the DIGITIZER folder itself, compared ignoring case, lists shelves; every other folder
    // lists books.
    if (fnd::equalsIgnoringCase(currentDirectory(), shelves))
        requestListOfBookshelves();
    else
        requestListOfBooks();
}

void ContentsSourceDIGITIZER::contentsSourceConnectionDidFinish(ContentsSourceConnection& connection) {
    // The owner may drop this source from inside handleDidReload.
    auto keep = shared_from_this();
    const fnd::Data& bytes = connection.recieveData();
    std::optional<fnd::Value> reply;
    if (auto json = JSONValue(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())))
        reply = json->toValue();
    // A reply that is not a JSON object, or has neither key, leaves both arrays as they were, yet
    // a reload is still reported.
    if (reply && reply->dictionary()) {
        const fnd::Value& root = *reply;
        if (const fnd::Dictionary* shelves = root["shelf_list"].dictionary()) {
            ContentInfoArray folders;
            for (const auto& [key, shelf] : *shelves) {
                if (!shelf.dictionary()) continue;
                // The folder name comes from the shelf's id, sanitized, and its address from
                // "shelf_url".
                const std::string name = safeName(stringOf(shelf, "shelf_id"), "Unknown");
                auto info = ContentInfo::initWithName(name);
                info->setType(ContentInfo::kTypeFolder);
                info->setPath(fnd::appendingPathComponent(currentDirectory(), name));
                info->setUrl(shelf["shelf_url"].toString());
                folders.push_back(info);
            }
            setDirectories(std::move(folders));
        } else if (const fnd::Dictionary* books = root["book"].dictionary()) {
            ContentInfoArray files;
            for (const auto& [key, book] : *books) {
                if (!book.dictionary()) continue;
                const std::string title = stringOf(book, "title");
                // The local path uses the sanitized title, while a book not yet on disk keeps the
                // raw title as its shown name.
                const std::string path = fnd::appendingPathComponent(currentDirectory(), safeName(title, "Unknown.pdf"));
                std::shared_ptr<ContentInfo> info;
                // A book already downloaded takes its information from the file but still gets the
                // service's addresses and stays downloadable.
                if (fnd::fileExists(path)) {
                    info = ContentInfo::initWithPath(path);
                } else {
                    info = ContentInfo::initWithName(title);
                    info->setType(ContentInfo::kTypePDF);
                    info->setPath(path);
                }
                info->setUrl(book["download_url"].toString());
                info->setUrlThumbnail(book["amazon_image_middle"].toString());
                info->setDownloadable(true);
                files.push_back(info);
            }
            setContents(std::move(files));
        }
    }
    handleDidReload();
}

void ContentsSourceDIGITIZER::contentsSourceConnectionDidFail(ContentsSourceConnection&, const fnd::Error& error) {
    auto keep = shared_from_this();
    handleFailedWithError(error);
}

}  // namespace korvane
