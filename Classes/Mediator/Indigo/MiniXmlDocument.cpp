/*
 * Builds a MiniXmlDocument's element tree from bytes through libxml2's SAX2 callbacks, and gets
 * those bytes from memory, a file or a URL. MiniXmlParse holds one parse: its callbacks grow the
 * tree through the document's currentElement_, which points at the innermost open element and is
 * cleared before and after each parse. The first libxml2 message of error level or worse is kept
 * and stops the parser, and parse then hands either that error or success to the delegate. For URL
 * loads, Loader gathers the connection's bytes in receivedData_ and passes them to parse when the
 * connection finishes.
 */
#include "Mediator/Indigo/MiniXmlDocument.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlerror.h>

#include <climits>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>

#include "fnd/Strings.h"
#include "fnd/URL.h"
#include "fnd/URLConnection.h"
#include "fnd/URLRequest.h"

namespace korvane {

const char* const MiniXmlParserErrorDomain = "NSXMLParserErrorDomain";

namespace {

const char* str(const xmlChar* s) { return reinterpret_cast<const char*>(s); }

// The message is trimmed of surrounding whitespace before it becomes the localized description;
// the libxml2 code is kept unchanged as the error's code.
fnd::Error parseError(int code, std::string message) {
    fnd::Dictionary info;
    info[fnd::kLocalizedDescriptionKey] = fnd::trim(message);
    return fnd::Error(MiniXmlParserErrorDomain, code, std::move(info));
}

}  // namespace

// The parse of one buffer: libxml2's SAX callbacks build the document's tree.
struct MiniXmlParse {
    // doc is the document being filled. ctxt is set only while run is working, so structuredError
    // can stop it. error holds the first error and turns every later callback into a no-op.
    MiniXmlDocument* doc;
    xmlParserCtxtPtr ctxt = nullptr;
    std::optional<fnd::Error> error;

    static MiniXmlParse* of(void* ctx) { return static_cast<MiniXmlParse*>(ctx); }

    // Only the predefined entities (&amp; and the like) exist: the document's own
    // declarations are never looked up, so nothing is expanded and nothing is loaded.
    static xmlEntityPtr getEntity(void*, const xmlChar* name) { return xmlGetPredefinedEntity(name); }
    static xmlEntityPtr getParameterEntity(void*, const xmlChar*) { return nullptr; }

    static void startElement(void* ctx, const xmlChar* localname, const xmlChar* prefix, const xmlChar* /*URI*/,
                             int /*nbNamespaces*/, const xmlChar** /*namespaces*/, int nbAttributes,
                             int /*nbDefaulted*/, const xmlChar** attributes) {
        MiniXmlParse* p = of(ctx);
        if (p->error) return;
        (void)prefix;
        // The element keeps only its local name, while attributes keep their prefix: for example,
        // <a:b x:y="1"> gives element "b" with attribute "x:y" set to "1".
        auto element = std::make_shared<MiniXmlElement>(str(localname));
        // Five pointers per attribute: local name, prefix, URI, value start, value end.
        for (int i = 0; i < nbAttributes; ++i) {
            const xmlChar** a = attributes + i * 5;
            std::string name = a[1] ? std::string(str(a[1])) + ":" + str(a[0]) : std::string(str(a[0]));
            // The value is not null-terminated, so its length is the end pointer minus the start
            // pointer; a value running from offset 10 to offset 13 gives 3 characters.
            element->mutableAttributes()[std::move(name)] = std::string(str(a[3]), static_cast<size_t>(a[4] - a[3]));
        }
        MiniXmlDocument* doc = p->doc;
        // The first element, opened while nothing is current, becomes the root; each later one is
        // appended to the current element, so the tree follows the nesting.
        if (!doc->currentElement_) {
            doc->documentRoot_ = element;
        } else {
            doc->currentElement_->appendChild(element);
        }
        // The raw pointer stays valid because the element is owned by documentRoot_ or by its
        // parent's children.
        doc->currentElement_ = element.get();
    }

    static void endElement(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
        MiniXmlParse* p = of(ctx);
        if (p->error || !p->doc->currentElement_) return;
        // Closing an element moves up to its parent; closing the root leaves currentElement_ null.
        p->doc->currentElement_ = p->doc->currentElement_->parent();
    }

