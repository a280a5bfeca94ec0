#include "pdf/internal/Fitz.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "fnd/Log.h"
#include "pdf/Diagnostics.h"

namespace pdf::detail {

namespace {

// The engine takes these around every reference count and glyph-cache lookup, thousands of
// times per text page, and holds them for a few instructions: a spin lock that yields when
// it has to wait costs a fraction of a mutex.
class SpinLock {
public:
    void lock() {
        for (int spins = 0; locked_.exchange(true, std::memory_order_acquire); ) {
            while (locked_.load(std::memory_order_relaxed)) {
                if (++spins < 64) __builtin_ia32_pause();
                else std::this_thread::yield();
            }
        }
    }
    void unlock() { locked_.store(false, std::memory_order_release); }

private:
    std::atomic<bool> locked_{false};
};
struct alignas(64) PaddedLock {
    SpinLock lock;
};
PaddedLock gLocks[FZ_LOCK_MAX];
void lockFn(void*, int i) { gLocks[i].lock.lock(); }
void unlockFn(void*, int i) { gLocks[i].lock.unlock(); }
fz_locks_context gLockContext{nullptr, lockFn, unlockFn};

// A hostile file can claim an image of billions of pixels; with overcommit such a malloc
// "succeeds" and the process dies later. Refuse single blocks beyond this size instead.
constexpr std::size_t kMaxAllocation = std::size_t(1) << 30;
void* cappedMalloc(void*, std::size_t n) { return n > kMaxAllocation ? nullptr : std::malloc(n); }
void* cappedRealloc(void*, void* p, std::size_t n) {
    return n > kMaxAllocation ? nullptr : std::realloc(p, n);
}
void plainFree(void*, void* p) { std::free(p); }
fz_alloc_context gAllocContext{nullptr, cappedMalloc, cappedRealloc, plainFree};

std::mutex gHandlerMutex;
DiagnosticHandler& handlerSlot() {
    static DiagnosticHandler* h = new DiagnosticHandler();  // lives until exit, used from any thread
    return *h;
}

void onWarning(void*, const char* message) { diagnose(false, message); }
void onError(void*, const char* message) { diagnose(true, message); }

void installCallbacks(fz_context* ctx) {
    fz_set_warning_callback(ctx, onWarning, nullptr);
    fz_set_error_callback(ctx, onError, nullptr);
}

fz_context* baseContext() {
    // Never dropped: clones on other threads may outlive any owner we could give it.
    static fz_context* base = [] {
        fz_context* c = fz_new_context(&gAllocContext, &gLockContext, FZ_STORE_DEFAULT);
        KV_ASSERT(c != nullptr, "cannot make the PDF engine's context");
        installCallbacks(c);
        return c;
    }();
    return base;
}

std::mutex gCloneMutex;
thread_local fz_context* tContext = nullptr;
thread_local bool tExiting = false;
thread_local char tLastError[256] = "";

struct ThreadReaper {
    ~ThreadReaper() {
        tExiting = true;
        if (tContext) {
            fz_drop_context(tContext);
            tContext = nullptr;
        }
    }
};

}  // namespace

fz_context* fitz() {
    if (tContext) return tContext;
    fz_context* base = baseContext();
    {
        std::lock_guard lock(gCloneMutex);
        tContext = fz_clone_context(base);
    }
    KV_ASSERT(tContext != nullptr, "cannot clone the PDF engine's context");
    installCallbacks(tContext);
    // A context made while the thread is already exiting is left to the process's end.
    if (!tExiting) {
        static thread_local ThreadReaper reaper;
        (void)reaper;
    }
    return tContext;
}

bool guardCall(fz_context* ctx, void (*fn)(void*, fz_context*), void* arg) {
    fz_try(ctx) { fn(arg, ctx); }
    fz_catch(ctx) {
        const char* msg = fz_caught_message(ctx);
        std::strncpy(tLastError, msg ? msg : "unknown error", sizeof tLastError - 1);
        tLastError[sizeof tLastError - 1] = '\0';
        return false;
    }
    return true;
}

const char* lastError() { return tLastError; }

void diagnose(bool error, const char* message) {
    try {
        DiagnosticHandler h;
        {
            std::lock_guard lock(gHandlerMutex);
            h = handlerSlot();
        }
        if (h) h(error ? Severity::Error : Severity::Warning, message ? message : "");
    } catch (...) {
        // Called from inside the engine: nothing may escape.
    }
}

void logFailure(const std::string& what) { fnd::logLine("pdf: " + what); }

DocState::~DocState() {
    if (doc) pdf_drop_document(fitz(), doc);
}

// ---- handles ----

Object Access::makeObject(const std::shared_ptr<DocState>& doc, pdf_obj* obj) {
    Object o;
    o.h_ = Handle(doc, obj);
    return o;
}
Dictionary Access::makeDictionary(const std::shared_ptr<DocState>& doc, pdf_obj* obj) {
    Dictionary d;
    d.h_ = Handle(doc, obj);
    return d;
}
Array Access::makeArray(const std::shared_ptr<DocState>& doc, pdf_obj* obj) {
    Array a;
    a.h_ = Handle(doc, obj);
    return a;
}
Stream Access::makeStream(const std::shared_ptr<DocState>& doc, pdf_obj* obj) {
    Stream s;
    s.h_ = Handle(doc, obj);
    return s;
}

namespace {

struct ReadState {
    pdf_obj* ref;
    std::size_t max;
    fz_stream* stm;
    fz_buffer* buf;
    int tooLong;
};

void readBody(void* p, fz_context* ctx) {
    auto* s = static_cast<ReadState*>(p);
    s->stm = pdf_open_stream(ctx, s->ref);
    s->buf = fz_new_buffer(ctx, 4096);
    fz_try(ctx) {
        unsigned char chunk[16384];
        for (;;) {
            std::size_t n = fz_read(ctx, s->stm, chunk, sizeof chunk);
            if (n == 0) break;
            unsigned char* data = nullptr;
            std::size_t have = fz_buffer_storage(ctx, s->buf, &data);
            if (have + n > s->max) {
                s->tooLong = 1;
                break;
            }
            fz_append_data(ctx, s->buf, chunk, n);
        }
    }
    fz_catch(ctx) {
        // A stream that breaks part way keeps what was decoded, as the renderer does.
        fz_warn(ctx, "stream read stopped early: %s", fz_caught_message(ctx));
    }
}

}  // namespace

bool readStream(fz_context* ctx, pdf_obj* ref, std::size_t maxBytes, fnd::Data* out, bool* tooLong) {
    out->clear();
    ReadState s{ref, maxBytes, nullptr, nullptr, 0};
    bool ok = guardCall(ctx, readBody, &s);
    if (s.stm) fz_drop_stream(ctx, s.stm);
    if (ok && !s.tooLong && s.buf) {
        unsigned char* data = nullptr;
        std::size_t n = fz_buffer_storage(ctx, s.buf, &data);
        try {
            out->assign(data, data + n);
        } catch (...) {
            ok = false;
        }
    }
    if (s.buf) fz_drop_buffer(ctx, s.buf);
    if (tooLong) *tooLong = s.tooLong != 0;
    if (s.tooLong) out->clear();
    return ok && !s.tooLong;
}

}  // namespace pdf::detail

