#pragma once
// MuPDF glue shared by the pdf sources. Never included by public headers.
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "fnd/Value.h"
#include "pdf/Document.h"
#include "pdf/Object.h"
#include "pdf/Page.h"

namespace pdf::detail {

// The calling thread's MuPDF context: a clone of one process-wide base context, so every thread
// shares the resource store and fonts but has its own exception stack.
fz_context* fitz();

// Runs fn(arg, ctx) inside fz_try. Answers false, with the message kept for lastError(), when
// MuPDF throws.
bool guardCall(fz_context* ctx, void (*fn)(void*, fz_context*), void* arg);

// The message of this thread's last failed guard().
const char* lastError();

// Runs body(ctx) inside fz_try. MuPDF reports errors with longjmp, so body may only call MuPDF
// and store plain values through pointers: no local with a destructor, no C++ exception.
template <class F>
bool guard(fz_context* ctx, F&& body) {
    using Body = std::remove_reference_t<F>;
    return guardCall(
        ctx, [](void* p, fz_context* c) { (*static_cast<Body*>(p))(c); },
        const_cast<void*>(static_cast<const void*>(&body)));
}

// Forwards a message to the diagnostic handler (never throws).
void diagnose(bool error, const char* message);
// One log line for a failed operation.
void logFailure(const std::string& what);

// State of one open document: MuPDF's document and the lock that lets one thread in at a time.
struct DocState {
    std::recursive_mutex mutex;
    pdf_document* doc = nullptr;
    fnd::Data memory;  // backing bytes of a document opened from memory
    bool locked = false;
    bool owner = false;  // unlocked with the owner password: no restrictions

    DocState() = default;
    DocState(const DocState&) = delete;
    DocState& operator=(const DocState&) = delete;
    ~DocState();
};

using DocLock = std::unique_lock<std::recursive_mutex>;

// Friend of the public classes: builds and opens handles.
struct Access {
    static Handle& handle(Object& o) { return o.h_; }
    static Handle& handle(Dictionary& d) { return d.h_; }
    static Handle& handle(Array& a) { return a.h_; }
    static Handle& handle(Stream& s) { return s.h_; }
    static const Handle& handle(const Object& o) { return o.h_; }
    static const Handle& handle(const Dictionary& d) { return d.h_; }
    static const Handle& handle(const Array& a) { return a.h_; }
    static const Handle& handle(const Stream& s) { return s.h_; }

    static pdf_obj* obj(const Handle& h) { return static_cast<pdf_obj*>(h.obj()); }

    // Wrappers over a kept pdf_obj* (the reference is taken over).
    static Object makeObject(const std::shared_ptr<DocState>& doc, pdf_obj* obj);
    static Dictionary makeDictionary(const std::shared_ptr<DocState>& doc, pdf_obj* obj);
    static Array makeArray(const std::shared_ptr<DocState>& doc, pdf_obj* obj);
    static Stream makeStream(const std::shared_ptr<DocState>& doc, pdf_obj* obj);

    // Pages (Page.cpp).
    static const std::shared_ptr<DocState>& pageDoc(const Page& page);
    static pdf_obj* pageObject(const Page& page);
    // The engine's page for drawing, loaded on first use; null when it cannot be loaded. Call
    // with the document locked.
    static fz_page* loadedPage(const Page& page);
    static std::shared_ptr<Page> makePage(const std::shared_ptr<DocState>& doc, int number);

    static const std::shared_ptr<DocState>& documentState(const Document& d);
    static std::shared_ptr<Document> makeDocument(std::shared_ptr<DocState> state);
};

// Reads a stream (an indirect reference) with its filters applied, at most maxBytes. Answers
// false when it cannot be opened or is longer than maxBytes; a stream that breaks part way keeps
// what was read. Call with the document locked.
bool readStream(fz_context* ctx, pdf_obj* ref, std::size_t maxBytes, fnd::Data* out,
                bool* tooLong = nullptr);

}  // namespace pdf::detail
