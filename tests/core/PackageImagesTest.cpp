// The application package's images: every image name the program asks for is in the built
// package at both scales, and every image source is one of our own drawings.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <string>

#include "fnd/Bundle.h"
#include "gfx/Image.h"
#include "gfx/NamedImages.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

// Names put together at run time, which no literal in the sources shows whole.
const std::set<std::string> kComposedNames = {};

// Source text without its comments, so names in examples ("a.png" -> "a@2x.png") do not count.
std::string withoutComments(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    enum { Code, String, Line, Block } state = Code;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const char next = i + 1 < text.size() ? text[i + 1] : '\0';
        switch (state) {
        case Code:
            if (c == '/' && next == '/') state = Line, ++i;
            else if (c == '/' && next == '*') state = Block, ++i;
            else {
                if (c == '"') state = String;
                out += c;
            }
            break;
        case String:
            out += c;
            if (c == '\\' && next) out += text[++i];
            else if (c == '"') state = Code;
            break;
        case Line:
            if (c == '\n') state = Code, out += c;
            break;
        case Block:
            if (c == '*' && next == '/') state = Code, ++i;
            break;
        }
    }
    return out;
}

// Every "<name>.png" literal in the program's sources and every picture a package layout file
// names (src="<name>.png"), as names without the extension.
std::set<std::string> namesAskedFor() {
    std::set<std::string> names = kComposedNames;
    const std::regex literal(R"re("([A-Za-z0-9_\-]+)\.png")re");
    const std::regex attribute(R"re(src="([A-Za-z0-9_\-]+)\.png")re");
    const fs::path root = kvtest::sourceDir();
    const std::set<std::string> skipped = {"tests", "bench", "fuzz", "resources", "build", "cmake", "scripts"};
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path& p = it->path();
        const std::string leaf = p.filename().string();
        if (it->is_directory()) {
            if (it.depth() == 0 && (leaf.front() == '.' || skipped.count(leaf) || leaf.rfind("build", 0) == 0))
                it.disable_recursion_pending();
            continue;
        }
        const std::string ext = p.extension().string();
        if (ext != ".cpp" && ext != ".h") continue;
        const std::string code = withoutComments(kvtest::readFile(p));
        for (std::sregex_iterator m(code.begin(), code.end(), literal), end; m != end; ++m) names.insert((*m)[1]);
    }
    for (const auto& entry : fs::directory_iterator(root / "resources")) {
        if (entry.path().extension() != ".xml") continue;
        const std::string xml = withoutComments(kvtest::readFile(entry.path()));
        for (std::sregex_iterator m(xml.begin(), xml.end(), attribute), end; m != end; ++m) names.insert((*m)[1]);
    }
    return names;
}

fs::path builtPackage() { return kvtest::binaryDir() / "bin" / "resources"; }

TEST(PackageImagesTest, EveryNameAskedForIsBuiltAtBothScales) {
    const std::set<std::string> names = namesAskedFor();
    // The scan must see the file-type icons, or it reads nothing at all.
    ASSERT_TRUE(names.count("icon_common") && names.count("bookshelf_page_portrait")) << "source scan found too little";
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(fs::exists(kvtest::sourceDir() / "resources" / "images" / (name + ".svg")))
            << "draw resources/images/" << name << ".svg";
        auto one = gfx::Image::decodeFile((builtPackage() / (name + ".png")).string());
        auto two = gfx::Image::decodeFile((builtPackage() / (name + "@2x.png")).string());
        ASSERT_TRUE(one && two) << "not rendered into the package";
        EXPECT_EQ(two->pixelWidth(), 2 * one->pixelWidth());
        EXPECT_EQ(two->pixelHeight(), 2 * one->pixelHeight());
    }
}

TEST(PackageImagesTest, NamedLookupFindsRenderedImagesInThePackage) {
    // The lookup the program uses, by bare name and with the extension.
    ASSERT_EQ(fs::weakly_canonical(fnd::Bundle::main().bundlePath()), fs::weakly_canonical(builtPackage()));
    gfx::clearNamedImageCache();
    for (const char* name : {"icon_folder", "icon_pdf.png"}) {
        SCOPED_TRACE(name);
        auto image = gfx::imageNamed(name);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->size().width, 44);
        EXPECT_EQ(image->size().height, 44);
    }
    gfx::clearNamedImageCache();
}

TEST(PackageImagesTest, ImageSourcesAreSelfContainedDrawings) {
    // No embedded or linked pictures: each image is drawn here, and rendering reads nothing else.
    const std::regex foreign(R"re(<image\b|href\s*=|url\(\s*['"]?(?!#)|@import)re");
    const std::regex size(R"re(<svg\b[^>]*\bwidth="\d+"[^>]*\bheight="\d+")re");
    int count = 0;
    for (const auto& entry : fs::directory_iterator(kvtest::sourceDir() / "resources" / "images")) {
        SCOPED_TRACE(entry.path().filename().string());
        EXPECT_EQ(entry.path().extension(), ".svg");
        const std::string svg = kvtest::readFile(entry.path());
        EXPECT_FALSE(std::regex_search(svg, foreign));
        // Whole points, so the @2x picture is exactly twice the plain one.
        EXPECT_TRUE(std::regex_search(svg, size));
        ++count;
    }
    EXPECT_GT(count, 0);
}

}  // namespace
