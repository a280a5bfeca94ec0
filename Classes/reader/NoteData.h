#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fnd/Error.h"
#include "fnd/Files.h"
#include "fnd/Value.h"
#include "gfx/Geometry.h"
#include "reader/NoteViewDataSource.h"

namespace korvane {

// The pen note of one page: its strokes in drawing order, what can be undone and redone, and
// whether it changed since it was made, loaded or saved. Stored as one file per page. Main
// thread only, except load(), which may run anywhere.
class NoteData : public NoteViewDataSource, public std::enable_shared_from_this<NoteData> {
public:
    explicit NoteData(gfx::Size canvasSize = gfx::Size());

    // Appends a stroke; the redo queue empties.
    void addDrawable(std::shared_ptr<NoteDrawableObject> drawable) override;
    const std::vector<std::shared_ptr<NoteDrawableObject>>& drawables() const override { return drawables_; }
    const std::vector<std::shared_ptr<NoteDrawableObject>>& redoQueue() const { return redoQueue_; }

    void undoNote();
    void redoNote();
    // Removes every stroke; this cannot be undone.
    void clearNote();
    void clearRedoQueue();
    // Keeps only the strokes whose bounds meet the rectangle (canvas coordinates).
    void clipToRect(const gfx::Rect& rect);

    std::int32_t version() const { return version_; }
    std::int32_t undoableCount() const { return undoableCount_; }
    void setUndoableCount(std::int32_t count);
    std::int32_t redoableCount() const { return redoableCount_; }
    void setRedoableCount(std::int32_t count);
    gfx::Size canvasSize() const { return canvasSize_; }
    void setCanvasSize(gfx::Size size) { canvasSize_ = size; }
    bool dirty() const { return dirty_; }
    // Whether it changed since it was last written (by save or writeInBackground), or that
    // write failed.
    bool unwritten() const { return revision_ != writtenRevision_ || writeFailed_->load(); }

    // Called after every change of the strokes (a stroke added, undone, redone, cleared) and of
    // undoableCount or redoableCount through their setters.
    using CountObserver = std::function<void(const NoteData&)>;
    int addCountObserver(CountObserver observer);
    void removeCountObserver(int token);

    // Drops the strokes outside the canvas, then writes the note whole and atomically, or, with
    // removeIfEmpty and no stroke left, removes the file. On success the undo and redo history
    // and the dirty flag are reset. On failure they stay as they were, so the next save point
    // tries again and nothing the user did is lost; a write the disk refused is also asked again
    // later by itself (SaveFailures, as writeInBackground) while the note is held by a shared
    // pointer, so a note dropped after a refused save still reaches the disk.
    bool save(const std::string& path, bool removeIfEmpty, fnd::Error* error = nullptr);
    // Puts the note as it shows now on disk without ending anything: its strokes inside the
    // canvas are written whole and atomically (none: the file is removed) by the record writer
    // (core/RecordWriter.h), after the writes asked before it, while the strokes, the undo and
    // redo history and the dirty flag stay as they are. A failure is logged and reported; the
    // note then stays unwritten, and is written again a while later as it shows by then.
    void writeInBackground(const std::string& path);
    // The book the note is of, as its file is now: a refused write is asked again only while
    // that path still names this file or a new revision the app put over it since (a book
    // deleted, moved away or replaced by another of its name gets none of its strokes back).
    void setBook(const std::string& documentPath);

    // Nothing for no path, no file or a file that cannot be read (the read error in error).
    // A file that is there but is not a note (damaged, or made to harm) gives an empty note,
    // is logged and kept aside (fnd::moveAside), so the next save cannot overwrite it. While a
    // refused write of the file waits for its retry (and its book is the same file), the note as
    // that write holds it, not the disk's older one.
    static std::shared_ptr<NoteData> load(const std::string& path, fnd::Error* error = nullptr);

    // The note as the plain values stored in its file, and back (nothing for values that are
    // not a note).
    fnd::Value archive() const;
    static std::shared_ptr<NoteData> unarchive(const fnd::Value& root, std::string* problem = nullptr);

    // Limits of what a note file may hold.
    static constexpr std::uint64_t kMaxFileBytes = 32u << 20;
    static constexpr size_t kMaxStrokes = 100000;
    static constexpr size_t kMaxPoints = 4000000;  // over all strokes

private:
    void notifyCounts();
    // A change of the strokes: dirty and unwritten.
    void changed();
    // The strokes as the plain values of the file.
    fnd::Value archive(const std::vector<std::shared_ptr<NoteDrawableObject>>& strokes) const;

    std::int32_t version_ = 1;
    std::vector<std::shared_ptr<NoteDrawableObject>> drawables_;
    std::int32_t undoableCount_ = 0;
    std::vector<std::shared_ptr<NoteDrawableObject>> redoQueue_;
    bool dirty_ = false;
    gfx::Size canvasSize_;
    std::int32_t redoableCount_ = 0;
    std::vector<std::pair<int, CountObserver>> observers_;
    std::uint64_t revision_ = 0, writtenRevision_ = 0;
    // Set by a background write that failed, cleared by the next write asked.
    std::shared_ptr<std::atomic<bool>> writeFailed_ = std::make_shared<std::atomic<bool>>(false);
    std::string book_;
    std::optional<fnd::FileIdentity> bookIdentity_;
    std::shared_ptr<const void> bookFollowed_;  // a new revision the app puts there is that book
    int nextObserverToken_ = 1;
};

}  // namespace korvane
