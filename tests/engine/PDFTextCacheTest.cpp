// The three per-page cache files: their places, byte layouts, validity and repair.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <thread>

#include "core/PathUtils.h"
#include "engine/CacheTestSupport.h"
#include "engine/PDFData.h"
#include "engine/PDFPage.h"
#include "engine/TextEngineTestSupport.h"
#include "engine/TextPdf.h"
#include "fnd/Files.h"
#include "fnd/Strings.h"

using korvane::PDFPage;
namespace fs = std::filesystem;

namespace {

// A reader written from the file tables alone: little-endian u32 and f32 at fixed offsets.
struct Bytes {
    std::string d;
    char16_t u16(std::size_t at) const {
        return static_cast<char16_t>(std::uint8_t(d[at]) | std::uint8_t(d[at + 1]) << 8);
    }
    std::uint32_t u32(std::size_t at) const {
        return std::uint32_t(std::uint8_t(d[at])) | std::uint32_t(std::uint8_t(d[at + 1])) << 8 |
               std::uint32_t(std::uint8_t(d[at + 2])) << 16 | std::uint32_t(std::uint8_t(d[at + 3])) << 24;
    }
    float f32(std::size_t at) const {
        std::uint32_t bits = u32(at);
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
    }
};

struct BoxRecord {
    float x, y, w, h;
    std::uint32_t vertical;
};
struct AnnotRecord {
    std::uint32_t type;
    float x, y, w, h;
    std::int32_t page;
    std::string uri;
    std::size_t size;
};

class TextCache : public kvtest::EngineTest {
protected:
    void SetUp() override {
        kvtest::EngineTest::SetUp();
        korvane::resetCachedVersionDatesForTesting();
    }
    void TearDown() override { korvane::resetCachedVersionDatesForTesting(); }

    std::string document(const std::string& bytes, const std::string& name = "Books/doc.pdf") {
        std::string path = docs(name);
        fs::create_directories(fs::path(path).parent_path());
        kvtest::writeFile(path, bytes);
        return path;
    }
    static Bytes read(const std::optional<std::string>& path) { return Bytes{path ? kvtest::readFile(*path) : ""}; }
    // Two pages: text with a line break, then an empty page; links on the first.
    std::string twoPages() {
        kvtest::TextPdf pdf;
        int f = pdf.standardFont("Helvetica");
        pdf.page("BT /F1 12 Tf 72 700 Td (Hello) Tj 0 -14 Td (W\\366rld) Tj ET", "/F1 " + std::to_string(f) + " 0 R",
                 "", "/CropBox [10 20 400 500] /Annots [<< /Type /Annot /Subtype /Link /Rect [10 20 110 40] "
                     "/A << /S /URI /URI (://) >> >> << /Subtype /Link /Rect [50 60 40 80] /A << /S /URI /URI (a://) >> >> "
                     "<< /Subtype /Text /Rect [0 0 1 1] >> << /Subtype /Link /Rect [1 2 3 4] /A << /S /JavaScript >> >>]");
        pdf.page("", "/F1 " + std::to_string(f) + " 0 R");
        return pdf.build();
    }
};

TEST_F(TextCache, FilesHaveTheirPlacesAndLayouts) {
    std::string path = document(twoPages());
    std::string cacheDir = *korvane::getCacheDirectoryOfPath(path);
    EXPECT_EQ(PDFPage::getPageTextCachePath(path, 0), cacheDir + "/t/t.0");
    EXPECT_EQ(PDFPage::getPageTextPropertyCachePath(path, 3), cacheDir + "/tp/p.3");
    EXPECT_EQ(PDFPage::getAnnotationCachePath(path, 12), cacheDir + "/a/a.12");
    EXPECT_FALSE(PDFPage::pageTextCacheExists(path, 0));

    PDFPage page(path, 0);
    ASSERT_TRUE(page.generatePageTextCache());
    ASSERT_TRUE(page.generateAnnotationCache());
    EXPECT_TRUE(PDFPage::pageTextCacheExists(path, 0));
    EXPECT_TRUE(PDFPage::annotationCacheExists(path, 0));

    // Text: a header (u32 "kvt1", u32 length n in UTF-16 units, u32 folding, u32 0), the text in
    // n UTF-16LE units, then folded for search in n more.
    Bytes text = read(PDFPage::getPageTextCachePath(path, 0));
    ASSERT_EQ(text.d.size(), 16u + 4u * 11u);
    EXPECT_EQ(text.d.substr(0, 4), "kvt1");
    EXPECT_EQ(text.u32(4), 11u);
    EXPECT_NE(text.u32(8), 0u);
    EXPECT_EQ(text.u32(12), 0u);
    std::u16string units, folded;
    for (std::size_t i = 0; i < 11; ++i) {
        units.push_back(text.u16(16 + 2 * i));
        folded.push_back(text.u16(16 + 22 + 2 * i));
    }
    EXPECT_EQ(units, u"Hello\nW\u00F6rld");
    EXPECT_EQ(folded, u"hello w\u00F6rld");  // a line break compares as a space

    // Boxes: header u32 0, crop box, count; 20-byte records.
    Bytes boxes = read(PDFPage::getPageTextPropertyCachePath(path, 0));
    ASSERT_GE(boxes.d.size(), 24u);
    EXPECT_EQ(boxes.u32(0), 0u);
    EXPECT_EQ(boxes.f32(4), 10.0f);
    EXPECT_EQ(boxes.f32(8), 20.0f);
    EXPECT_EQ(boxes.f32(12), 390.0f);
    EXPECT_EQ(boxes.f32(16), 480.0f);
    const std::uint32_t count = boxes.u32(20);
    EXPECT_EQ(count, 11u);
    ASSERT_EQ(boxes.d.size(), 24u + 20u * count);
    std::vector<BoxRecord> records;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::size_t at = 24 + 20 * i;
        records.push_back({boxes.f32(at), boxes.f32(at + 4), boxes.f32(at + 8), boxes.f32(at + 12), boxes.u32(at + 16)});
    }
    // They are the extraction's boxes, in page space.
    PDFPage fresh(path, 0);
    ASSERT_TRUE(fresh.parsePage(0, PDFPage::kParseFonts) && fresh.scanPageContent(0));
    ASSERT_EQ(fresh.textProperties().size(), count);
    for (std::uint32_t i = 0; i < count; ++i) {
        const auto& p = fresh.textProperties()[i];
        EXPECT_EQ(records[i].x, static_cast<float>(p.pos().x));
        EXPECT_EQ(records[i].y, static_cast<float>(p.pos().y));
        EXPECT_EQ(records[i].w, static_cast<float>(p.size().width));
        EXPECT_EQ(records[i].h, static_cast<float>(p.size().height));
        EXPECT_EQ(records[i].vertical, 0u);
    }
    EXPECT_EQ(records[5].w, 0.0f);  // the line break
    EXPECT_EQ(records[0].x, 72.0f);