    static void characters(void* ctx, const xmlChar* ch, int len) {
        MiniXmlParse* p = of(ctx);
        if (p->error || !p->doc->currentElement_ || len <= 0) return;
        // Text is appended rather than assigned, because one run of character data can arrive in
        // several calls.
        p->doc->currentElement_->mutableText().append(str(ch), static_cast<size_t>(len));
    }

    // CDATA sections add nothing to the tree.
    static void cdataBlock(void*, const xmlChar*, int) {}

    static void structuredError(void* ctx, xmlErrorPtr e) {
        MiniXmlParse* p = of(ctx);
        // Warnings are ignored and only the first error is kept; xmlStopParser ends the parse, so
        // no later event reaches the tree.
        if (!e || e->level < XML_ERR_ERROR || p->error) return;
        p->error = parseError(e->code, e->message ? e->message : "XML parse error");
        xmlStopParser(p->ctxt);
    }

    bool run(const fnd::Data& data) {
        static std::once_flag once;
        // libxml2's global state is set up once per process, by whichever parse runs first.
        std::call_once(once, [] { xmlInitParser(); });
        if (data.empty()) {
            error = parseError(XML_ERR_DOCUMENT_EMPTY, "Document is empty");
            return false;
        }
        // libxml2 takes the buffer length as an int, so a larger buffer is refused rather than cut
        // short by the cast.
        if (data.size() > static_cast<size_t>(INT_MAX)) {
            error = parseError(XML_ERR_NO_MEMORY, "Document is too large");
            return false;
        }
        ctxt = xmlCreateMemoryParserCtxt(reinterpret_cast<const char*>(data.data()), static_cast<int>(data.size()));
        if (!ctxt) {
            error = parseError(XML_ERR_NO_MEMORY, "Cannot make a parser");
            return false;
        }
        // Only what the tree needs: no DTD, no entity declarations, no external loading.
        xmlSAXHandler sax;
        // Zeroing leaves every other handler null, so comments and processing instructions reach
        // no callback.
        std::memset(&sax, 0, sizeof sax);
        // The SAX2 marker makes libxml2 call the namespace-aware startElementNs and endElementNs.
        sax.initialized = XML_SAX2_MAGIC;
        sax.startElementNs = startElement;
        sax.endElementNs = endElement;
        sax.characters = characters;
        // Whitespace that libxml2 calls ignorable is kept as ordinary text.
        sax.ignorableWhitespace = characters;
        sax.cdataBlock = cdataBlock;
        sax.serror = structuredError;
        sax.getEntity = getEntity;
        sax.getParameterEntity = getParameterEntity;
        // The handler is copied over the block that the context already owns, and that block is
        // freed along with the context.
        std::memcpy(ctxt->sax, &sax, sizeof sax);
        // Not the context itself: libxml2 would then fall back on its own entity table.
        ctxt->userData = this;
        // NONET blocks network fetches. NOWARNING and NOERROR silence libxml2's default output,
        // since errors come through serror.
        xmlCtxtUseOptions(ctxt, XML_PARSE_NONET | XML_PARSE_NOENT | XML_PARSE_NOWARNING | XML_PARSE_NOERROR);
        // NOENT only turns the predefined entities in attribute values into their characters
        // here, as getEntity knows no others.
        xmlParseDocument(ctxt);
        // If the parse ended not well formed without structuredError keeping an error, the
        // context's last error is used, or a generic one when there is none.
        if (!error && !ctxt->wellFormed) {
            xmlErrorPtr last = xmlCtxtGetLastError(ctxt);
            error = parseError(last ? last->code : XML_ERR_INTERNAL_ERROR,
                               last && last->message ? last->message : "XML parse error");
        }
        // Entity declarations are kept in a stand-in document that the context does not free.
        if (ctxt->myDoc) xmlFreeDoc(ctxt->myDoc);
        ctxt->myDoc = nullptr;
        xmlFreeParserCtxt(ctxt);
        ctxt = nullptr;
        // The result is true only when no error was kept; any partial tree stays in the document
        // either way.
        return !error;
    }
};

// The connection's delegate for an asynchronous load; owned by the document, so the load
// ends quietly when the document goes away.
class MiniXmlDocument::Loader : public fnd::URLConnectionDelegate {
public:
    explicit Loader(MiniXmlDocument& doc) : doc_(doc) {}

