// A book's information sheet: cover and facts of a CBZ, a CBR and a PDF, a book that is gone,
// the header's layout rules, the action menu with "Open In..." and "Email File" (with and
// without a mail program), clearing the book's cache, and Close.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/ContentInfo.h"
#include "core/PathUtils.h"
#include "core/StringUtil.h"
#include "dialogs/ProgressPopupView.h"
#include "engine/ImageCacheManager.h"
#include "engine/PageBookSupport.h"
#include "engine/ResourceCacheManager.h"
#include "fnd/NotificationCenter.h"
#include "online/DownloadContent.h"
#include "reader/BookInfoView.h"
#include "reader/BookInfoViewController.h"
#include "reader/ReaderScreensSupport.h"
#include "reader/ReaderTestSupport.h"
#include "shelf/CoverImageView.h"
#include "support/RarWriter.h"
#include "support/TestSupport.h"
#include "ui/ActionSheet.h"
#include "ui/BarButtonItem.h"
#include "ui/DesktopHandOff.h"
#include "ui/Label.h"

namespace fs = std::filesystem;
using korvane::BookInfoView;
using korvane::BookInfoViewController;
using korvane::ContentInfo;

namespace {

// A mail program that writes its arguments, NUL-terminated, next to itself, first on PATH; or,
// with `present` false, a PATH on which there is none.
class MailProgram {
public:
    // Saves PATH before changing it so the destructor can restore it. Each MailProgram owns its
    // own TempDir, so the script and its "args" file never outlive the object.
    explicit MailProgram(bool present) {
        const char* old = std::getenv("PATH");
        oldPath_ = old ? old : "";
        if (present) {
            const fs::path script = dir_ / ui::kMailProgram;
            // The script writes every argument followed by a NUL into "args" beside it, replacing
            // that file on each run. An argument list of "-x" and "y" leaves "-x\0y\0".
            kvtest::writeFile(script, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > '" +
                                          (dir_ / "args").string() + "'\n");
            // Without the execute bit, the lookup on PATH could not run the script.
            fs::permissions(script, fs::perms::owner_all);
            // The script's folder comes first, so it is found before any program of the same name
            // further along PATH.
            setenv("PATH", (dir_.str() + ":" + oldPath_).c_str(), 1);
        } else {
            // PATH is only the empty temp folder, so no program named ui::kMailProgram can be
            // found.
            setenv("PATH", dir_.str().c_str(), 1);
        }
    }
    ~MailProgram() { setenv("PATH", oldPath_.c_str(), 1); }
    // Gives nullopt until the script has run at least once; otherwise the raw NUL-separated
    // argument bytes.
    std::optional<std::string> args() const {
        if (!fs::exists(dir_ / "args")) return std::nullopt;
        return kvtest::readFile(dir_ / "args");
    }

private:
    kvtest::TempDir dir_;
    std::string oldPath_;
};

class BookInfoViewControllerTest : public settingstest::SettingsScreenTest {
protected:
    // Alerts and action sheets are dismissed and pending image-cache clears are waited for,
    // bounded by kHangSeconds, before the sheet is released. Page loads are then drained and
    // decoded resources freed, so nothing started by one test runs into the next.
    void TearDown() override {
        ui::AlertView::dismissAll();
        ui::ActionSheet::dismissAll();
        korvane::ImageCacheManager::defaultManager().waitForClearsForTesting(kvtest::kHangSeconds);
        sheet_.reset();
        readertest::drainPageLoads();
        korvane::ResourceCacheManager::releaseAllCache();
        SettingsScreenTest::TearDown();
    }
    // The controller is kept in sheet_ so that TearDown, not the caller, decides when it goes. The
    // wait on the cover view's loading flag is what lets tests read the cover image right after
    // this returns.
    std::shared_ptr<BookInfoViewController> showSheet(const std::string& path) {
        sheet_ = show(std::make_shared<BookInfoViewController>(ContentInfo::initWithPath(path), nullptr, true, false,
                                                               true));
        // A cover that is not cached yet is made in the background.
        EXPECT_TRUE(readertest::waitFor([&] { return !sheet_->infoView()->imageView()->loading(); }));
        // Lets the work queued by the arriving cover finish before any label or frame is read.
        host().runUntilIdle();
        return sheet_;
    }
    std::string cbz() {
        const std::string path = docs("Comics/Alpha.cbz");
        fs::create_directories(docs("Comics"));
        // Three plain pages of 60 x 90, so pixel (30, 45) checked below is the middle of the first
        // page.
        kvtest::writePageBook(path, kvtest::plainPages(3, 60, 90));
        return path;
    }
    std::string cbr() {
        const std::string path = docs("Comics/Beta.cbr");
        std::vector<kvtest::RarEntry> entries;
        // Four JPEG pages named p0.jpg to p3.jpg, each in the colour of its index, packed as a
        // RAR4 archive.
        for (int i = 0; i < 4; ++i)
            entries.push_back({"p" + std::to_string(i) + ".jpg", kvtest::jpegOf(60, 90, kvtest::pageColour(i))});
        fs::create_directories(docs("Comics"));
        kvtest::writeFile(path, kvtest::makeRar4(entries));
        return path;
    }
    std::string pdf() {
        const std::string path = docs("Gamma.pdf");
        readerscreens::writeTextPdf(path, {{"one"}, {"two"}, {"three"}, {"four"}, {"five"}});
        return path;
    }