    // Annotations: the same header, then records padded to four bytes.
    Bytes annots = read(PDFPage::getAnnotationCachePath(path, 0));
    ASSERT_EQ(annots.d.size(), 92u);  // 24 + 32 + 36
    EXPECT_EQ(annots.u32(0), 0u);
    EXPECT_EQ(annots.f32(12), 390.0f);
    ASSERT_EQ(annots.u32(20), 2u);
    std::vector<AnnotRecord> links;
    std::size_t at = 24;
    for (std::uint32_t i = 0; i < 2; ++i) {
        AnnotRecord r{annots.u32(at), annots.f32(at + 4), annots.f32(at + 8), annots.f32(at + 12), annots.f32(at + 16),
                      static_cast<std::int32_t>(annots.u32(at + 20)), "", 0};
        std::uint32_t length = annots.u32(at + 24);
        r.uri = annots.d.substr(at + 28, length);
        EXPECT_EQ(annots.d[at + 28 + length], '\0');
        r.size = 28 + ((length + 4) & ~3u);
        links.push_back(r);
        at += r.size;
    }
    EXPECT_EQ(at, annots.d.size());
    EXPECT_EQ(links[0].size, 32u);
    EXPECT_EQ(links[1].size, 36u);
    EXPECT_EQ(links[0].uri, "://");
    EXPECT_EQ(links[1].uri, "a://");
    EXPECT_EQ(links[0].type, 0u);
    EXPECT_EQ(links[0].page, 0);
    EXPECT_EQ(links[0].x, 10.0f);
    EXPECT_EQ(links[0].w, 100.0f);
    EXPECT_EQ(links[0].h, 20.0f);
    EXPECT_EQ(links[1].w, -10.0f);  // the rectangle as the PDF wrote it, not normalised

