/*
 * Opens PDF documents from a path or from bytes in memory and answers questions about them through
 * the engine, each call under the document's lock. Both open paths hand the engine's document to
 * finishOpen. It records whether a password is needed and whether the empty password is the
 * owner's, and it refuses a file without a catalog. The locked flag set there gates page, catalog
 * and permission queries until unlockWithPassword clears it; the owner flag grants copying and
 * printing outright.
 */
#include "pdf/Document.h"

#include "fnd/Log.h"
#include "pdf/Page.h"
#include "pdf/internal/Fitz.h"

namespace pdf {

using detail::Access;
using detail::DocLock;
using detail::DocState;
using detail::fitz;
using detail::guard;

namespace {

// Wraps a message as the localized description of an error in kErrorDomain.
fnd::Error makeError(int code, const std::string& text) {
    fnd::Dictionary info;
    info[fnd::kLocalizedDescriptionKey] = text;
    return fnd::Error(kErrorDomain, code, std::move(info));
}

// Finishes opening: the lock state, and a catalog check so that a file with nothing of a PDF in
// it is refused rather than shown as an empty document.
std::shared_ptr<Document> finishOpen(std::shared_ptr<DocState> state, const std::string& what,
                                     fnd::Error* error) {
    fz_context* ctx = fitz();
    pdf_document* doc = state->doc;
    int needsPassword = 0;
    int hasCatalog = 0;
    int emptyPassword = 0;
    bool ok = guard(ctx, [&](fz_context* c) {
        needsPassword = pdf_needs_password(c, doc);
        // The catalog is checked only when no password is needed; an encrypted file still waiting
        // for one is accepted with the check skipped.
        if (!needsPassword) hasCatalog = pdf_is_dict(c, pdf_dict_get(c, pdf_trailer(c, doc), PDF_NAME(Root)));
        // Whether the empty password is the owner's as well.
        if (doc->crypt && !needsPassword) emptyPassword = pdf_authenticate_password(c, doc, "");
    });
    // An engine failure or a missing catalog refuses the file. The log line gets the engine's
    // message or "no document catalog", while the caller's error gets the generic text.
    if (!ok || (!needsPassword && !hasCatalog)) {
        std::string reason = ok ? "no document catalog" : detail::lastError();
        detail::logFailure("cannot open " + what + ": " + reason);
        if (error) *error = makeError(kErrorCannotOpen, "The file is not a readable PDF document.");
        return nullptr;
    }
    state->locked = needsPassword != 0;
    // Bit value 4 of the authentication result marks the owner password, so a file whose owner
    // password is empty starts with full owner access.
    state->owner = (emptyPassword & 4) != 0;
    return Access::makeDocument(std::move(state));
}

}  // namespace

std::shared_ptr<Document> Access::makeDocument(std::shared_ptr<DocState> state) {
    return std::shared_ptr<Document>(new Document(std::move(state)));
}

const std::shared_ptr<DocState>& Access::documentState(const Document& d) { return d.state_; }

Document::Document(std::shared_ptr<DocState> state) : state_(std::move(state)) {}

Document::~Document() = default;

std::shared_ptr<Document> Document::open(const std::string& path, fnd::Error* error) {
    auto state = std::make_shared<DocState>();
    fz_context* ctx = fitz();
    const char* p = path.c_str();
    pdf_document* doc = nullptr;
    if (!guard(ctx, [&](fz_context* c) { doc = pdf_open_document(c, p); }) || !doc) {
        detail::logFailure("cannot open " + path + ": " + detail::lastError());
        if (error) *error = makeError(kErrorCannotOpen, "The file is not a readable PDF document.");
        return nullptr;
    }
    state->doc = doc;
    return finishOpen(std::move(state), path, error);
}

std::shared_ptr<Document> Document::openData(fnd::Data bytes, fnd::Error* error) {
    auto state = std::make_shared<DocState>();
    // The bytes are moved into the state before their pointer is taken, so the memory stream reads
    // from bytes that the document's state keeps.
    state->memory = std::move(bytes);
    fz_context* ctx = fitz();
    const unsigned char* data = state->memory.data();
    std::size_t size = state->memory.size();
    pdf_document* doc = nullptr;
    bool ok = guard(ctx, [&](fz_context* c) {
        fz_stream* stm = fz_open_memory(c, data, size);
        // The stream is dropped whether opening succeeds or throws, and a throw is passed on so
        // that guard reports the failure.
        fz_try(c) { doc = pdf_open_document_with_stream(c, stm); }
        fz_always(c) { fz_drop_stream(c, stm); }
        fz_catch(c) { fz_rethrow(c); }
    });
    if (!ok || !doc) {
        detail::logFailure(std::string("cannot open PDF data: ") + detail::lastError());
        if (error) *error = makeError(kErrorCannotOpen, "The data is not a readable PDF document.");
        return nullptr;
    }
    state->doc = doc;
    return finishOpen(std::move(state), "PDF data", error);
}

int Document::pageCount() const {
    DocLock lock(state_->mutex);
    if (state_->locked) return 0;
    pdf_document* doc = state_->doc;
    int n = 0;
    if (!guard(fitz(), [&](fz_context* c) { n = pdf_count_pages(c, doc); })) return 0;
    // A negative count from the engine is reported as 0, as is a failed call.
    return n > 0 ? n : 0;
}

std::shared_ptr<Page> Document::page(int pageNumber) const {
    DocLock lock(state_->mutex);
    // Locked documents and numbers outside 1...pageCount() give nothing, e.g. page(0) or
    // page(pageCount() + 1).
    if (state_->locked || pageNumber < 1 || pageNumber > pageCount()) return nullptr;
    return Access::makePage(state_, pageNumber);
}

Dictionary Document::catalog() const {
    DocLock lock(state_->mutex);
    if (state_->locked) return {};
    fz_context* ctx = fitz();
    pdf_document* doc = state_->doc;
    pdf_obj* root = nullptr;
    if (!guard(ctx, [&](fz_context* c) {
            pdf_obj* o = pdf_dict_get(c, pdf_trailer(c, doc), PDF_NAME(Root));
            // Only a Root that is a dictionary is resolved and wrapped; any other value gives an
            // invalid dictionary.
            if (pdf_is_dict(c, o)) root = pdf_resolve_indirect_chain(c, o);
        }) ||
        !root)
        return {};
    return Access::makeDictionary(state_, pdf_keep_obj(ctx, root));
}

Dictionary Document::info() const {
    DocLock lock(state_->mutex);
    if (state_->locked) return {};
    fz_context* ctx = fitz();
    pdf_document* doc = state_->doc;
    pdf_obj* info = nullptr;
    if (!guard(ctx, [&](fz_context* c) {
            pdf_obj* o = pdf_dict_get(c, pdf_trailer(c, doc), PDF_NAME(Info));
            if (pdf_is_dict(c, o)) info = pdf_resolve_indirect_chain(c, o);
        }) ||
        !info)
        return {};
    return Access::makeDictionary(state_, pdf_keep_obj(ctx, info));
}

void Document::version(int* major, int* minor) const {
    DocLock lock(state_->mutex);
    pdf_document* doc = state_->doc;
    int v = 0;
    if (!guard(fitz(), [&](fz_context* c) { v = pdf_version(c, doc); })) v = 0;
    // The engine gives the version as one number, e.g. 17, which is split here into 1 and 7. A
    // failed call gives 0 and 0.
    if (major) *major = v / 10;
    if (minor) *minor = v % 10;
}

bool Document::isEncrypted() const {
    DocLock lock(state_->mutex);
    // True for an encrypted file whether or not it has been unlocked.
    return state_->doc->crypt != nullptr;
}

bool Document::isUnlocked() const {
    DocLock lock(state_->mutex);
    return !state_->locked;
}

bool Document::unlockWithPassword(const std::string& password) {
    DocLock lock(state_->mutex);
    // An unencrypted document needs no password, so any password succeeds, the empty one included.
    if (!state_->doc->crypt) return true;
    pdf_document* doc = state_->doc;
    const char* pw = password.c_str();
    int result = 0;
    if (!guard(fitz(), [&](fz_context* c) { result = pdf_authenticate_password(c, doc, pw); })) result = 0;
    // Any nonzero result unlocks the document. A wrong password leaves the state as it was, so an
    // earlier unlock is never undone.
    if (result != 0) state_->locked = false;
    if (result & 4) state_->owner = true;  // bit 2: the owner password
    // Never log the password itself.
    return !state_->locked;
}

bool Document::allowsCopying() const {
    DocLock lock(state_->mutex);
    if (state_->locked) return false;
    // Owner access grants copying without asking the engine; otherwise an engine failure counts as
    // refused.
    if (state_->owner) return true;
    pdf_document* doc = state_->doc;
    int allowed = 0;
    if (!guard(fitz(), [&](fz_context* c) { allowed = pdf_has_permission(c, doc, FZ_PERMISSION_COPY); })) return false;
    return allowed != 0;
}

bool Document::allowsPrinting() const {
    DocLock lock(state_->mutex);
    if (state_->locked) return false;
    // As in allowsCopying, owner access grants printing and an engine failure refuses it.
    if (state_->owner) return true;
    pdf_document* doc = state_->doc;
    int allowed = 0;
    if (!guard(fitz(), [&](fz_context* c) { allowed = pdf_has_permission(c, doc, FZ_PERMISSION_PRINT); })) return false;
    return allowed != 0;
}

}  // namespace pdf