    // The sheet shown last; showSheet replaces it, and TearDown resets it.
    std::shared_ptr<BookInfoViewController> sheet_;
};

TEST_F(BookInfoViewControllerTest, ShowsCoverAndFactsOfEachKindOfBook) {
    // Each case pairs a book with the name, the path relative to Documents and the page count the
    // sheet must show.
    struct Case {
        std::string path, name, relative;
        int pages;
    } cases[] = {{cbz(), "Alpha", "/Comics/Alpha.cbz", 3},
                 {cbr(), "Beta", "/Comics/Beta.cbr", 4},
                 {pdf(), "Gamma", "/Gamma.pdf", 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        auto sheet = showSheet(c.path);
        EXPECT_EQ(sheet->title(), "Info");
        const BookInfoView& info = *sheet->infoView();
        EXPECT_EQ(info.titleLabel()->text(), c.name);
        EXPECT_EQ(info.fileHeader()->text(), "Path: ");
        EXPECT_EQ(info.fileLabel()->text(), c.relative);
        EXPECT_EQ(info.pagesHeader()->text(), "Pages: ");
        EXPECT_EQ(info.pagesLabel()->text(), std::to_string(c.pages));
        EXPECT_EQ(info.sizeHeader()->text(), "Size: ");
        // The expected text comes from the same StringUtil call on the file's real size, so this
        // checks that the sheet reads the file on disk.
        EXPECT_EQ(info.sizeLabel()->text(),
                  korvane::StringUtil::getDisplayStringForByteSize(std::int64_t(fs::file_size(c.path))));
        EXPECT_EQ(info.modifiedHeader()->text(), "Modified: ");
        // The date depends on when the file was written, so only its presence is checked.
        EXPECT_FALSE(info.modifiedLabel()->text().empty());
        ASSERT_TRUE(info.imageView()->image()) << "the first page";
        EXPECT_EQ(info.imageView()->coverImageType(), korvane::CoverImageView::kTypeBook);
        // The five-page case is the PDF, whose pages carry no pageColour fill. For the others, the
        // middle pixel of the cover must map back to page 0.
        if (c.pages != 5) { EXPECT_EQ(kvtest::pageOfColour(info.imageView()->image()->pixel(30, 45)), 0); }
        EXPECT_TRUE(info.authorLabel()->text().empty());
    }
}

TEST_F(BookInfoViewControllerTest, SizesAndABookThatIsGone) {
    // 1,572,864 bytes: a PDF padded with an unused stream.
    const std::string big = docs("Big.pdf");
    // Each round builds the PDF, measures it and moves the padding by the difference. Changing the
    // pad can shift digits in lengths and offsets, hence up to four rounds. A first build of
    // 1,572,900 bytes shrinks the pad by 36.
    for (std::size_t pad = 1572864 - 600, round = 0; round < 4; ++round) {
        kvtest::TextPdf pdf;
        pdf.stream("", std::string(pad, 'x'));
        pdf.page("", "");
        kvtest::writeFile(big, pdf.build());
        const auto size = fs::file_size(big);
        if (size == 1572864) break;
        pad += 1572864 - size;
    }
    ASSERT_EQ(fs::file_size(big), 1572864u);
    // 1,572,864 is 1.5 x 1024 x 1024, so the label divides by 1024 twice.
    EXPECT_EQ(showSheet(big)->infoView()->sizeLabel()->text(), "1.5 MB");

    // This path is never written, so the sheet sees a missing file: zero size, no date and no
    // pages.
    auto gone = showSheet(docs("Gone.cbz"));
    EXPECT_EQ(gone->infoView()->sizeLabel()->text(), "0.0 KB");
    EXPECT_EQ(gone->infoView()->modifiedLabel()->text(), "");
    EXPECT_EQ(gone->infoView()->pagesLabel()->text(), "0");
}

TEST_F(BookInfoViewControllerTest, HeaderLaysOutItsRowsBelowCoverAndName) {
    // 191 characters with spaces, long enough to need more than three title lines at this width.
    const std::string longName = docs(std::string(40, 'A') + " " + std::string(40, 'B') + " " +
                                      std::string(40, 'C') + " " + std::string(60, 'D') + " end.pdf");
    readerscreens::writeTextPdf(longName, {{"x"}});
    auto sheet = showSheet(longName);
    const BookInfoView& info = *sheet->infoView();
    EXPECT_EQ(info.titleLabel()->numberOfLines(), 4);
    EXPECT_EQ(info.titleLabel()->lineBreakMode(), gfx::LineBreakMode::MiddleTruncation);
    EXPECT_EQ(info.fileLabel()->numberOfLines(), 10);
    EXPECT_EQ(info.fileLabel()->lineBreakMode(), gfx::LineBreakMode::MiddleTruncation);
    // One line's height in the title font; the frame checks below are in multiples of it, with 0.5
    // points of slack.
    const double line = gfx::measureLine(" ", info.titleLabel()->font()).height;
    EXPECT_LE(info.titleLabel()->frame().size.height, 4 * line + 0.5) << "at most four lines";
    EXPECT_GT(info.titleLabel()->frame().size.height, 3 * line) << "a long name takes all four";
    EXPECT_EQ(info.titleLabel()->frame().origin.x, info.imageView()->frame().maxX());

    // The rows start 10 points below whichever of the cover and the title reaches lower.
    const double top = std::max(info.imageView()->frame().maxY(), info.titleLabel()->frame().maxY()) + 10;
    const ui::Label* headers[] = {info.fileHeader().get(), info.modifiedHeader().get(), info.sizeHeader().get(),
                                  info.pagesHeader().get()};
    const ui::Label* values[] = {info.fileLabel().get(), info.modifiedLabel().get(), info.sizeLabel().get(),
                                 info.pagesLabel().get()};
    double y = top;
    // Each header is 90 wide from x 20, so its value starts at 110. The value is 126 narrower than
    // the view, leaving 16 on the right. The next row starts at this value's bottom, so a wrapped
    // path pushes the rows below it down.
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(headers[i]->text());
        EXPECT_EQ(headers[i]->frame().origin, gfx::Point(20, y));
        EXPECT_EQ(headers[i]->frame().size.width, 90);
        EXPECT_EQ(headers[i]->textAlignment(), gfx::TextAlignment::Right);
        EXPECT_EQ(values[i]->frame().origin, gfx::Point(110, y));
        EXPECT_EQ(values[i]->frame().size.width, info.bounds().size.width - 126);
        y = values[i]->frame().maxY();
    }
    EXPECT_EQ(info.frame().size.height, y) << "the header ends below its last row";
    // The table must give the header section exactly the height the view laid out.
    EXPECT_EQ(sheet->heightForHeaderInSection(*sheet->tableView(), 0), y);
}

TEST_F(BookInfoViewControllerTest, RowsAndBars) {
    auto sheet = showSheet(pdf());
    // The rows as the settings dump prints them; the trailing ">" marks a row that leads on.
    EXPECT_EQ(settingstest::dump(*sheet), (settingstest::Lines{"Search Related Items >", "Clear Cache"}));
    EXPECT_EQ(sheet->navigationItem().leftBarButtonItem(), sheet->buttonClose());
    EXPECT_EQ(sheet->buttonClose()->title(), "Close");
    EXPECT_EQ(sheet->navigationItem().rightBarButtonItem(), sheet->buttonAction());
    EXPECT_TRUE(navigation->isToolbarHidden());
    EXPECT_NE(sheet->relatedItemsURL().find("Gamma"), std::string::npos) << "a shop search for the book's name";
}

TEST_F(BookInfoViewControllerTest, EmailFileHandsTheBookToTheMailProgramOrSaysThereIsNone) {
    const std::string book = cbz();
    {
        // This scope restores PATH before the half with a mail program begins.
        MailProgram none(false);
        auto sheet = showSheet(book);
        sheet->onAction();
        ASSERT_TRUE(sheet->actionSheet());
        EXPECT_EQ(sheet->actionSheet()->buttonTitleAtIndex(0), "Open In...");
        EXPECT_EQ(sheet->actionSheet()->buttonTitleAtIndex(1), "Email File");
        EXPECT_EQ(sheet->actionSheet()->buttonTitleAtIndex(sheet->actionSheet()->cancelButtonIndex()), "Cancel");
        // Index 1 is "Email File", as checked above.
        sheet->actionSheet()->pressButton(1);
        host().advance(1.0);  // the sheet has slid away
        EXPECT_EQ(settingstest::alertText(), "Unable to Send Email / Please setup your email account on this device.");
        ui::AlertView::dismissAll();
    }
    MailProgram mail(true);
    auto sheet = showSheet(book);
    sheet->onAction();
    sheet->actionSheet()->pressButton(1);
    host().advance(1.0);
    // The mailto URL is the program's last argument.
    ASSERT_TRUE(readertest::waitFor([&] {
        auto got = mail.args();
        // The NUL at the end shows the script has written its last argument, so the file is
        // complete.
        return got && got->find("mailto:") != std::string::npos && got->back() == '\0';
    }));
    const std::string args = *mail.args();
    EXPECT_NE(args.find("subject=Alpha.cbz"), std::string::npos) << args;
    EXPECT_EQ(settingstest::alertText(), "(no alert)");
    // The book rides along as a file of its name. Its folder is left to the mail program, which
    // reads it after the hand-over; here, with the mail program done, the test removes it.
    const std::string attachFlag = std::string("--attach") + '\0';
    // The flag is searched with its NUL so that the path argument starts right after it.
    const std::size_t at = args.find(attachFlag);
    ASSERT_NE(at, std::string::npos) << args;
    const std::size_t from = at + attachFlag.size();
    const fs::path attached = args.substr(from, args.find('\0', from) - from);
    const std::string sent = kvtest::readFile(attached);
    // The file sits one folder below the hand-over folder. The prefix test (rfind at 0) guards
    // remove_all, so only a folder of that name is deleted.
    const fs::path folder = attached.parent_path().parent_path();
    ASSERT_EQ(folder.filename().string().rfind("korvane-mail-", 0), 0u) << attached;
    fs::remove_all(folder);
    EXPECT_EQ(attached.filename(), "Alpha.cbz");
    EXPECT_EQ(sent, kvtest::readFile(book));
}

TEST_F(BookInfoViewControllerTest, ClearCacheEmptiesTheBooksCacheFolder) {
    const std::string book = cbz();
    auto sheet = showSheet(book);  // the cover is cached by now
    const std::string cacheFolder = *korvane::getCacheDirectoryOfPath(book);
    // A marker in this book's cache folder, which the clear must remove.
    kvtest::writeFile(fs::path(cacheFolder) / "f0.0", "x");
    // A marker in another book's cache folder, which must survive.
    const std::string other = *korvane::getCacheDirectoryOfPath(pdf());
    kvtest::writeFile(fs::path(other) / "t.0", "x");
    // Only notifications sent with this sheet as their object are counted.
    int notified = 0;
    auto token = fnd::NotificationCenter::defaultCenter().addObserver(
        korvane::DownloadContent::kNotificationUpdatedContentsFiles, nullptr,
        [&](const fnd::Notification& n) { notified += n.object == sheet.get() ? 1 : 0; });

    {
        ui::TableView& t = *sheet->tableView();
        // This is the row whose tap asks to clear the cache. Its rect is converted to window
        // coordinates because host().tap takes a point on the screen.
        const gfx::Rect r = t.convertRectTo(t.rectForRowAtIndexPath(ui::IndexPath::forRow(0, 1)), nullptr);
        host().tap(gfx::Point(r.midX(), r.midY()));
        host().advance(0.5);
    }
    EXPECT_EQ(settingstest::alertText(), "Clear Cache / Are you sure you want to clear the cache of this file?");
    // Button 1 cancels; nothing is cleared and no popup appears.
    answerAlert(1);
    EXPECT_FALSE(sheet->progressPopupView()) << "Cancel clears nothing";
    EXPECT_TRUE(fs::exists(fs::path(cacheFolder) / "f0.0"));

    sheet->onClearCache();
    // Button 0 confirms; the popup stays until the clearing ends.
    answerAlert(0);
    ASSERT_TRUE(readertest::waitFor([&] { return !sheet->progressPopupView(); }));
    EXPECT_FALSE(fs::exists(fs::path(cacheFolder) / "f0.0"));
    EXPECT_TRUE(fs::exists(fs::path(other) / "t.0")) << "other books keep theirs";
    EXPECT_EQ(notified, 1);

    // Cancelling the popup ends the clearing the same way.
    sheet->clearCache();
    // clearCache skips the question and shows the popup at once.
    ASSERT_TRUE(sheet->progressPopupView());
    sheet->progressPopupViewCancel(*sheet->progressPopupView());
    EXPECT_FALSE(sheet->progressPopupView());
    // Cancelling ends the clearing and sends the notification right away.
    EXPECT_EQ(notified, 2);
    korvane::ImageCacheManager::defaultManager().waitForClearsForTesting(kvtest::kHangSeconds);
    host().runUntilIdle();
    // When the background clear finishes later, no second notification follows.
    EXPECT_EQ(notified, 2) << "ended once";
    // The observer captures locals by reference, so it must go before they do.
    fnd::NotificationCenter::defaultCenter().removeObserver(token);
}

TEST_F(BookInfoViewControllerTest, CloseDismissesTheSheet) {
    auto presenter = show(std::make_shared<ui::ViewController>());
    // This controller is presented modally rather than pushed like the ones made by showSheet.
    auto sheet = std::make_shared<BookInfoViewController>(ContentInfo::initWithPath(pdf()), nullptr);
    sheet->presentFromController(*presenter);
    host().advance(1.0);
    ASSERT_TRUE(navigation->modalViewController());
    sheet->onAction();
    ASSERT_TRUE(sheet->actionSheet());
    // Close is pressed while the action menu is still open.
    sheet->buttonClose()->press();
    host().advance(1.0);
    EXPECT_FALSE(navigation->modalViewController());
    EXPECT_TRUE(ui::ActionSheet::visibleSheets().empty()) << "the open menu went with it";
}

}  // namespace
