#pragma once
#include <memory>
#include <optional>
#include <string>

#include "ads/MiniXmlDocumentDelegate.h"
#include "ads/MiniXmlElement.h"
#include "fnd/Error.h"
#include "fnd/Value.h"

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

    const std::shared_ptr<MiniXmlElement>& documentRoot() const { return documentRoot_; }
    const std::optional<std::string>& url() const { return url_; }
    void setUrl(std::optional<std::string> url) { url_ = std::move(url); }
    MiniXmlDocumentDelegate* delegate() const { return delegate_; }
    void setDelegate(MiniXmlDocumentDelegate* delegate) { delegate_ = delegate; }
    bool doneLoading() const { return doneLoading_; }
    void cancelLoading() { doneLoading_ = true; }

    // The root element's description ("(null)" without one).
    std::string description() const;

private:
    friend struct MiniXmlParse;
    // True when the bytes parsed without error.
    bool parse(const fnd::Data& data);

    std::shared_ptr<MiniXmlElement> documentRoot_;
    std::optional<std::string> url_;
    MiniXmlDocumentDelegate* delegate_ = nullptr;  // not owned
    MiniXmlElement* currentElement_ = nullptr;
    bool doneLoading_ = false;
};

}  // namespace korvane
