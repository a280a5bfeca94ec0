#pragma once
#include <memory>
#include <optional>
#include <string>

#include "fnd/URLRequest.h"
#include "online/ContentsSource.h"
#include "online/ContentsSourceConnectionDelegate.h"

namespace korvane {

class ContentsSourceConnection;

// The contents source (type 1) of a book-scanning service that keeps a user's scanned books on
// its servers: the folder Documents/DIGITIZER lists the user's bookshelves there, any other
// folder the books of one bookshelf (its address is the source's current URL) as downloadable
// PDF entries. Nothing in the application chooses this source.
//
// The service account comes from the settings (kEmailKey, kPasswordKey), whose defaults are the
// service's own account; every call goes over HTTPS with the platform's certificate checks. A
// failed call is reported. Main thread only.
class ContentsSourceDIGITIZER : public ContentsSource, public ContentsSourceConnectionDelegate {
public:
    static constexpr const char* kFolderName = "DIGITIZER";
    static constexpr const char* kEmailKey = "digitizer_email";
    static constexpr const char* kPasswordKey = "digitizer_password";
    static constexpr double kBooksTimeout = 60;

    ContentsSourceDIGITIZER();
    ~ContentsSourceDIGITIZER() override;

    int contentsSourceType() const override { return kTypeDigitizer; }

    // Percent-escapes a form value (UTF-8), "?=&+" included.
    static std::string urlEncodeValue(const std::string& value);
    // The address of the listed bookshelf named like the path's last component (without its
    // extension, ignoring case); nullopt when none.
    std::optional<std::string> getURLOfDirectory(const std::string& path) const;
    void requestListOfBookshelves();
    void requestListOfBooks();
    void reload() override;

    void contentsSourceConnectionDidFinish(ContentsSourceConnection& connection) override;
    void contentsSourceConnectionDidFail(ContentsSourceConnection& connection, const fnd::Error& error) override;

    // The service's address ("https://host") and a certificate authority to trust besides the
    // system's; for tests.
    static void setServiceForTesting(std::optional<std::string> baseURL, std::optional<std::string> caFile);
    static std::string serviceBaseURL();

private:
    void send(fnd::URLRequest request);
    fnd::URLRequest formRequest(const fnd::URL& url) const;

    std::shared_ptr<ContentsSourceConnection> connection_;
};

}  // namespace korvane
