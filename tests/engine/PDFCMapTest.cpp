#include <gtest/gtest.h>

#include <string>

#include "engine/EngineTestSupport.h"
#include "engine/PDFCMap.h"
#include "engine/ResourceCacheManager.h"
#include "fnd/Bundle.h"
#include "support/TestSupport.h"

using korvane::PDFCMap;

namespace {

PDFCMap parse(const std::string& text) {
    PDFCMap cmap;
    cmap.initWithStream(text.data(), text.size());
    return cmap;
}

std::string wrap(const std::string& body) {
    return "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n" + body +
           "\nendcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
}

struct Decoded {
    std::u16string text;
    std::uint32_t code = 0;
    std::size_t used = 0;
};

Decoded decodeText(const PDFCMap& cmap, const std::string& bytes) {
    Decoded d;
    auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
    d.used = static_cast<std::size_t>(cmap.decodeUnicodeFromCharCodes(p, p + bytes.size(), &d.text, &d.code) - p);
    return d;
}

std::pair<std::uint32_t, std::size_t> decodeCID(const PDFCMap& cmap, const std::string& bytes) {
    std::uint32_t cid = 0;
    auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
    std::size_t used = static_cast<std::size_t>(cmap.decodeCIDFromCharCodes(p, p + bytes.size(), &cid) - p);
    return {cid, used};
}

}  // namespace

TEST(PDFCMapParse, ToUnicodeEntries) {
    PDFCMap cmap = parse(wrap(
        "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n"
        "3 beginbfchar\n<0041> <0042>\n<0050> <D835DC00>\n<0060> <00660069>\nendbfchar\n"
        "1 beginbfrange\n<0010> <0012> <0061>\nendbfrange\n"));
    Decoded b = decodeText(cmap, std::string("\x00\x41", 2));
    EXPECT_EQ(b.text, u"B");
    EXPECT_EQ(b.used, 2u);
    EXPECT_EQ(b.code, 0x41u);
    EXPECT_EQ(decodeText(cmap, std::string("\x00\x50", 2)).text, u"\xD835\xDC00");  // one character, two units
    EXPECT_EQ(decodeText(cmap, std::string("\x00\x60", 2)).text, u"fi");
    EXPECT_EQ(decodeText(cmap, std::string("\x00\x10", 2)).text, u"a");
    EXPECT_EQ(decodeText(cmap, std::string("\x00\x11", 2)).text, u"b");
    EXPECT_EQ(decodeText(cmap, std::string("\x00\x12", 2)).text, u"c");
    // A code without a mapping reads as one space; as a CID it is the not-defined CID.
    EXPECT_EQ(decodeText(cmap, std::string("\x00\x13", 2)).text, u" ");
    EXPECT_EQ(decodeCID(cmap, std::string("\x00\x41", 2)), std::make_pair(1u, std::size_t(2)));
}

TEST(PDFCMapParse, CodeSpacesDecideCodeLengths) {
    PDFCMap cmap = parse(wrap(
        "2 begincodespacerange\n<00> <80>\n<8140> <9FFC>\nendcodespacerange\n"
        "2 begincidrange\n<41> <42> 34\n<8140> <8141> 633\nendcidrange\n"));
    EXPECT_EQ(decodeCID(cmap, "\x41\x81\x40"), std::make_pair(34u, std::size_t(1)));
    EXPECT_EQ(decodeCID(cmap, "\x81\x40"), std::make_pair(633u, std::size_t(2)));
    EXPECT_EQ(decodeCID(cmap, "\x81\x41"), std::make_pair(634u, std::size_t(2)));
    // A lone lead byte at the end never reads past the string: no match, the rest is used.
    EXPECT_EQ(decodeCID(cmap, "\x81"), std::make_pair(1u, std::size_t(1)));
    // Bytes in no code space use four bytes.
    Decoded none = decodeText(cmap, "\xF0\x01\x02\x03\x04");
    EXPECT_EQ(none.used, 4u);
    EXPECT_EQ(none.code, 0xF0010203u);
    EXPECT_EQ(none.text, u" ");

    // The list follows the value of the upper bound, not its digit count.
    PDFCMap narrow = parse(wrap("1 begincodespacerange\n<0000> <00FF>\nendcodespacerange\n"));
    ASSERT_NE(narrow.codespaces(0), nullptr);
    EXPECT_EQ(narrow.codespaces(0)->size(), 1u);
    EXPECT_EQ(narrow.codespaces(1), nullptr);
    EXPECT_EQ(narrow.codespaces(2), nullptr);
}