    // Loading brings the same back.
    PDFPage loaded(path, 0);
    EXPECT_TRUE(loaded.loadPageTextFromCacheIfNotLoaded());
    EXPECT_TRUE(loaded.loadPageTextPropertyFromCacheIfNotLoaded());
    EXPECT_TRUE(loaded.loadAnnotationFromCacheIfNotLoaded());
    EXPECT_EQ(loaded.textUTF8(), "Hello\nW\xC3\xB6rld");
    EXPECT_EQ(loaded.textProperties().size(), 11u);
    EXPECT_EQ(loaded.cropBox(), gfx::Rect(10, 20, 390, 480));
    ASSERT_EQ(loaded.annotations().size(), 2u);
    EXPECT_EQ(loaded.annotations()[1]->action()->URI(), "a://");
}

TEST_F(TextCache, EmptyPageAndDocumentsOutsideTheLibrary) {
    std::string path = document(twoPages());
    PDFPage page(path, 1);
    ASSERT_TRUE(page.generatePageTextCache());
    Bytes text = read(PDFPage::getPageTextCachePath(path, 1));
    EXPECT_EQ(text.d.size(), 16u);
    EXPECT_EQ(text.u32(4), 0u);
    Bytes boxes = read(PDFPage::getPageTextPropertyCachePath(path, 1));
    EXPECT_EQ(boxes.d.size(), 24u);
    EXPECT_EQ(boxes.u32(20), 0u);
    PDFPage loaded(path, 1);
    EXPECT_TRUE(loaded.loadPageTextFromCacheIfNotLoaded());
    EXPECT_TRUE(loaded.loadPageTextPropertyFromCacheIfNotLoaded());
    EXPECT_TRUE(loaded.text().empty());
    EXPECT_TRUE(loaded.textProperties().empty());
    // Without annotations the file holds only its header.
    ASSERT_TRUE(page.generateAnnotationCache());
    EXPECT_EQ(read(PDFPage::getAnnotationCachePath(path, 1)).d.size(), 24u);
    // Pages that do not exist build nothing.
    PDFPage missing(path, 7);
    EXPECT_FALSE(missing.generatePageTextCache());
    EXPECT_FALSE(missing.loadPageTextFromCacheIfNotLoaded());

    // A document outside Documents has no cache paths and never a valid cache.
    std::string outside = (home / "outside.pdf").string();
    kvtest::writeFile(outside, twoPages());
    EXPECT_FALSE(PDFPage::getPageTextCachePath(outside, 0));
    PDFPage out(outside, 0);
    EXPECT_FALSE(out.generatePageTextCache());
    EXPECT_FALSE(out.loadPageTextFromCacheIfNotLoaded());
    EXPECT_FALSE(PDFPage::pageTextCacheExists(outside, 0));
}

TEST_F(TextCache, ValidityFollowsTheDocumentAndTheVersionFiles) {
    std::string path = document(twoPages());
    PDFPage page(path, 0);
    ASSERT_TRUE(page.generatePageTextCache());
    ASSERT_TRUE(page.generateAnnotationCache());
    auto textFile = *PDFPage::getPageTextCachePath(path, 0);
    auto boxFile = *PDFPage::getPageTextPropertyCachePath(path, 0);
    // Dates in the past, so that a rebuild later is newer than everything.
    fnd::Date cacheDate = fnd::Date::now().addingTimeInterval(-100);
    ASSERT_TRUE(fnd::setModificationDate(textFile, cacheDate));
    ASSERT_TRUE(fnd::setModificationDate(*PDFPage::getAnnotationCachePath(path, 0), cacheDate));

    // Equal dates keep the caches; a newer document makes every family stale.
    ASSERT_TRUE(fnd::setModificationDate(path, cacheDate));
    ASSERT_TRUE(fnd::setModificationDate(boxFile, cacheDate));
    EXPECT_TRUE(PDFPage::pageTextCacheExists(path, 0));
    ASSERT_TRUE(fnd::setModificationDate(path, cacheDate.addingTimeInterval(10)));
    EXPECT_FALSE(PDFPage::pageTextCacheExists(path, 0));
    EXPECT_FALSE(PDFPage::annotationCacheExists(path, 0));
    ASSERT_TRUE(fnd::setModificationDate(path, cacheDate.addingTimeInterval(-10)));
    EXPECT_TRUE(PDFPage::pageTextCacheExists(path, 0));

    // A newer page-text version file: text stale, boxes still valid, the pair test fails.
    std::string version = fnd::homeDirectory() + "/" + korvane::kPageTextCacheVersionFile;
    kvtest::writeFile(version, "1.1");
    ASSERT_TRUE(fnd::setModificationDate(version, cacheDate.addingTimeInterval(5)));
    korvane::resetCachedVersionDatesForTesting();
    EXPECT_FALSE(PDFPage::isCacheNewer(textFile, path, korvane::getPageTextCacheVersionDate()));
    EXPECT_TRUE(PDFPage::isCacheNewer(boxFile, path, korvane::getPageTextPropertyCacheVersionDate()));
    EXPECT_FALSE(PDFPage::pageTextCacheExists(path, 0));
    EXPECT_TRUE(PDFPage::annotationCacheExists(path, 0));
    EXPECT_FALSE(PDFPage::isCacheNewer(std::nullopt, path, std::nullopt));
    EXPECT_FALSE(PDFPage::isCacheNewer(textFile, path + ".missing", std::nullopt));

    // Loading a stale family builds it again.
    PDFPage reload(path, 0);
    EXPECT_TRUE(reload.loadPageTextFromCacheIfNotLoaded());
    EXPECT_TRUE(PDFPage::pageTextCacheExists(path, 0));
}