    void didReceiveResponse(fnd::URLConnection&, const std::shared_ptr<const fnd::URLResponse>&) override {
        // A new response restarts the body, so bytes from an earlier response are not mixed in.
        doc_.receivedData_.clear();
    }
    void didReceiveData(fnd::URLConnection&, const fnd::Data& data) override {
        doc_.receivedData_.insert(doc_.receivedData_.end(), data.begin(), data.end());
    }
    void didFinishLoading(fnd::URLConnection&) override {
        doc_.doneLoading_ = true;
        // The bytes are moved out and the connection dropped before parsing, so a delegate called
        // from parse sees a document with no connection.
        fnd::Data data = std::move(doc_.receivedData_);
        // A moved-from vector is left in an unspecified state; clearing it makes it empty for
        // certain.
        doc_.receivedData_.clear();
        doc_.theConnection_.reset();
        doc_.parse(data);
    }
    void didFailWithError(fnd::URLConnection&, const fnd::Error& error) override {
        doc_.receivedData_.clear();
        doc_.doneLoading_ = true;
        doc_.theConnection_.reset();
        // The delegate gets the connection's own error, and no parse is tried.
        if (doc_.delegate_) doc_.delegate_->xmlDocument(doc_, error);
    }

private:
    MiniXmlDocument& doc_;
};

MiniXmlDocument::~MiniXmlDocument() {
    // Cancelling stops the connection from calling a Loader whose reference points to this
    // document.
    if (theConnection_) theConnection_->cancel();
}

void MiniXmlDocument::cancelLoading() {
    // Loading is marked done without telling the delegate, unlike a finished or failed load.
    doneLoading_ = true;
    if (theConnection_) theConnection_->cancel();
    theConnection_.reset();
}

std::shared_ptr<MiniXmlDocument> MiniXmlDocument::documentWithContentsOfURL(const fnd::URL& url,
                                                                            MiniXmlDocumentDelegate* delegate) {
    auto doc = std::make_shared<MiniXmlDocument>();
    doc->delegate_ = delegate;
    // The loader holds a reference to the document, so it can be made only once the document
    // exists.
    doc->loader_ = std::make_shared<Loader>(*doc);
    fnd::URLRequest request(url, fnd::URLRequestCachePolicy::ReloadIgnoringLocalAndRemoteCacheData, 60.0);
    // Keeping the connection lets cancelLoading and the destructor stop it.
    doc->theConnection_ = fnd::URLConnection::make(std::move(request), doc->loader_);
    return doc;
}

bool MiniXmlDocument::parse(const fnd::Data& data) {
    // Clearing currentElement_ before the parse makes the first element the root; clearing it
    // afterwards leaves no pointer into the tree.
    currentElement_ = nullptr;
    MiniXmlParse p{this, nullptr, std::nullopt};
    const bool ok = p.run(data);
    currentElement_ = nullptr;
    if (!ok) {
        doneLoading_ = true;
        if (delegate_) delegate_->xmlDocument(*this, *p.error);
        return false;
    }
    if (delegate_) delegate_->didFinishLoadingXmlDocument(*this);
    return true;
}

std::shared_ptr<MiniXmlDocument> MiniXmlDocument::documentWithData(const fnd::Data& data) {
    auto doc = std::make_shared<MiniXmlDocument>();
    // No delegate is set, so a failure shows only as the null return.
    if (!doc->parse(data)) return nullptr;
    return doc;
}

std::shared_ptr<MiniXmlDocument> MiniXmlDocument::documentWithContentsOfFile(const std::string& path,
                                                                             MiniXmlDocumentDelegate* delegate) {
    auto doc = std::make_shared<MiniXmlDocument>();
    doc->delegate_ = delegate;
    std::ifstream in(path, std::ios::binary);
    fnd::Data data;
    // A file that cannot be opened leaves data empty, so parse fails with the empty-document error
    // and the delegate is told.
    if (in) data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    doc->parse(data);
    return doc;
}

std::string MiniXmlDocument::description() const {
    return documentRoot_ ? documentRoot_->description() : std::string("(null)");
}

}  // namespace korvane