TEST(PDFCMapParse, LayoutsAndOverrides) {
    // Entries on the begin and end lines, several on one line, arrays, and names as texts.
    PDFCMap cmap = parse(wrap(
        "1 begincodespacerange <00> <FF> endcodespacerange\n"
        "2 beginbfchar <01> <0041> <02> <0042>\n<03> /eacute endbfchar\n"
        "1 beginbfrange\n<10> <12> [<0058> <0059> <005A0301>]\nendbfrange\n"
        "1 beginbfrange\n<02> <02> <0043>\nendbfrange\n"));
    EXPECT_EQ(decodeText(cmap, "\x01").text, u"A");
    EXPECT_EQ(decodeText(cmap, "\x02").text, u"C");  // the later entry wins
    EXPECT_EQ(decodeText(cmap, "\x03").text, u"\u00E9");
    EXPECT_EQ(decodeText(cmap, "\x10").text, u"X");
    EXPECT_EQ(decodeText(cmap, "\x11").text, u"Y");
    EXPECT_EQ(decodeText(cmap, "\x12").text, u"Z\u0301");
    EXPECT_EQ(cmap.mappedCodeCount(), 6u);
}

TEST(PDFCMapParse, WritingModeAndDamage) {
    EXPECT_EQ(parse(wrap("/WMode 1 def\n")).WMode(), 1);
    EXPECT_EQ(parse(wrap("/WMode 0 def\n")).WMode(), 0);

    // A malformed entry ends the parse; what came before stays.
    PDFCMap cut = parse(wrap(
        "1 begincodespacerange\n<00> <FF>\nendcodespacerange\n"
        "3 beginbfchar\n<01> <0041>\n<02> <00zz>\n<03> <0043>\nendbfchar\n"));
    EXPECT_EQ(decodeText(cut, "\x01").text, u"A");
    EXPECT_EQ(decodeText(cut, "\x03").text, u" ");

    // Non-ASCII bytes before the first zero byte: no code spaces at all.
    PDFCMap binary = parse(wrap("1 begincodespacerange\n<00> <FF>\nendcodespacerange\n\xC3\xA9"));
    EXPECT_FALSE(binary.hasCodespaces());
    EXPECT_EQ(decodeText(binary, "\x41\x42").used, 2u);
    // Bytes after a zero byte are never read.
    std::string withZero = wrap("1 begincodespacerange\n<00> <FF>\nendcodespacerange\n");
    withZero += std::string("\0\xFF\xFF", 3);
    EXPECT_TRUE(parse(withZero).hasCodespaces());

    // Unclosed operands and oversized values read nothing and do not stop the program.
    for (const char* text : {"1 beginbfchar\n<0041 <0042>\n", "1 begincidrange\n<00> <123456789> 5\n",
                             "1 beginbfrange\n<01> <02>\n", "1 begincidchar\n<01>\n", "<<<<>>>>\nbeginbfchar <"}) {
        SCOPED_TRACE(text);
        PDFCMap c = parse(wrap(text));
        EXPECT_EQ(c.mappedCodeCount(), 0u);
    }
}

TEST(PDFCMapParse, AbsurdRangesAreCapped) {
    PDFCMap cmap = parse(wrap(
        "1 begincodespacerange\n<00000000> <FFFFFFFF>\nendcodespacerange\n"
        "1 begincidrange\n<00000000> <FFFFFFFF> 0\nendcidrange\n"
        "1 beginbfrange\n<10000000> <FFFFFFFF> <0041>\nendbfrange\n"));
    EXPECT_EQ(cmap.mappedCodeCount(), 2u * PDFCMap::kMaxRangeLength);
    EXPECT_EQ(decodeCID(cmap, std::string("\x00\x00\x01\x00", 4)).first, 256u);
    EXPECT_EQ(decodeCID(cmap, std::string("\x00\x01\x00\x00", 4)).first, 1u);  // beyond the cap: not defined
}