// A book's text caches made under another revision of the text engine, or under none (a build
// from before revisions were kept), are made again when a page is next read: all of the book's
// at once, so that no page's old text is searched, and then kept. Caches of this revision are
// kept as they are, and the links are never touched.
TEST_F(TextCache, CachesOfAnotherEngineRevisionAreMadeAgain) {
    const std::string current = std::to_string(PDFPage::kTextRevision);
    const struct {
        const char* name;
        std::optional<std::string> stored;
        bool kept;
    } cases[] = {
        {"none", std::nullopt, false},
        {"older", std::to_string(PDFPage::kTextRevision - 1), false},
        {"newer", std::to_string(PDFPage::kTextRevision + 1), false},
        {"unreadable", current + "x", false},
        {"this", current, true},
    };
    const fnd::Date written(700000000);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = document(twoPages(), std::string("Books/") + c.name + ".pdf");
        ASSERT_TRUE(PDFPage(path, 0).generateAnnotationCache());
        // The caches as the build that stored `stored` left them: text of its own on both pages.
        kvtest::writePageTextCaches(path, 0, u"stale words");
        kvtest::writePageTextCaches(path, 1, u"stale");
        // The text file of another revision may be of another layout: older ones held UTF-8 alone.
        if (!c.kept) {
            kvtest::writeFile(*PDFPage::getPageTextCachePath(path, 0), "stale words");
            kvtest::writeFile(*PDFPage::getPageTextCachePath(path, 1), "stale");
        }
        const std::string revisionFile = *korvane::getCacheDirectoryOfPath(path) + "/TEXT_REVISION.txt";
        if (c.stored) kvtest::writeFile(revisionFile, *c.stored);
        std::vector<std::string> files;
        for (int page : {0, 1}) {
            files.push_back(*PDFPage::getPageTextCachePath(path, page));
            files.push_back(*PDFPage::getPageTextPropertyCachePath(path, page));
        }
        const std::string links = *PDFPage::getAnnotationCachePath(path, 0);
        ASSERT_TRUE(fnd::setModificationDate(path, written));
        for (const std::string& file : files)
            ASSERT_TRUE(fnd::setModificationDate(file, written.addingTimeInterval(10)));
        ASSERT_TRUE(fnd::setModificationDate(links, written.addingTimeInterval(10)));
        PDFPage::forgetTextRevisionsForTesting();  // as the next launch

        EXPECT_EQ(PDFPage::pageTextCacheExists(path, 0), c.kept);
        EXPECT_EQ(PDFPage::search(path, 0, "stale").size(), c.kept ? 1u : 0u);
        EXPECT_EQ(PDFPage::search(path, 0, "hello").size(), c.kept ? 0u : 1u);
        // Page 1 has not been read since, and its old text is gone all the same.
        EXPECT_EQ(PDFPage::search(path, 1, "stale").size(), c.kept ? 1u : 0u);
        PDFPage reread(path, 1);
        EXPECT_TRUE(reread.loadPageTextFromCacheIfNotLoaded());
        EXPECT_EQ(reread.textUTF8(), c.kept ? "stale" : "");
        for (const std::string& file : files)
            EXPECT_EQ(kvtest::modificationTime(file) == written.addingTimeInterval(10).timeIntervalSinceReferenceDate(),
                      c.kept)
                << file;
        EXPECT_EQ(kvtest::modificationTime(links), written.addingTimeInterval(10).timeIntervalSinceReferenceDate());
        if (c.kept) continue;

        // Made again once: the launch after keeps them.
        EXPECT_EQ(kvtest::readFile(revisionFile), current);
        std::vector<double> dates;
        for (const std::string& file : files) dates.push_back(kvtest::modificationTime(file));
        PDFPage::forgetTextRevisionsForTesting();
        EXPECT_TRUE(PDFPage::pageTextCacheExists(path, 0));
        EXPECT_EQ(PDFPage::search(path, 0, "hello").size(), 1u);
        for (std::size_t i = 0; i < files.size(); ++i) EXPECT_EQ(kvtest::modificationTime(files[i]), dates[i]);
    }
}

