#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <zlib.h>

#include "pdf/ContentStream.h"
#include "pdf/Document.h"
#include "pdf/OperatorTable.h"
#include "pdf/Page.h"
#include "pdf/Render.h"
#include "pdf/Scanner.h"
#include "platform/pdf/PdfTestUtil.h"
#include "support/TestSupport.h"

using namespace pdf;
namespace fs = std::filesystem;

namespace {

// Documentation PDFs that Debian packages ship (some gzipped), smallest first, at most `limit`.
std::vector<fs::path> debianPdfs(const kvtest::TempDir& dir, std::size_t limit) {
    std::vector<std::pair<std::uintmax_t, fs::path>> found;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator("/usr/share/doc", fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const fs::path& p = it->path();
        std::string name = p.filename().string();
        bool pdf = name.size() > 4 && name.ends_with(".pdf");
        bool gz = name.size() > 7 && name.ends_with(".pdf.gz");
        if ((pdf || gz) && it->is_regular_file(ec)) found.emplace_back(it->file_size(ec), p);
    }
    std::sort(found.begin(), found.end());
    std::vector<fs::path> out;
    for (const auto& [size, p] : found) {
        if (out.size() >= limit) break;
        std::string name = p.filename().string();
        if (!name.ends_with(".gz")) {
            out.push_back(p);
            continue;
        }
        gzFile in = gzopen(p.c_str(), "rb");
        if (!in) continue;
        std::string bytes;
        char buf[65536];
        int n;
        while ((n = gzread(in, buf, sizeof buf)) > 0) bytes.append(buf, static_cast<std::size_t>(n));
        gzclose(in);
        fs::path target = dir / name.substr(0, name.size() - 3);
        kvtest::writeFile(target, bytes);
        out.push_back(target);
    }
    return out;
}

// Page count as an independent reader sees it; -1 when the tool is missing.
int otherPageCount(const fs::path& p) {
    std::string out;
    if (kvtest::runCommand("qpdf --show-npages '" + p.string() + "' 2>/dev/null", &out) != 0) return -1;
    return std::atoi(out.c_str());
}

struct TextCounter {
    int shows = 0, fonts = 0, fontsFound = 0, forms = 0;
    std::shared_ptr<OperatorTable> table = std::make_shared<OperatorTable>();

    TextCounter() {
        auto show = [this](Scanner& s) {
            Object o;
            if (s.popObject(&o) && (o.type() == ObjectType::String || o.type() == ObjectType::Array)) ++shows;
        };
        for (const char* op : {"Tj", "TJ", "'", "\""}) table->setCallback(op, show);
        table->setCallback("Tf", [this](Scanner& s) {
            double size;
            std::string name;
            if (!s.popNumber(&size) || !s.popName(&name)) return;
            ++fonts;
            Object font;
            Dictionary dict;
            std::string type;
            if (s.contentStream()->getResource("Font", name, &font) && font.getDictionary(&dict) &&
                dict.getName("Type", &type) && type == "Font")
                ++fontsFound;
        });
        table->setCallback("Do", [this](Scanner& s) {
            std::string name;
            Object o;
            Stream form;
            std::string subtype;
            if (!s.popName(&name) || !s.contentStream()->getResource("XObject", name, &o) || !o.getStream(&form) ||
                !form.dictionary().getName("Subtype", &subtype) || subtype != "Form")
                return;
            if (auto nested = ContentStream::create(form, Dictionary(), s.contentStream())) {
                ++forms;
                Scanner(nested, table).scan();
            }
        });
    }
};

}  // namespace

TEST(RealDocuments, DebianDocumentationReadsScansAndRenders) {
    kvtest::TempDir dir;
    auto files = debianPdfs(dir, 4);
    if (files.empty()) GTEST_SKIP() << "no PDF found under /usr/share/doc on this machine";
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.string());
        auto doc = Document::open(file.string());
        ASSERT_TRUE(doc);
        int pages = doc->pageCount();
        EXPECT_GT(pages, 0);
        int other = otherPageCount(file);
        if (other >= 0) {
            EXPECT_EQ(pages, other);
        }
        std::string type;
        EXPECT_TRUE(doc->catalog().getName("Type", &type));

        TextCounter counter;
        int rendered = 0;
        for (int n = 1; n <= std::min(pages, 3); ++n) {
            auto page = doc->page(n);
            ASSERT_TRUE(page);
            gfx::Rect crop = page->boxRect(Box::Crop);
            EXPECT_GT(crop.size.width, 0);
            EXPECT_GT(crop.size.height, 0);
            auto cs = ContentStream::create(*page);
            ASSERT_TRUE(cs);
            EXPECT_TRUE(Scanner(cs, counter.table).scan());

            // Fitted into 300 x 300, as a thumbnail would be.
            kvtest::Bitmap bm(300, 300);
            auto t = page->drawingTransform(Box::Crop, gfx::Rect(0, 0, 300, 300), 0, true);
            ASSERT_TRUE(renderPage(*page, t, bm.pixels.data(), bm.width, bm.height, bm.stride, 8));
            int ink = 0;
            for (int y = 0; y < 300; ++y)
                for (int x = 0; x < 300; ++x) ink += bm.at(x, y) != kvtest::Bitmap::RGBA{255, 255, 255, 255};
            rendered += ink > 50;
        }
        EXPECT_GT(counter.shows, 0);
        EXPECT_GT(counter.fonts, 0);
        EXPECT_EQ(counter.fontsFound, counter.fonts);  // every Tf names a font of the resources
        EXPECT_GT(rendered, 0);
    }
}