TEST(PDFCMapParse, OverlappingEntriesLaterWins) {
    PDFCMap cmap = parse(wrap(
        "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n"
        "1 begincidrange\n<0000> <00FF> 100\nendcidrange\n"
        "1 begincidrange\n<0010> <001F> 500\nendcidrange\n"
        "1 begincidchar\n<0015> 7\nendcidchar\n"));
    EXPECT_EQ(decodeCID(cmap, std::string("\x00\x05", 2)).first, 105u);
    EXPECT_EQ(decodeCID(cmap, std::string("\x00\x10", 2)).first, 500u);
    EXPECT_EQ(decodeCID(cmap, std::string("\x00\x15", 2)).first, 7u);
    EXPECT_EQ(decodeCID(cmap, std::string("\x00\x16", 2)).first, 506u);
    EXPECT_EQ(decodeCID(cmap, std::string("\x00\x20", 2)).first, 132u);
    EXPECT_EQ(cmap.mappedCodeCount(), 256u);
}

// CMap files of a package made for the test.
class PDFCMapFiles : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = fnd::Bundle::main().bundlePath();
        std::filesystem::create_directories(bundle_ / "cmap");
        fnd::Bundle::setMainBundlePath(bundle_.str());
    }
    void TearDown() override {
        fnd::Bundle::setMainBundlePath(saved_);
        korvane::ResourceCacheManager::releaseAllCache();
    }
    void write(const std::string& name, const std::string& text) { kvtest::writeFile(bundle_ / "cmap" / name, text); }

    kvtest::TempDir bundle_;
    std::string saved_;
};

TEST_F(PDFCMapFiles, IncludedMapsAddUpAndStayShared) {
    write("Base-H", wrap("1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n"
                         "1 begincidrange\n<0000> <00FF> 0\nendcidrange\n"));
    write("Top-V", "%!PS-Adobe-3.0 Resource-CMap\n%%IncludeResource: ProcSet (CIDInit)\n"
                   "%%IncludeResource: CMap (Base-H)\n" +
                       wrap("/Base-H usecmap\n/WMode 1 def\n1 begincidrange\n<0010> <0011> 900\nendcidrange\n"));
    auto top = PDFCMap::createNamedCMap("Top-V");
    ASSERT_TRUE(top);
    EXPECT_EQ(top->WMode(), 1);
    EXPECT_EQ(decodeCID(*top, std::string("\x00\x05", 2)).first, 5u);
    EXPECT_EQ(decodeCID(*top, std::string("\x00\x10", 2)).first, 900u);
    EXPECT_EQ(decodeCID(*top, std::string("\x00\x12", 2)).first, 18u);

    auto base = PDFCMap::createNamedCMap("Base-H");
    ASSERT_TRUE(base);
    EXPECT_EQ(base->WMode(), 0);
    EXPECT_EQ(decodeCID(*base, std::string("\x00\x10", 2)).first, 16u);  // unchanged by the includer
    EXPECT_EQ(base, PDFCMap::createNamedCMap("Base-H"));                 // one shared object
    EXPECT_EQ(top, PDFCMap::createNamedCMap("Top-V"));
}

TEST_F(PDFCMapFiles, NamesFromDocumentsStayInTheFolder) {
    write("Good-H", wrap("/WMode 1 def\n"));
    kvtest::writeFile(bundle_ / "Outside", wrap("/WMode 1 def\n"));
    for (const char* name : {"../Outside", "/etc/passwd", "..", ".", "cmap/../Outside", "a b", "Good-H\n", ""}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(PDFCMap::getCMapFilePath(name));
        EXPECT_FALSE(PDFCMap::createNamedCMap(name));
    }
    EXPECT_TRUE(PDFCMap::createNamedCMap("Good-H"));
    EXPECT_FALSE(PDFCMap::createNamedCMap("Missing-H"));
    // An include line naming a path is ignored like a missing file.
    write("Sneaky-H", "%%IncludeResource: CMap (../Outside)\n" + wrap("/x usecmap\n"));
    auto sneaky = PDFCMap::createNamedCMap("Sneaky-H");
    ASSERT_TRUE(sneaky);
    EXPECT_EQ(sneaky->WMode(), 0);
}

TEST_F(PDFCMapFiles, IncludeLoopsEnd) {
    write("Loop-A", wrap("/Loop-B usecmap\n1 begincodespacerange\n<00> <FF>\nendcodespacerange\n"));
    write("Loop-B", wrap("/Loop-A usecmap\n/WMode 1 def\n"));
    write("Self", "%%IncludeResource: CMap (Self)\n" + wrap("/Self usecmap\n"));
    EXPECT_TRUE(PDFCMap::createNamedCMap("Loop-A"));
    EXPECT_TRUE(PDFCMap::createNamedCMap("Loop-B"));
    EXPECT_TRUE(PDFCMap::createNamedCMap("Self"));
    // A long chain is cut at the depth limit instead of recursing on.
    for (int i = 0; i < 20; ++i)
        write("Chain-" + std::to_string(i), wrap("/Chain-" + std::to_string(i + 1) + " usecmap\n"));
    EXPECT_TRUE(PDFCMap::createNamedCMap("Chain-0"));
}