TEST_F(TextCache, DamagedFilesAreRebuilt) {
    std::string path = document(twoPages());
    ASSERT_TRUE(PDFPage(path, 0).generatePageTextCache());
    ASSERT_TRUE(PDFPage(path, 0).generateAnnotationCache());
    auto boxFile = *PDFPage::getPageTextPropertyCachePath(path, 0);
    auto textFile = *PDFPage::getPageTextCachePath(path, 0);
    auto annotFile = *PDFPage::getAnnotationCachePath(path, 0);
    const std::string goodBoxes = kvtest::readFile(boxFile);
    const std::string goodAnnots = kvtest::readFile(annotFile);
    const std::string goodText = kvtest::readFile(textFile);

    struct Damage {
        std::string file;
        std::string bytes;
    };
    std::string hugeCount = goodBoxes;
    hugeCount[23] = '\x7f';
    std::string shortAnnots = goodAnnots.substr(0, 60);
    std::string longURI = goodAnnots;
    longURI[24 + 24 + 3] = '\x40';  // a URI length far past the end
    std::string longText = goodText;
    longText[5] = '\x01';  // a length past the end
    std::vector<Damage> damages = {{boxFile, goodBoxes.substr(0, 30)},
                                   {boxFile, hugeCount},
                                   {boxFile, "xx"},
                                   {textFile, "\xff\xfe bad"},
                                   {textFile, goodText.substr(0, goodText.size() / 2)},
                                   {textFile, goodText + "\0\0"},
                                   {textFile, longText},
                                   {textFile, "Hello\nW\xC3\xB6rld"},  // UTF-8, as builds before the header wrote it
                                   {annotFile, shortAnnots},
                                   {annotFile, longURI},
                                   {annotFile, "1234"}};
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.file + " " + std::to_string(d.bytes.size()));
        kvtest::writeFile(d.file, d.bytes);
        PDFPage page(path, 0);
        EXPECT_TRUE(page.loadPageTextFromCacheIfNotLoaded());
        EXPECT_TRUE(page.loadPageTextPropertyFromCacheIfNotLoaded());
        EXPECT_TRUE(page.loadAnnotationFromCacheIfNotLoaded());
        EXPECT_EQ(page.textUTF8(), "Hello\nW\xC3\xB6rld");
        EXPECT_EQ(page.textProperties().size(), 11u);
        EXPECT_EQ(page.annotations().size(), 2u);
        EXPECT_EQ(kvtest::readFile(boxFile), goodBoxes);
        EXPECT_EQ(kvtest::readFile(annotFile), goodAnnots);
        EXPECT_EQ(kvtest::readFile(textFile), goodText);
    }
}

TEST_F(TextCache, BuildsAreSerialisedAndNotRepeated) {
    std::string path = document(twoPages());
    // A build that waits on the lock while another writes the caches finds them valid and
    // answers true without extracting again.
    std::unique_lock lock(PDFPage::buildLock());
    bool built = false;
    std::size_t extracted = 99;
    std::thread waiting([&] {
        PDFPage page(path, 0);
        built = page.generatePageTextCache();
        extracted = page.text().size();
    });
    PDFPage writer(path, 0);
    ASSERT_TRUE(writer.parsePage(0, PDFPage::kParseFonts) && writer.scanPageContent(0));
    ASSERT_TRUE(writer.savePageTextCache() && writer.savePageTextPropertyCache());
    lock.unlock();
    waiting.join();
    EXPECT_TRUE(built);
    EXPECT_EQ(extracted, 0u);
    EXPECT_TRUE(PDFPage::pageTextCacheExists(path, 0));
}

