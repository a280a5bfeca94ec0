#pragma once
#include <memory>
#include <optional>
#include <string>

#include "Mediator/Indigo/MiniXmlDocumentDelegate.h"
#include "Mediator/Indigo/MiniXmlElement.h"
#include "fnd/Error.h"
#include "fnd/Value.h"

namespace fnd {
class URL;
class URLConnection;
}  // namespace fnd

namespace korvane {

// The error domain of parse failures (codes are libxml2's error numbers).
extern const char* const MiniXmlParserErrorDomain;

// A small XML document tree made by an event-driven parse: elements with their local names,
// attributes and character data. CDATA sections, comments and processing instructions add
// nothing. External entities are never loaded and a document's own entity declarations are
// not used: a reference to such an entity fails the parse. Nesting is limited to 256 levels.
class MiniXmlDocument {
public:
    MiniXmlDocument() = default;
    ~MiniXmlDocument();
    MiniXmlDocument(const MiniXmlDocument&) = delete;
    MiniXmlDocument& operator=(const MiniXmlDocument&) = delete;

    // The document parsed from the bytes, or nullptr when parsing fails.
    static std::shared_ptr<MiniXmlDocument> documentWithData(const fnd::Data& data);
    // The file's XML parsed at once. The document comes back even when parsing fails (its
    // root may then be partial or missing); the delegate, set first, hears of the outcome.
    static std::shared_ptr<MiniXmlDocument> documentWithContentsOfFile(const std::string& path,
                                                                       MiniXmlDocumentDelegate* delegate = nullptr);

    // Loads the URL on the current thread's run loop, ignoring cached data, with a 60 s time-out.
    // The document comes back at once and is filled when the load ends; the delegate then
    // hears of the outcome (a delegate that goes away first must be cleared). The load ends
    // with the document. Authentication challenges are not answered: the URL layer has none.
    static std::shared_ptr<MiniXmlDocument> documentWithContentsOfURL(const fnd::URL& url,
                                                                      MiniXmlDocumentDelegate* delegate);

    const std::shared_ptr<MiniXmlElement>& documentRoot() const { return documentRoot_; }
    const std::optional<std::string>& url() const { return url_; }
    void setUrl(std::optional<std::string> url) { url_ = std::move(url); }
    MiniXmlDocumentDelegate* delegate() const { return delegate_; }
    void setDelegate(MiniXmlDocumentDelegate* delegate) { delegate_ = delegate; }
    bool doneLoading() const { return doneLoading_; }
    // Ends an asynchronous load without a report.
    void cancelLoading();

    // The root element's description ("(null)" without one).
    std::string description() const;

private:
    friend struct MiniXmlParse;
    class Loader;
    // True when the bytes parsed without error.
    bool parse(const fnd::Data& data);

    std::shared_ptr<MiniXmlElement> documentRoot_;
    std::optional<std::string> url_;
    MiniXmlDocumentDelegate* delegate_ = nullptr;  // not owned
    MiniXmlElement* currentElement_ = nullptr;
    fnd::Data receivedData_;
    std::shared_ptr<Loader> loader_;
    std::shared_ptr<fnd::URLConnection> theConnection_;
    bool doneLoading_ = false;
};

}  // namespace korvane