TEST_F(PDFCMapFiles, AMissingFolderIsLoggedOnce) {
    std::filesystem::remove_all(bundle_ / "cmap");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(PDFCMap::createNamedCMap("Adobe-Japan1-UCS2"));
    EXPECT_FALSE(PDFCMap::createNamedCMap("90ms-RKSJ-H"));
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(kvtest::findAll(log, "no CMap folder").size(), 1u) << log;
    EXPECT_NE(log.find((bundle_ / "cmap").string()), std::string::npos) << log;
    // A folder that is there but lacks a file is not the package's fault: nothing is logged.
    std::filesystem::create_directories(bundle_ / "cmap");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(PDFCMap::createNamedCMap("Missing-H"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(PDFCMapResources, ThePackageBesideTheProgramHoldsEveryMapAsked) {
    // The main bundle as the program finds it: the "resources" folder beside the executable.
    const std::string bundle = fnd::Bundle::main().bundlePath();
    EXPECT_EQ(std::filesystem::path(bundle),
              std::filesystem::read_symlink("/proc/self/exe").parent_path() / "resources");
    // Every map a font can name: the encoding names with a platform encoding, the identities,
    // and each character collection's Unicode map.
    const char* const names[] = {
        "83pv-RKSJ-H", "90ms-RKSJ-H", "90ms-RKSJ-V", "90msp-RKSJ-H", "90msp-RKSJ-V", "90pv-RKSJ-H", "Add-RKSJ-H",
        "Add-RKSJ-V", "Ext-RKSJ-H", "Ext-RKSJ-V", "EUC-H", "EUC-V", "H", "V", "UniJIS-UCS2-H", "UniJIS-UCS2-V",
        "UniJIS-UCS2-HW-H", "UniJIS-UCS2-HW-V", "UniJIS-UTF16-H", "UniJIS-UTF16-V", "Identity-H", "Identity-V",
        "Adobe-Japan1-UCS2", "Adobe-GB1-UCS2", "Adobe-CNS1-UCS2", "Adobe-Korea1-UCS2", "Adobe-KR-UCS2"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        auto path = PDFCMap::getCMapFilePath(name);
        ASSERT_TRUE(path);
        EXPECT_EQ(path->rfind(bundle + "/cmap/", 0), 0u) << *path;
        EXPECT_TRUE(std::filesystem::is_regular_file(*path)) << "resources/cmap is missing: build the project first";
        auto cmap = PDFCMap::createNamedCMap(name);
        ASSERT_TRUE(cmap);
        EXPECT_TRUE(cmap->hasCodespaces() || cmap->mappedCodeCount() > 0);
    }
}

TEST(PDFCMapResources, PackageCarriesTheCollections) {
    // The package's own files, copied from the CMap resources at build time.
    auto ucs2 = PDFCMap::createNamedCMap("Adobe-Japan1-UCS2");
    ASSERT_TRUE(ucs2) << "resources/cmap is missing: build the project first";
    EXPECT_EQ(ucs2->lookup(34).text, u"A");
    auto utf16 = PDFCMap::createNamedCMap("UniJIS-UTF16-H");
    ASSERT_TRUE(utf16);
    std::uint32_t hiragana = decodeCID(*utf16, "\x30\x42").first;
    EXPECT_EQ(hiragana, 843u);
    EXPECT_EQ(ucs2->lookup(hiragana).text, u"\u3042");
    auto vertical = PDFCMap::createNamedCMap("90ms-RKSJ-V");
    ASSERT_TRUE(vertical);
    EXPECT_EQ(vertical->WMode(), 1);
    EXPECT_EQ(decodeCID(*vertical, "\x81\x40").first, 633u);   // from the horizontal map it includes
    EXPECT_EQ(decodeCID(*vertical, "\x81\x41").first, 7887u);  // its own vertical form
    EXPECT_EQ(decodeCID(*vertical, "A").first, 264u);  // proportional Latin
    auto identity = PDFCMap::createNamedCMap("Identity-V");
    ASSERT_TRUE(identity);
    EXPECT_EQ(identity->WMode(), 1);
    EXPECT_EQ(decodeCID(*identity, "\x12\x34"), std::make_pair(0x1234u, std::size_t(2)));
}
