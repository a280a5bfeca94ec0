// The package's own documents: the starter document the build writes, and the What's New text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/CoreTestSupport.h"
#include "engine/PDFPage.h"
#include "fnd/Strings.h"
#include "pdf/Document.h"

namespace {

std::filesystem::path package() { return kvtest::binaryDir() / "bin" / "resources"; }

}  // namespace

TEST(StarterDocument, ItsPagesSayWhatTheAppDoesAndHowBooksGetIn) {
    const std::string path = (package() / "Getting Started.pdf").string();
    auto document = pdf::Document::open(path);
    ASSERT_TRUE(document);
    ASSERT_EQ(document->pageCount(), 4);
    // Each page's text, as the app's own text engine reads it, names what the page is about.
    const std::vector<std::vector<std::string>> expected = {
        {"Getting Started", "comics", "documents"},
        {"Your library", "PDF", "CBZ", "password"},
        {"Reading a book", "Zoom", "Search"},
        {"Adding books", "Drop a file on the window", "Inbox", "--open", "FTP", "web", "Cloud", "Bookshelves", "Edit",
         "Storage"},
    };
    for (int page = 0; page < 4; ++page) {
        korvane::PDFPage reader(path, page);
        ASSERT_TRUE(reader.parsePage(page, korvane::PDFPage::kParseFonts)) << page;
        ASSERT_TRUE(reader.scanPageContent(page)) << page;
        const std::string text = reader.textUTF8();
        for (const auto& words : expected[page])
            EXPECT_TRUE(fnd::findIgnoringCase(text, words)) << "page " << page + 1 << " lacks \"" << words << "\"";
        // The Cloud account is linked from the folder tree, not from the settings.
        EXPECT_FALSE(fnd::findIgnoringCase(text, "account in Settings")) << "page " << page + 1;
    }
}

TEST(StarterDocument, WhatsNewIsPlainTextOfOurOwn) {
    const std::string text = kvtest::readFile(package() / "WhatsNew.txt");
    EXPECT_TRUE(fnd::isValidUTF8(text));
    EXPECT_GT(fnd::trim(text).size(), 40u);
}