// A build run keeps the document open and its fonts read across pages: each page still gets
// the fonts its own resources name (pages may give different fonts the same name), and a file
// replaced during the run is read anew.
TEST_F(TextCache, BuildRunsShareTheDocumentAndFollowTheFile) {
    kvtest::TextPdf pdf;
    int plain = pdf.standardFont("Helvetica");
    int other = pdf.standardFont("Helvetica", "<< /BaseEncoding /WinAnsiEncoding /Differences [65 /Z] >>");
    const std::string content = "BT /F1 12 Tf 72 700 Td (ABC) Tj ET";
    pdf.page(content, "/F1 " + std::to_string(plain) + " 0 R");
    pdf.page(content, "/F1 " + std::to_string(other) + " 0 R");
    pdf.page(content, "/F1 " + std::to_string(plain) + " 0 R");
    const std::string bytes = pdf.build();
    std::string path = document(bytes);
    auto clearCaches = [&] { fs::remove_all(*korvane::getCacheDirectoryOfPath(path)); };
    auto build = [&](int n) {
        PDFPage page(path, n);
        EXPECT_TRUE(page.generatePageTextCache());
        return page.textUTF8();
    };
    const std::vector<std::string> expected = {"ABC", "ZBC", "ABC"};
    {
        PDFPage::BuildRun run(path);
        for (int n : {0, 1, 2, 1}) {
            if (n == 1) clearCaches();
            EXPECT_EQ(build(n), expected[static_cast<std::size_t>(n)]) << n;
        }
        {
            PDFPage::BuildRun nested(path);
            clearCaches();
            EXPECT_EQ(build(2), "ABC");
        }
        // Another document under the same name, while the run is still on.
        kvtest::TextPdf replacement;
        int f = replacement.standardFont("Courier");
        replacement.page("BT /F1 12 Tf 72 700 Td (Replaced) Tj ET", "/F1 " + std::to_string(f) + " 0 R");
        kvtest::writeFile(path, replacement.build());
        clearCaches();
        EXPECT_EQ(build(0), "Replaced");
        EXPECT_FALSE(PDFPage(path, 1).generatePageTextCache());
    }
    // Once the run is over, builds open the file themselves.
    kvtest::writeFile(path, bytes);
    clearCaches();
    for (int n = 0; n < 3; ++n) EXPECT_EQ(build(n), expected[static_cast<std::size_t>(n)]) << n;
}

// A run keeps the memory a page's scan works in from page to page: a page's text is the one it
// has built alone, whatever pages came before it, larger or smaller, with or without
// right-to-left lines, marks, tables or pieces set as one.
TEST_F(TextCache, PagesBuiltInARunReadAsBuiltAlone) {
    const std::vector<std::string> files = {
        "text/xelatex-persian-bib-pages.pdf", "text/xdvipdfmx-2021-quran-test2.pdf", "text/cairo-hebrew-cantillation.pdf",
        "text/chromium-rtl-table-rows.pdf",  "text/xelatex-english-paragraphs.pdf",   "text/libreoffice-hebrew-points.pdf",
        "text/context-number-pieces.pdf",    "text/typst-mirrored-brackets.pdf",      "text/wkhtmltopdf-persian-non-joiners.pdf",
        "text/cairo-formulas-in-rtl.pdf"};
    const std::string path = docs("Books/run.pdf");
    fs::create_directories(fs::path(path).parent_path());
    // Each file in turn under the one name, as a file replaced (a run reads it anew).
    auto put = [&](const std::string& file) {
        kvtest::writeFile(path + ".new", kvtest::readFixture(file));
        fs::rename(path + ".new", path);
    };
    auto build = [&](int n) {
        fs::remove_all(*korvane::getCacheDirectoryOfPath(path));
        PDFPage page(path, n);
        EXPECT_TRUE(page.generatePageTextCache()) << n;
        return page.textUTF8();
    };
    std::vector<std::vector<std::string>> alone;
    for (const std::string& file : files) {
        put(file);
        auto& texts = alone.emplace_back();
        for (int n = 0; n < korvane::PDFData::getNumPages(path); ++n) texts.push_back(build(n));
        ASSERT_FALSE(texts.empty()) << file;
    }
    PDFPage::BuildRun run(path);
    for (int round = 0; round < 2; ++round)
        for (std::size_t k = 0; k < files.size(); ++k) {
            // Forwards, then backwards with each file's pages from its last.
            const std::size_t f = round == 0 ? k : files.size() - 1 - k;
            put(files[f]);
            const auto& texts = alone[f];
            for (std::size_t p = 0; p < texts.size(); ++p) {
                const std::size_t n = round == 0 ? p : texts.size() - 1 - p;
                EXPECT_EQ(build(static_cast<int>(n)), texts[n]) << files[f] << " page " << n + 1;
            }
        }
}

}  // namespace
