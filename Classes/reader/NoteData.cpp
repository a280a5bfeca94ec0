/*
 * Keeps one page's pen strokes with undo and redo bookkeeping, turns them into a property-list
 * value and back, and writes or reads the page's note file. Every edit goes through changed() and
 * the count setters, which bump a revision and notify observers. save() and writeInBackground()
 * serialize the strokes inside the canvas and hand the file write to the shared record writer. A
 * refused write is parked in a process-wide table keyed by note path and rescheduled through
 * SaveFailures, and load() checks that table before the disk, so a page reopened meanwhile shows
 * the unwritten strokes. unarchive() checks every field and caps strokes and points, and load()
 * moves aside a file that fails.
 */
#include "reader/NoteData.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>

#include "core/RecordWriter.h"
#include "core/SaveFailures.h"
#include "fnd/Files.h"
#include "fnd/Log.h"
#include "fnd/PropertyList.h"
#include "fnd/RunLoop.h"
#include "fnd/Strings.h"
#include "reader/NotePathObject.h"

namespace korvane {

namespace {

// The single top-level key of the archived dictionary: archive writes the note under it, and
// unarchive looks nowhere else.
constexpr const char* kRootKey = "NoteData";

// Points are kept as little-endian float32 pairs: a long stroke stays small on disk and cheap to
// read, and a hostile file can only give numbers.
fnd::Data packPoints(const std::vector<gfx::Point>& points) {
    // Eight bytes per point, x then y as float32. Example: 3 points give 24 bytes.
    fnd::Data out(points.size() * 8);
    std::uint8_t* p = out.data();
    // Bytes are produced by shifting, so the layout is little-endian on any host; doubles are
    // narrowed to float, so precision beyond float32 is dropped.
    auto put = [&p](double d) {
        float f = float(d);
        std::uint32_t u;
        std::memcpy(&u, &f, 4);
        for (int i = 0; i < 4; ++i) *p++ = std::uint8_t(u >> (8 * i));
    };
    for (const gfx::Point& pt : points) {
        put(pt.x);
        put(pt.y);
    }
    return out;
}

// Fails on a length that is not a multiple of 8 (a partial point) or on any NaN or infinite
// coordinate; on failure out may already hold the points decoded before the bad one.
bool unpackPoints(const fnd::Data& data, std::vector<gfx::Point>* out) {
    if (data.size() % 8) return false;
    out->reserve(data.size() / 8);
    auto get = [&data](size_t at) {
        std::uint32_t u = 0;
        // Reassembles the little-endian word byte by byte, mirroring packPoints.
        for (int i = 0; i < 4; ++i) u |= std::uint32_t(data[at + i]) << (8 * i);
        float f;
        std::memcpy(&f, &u, 4);
        return double(f);
    };
    for (size_t i = 0; i < data.size(); i += 8) {
        const double x = get(i), y = get(i + 4);
        if (!std::isfinite(x) || !std::isfinite(y)) return false;
        out->push_back(gfx::Point{x, y});
    }
    return true;
}

// Accepts an integer or a real, as a double, and fails on any other type or a non-finite value;
// out is written even when the check then fails.
bool finiteReal(const fnd::Value& v, double* out) {
    if (!v.isReal() && !v.isInteger()) return false;
    *out = v.toReal();
    return std::isfinite(*out);
}

// Rebuilds one stroke, or sets problem and returns nullptr. pointBudget is shared by all strokes
// of a note: it is checked before decoding and lowered after. Path and colour are optional, and a
// path without lineWidth gets width 1.
std::shared_ptr<NotePathObject> unarchiveStroke(const fnd::Value& v, size_t* pointBudget, std::string* problem) {
    auto fail = [problem](const char* what) {
        *problem = what;
        return nullptr;
    };
    if (!v.isDictionary()) return fail("a stroke is not a dictionary");
    const fnd::Value& mode = v["blendMode"];
    if (!mode.isInteger()) return fail("a stroke has no blend mode");
    const std::int64_t m = mode.toInteger();
    // Only Copy and Clear are accepted; any other integer fails instead of being cast to a blend
    // mode.
    if (m != std::int64_t(gfx::BlendMode::Copy) && m != std::int64_t(gfx::BlendMode::Clear))
        return fail("a stroke has an unknown blend mode");

    std::optional<NotePath> path;
    if (const fnd::Value* p = v.find("path")) {
        if (!p->isDictionary() || !(*p)["points"].isData()) return fail("a stroke path is malformed");
        const fnd::Data& bytes = *(*p)["points"].data();
        // Checked on the byte count before decoding, so an oversized stroke is refused without
        // building its points. Example: a budget of 10 and 96 bytes (12 points) fails.
        if (bytes.size() / 8 > *pointBudget) return fail("too many points");
        std::vector<gfx::Point> points;
        if (!unpackPoints(bytes, &points)) return fail("stroke points are malformed");
        *pointBudget -= points.size();
        // A given width must be finite and within 0..10000.
        double width = 1;
        if (const fnd::Value* w = p->find("lineWidth"))
            if (!finiteReal(*w, &width) || width < 0 || width > 10000) return fail("a line width is malformed");
        path = NotePath(std::move(points), width);
    }

    std::optional<gfx::Color> color;
    if (const fnd::Value* c = v.find("strokeColor")) {
        if (!c->isArray() || c->size() != 4) return fail("a stroke colour is malformed");
        double comps[4];
        for (size_t i = 0; i < 4; ++i)
            if (!finiteReal(c->at(i), &comps[i])) return fail("a stroke colour is malformed");
        // Colour components outside 0..1 are clamped, not refused: 1.4 becomes 1, -0.2 becomes 0.
        auto unit = [](double d) { return std::clamp(d, 0.0, 1.0); };
        color = gfx::Color(unit(comps[0]), unit(comps[1]), unit(comps[2]), unit(comps[3]));
    }
    return std::make_shared<NotePathObject>(std::move(path), color, gfx::BlendMode(m));
}

// The bytes of a refused write while its retry waits, by note file: a page shown again meanwhile
// shows them, not the disk's older note. Nullopt bytes: the note was to be removed.
struct WaitingNote {
    std::optional<fnd::Data> bytes;
    // The write-order stamp from SaveFailures::writeAsked; an entry is replaced only by one asked
    // at the same time or later.
    std::uint64_t asked = 0;
    // Book path and identity as they were when the write was refused; an empty book skips the
    // still-names check in waitingNote.
    std::string book;
    std::optional<fnd::FileIdentity> bookIdentity;
    std::shared_ptr<const void> followed;  // a new revision the app puts at the book takes it
};

// Guards waitingNotes(), which load(), the record writer's putNoteFile and a retry's dropped
// callback all reach.
std::mutex waitingLock;

std::map<std::string, WaitingNote>& waitingNotes() {
    static auto* const all = new std::map<std::string, WaitingNote>;  // retries may run as the process ends
    return *all;
}

// Adds the entry, or replaces the existing one only when the new one's asked stamp is not older.
// Example: an entry asked at 7 stays when one asked at 5 arrives.
void keepWaiting(const std::string& path, WaitingNote note) {
    std::lock_guard guard(waitingLock);
    auto [it, added] = waitingNotes().try_emplace(path, note);
    if (!added && it->second.asked <= note.asked) it->second = std::move(note);
}

// What a page of `path` shows now, when a refused write of it waits for the same book.
std::optional<WaitingNote> waitingNote(const std::string& path) {
    std::lock_guard guard(waitingLock);
    auto it = waitingNotes().find(path);
    if (it == waitingNotes().end()) return std::nullopt;
    if (!it->second.book.empty() && !SaveFailures::stillNames(it->second.book, it->second.bookIdentity)) {
        waitingNotes().erase(it);  // its book is gone: so is its retry by the next round
        return std::nullopt;
    }
    // A copy is returned, so the caller reads it after the lock is released.
    return it->second;
}

// On the record writer: the note's file holds the bytes, or is gone for none.
bool putNoteFile(const std::string& path, const std::optional<fnd::Data>& bytes, fnd::Error* error) {
    bool ok;
    if (!bytes) {
        // Removal counts as done when the file is already absent.
        ok = !fnd::fileExists(path) || fnd::removeItem(path, error);
    } else {
        // The parent folder is created first, with any missing parents, unless the path has no
        // folder part.
        const std::string folder = fnd::deletingLastPathComponent(path);
        ok = (folder.empty() || fnd::createDirectory(folder, true, error)) &&
             fnd::writeFileAtomically(path, *bytes, error);
    }
    // The waiting entry is left in place on failure, so load() keeps serving the refused bytes
    // until a retry succeeds or is dropped.
    if (!ok) {
        SaveFailures::logRefused(SavedData::Notes, path, "Note not saved to " + path + ": " + error->localizedDescription(),
                                 *error);
        SaveFailures::failed(SavedData::Notes, *error);
        return false;
    }
    SaveFailures::succeeded(SavedData::Notes, path);
    // After a successful write the entry for the path goes whatever its asked stamp, because the
    // disk now holds a write at least as new.
    std::lock_guard guard(waitingLock);
    waitingNotes().erase(path);
    return true;
}

// The note is written again a while later, as it shows by then, while its book is the same file.
void retryLater(const std::weak_ptr<NoteData>& note, const std::string& path, const std::optional<fnd::Data>& bytes,
                std::uint64_t asked, const std::string& book, const std::optional<fnd::FileIdentity>& bookIdentity) {
    // No retry is queued when no shared pointer owns the note any more, or never did.
    auto held = note.lock();
    if (!held) return;
    keepWaiting(path, {bytes, asked, book, bookIdentity, SaveFailures::following(book, bookIdentity)});
    SaveFailures::Retry retry;
    retry.key = path;
    // The retry holds the note strongly until it runs and writes the note as it is then, not the
    // refused bytes.
    retry.write = [held, path] { held->writeInBackground(path); };
    retry.asked = asked;
    retry.owner = book;
    retry.ownerIdentity = bookIdentity;
    // When SaveFailures drops the retry, the waiting entry goes with it unless a later-asked write
    // has replaced it.
    retry.dropped = [path, asked] {
        std::lock_guard guard(waitingLock);
        if (auto it = waitingNotes().find(path); it != waitingNotes().end() && it->second.asked <= asked)
            waitingNotes().erase(it);
    };
    SaveFailures::retryLater(SavedData::Notes, std::move(retry));
}

// Serializes load() calls, which may come from any thread.
std::mutex& loadLock() {
    static std::mutex lock;
    return lock;
}

}  // namespace

NoteData::NoteData(gfx::Size canvasSize) : canvasSize_(canvasSize) {}

// Before the counts change, so that their observers find the note changed.
void NoteData::changed() {
    dirty_ = true;
    ++revision_;
}

// A null drawable is ignored. A new stroke ends any redo chain, so the redo queue empties before
// the undoable count grows.
void NoteData::addDrawable(std::shared_ptr<NoteDrawableObject> drawable) {
    if (!drawable) return;
    drawables_.push_back(std::move(drawable));
    changed();
    clearRedoQueue();
    setUndoableCount(undoableCount_ + 1);
}

// Undo is refused when no stroke is left or the count is zero, e.g. after save() or load(), where
// strokes exist but the count is 0.
void NoteData::undoNote() {
    if (drawables_.empty() || undoableCount_ == 0) return;
    // Moving to the back of the redo queue makes redo restore the most recently undone stroke
    // first.
    redoQueue_.push_back(std::move(drawables_.back()));
    drawables_.pop_back();
    changed();
    setUndoableCount(undoableCount_ - 1);
    setRedoableCount(redoableCount_ + 1);
}

// Redo needs only a queued stroke; it does not look at undoableCount.
void NoteData::redoNote() {
    if (redoQueue_.empty()) return;
    drawables_.push_back(std::move(redoQueue_.back()));
    redoQueue_.pop_back();
    changed();
    setUndoableCount(undoableCount_ + 1);
    setRedoableCount(redoableCount_ - 1);
}

void NoteData::clearNote() {
    drawables_.clear();
    changed();
    clearRedoQueue();
    setUndoableCount(0);
}

void NoteData::clearRedoQueue() {
    redoQueue_.clear();
    setRedoableCount(0);
}

void NoteData::clipToRect(const gfx::Rect& rect) {
    // A stroke stays if its bounds meet the rectangle at all, so a stroke partly outside keeps all
    // its points. The redo queue is not clipped.
    std::erase_if(drawables_, [&rect](const auto& d) { return !d->bounds().intersects(rect); });
    // Strokes that went can no longer be undone.
    if (undoableCount_ > std::int32_t(drawables_.size())) setUndoableCount(std::int32_t(drawables_.size()));
}

// Assigns without a range check and notifies even when the value is the same; undo and redo call
// both setters, so observers run twice per step.
void NoteData::setUndoableCount(std::int32_t count) {
    undoableCount_ = count;
    notifyCounts();
}

void NoteData::setRedoableCount(std::int32_t count) {
    redoableCount_ = count;
    notifyCounts();
}

// Tokens start at 1 and only grow, so none repeats within one note; removing an unknown token does
// nothing.
int NoteData::addCountObserver(CountObserver observer) {
    const int token = nextObserverToken_++;
    observers_.emplace_back(token, std::move(observer));
    return token;
}

void NoteData::removeCountObserver(int token) {
    std::erase_if(observers_, [token](const auto& o) { return o.first == token; });
}

void NoteData::notifyCounts() {
    auto observers = observers_;  // an observer may remove itself
    for (auto& [token, observer] : observers)
        if (observer) observer(*this);
}

fnd::Value NoteData::archive() const { return archive(drawables_); }

// Only NotePathObject drawables are written; other kinds are skipped. Colours are written as four
// reals in red, green, blue, alpha order, as unarchiveStroke reads them back.
fnd::Value NoteData::archive(const std::vector<std::shared_ptr<NoteDrawableObject>>& strokes) const {
    fnd::Value note = fnd::Value::makeDictionary();
    note["version"] = version_;
    fnd::Value size = fnd::Value::makeDictionary();
    size["width"] = double(canvasSize_.width);
    size["height"] = double(canvasSize_.height);
    note["canvasSize"] = size;
    fnd::Value list = fnd::Value::makeArray();
    for (const auto& d : strokes) {
        auto stroke = std::dynamic_pointer_cast<NotePathObject>(d);
        if (!stroke) continue;
        fnd::Value s = fnd::Value::makeDictionary();
        if (stroke->path()) {
            fnd::Value p = fnd::Value::makeDictionary();
            p["points"] = packPoints(stroke->path()->points());
            p["lineWidth"] = stroke->path()->lineWidth();
            p["lineCap"] = int(NotePath::lineCap());
            p["lineJoin"] = int(NotePath::lineJoin());
            s["path"] = std::move(p);
        }
        if (const auto& c = stroke->strokeColor())
            s["strokeColor"] = fnd::Value::makeArray({c->red, c->green, c->blue, c->alpha});
        s["blendMode"] = int(stroke->blendMode());
        list.push_back(std::move(s));
    }
    note["drawables"] = std::move(list);
    fnd::Value root = fnd::Value::makeDictionary();
    root[kRootKey] = std::move(note);
    return root;
}

// Returns nullptr on the first problem, with the reason in problem, or in a local string when
// problem is null; a missing version, canvasSize or drawables key keeps the default.
std::shared_ptr<NoteData> NoteData::unarchive(const fnd::Value& root, std::string* problem) {
    std::string local;
    std::string& why = problem ? *problem : local;
    const fnd::Value& note = root[kRootKey];
    if (!note.isDictionary()) {
        why = "no note in the file";
        return nullptr;
    }
    auto data = std::make_shared<NoteData>();
    if (const fnd::Value* v = note.find("version")) {
        if (!v->isInteger()) {
            why = "the version is not a number";
            return nullptr;
        }
        // Versions beyond int32 are clamped: 5000000000 becomes 2147483647.
        data->version_ = std::int32_t(std::clamp<std::int64_t>(v->toInteger(), INT32_MIN, INT32_MAX));
    }
    if (const fnd::Value* s = note.find("canvasSize")) {
        // Each side must be finite and within 0..1e6.
        double w = 0, h = 0;
        if (!s->isDictionary() || !finiteReal((*s)["width"], &w) || !finiteReal((*s)["height"], &h) || w < 0 ||
            h < 0 || w > 1e6 || h > 1e6) {
            why = "the canvas size is malformed";
            return nullptr;
        }
        data->canvasSize_ = gfx::Size{w, h};
    }
    if (const fnd::Value* list = note.find("drawables")) {
        if (!list->isArray()) {
            why = "the strokes are not a list";
            return nullptr;
        }
        // The stroke count is checked before any stroke is decoded; the point limit then applies
        // to all strokes through the shared budget.
        if (list->size() > kMaxStrokes) {
            why = "too many strokes";
            return nullptr;
        }
        size_t budget = kMaxPoints;
        for (const fnd::Value& v : *list->array()) {
            // One bad stroke rejects the whole note, its reason left in why.
            auto stroke = unarchiveStroke(v, &budget, &why);
            if (!stroke) return nullptr;
            data->drawables_.push_back(std::move(stroke));
        }
    }
    return data;
}

bool NoteData::save(const std::string& path, bool removeIfEmpty, fnd::Error* error) {
    if (error) *error = fnd::Error();
    if (path.empty()) return false;
    // Clipping changes the note itself, so strokes outside the canvas are gone even if the write
    // then fails.
    clipToRect(gfx::Rect(0, 0, canvasSize_.width, canvasSize_.height));
    std::optional<fnd::Data> bytes;
    // Bytes stay nullopt, meaning the file is removed, only when removeIfEmpty is set and no
    // stroke is left after clipping.
    if (!removeIfEmpty || !drawables_.empty()) {
        fnd::Error serializeError;
        bytes = fnd::serializePropertyList(archive(), fnd::PlistFormat::Binary, &serializeError);
        // An empty result is how the serializer reports failure.
        if (bytes->empty()) {
            fnd::logLine("Note not saved to " + path + ": " + serializeError.localizedDescription());
            if (error) *error = serializeError;
            return false;
        }
    }
    // After the background writes asked before it, so none of them lands over it.
    const std::uint64_t asked = SaveFailures::writeAsked(SavedData::Notes, path);
    bool ok = false;
    fnd::Error writeError;
    // The lambda captures by reference and ok is read as soon as run returns, so the write is
    // finished by then.
    RecordWriter::shared().run([&] { ok = putNoteFile(path, bytes, &writeError); });
    if (!ok) {
        if (error) *error = writeError;
        // Undo history, redo queue and dirty flag are left as they were; only the retry and its
        // waiting bytes are added.
        retryLater(weak_from_this(), path, bytes, asked, book_, bookIdentity_);
        return false;
    }
    // Only a successful write resets history and marks the note written; setUndoableCount and
    // clearRedoQueue each notify observers.
    writtenRevision_ = revision_;
    writeFailed_->store(false);
    setUndoableCount(0);
    clearRedoQueue();
    dirty_ = false;
    return true;
}

void NoteData::writeInBackground(const std::string& path) {
    if (path.empty()) return;
    const gfx::Rect canvas(0, 0, canvasSize_.width, canvasSize_.height);
    // Filters a copy instead of clipping, so the note's own strokes stay untouched.
    std::vector<std::shared_ptr<NoteDrawableObject>> shown;
    for (const auto& d : drawables_)
        if (d->bounds().intersects(canvas)) shown.push_back(d);
    std::optional<fnd::Data> bytes;
    // No stroke inside the canvas leaves bytes nullopt, and the file is removed.
    if (!shown.empty()) {
        fnd::Error error;
        bytes = fnd::serializePropertyList(archive(shown), fnd::PlistFormat::Binary, &error);
        if (bytes->empty()) {
            fnd::logLine("Note not saved to " + path + ": " + error.localizedDescription());
            return;
        }
    }
    // Marked written before the write runs; a refused write sets the shared flag from the writer,
    // so unwritten() turns true again.
    writtenRevision_ = revision_;
    writeFailed_->store(false);
    const std::uint64_t asked = SaveFailures::writeAsked(SavedData::Notes, path);
    // The write holds its note: a refused one leaves a retry also once the page has let it go.
    // The note is let go on the main thread, where its page lives.
    RecordWriter::shared().add([path, bytes = std::move(bytes), failed = writeFailed_, self = weak_from_this().lock(),
                                asked, book = book_, bookIdentity = bookIdentity_]() mutable {
        fnd::Error error;
        if (!putNoteFile(path, bytes, &error)) {
            // failed is the shared flag object, still valid even if the note itself has been
            // released.
            failed->store(true);
            retryLater(self, path, bytes, asked, book, bookIdentity);
        }
        fnd::RunLoop::main().post([self = std::move(self)] {});
    });
}

void NoteData::setBook(const std::string& documentPath) {
    book_ = documentPath;
    // Path, identity and hold are taken together from SaveFailures; later refused writes copy
    // book_ and bookIdentity_ when they are queued.
    auto followed = SaveFailures::following(documentPath);  // the file and its hold at once
    bookIdentity_ = followed.identity;
    bookFollowed_ = std::move(followed.hold);
}

std::shared_ptr<NoteData> NoteData::load(const std::string& path, fnd::Error* error) {
    std::lock_guard<std::mutex> hold(loadLock());
    if (error) *error = fnd::Error();
    if (path.empty()) return nullptr;
    // A waiting refused write wins over the file: nullopt bytes mean the note was to be removed,
    // so nothing is returned; bytes that do not parse fall through to the disk.
    if (auto waiting = waitingNote(path)) {
        if (!waiting->bytes) return nullptr;
        std::string problem;
        if (auto root = fnd::parsePropertyList(*waiting->bytes))
            if (auto note = unarchive(*root, &problem)) return note;
    }
    if (!fnd::fileExists(path)) return nullptr;
    fnd::Error readError;
    // Reading is capped at kMaxFileBytes; an EFBIG error is treated as a damaged file, and any
    // other read error returns nothing.
    std::optional<fnd::Data> bytes = fnd::readFile(path, &readError, kMaxFileBytes);
    std::string problem;
    std::shared_ptr<NoteData> note;
    if (!bytes) {
        if (!(readError.domain == fnd::kPOSIXErrorDomain && readError.code == EFBIG)) {
            if (error) *error = readError;
            return nullptr;
        }
        problem = "the file is too large";
    } else {
        fnd::Error parseError;
        std::optional<fnd::Value> root = fnd::parsePropertyList(*bytes, nullptr, &parseError);
        if (!root) problem = "not a property list";
        else note = unarchive(*root, &problem);
    }
    if (note) return note;

    // Keep the damaged file for whoever wants to look at it, out of the way of the next save.
    const auto aside = fnd::moveAside(path);
    fnd::logLine("Note file " + path + " is damaged (" + problem + "); " +
                 (aside ? "kept aside as " + *aside : std::string("left in place")));
    // The caller gets a corrupt-read error together with an empty note, not nullptr.
    if (error) *error = fnd::Error(fnd::kCocoaErrorDomain, fnd::kPropertyListReadCorruptError);
    return std::make_shared<NoteData>();
}

}  // namespace korvane
