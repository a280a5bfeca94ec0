/*
 * Exercises NoteData, a note's stroke list with undo and redo history and a dirty flag, and
 * NotePathObject, one stroke's path, colour and blend mode. Strokes come in through addDrawable;
 * undo, redo and clear move them between the shown list and the history, and count observers hear
 * each change. save writes a binary property list, leaves out strokes wholly off the canvas,
 * removes the file when nothing is left and ends the history; writeInBackground goes through
 * RecordWriter and keeps history and dirtiness. load gives no note for a missing file and an empty
 * note for a damaged or oversized one, moving that file aside as .damaged.N.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>
#include <fstream>

#include "core/CoreTestSupport.h"
#include "core/RecordWriter.h"
#include "fnd/Files.h"
#include "fnd/PropertyList.h"
#include "reader/NoteData.h"
#include "reader/NotePathObject.h"

using namespace korvane;

namespace {

// Defaults give an 8-wide opaque red stroke drawn with Copy; the clipping cases rely on its half
// width of 4.
std::shared_ptr<NotePathObject> stroke(std::vector<gfx::Point> points, double width = 8,
                                       gfx::Color color = gfx::Color(1, 0, 0, 1),
                                       gfx::BlendMode mode = gfx::BlendMode::Copy) {
    return NotePathObject::notePathObject(NotePath(std::move(points), width), color, mode);
}

// drawables() holds shapes of any kind; the cast yields null where a stroke was expected but
// something else came back.
std::shared_ptr<NotePathObject> pathAt(const NoteData& note, size_t i) {
    return std::dynamic_pointer_cast<NotePathObject>(note.drawables().at(i));
}

// Binary property-list bytes of a note whose stroke list is its first stroke `strokes` times
// over, written once and referred to from every place in the list, as writers that share equal
// objects do: a note of very many strokes in a small file, quick to make.
std::string sharingFirstStroke(const fnd::Value& root, std::size_t strokes) {
    // Encoded bytes of each object, indexed by object number; refs in arrays, dictionaries and the
    // trailer are these indices.
    std::vector<std::string> objects;
    // Writes the low `bytes` bytes of v big-endian, the byte order binary property lists use.
    auto put = [](std::string& b, std::uint64_t v, int bytes) {
        for (int k = bytes - 1; k >= 0; --k) b.push_back(static_cast<char>(v >> (8 * k)));
    };
    // An object header: type in the high four bits, count in the low four when under 15; otherwise
    // 0xF, with the count following as an 8-byte integer object (0x13).
    auto marker = [&](std::string& b, unsigned type, std::uint64_t count) {
        if (count < 15) return b.push_back(static_cast<char>(type << 4 | count));
        b.push_back(static_cast<char>(type << 4 | 0xF));
        b.push_back('\x13');
        put(b, count, 8);
    };
    // Refs are 4 bytes wide.
    std::function<std::uint32_t(const fnd::Value&)> add = [&](const fnd::Value& v) -> std::uint32_t {
        // The index is taken before the children are added, so a parent precedes its children and
        // the root is object 0.
        const auto index = static_cast<std::uint32_t>(objects.size());
        // Reserves the slot; its bytes are filled in once the children have their numbers.
        objects.emplace_back();
        std::string b;
        if (const std::string* text = v.string()) {
            marker(b, 0x5, text->size());
            b += *text;
        } else if (const fnd::Data* data = v.data()) {
            marker(b, 0x4, data->size());
            b.append(data->begin(), data->end());
        } else if (v.isInteger()) {
            // An 8-byte integer; a negative value goes through as its two's-complement bits.
            b.push_back('\x13');
            put(b, static_cast<std::uint64_t>(v.toInteger()), 8);
        } else if (v.isReal()) {
            // A real is an 8-byte IEEE double (marker 0x23), its bits written big-endian.
            const double d = v.toReal();
            std::uint64_t bits;
            std::memcpy(&bits, &d, 8);
            b.push_back('\x23');
            put(b, bits, 8);
        } else if (const fnd::Array* list = v.array()) {
            // Matched by address, so only the note's own stroke list is multiplied; this works
            // because add is always given references into root, never copies.
            const bool strokeList = &v == root.find("NoteData")->find("drawables");
            std::vector<std::uint32_t> refs;
            for (const fnd::Value& item : *list) refs.push_back(add(item));
            // Every item is still encoded, but the list then refers to item 0 `strokes` times;
            // with good() and strokes 3, that is three refs to one stroke object.
            if (strokeList) refs.assign(strokes, refs.at(0));
            marker(b, 0xA, refs.size());
            for (std::uint32_t r : refs) put(b, r, 4);
        } else if (const fnd::Dictionary* dict = v.dictionary()) {
            // A dictionary lists all its key refs, then all its value refs in the same order.
            std::vector<std::uint32_t> keys, values;
            for (const auto& [key, item] : *dict) {
                // Each key becomes a string object of its own.
                keys.push_back(add(fnd::Value(key)));
                values.push_back(add(item));
            }
            marker(b, 0xD, keys.size());
            for (std::uint32_t r : keys) put(b, r, 4);
            for (std::uint32_t r : values) put(b, r, 4);
        }
        objects[index] = std::move(b);
        return index;
    };
    const std::uint32_t top = add(root);
    // The format's magic and version header.
    std::string out = "bplist00";
    // Byte offset of each object from the start of the file, for the offset table.
    std::vector<std::uint64_t> offsets;
    for (const std::string& o : objects) {
        offsets.push_back(out.size());
        out += o;
    }
    // The offset table follows the objects; each entry is 8 bytes wide.
    const std::uint64_t table = out.size();
    for (std::uint64_t o : offsets) put(out, o, 8);
    // The 32-byte trailer: six unused bytes, offset width 8, ref width 4, then object count, top
    // object and table offset as 8-byte numbers.
    out.append(6, '\0');
    out.push_back(8);
    out.push_back(4);
    put(out, objects.size(), 8);
    put(out, top, 8);
    put(out, table, 8);
    return out;
}

class NoteDataTest : public kvtest::HomeTest {
protected:
    // Note files live under the test home's Library folder; the default name serves tests that
    // need one note.
    std::string notePath(const std::string& name = "book/n.0") const { return (home / "Library" / name).string(); }
};

TEST_F(NoteDataTest, UndoRedoAndClearKeepCountsHistoryAndDirtyInStep) {
    NoteData note(gfx::Size{600, 800});
    std::vector<std::pair<int, int>> seen;
    // Records (undoable, redoable) after each change the note reports, so the last entry shows the
    // counts it last announced.
    note.addCountObserver([&seen](const NoteData& n) { seen.emplace_back(n.undoableCount(), n.redoableCount()); });
    EXPECT_FALSE(note.dirty());
    auto a = stroke({{10, 10}, {20, 20}}), b = stroke({{30, 30}}), c = stroke({{40, 40}, {50, 60}});
    note.addDrawable(a);
    note.addDrawable(b);
    note.addDrawable(c);
    EXPECT_TRUE(note.dirty());
    // Three strokes, two undone: c and b move to redo, leaving a, with counts 1 and 2.
    note.undoNote();
    note.undoNote();
    ASSERT_EQ(note.drawables().size(), 1u);
    EXPECT_EQ(note.undoableCount(), 1);
    EXPECT_EQ(note.redoableCount(), 2);
    note.redoNote();  // the most recently undone comes back first
    ASSERT_EQ(note.drawables().size(), 2u);
    EXPECT_EQ(note.drawables()[1], b);
    EXPECT_EQ(seen.back(), std::make_pair(2, 1));

    // A new stroke after an undo ends redo.
    note.addDrawable(stroke({{1, 1}}));
    // The new stroke emptied redo, so the following redo changes nothing and three strokes remain.
    EXPECT_EQ(note.redoableCount(), 0);
    note.redoNote();
    EXPECT_EQ(note.drawables().size(), 3u);

    // Undo never goes past what was added, however often it is asked.
    for (int i = 0; i < 5; ++i) note.undoNote();
    // All three strokes undone, none shown, and all three can be redone.
    EXPECT_EQ(note.drawables().size(), 0u);
    EXPECT_EQ(note.undoableCount(), 0);
    EXPECT_EQ(note.redoableCount(), 3);

    // After one redo, clear removes the stroke and both histories, so the redo and undo after it
    // find nothing; the note stays dirty since it changed.
    note.redoNote();
    note.clearNote();
    note.redoNote();
    note.undoNote();
    EXPECT_TRUE(note.drawables().empty());
    EXPECT_EQ(note.undoableCount(), 0);
    EXPECT_EQ(note.redoableCount(), 0);
    EXPECT_TRUE(note.dirty());
    EXPECT_EQ(seen.back(), std::make_pair(0, 0));
}

// Bounds reach half the width past the points on the right and bottom and one more on the left and
// top: (10,10)-(110,60) at width 8 gives x from 10-4-1 = 5 to 110+4 = 114, width 109, and y from 5
// to 64, height 59.
TEST_F(NoteDataTest, StrokeBoundsGrowByHalfTheWidthAndAPoint) {
    struct Case {
        std::optional<NotePath> path;
        gfx::Rect bounds;
    } cases[] = {
        {NotePath({{10, 10}, {110, 60}}, 8), gfx::Rect(5, 5, 109, 59)},
        {NotePath({{110, 60}, {10, 10}, {50, 30}}, 8), gfx::Rect(5, 5, 109, 59)},
        {NotePath({{20, 30}, {20, 30}}, 2), gfx::Rect(18, 28, 3, 3)},
        {std::nullopt, gfx::Rect::zero()},
    };
    for (const Case& c : cases) {
        // Point order does not matter; one repeated point at width 2 spans 18..21 by 28..31; no
        // path gives the zero rect.
        NotePathObject object(c.path, gfx::Color::black(), gfx::BlendMode::Copy);
        EXPECT_EQ(object.bounds(), c.bounds) << (c.path ? c.path->points().size() : 0);
    }
}

TEST_F(NoteDataTest, SavedNoteLoadsWithTheSameStrokesAndNoHistory) {
    NoteData note(gfx::Size{600, 800});
    // A repeated point, a Clear stroke and a stroke without colour cover what save and load must
    // keep exactly.
    note.addDrawable(stroke({{10.5, 20.25}, {10.5, 20.25}, {300, 400}}, 8, gfx::Color(1, 0.5, 0.25, 0.5)));
    note.addDrawable(stroke({{100, 100}, {120, 90}}, 40, gfx::Color::black(), gfx::BlendMode::Clear));
    note.addDrawable(NotePathObject::notePathObject(NotePath({{5, 5}}, 2), std::nullopt, gfx::BlendMode::Copy));
    note.undoNote();
    note.redoNote();
    fnd::Error error;
    // Saving ends the history and clears dirty but keeps the strokes on screen.
    ASSERT_TRUE(note.save(notePath(), true, &error)) << error.localizedDescription();
    EXPECT_FALSE(note.dirty());
    EXPECT_EQ(note.undoableCount(), 0);
    EXPECT_EQ(note.redoableCount(), 0);
    EXPECT_EQ(note.drawables().size(), 3u);  // still in use

    // The file holds plain values only.
    fnd::PlistFormat format;
    // Read raw, to check the format and version without going through NoteData.
    auto root = fnd::readPropertyListFile(notePath(), &format);
    ASSERT_TRUE(root);
    EXPECT_EQ(format, fnd::PlistFormat::Binary);
    EXPECT_EQ((*root)["NoteData"]["version"].toInteger(), 1);

    // Loaded strokes are compared in order by path, colour parts and blend mode, with a missing
    // colour staying missing.
    auto loaded = NoteData::load(notePath(), &error);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->canvasSize(), (gfx::Size{600, 800}));
    EXPECT_EQ(loaded->version(), 1);
    ASSERT_EQ(loaded->drawables().size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        auto want = pathAt(note, i), got = pathAt(*loaded, i);
        ASSERT_TRUE(got);
        EXPECT_EQ(got->path(), want->path()) << i;
        ASSERT_EQ(got->strokeColor().has_value(), want->strokeColor().has_value()) << i;
        if (want->strokeColor()) {
            const gfx::Color &g = *got->strokeColor(), &w = *want->strokeColor();
            EXPECT_EQ(std::vector<double>({g.red, g.green, g.blue, g.alpha}),
                      std::vector<double>({w.red, w.green, w.blue, w.alpha}))
                << i;
        }
        EXPECT_EQ(got->blendMode(), want->blendMode()) << i;
    }
    // Strokes from the file cannot be undone.
    loaded->undoNote();
    // Undo after load changes nothing, since a loaded note's history starts empty.
    EXPECT_EQ(loaded->drawables().size(), 3u);
    EXPECT_EQ(loaded->undoableCount(), 0);
    EXPECT_FALSE(loaded->dirty());
}

// The canvas is 600 by 800 and strokes are 8 wide unless a case says otherwise.
TEST_F(NoteDataTest, SavingDropsStrokesOffTheCanvasAndRemovesAnEmptyNotesFile) {
    struct Case {
        const char* name;
        std::vector<gfx::Point> points;  // none: no stroke
        bool fileBefore, removeIfEmpty;
        bool fileAfter;
        size_t strokesAfter;
    } cases[] = {
        {"inside", {{50, 50}}, false, true, true, 1},
        {"wholly outside, no file", {{900, 900}}, false, true, false, 0},
        {"wholly outside, old file", {{900, 900}}, true, true, false, 0},
        {"touching the edge through its width", {{603, 50}}, false, true, true, 1},
        {"empty, no file", {}, false, true, false, 0},
        {"empty, kept as a file", {}, false, false, true, 0},
    };
    // A point at x 603 has bounds from 598, inside x < 600, so it is kept; one at 900 has nothing
    // on the canvas and leaves the note as well as the file.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = notePath(std::string("clip/") + c.name);
        // An empty note saved without removal leaves a file, which the case's save must then
        // remove.
        if (c.fileBefore) { ASSERT_TRUE(NoteData(gfx::Size{1, 1}).save(path, false)); }
        NoteData note(gfx::Size{600, 800});
        if (!c.points.empty()) note.addDrawable(stroke(c.points));
        // Saving succeeds in every case, whether a file is written, removed or never made.
        EXPECT_TRUE(note.save(path, c.removeIfEmpty));
        EXPECT_EQ(fnd::fileExists(path), c.fileAfter);
        EXPECT_EQ(note.drawables().size(), c.strokesAfter);
        EXPECT_FALSE(note.dirty());
    }
    NoteData note(gfx::Size{600, 800});
    // An empty path is a failed save.
    EXPECT_FALSE(note.save("", true));
}

TEST_F(NoteDataTest, AFailedSaveKeepsTheNoteDirtyWithItsHistory) {
    // The note's folder cannot be made: a file stands where it should be.
    const std::string blocker = notePath("blocked");
    ASSERT_TRUE(fnd::writeFileAtomically(blocker, std::string_view("x")));
    NoteData note(gfx::Size{600, 800});
    note.addDrawable(stroke({{10, 10}}));
    note.addDrawable(stroke({{20, 20}}));
    note.undoNote();
    fnd::Error error;
    // Saving under the file fails with an error domain set, and the note keeps dirty and its
    // history, 1 undoable and 1 redoable.
    EXPECT_FALSE(note.save(blocker + "/n.3", true, &error));
    EXPECT_FALSE(error.domain.empty());
    EXPECT_TRUE(note.dirty());
    EXPECT_EQ(note.undoableCount(), 1);
    EXPECT_EQ(note.redoableCount(), 1);
    note.redoNote();
    EXPECT_EQ(note.drawables().size(), 2u);
    // The next save point gets it all.
    ASSERT_TRUE(note.save(notePath(), true));
    // Both strokes are on disk, the redone one included.
    auto loaded = NoteData::load(notePath());
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->drawables().size(), 2u);
}

// The strokes the note file holds once the record writes asked for are done; -1 without a file.
int strokesOnDisk(const std::string& path) {
    RecordWriter::shared().run([] {});
    if (!fnd::fileExists(path)) return -1;
    // The file itself: loading would give a refused write's note while its retry waits.
    const auto bytes = fnd::readFile(path);
    const auto root = bytes ? fnd::parsePropertyList(*bytes) : std::nullopt;
    auto loaded = root ? NoteData::unarchive(*root) : nullptr;
    // A file that does not parse or unarchive also counts as -1.
    return loaded ? int(loaded->drawables().size()) : -1;
}

// The background write puts the note on disk as it shows (strokes off the canvas left out, no
// file for none) and changes nothing else: the strokes, the history and the dirty flag stay. A
// write that fails leaves the note unwritten; a save afterwards lands after the writes before it.
TEST_F(NoteDataTest, AWriteInTheBackgroundKeepsStrokesHistoryAndDirty) {
    const std::string path = notePath("background/n.2");
    NoteData note(gfx::Size{600, 800});
    EXPECT_FALSE(note.unwritten());
    note.addDrawable(stroke({{10, 10}}));
    note.addDrawable(stroke({{900, 900}}));  // off the canvas
    note.addDrawable(stroke({{20, 20}}));
    // Three strokes, one off the canvas, the last undone: two shown, two undoable, one redoable.
    note.undoNote();
    EXPECT_TRUE(note.unwritten());

    struct Step {
        const char* name;
        std::function<void()> change;
        int onDisk;
        std::size_t strokes;
        int undoable, redoable;
    };
    // Per step, the file's stroke count, the shown strokes and the two counts: the off-canvas
    // stroke is shown but never written, so step one has 2 shown and 1 on disk, and undoing all
    // three removes the file (-1).
    const Step steps[] = {
        {"two strokes, one off the canvas", [] {}, 1, 2, 2, 1},
        {"a redo", [&] { note.redoNote(); }, 2, 3, 3, 0},
        {"all undone", [&] { for (int i = 0; i < 3; ++i) note.undoNote(); }, -1, 0, 0, 3},
        {"one redone", [&] { note.redoNote(); }, 1, 1, 1, 2},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        EXPECT_TRUE(note.unwritten());
        note.writeInBackground(path);
        // unwritten is false right after the call; strokesOnDisk then waits for the write itself.
        EXPECT_FALSE(note.unwritten());
        EXPECT_EQ(strokesOnDisk(path), step.onDisk);
        EXPECT_EQ(note.drawables().size(), step.strokes);
        EXPECT_EQ(note.undoableCount(), step.undoable);
        EXPECT_EQ(note.redoableCount(), step.redoable);
        // dirty stays true throughout, since a background write is not a save.
        EXPECT_TRUE(note.dirty());
    }

    // Refused by the disk: still unwritten, and the file as it was.
    note.addDrawable(stroke({{30, 30}}));
    // Every file write fails with ENOSPC while this hook is set; it is removed again before the
    // next write.
    fnd::setWriteFailureForTesting([](const std::string&) { return ENOSPC; });
    note.writeInBackground(path);
    EXPECT_EQ(strokesOnDisk(path), 1);
    fnd::setWriteFailureForTesting(nullptr);
    // A refused write leaves the note unwritten, so a later write tries again.
    EXPECT_TRUE(note.unwritten());

    // A save right after a write lands after it, and ends the history as ever.
    note.writeInBackground(path);
    // The queued write holds (10,10) and (30,30), two strokes; the save after adding (40,40)
    // writes three, so reading 3 shows the save landed after the background write, which would
    // otherwise have left 2.
    note.addDrawable(stroke({{40, 40}}));
    ASSERT_TRUE(note.save(path, true));
    EXPECT_EQ(strokesOnDisk(path), 3);
    EXPECT_FALSE(note.dirty());
    EXPECT_FALSE(note.unwritten());
    EXPECT_EQ(note.undoableCount(), 0);
}

TEST_F(NoteDataTest, NoFileGivesNoNoteAndAMissingCanvasSizeIsZero) {
    // An empty path gives no note.
    EXPECT_EQ(NoteData::load(""), nullptr);
    fnd::Error error;
    EXPECT_EQ(NoteData::load(notePath("none/n.1"), &error), nullptr);
    // A missing file means no note, but it is not an error.
    EXPECT_TRUE(error.domain.empty());

    // A file without a canvasSize entry: only a version and an empty stroke list.
    fnd::Value root;
    root["NoteData"]["version"] = 1;
    root["NoteData"]["drawables"] = fnd::Value::makeArray();
    ASSERT_TRUE(fnd::createDirectory(notePath("old"), true));
    ASSERT_TRUE(fnd::writePropertyListFile(notePath("old/n.0"), root, fnd::PlistFormat::Binary));
    auto loaded = NoteData::load(notePath("old/n.0"));
    ASSERT_TRUE(loaded);
    // It loads with a 0 by 0 canvas and, not being damaged, stays where it is.
    EXPECT_EQ(loaded->canvasSize(), (gfx::Size{0, 0}));
    EXPECT_TRUE(fnd::fileExists(notePath("old/n.0")));
}

// Files that are not notes, whether damaged or made to harm: an empty note, the file kept aside
// and never overwritten by the next save.
TEST_F(NoteDataTest, DamagedOrHostileFilesLoadEmptyAndAreKeptAside) {
    // A one-stroke note that loads; each case below spoils one part of it. Its points are 16 zero
    // bytes at width 8.
    auto good = [] {
        fnd::Value s;
        s["path"]["points"] = fnd::Data(16, 0);
        s["path"]["lineWidth"] = 8;
        s["strokeColor"] = fnd::Value::makeArray({1, 0, 0, 1});
        s["blendMode"] = 17;
        fnd::Value root;
        root["NoteData"]["version"] = 1;
        root["NoteData"]["canvasSize"]["width"] = 600;
        root["NoteData"]["canvasSize"]["height"] = 800;
        root["NoteData"]["drawables"] = fnd::Value::makeArray({s});
        return root;
    };
    // A reference to the first stroke's dictionary inside root, for the cases to change in place.
    auto stroke0 = [](fnd::Value& root) -> fnd::Value& { return (*root["NoteData"]["drawables"].array())[0]; };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Eight bytes whose first four hold a float NaN and whose rest are zero.
    fnd::Data nanPoints(8, 0);
    std::memcpy(nanPoints.data(), &nan, 4);

    // A case either spoils good() or gives raw bytes; the size cases use sharingFirstStroke, so
    // kMaxStrokes + 1 strokes take one stroke's space in the file.
    struct Case {
        const char* name;
        std::function<void(fnd::Value&)> spoil;  // null: raw bytes
        std::string bytes;
    } cases[] = {
        {"garbage", nullptr, "\x01\x02not a list at all"},
        {"empty file", nullptr, ""},
        {"truncated archive", nullptr, "bplist00\xd1\x01\x02"},
        {"root not a dictionary", [](fnd::Value& r) { r = fnd::Value::makeArray({1}); }, {}},
        {"note not a dictionary", [](fnd::Value& r) { r["NoteData"] = "note"; }, {}},
        {"strokes not a list", [](fnd::Value& r) { r["NoteData"]["drawables"] = 5; }, {}},
        {"stroke not a dictionary", [&](fnd::Value& r) { stroke0(r) = "x"; }, {}},
        {"version a string", [](fnd::Value& r) { r["NoteData"]["version"] = "1"; }, {}},
        {"canvas size a string", [](fnd::Value& r) { r["NoteData"]["canvasSize"] = "{600, 800}"; }, {}},
        {"canvas size negative", [](fnd::Value& r) { r["NoteData"]["canvasSize"]["width"] = -1; }, {}},
        {"points cut short", [&](fnd::Value& r) { stroke0(r)["path"]["points"] = fnd::Data(7, 0); }, {}},
        {"points not numbers", [&](fnd::Value& r) { stroke0(r)["path"]["points"] = nanPoints; }, {}},
        {"points an array", [&](fnd::Value& r) { stroke0(r)["path"]["points"] = fnd::Value::makeArray({1, 2}); }, {}},
        {"width infinite", [&](fnd::Value& r) { stroke0(r)["path"]["lineWidth"] = 1e300 * 1e300; }, {}},
        {"colour of three parts", [&](fnd::Value& r) { stroke0(r)["strokeColor"] = fnd::Value::makeArray({1, 0, 0}); }, {}},
        {"colour a string", [&](fnd::Value& r) { stroke0(r)["strokeColor"] = "red"; }, {}},
        {"unknown blend mode", [&](fnd::Value& r) { stroke0(r)["blendMode"] = 99; }, {}},
        {"blend mode missing", [&](fnd::Value& r) { stroke0(r).erase("blendMode"); }, {}},
        {"too many strokes", nullptr, sharingFirstStroke(good(), NoteData::kMaxStrokes + 1)},
        {"too many points", nullptr, [&] {
             // At 8 bytes a point, as nanPoints is laid out, each copy of the stroke has
             // kMaxPoints/2 + 1 points, so the two strokes sharing it pass kMaxPoints together
             // though neither does alone.
             fnd::Value r = good();
             stroke0(r)["path"]["points"] = fnd::Data(8 * (NoteData::kMaxPoints / 2 + 1), 0);
             return sharingFirstStroke(r, 2);
         }()},
    };
    ASSERT_TRUE(fnd::createDirectory(notePath("bad"), true));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = notePath(std::string("bad/") + c.name);
        fnd::Data bytes;
        // Serialized from the spoilt tree, so each case differs from good() in one part only.
        if (c.spoil) {
            fnd::Value root = good();
            c.spoil(root);
            bytes = fnd::serializePropertyList(root, fnd::PlistFormat::Binary);
            // An empty result would mean serialization failed, not the loader.
            ASSERT_FALSE(bytes.empty());
        } else {
            bytes.assign(c.bytes.begin(), c.bytes.end());
        }
        ASSERT_TRUE(fnd::writeFileAtomically(path, bytes));
        fnd::Error error;
        // Load still gives a note; damage shows as an error set on an empty, clean note.
        auto note = NoteData::load(path, &error);
        ASSERT_TRUE(note);
        EXPECT_TRUE(note->drawables().empty());
        EXPECT_FALSE(note->dirty());
        EXPECT_FALSE(error.domain.empty());
        // The file is moved, not copied: .damaged.1 holds exactly the bytes written.
        EXPECT_FALSE(fnd::fileExists(path));
        EXPECT_EQ(fnd::readFile(path + ".damaged.1"), bytes);

        // Gives the note a 600 by 800 canvas, so the stroke at (10, 10) lies on it and the save
        // writes a file at path.
        note->setCanvasSize(gfx::Size{600, 800});
        note->addDrawable(stroke({{10, 10}}));
        ASSERT_TRUE(note->save(path, true));
        // Saving into the freed path leaves the kept copy as it was.
        EXPECT_EQ(fnd::readFile(path + ".damaged.1"), bytes);

        // Damaged again: the second copy goes beside the first, which stays as it was.
        fnd::Data again = bytes;
        // One extra byte makes this copy differ from the first, so the checks below can tell the
        // two apart.
        again.push_back('!');
        ASSERT_TRUE(fnd::writeFileAtomically(path, again));
        ASSERT_TRUE(NoteData::load(path));
        // The next free number is used, so the earlier copy is never overwritten.
        EXPECT_EQ(fnd::readFile(path + ".damaged.1"), bytes);
        EXPECT_EQ(fnd::readFile(path + ".damaged.2"), again);
    }
    // The unspoilt form loads, so the cases above fail for their own reason.
    const std::string path = notePath("bad/good");
    ASSERT_TRUE(fnd::writePropertyListFile(path, good(), fnd::PlistFormat::Binary));
    auto note = NoteData::load(path);
    ASSERT_TRUE(note);
    EXPECT_EQ(note->drawables().size(), 1u);
}

TEST_F(NoteDataTest, AFileTooLargeForANoteIsKeptAsideUnread) {
    const std::string path = notePath("big/n.0");
    ASSERT_TRUE(fnd::createDirectory(notePath("big"), true));
    // The temporary ofstream creates the empty file and the comma expression then yields path;
    // resize_file extends it to one byte over kMaxFileBytes, filled with zeros.
    std::filesystem::resize_file((std::ofstream(path), path), NoteData::kMaxFileBytes + 1);
    auto note = NoteData::load(path);
    ASSERT_TRUE(note);
    EXPECT_TRUE(note->drawables().empty());
    // Moved aside like any damaged file, judged by its size alone.
    EXPECT_TRUE(fnd::fileExists(path + ".damaged.1"));
}

}  // namespace