// ---- public pieces that live with the glue ----

namespace pdf {

void setDiagnosticHandler(DiagnosticHandler handler) {
    std::lock_guard lock(detail::gHandlerMutex);
    detail::handlerSlot() = std::move(handler);
}

namespace detail {

Handle::Handle(std::shared_ptr<DocState> doc, void* obj) : doc_(std::move(doc)), obj_(obj) {}

Handle::Handle(const Handle& other) : doc_(other.doc_), obj_(other.obj_) {
    if (obj_) pdf_keep_obj(fitz(), static_cast<pdf_obj*>(obj_));
}

Handle::Handle(Handle&& other) noexcept : doc_(std::move(other.doc_)), obj_(other.obj_) {
    other.obj_ = nullptr;
}

Handle& Handle::operator=(const Handle& other) {
    if (this != &other) {
        Handle copy(other);
        *this = std::move(copy);
    }
    return *this;
}

Handle& Handle::operator=(Handle&& other) noexcept {
    if (this != &other) {
        if (obj_) pdf_drop_obj(fitz(), static_cast<pdf_obj*>(obj_));
        doc_ = std::move(other.doc_);
        obj_ = other.obj_;
        other.obj_ = nullptr;
    }
    return *this;
}

Handle::~Handle() {
    // The reference counts are guarded by the engine's own lock; the document stays alive
    // through doc_ until after the drop.
    if (obj_) pdf_drop_obj(fitz(), static_cast<pdf_obj*>(obj_));
}

}  // namespace detail
}  // namespace pdf
