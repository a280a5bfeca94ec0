// Hand-offs to the desktop's programs: stub programs on PATH record the arguments they get, so
// these tests see exactly what a real opener or mail program would, and nothing is launched.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "UiTestHelpers.h"
#include "mail/MailComposer.h"
#include "platform/fnd/LoopTestHelpers.h"
#include "support/TestSupport.h"
#include "ui/ActionSheet.h"
#include "ui/AlertView.h"
#include "ui/Button.h"
#include "ui/DesktopHandOff.h"
#include "ui/DocumentInteractionController.h"

namespace fs = std::filesystem;
using gfx::Point;
using gfx::Rect;
using namespace ui;

namespace {

using Args = std::vector<std::string>;

// Puts stand-ins for the opener and the mail program first on PATH. Each writes its arguments,
// NUL-terminated, to "<name>.args" in the stub folder and exits with the status given.
class StubPrograms {
public:
    // The script uses "$@" with printf '%s\0', so each argument is written byte for byte and ends
    // in NUL. The output path sits inside single quotes.
    explicit StubPrograms(int exitStatus = 0) {
        for (const char* name : {kOpenProgram, kMailProgram}) {
            const fs::path script = dir_ / name;
            kvtest::writeFile(script, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > '" +
                                          (dir_ / (std::string(name) + ".args")).string() + "'\nexit " +
                                          std::to_string(exitStatus) + "\n");
            // owner_all lets the owner read, write and execute the script, which the shell needs
            // to run it.
            fs::permissions(script, fs::perms::owner_all);
        }
        const char* old = std::getenv("PATH");
        oldPath_ = old ? old : "";
        // Putting the stub folder first makes PATH lookups of both names find the stubs before any
        // real program.
        setenv("PATH", (dir_.str() + ":" + oldPath_).c_str(), 1);
    }
    ~StubPrograms() { setenv("PATH", oldPath_.c_str(), 1); }
    // What the program got, or nothing when it did not run.
    std::optional<Args> args(const char* name) const {
        const fs::path p = dir_ / (std::string(name) + ".args");
        // A missing args file means the stub never ran.
        if (!fs::exists(p)) return std::nullopt;
        Args out;
        std::string all = kvtest::readFile(p), cur;
        // Splits on NUL: "a\0b c\0" gives {"a", "b c"}, and an empty argument gives an empty
        // string. Bytes after the last NUL are dropped.
        for (char c : all) {
            if (c) {
                cur += c;
            } else {
                out.push_back(cur);
                cur.clear();
            }
        }
        return out;
    }
    const kvtest::TempDir& dir() const { return dir_; }

private:
    kvtest::TempDir dir_;
    std::string oldPath_;
};

// Quotes, a semicolon, $(...), backticks and single quotes check that the name reaches the program
// as one unchanged argument.
const std::string kAwkwardName = "My \"Book\"; rm -rf ~ $(touch pwned) `id` 'x'.pdf";

}  // namespace

TEST(UiHandOff, FilesAndURLsReachTheProgramAsOneArgument) {
    uitest::Screen s;
    StubPrograms stubs;
    kvtest::TempDir files;
    const std::string file = (files.path() / kAwkwardName).string();
    kvtest::writeFile(file, "%PDF-1.4\n");
    struct Case {
        const char* name;
        bool isFile;
        std::string input;
        const char* program;
    };
    const Case cases[] = {
        {"a file named to break a shell", true, file, kOpenProgram},
        {"a web page with a query", false, "https://example.com/a?b=1&c=$(x);d", kOpenProgram},
        {"a plain http URL, scheme in capitals", false, "HTTP://example.com/", kOpenProgram},
        {"a mailto URL", false, "mailto:someone@example.com?subject=Hi%20there", kMailProgram},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the args file from the previous case so it cannot make this case pass.
        fs::remove(stubs.dir() / (std::string(c.program) + ".args"));
        std::optional<HandOffResult> result;
        auto done = [&](HandOffResult r) { result = r; };
        // true only means the input was accepted; the outcome arrives later through done.
        ASSERT_TRUE(c.isFile ? openFileOnDesktop(c.input, done) : openURLOnDesktop(c.input, done));
        ASSERT_TRUE(kvtest::runLoopUntil([&] { return result.has_value(); }));
        EXPECT_EQ(*result, HandOffResult::HandedOver);
        EXPECT_EQ(stubs.args(c.program), Args{c.input});
    }
    // The shell words in the name stayed words of a name.
    EXPECT_FALSE(fs::exists("pwned"));
    EXPECT_FALSE(fs::exists(stubs.dir() / "pwned"));
}

TEST(UiHandOff, RefusedInputRunsNothing) {
    uitest::Screen s;
    StubPrograms stubs;
    kvtest::TempDir files;
    kvtest::writeFile(files / "real.pdf", "x");
    const char* urls[] = {"javascript:alert(1)", "file:///etc/passwd", "ftp://example.com/a", "tel:123",
                          "http://exa mple.com/", "http://example.com/\n--help", "https://", "", "-h"};
    // Refused: other schemes, a space or newline in the URL, an https URL with no host, the empty
    // string and a dash-led word.
    for (const char* url : urls) EXPECT_FALSE(openURLOnDesktop(url)) << url;
    // Refused: a relative path, a missing file, a folder and the empty string.
    const std::string paths[] = {"real.pdf", (files.path() / "missing.pdf").string(), files.str(), ""};
    for (const auto& p : paths) EXPECT_FALSE(openFileOnDesktop(p)) << p;
    // Lets any queued launch run before checking that neither program wrote arguments.
    s.host.runUntilIdle();
    EXPECT_FALSE(stubs.args(kOpenProgram));
    EXPECT_FALSE(stubs.args(kMailProgram));
    EXPECT_TRUE(isHandOffURL("https://example.com"));
}

TEST(UiHandOff, MailGoesToTheMailProgramAndItsAbsenceIsTold) {
    struct Case {
        const char* name;
        int exitStatus;
        mail::ComposeResult result;
        std::optional<int> errorCode;
        bool alert;
    };
    const Case cases[] = {
        {"handed over", 0, mail::ComposeResult::Saved, std::nullopt, false},
        {"no mail program", 3, mail::ComposeResult::Failed, mail::kMailErrorNoMailProgram, true},
        {"the program failed", 4, mail::ComposeResult::Failed, mail::kMailErrorHandOffFailed, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uitest::Screen s;
        StubPrograms stubs(c.exitStatus);
        // canSendMail is expected to be true in every case, even when the program then exits with
        // the no-mail-program status.
        EXPECT_TRUE(mail::MailComposer::canSendMail());
        struct Delegate : mail::MailComposerDelegate {
            std::optional<mail::ComposeResult> result;
            std::optional<int> code;
            void mailComposerDidFinish(mail::MailComposer&, mail::ComposeResult r, const fnd::Error* e) override {
                result = r;
                // The error code is recorded only when the composer passes an error.
                if (e) code = int(e->code);
            }
        } delegate;
        auto composer = std::make_shared<mail::MailComposer>();
        composer->setDelegate(&delegate);
        composer->setToRecipients({"a@example.com", "b@example.com"});
        composer->setSubject("Report; \"Q3\" & $(more)");
        composer->setMessageBody("Line one\nLine two", false);
        // The "../" in front of the name is expected to be dropped; the file keeps only its last
        // component.
        composer->addAttachmentData("%PDF-1.4\n", "application/pdf", "../" + kAwkwardName);
        ASSERT_TRUE(composer->present());
        ASSERT_TRUE(kvtest::runLoopUntil([&] { return delegate.result.has_value(); }));
        EXPECT_EQ(*delegate.result, c.result);
        EXPECT_EQ(delegate.code, c.errorCode);
        auto args = stubs.args(kMailProgram);
        ASSERT_TRUE(args);
        // The mail program gets exactly three arguments: --attach, the attachment path and a
        // mailto URL.
        ASSERT_EQ(args->size(), 3u);
        EXPECT_EQ((*args)[0], "--attach");
        // The attachment under its own name (the folder part dropped), with the data given.
        EXPECT_EQ(fs::path((*args)[1]).filename().string(), kAwkwardName);
        EXPECT_EQ(kvtest::readFile((*args)[1]), "%PDF-1.4\n");
        // Recipients are joined by a comma. Each of ; space " & $ ( ) and the newline is
        // percent-encoded, e.g. ";" as %3B and the newline as %0A.
        EXPECT_EQ((*args)[2],
                  "mailto:a@example.com,b@example.com?subject=Report%3B%20%22Q3%22%20%26%20%24%28more%29"
                  "&body=Line%20one%0ALine%20two");
        auto alert = AlertView::frontAlert();
        // Only the no-mail-program case raises an alert, titled "No Mail Program".
        EXPECT_EQ(alert != nullptr, c.alert);
        if (alert) {
            EXPECT_EQ(alert->title(), "No Mail Program");
        }
        // Removes the folder two levels above the attachment, clearing the file the composer wrote
        // for this case.
        fs::remove_all(fs::path((*args)[1]).parent_path().parent_path());
    }
}

TEST(UiHandOff, OpenInMenuHandsTheFileOverAndReportsTheEnd) {
    uitest::Screen s;
    StubPrograms stubs;
    kvtest::TempDir files;
    const std::string file = (files.path() / kAwkwardName).string();
    kvtest::writeFile(file, "x");
    struct Delegate : DocumentInteractionControllerDelegate {
        std::vector<std::string> calls;
        void documentInteractionControllerWillPresentOpenInMenu(DocumentInteractionController&) override {
            calls.push_back("will-present");
        }
        void documentInteractionControllerDidDismissOpenInMenu(DocumentInteractionController&) override {
            calls.push_back("did-dismiss");
        }
        void willBeginSendingToApplication(DocumentInteractionController&, const std::string& app) override {
            calls.push_back("will-begin " + app);
        }
        void didEndSendingToApplication(DocumentInteractionController&, const std::string& app) override {
            calls.push_back("did-end " + app);
        }
    } delegate;
    auto anchor = std::make_shared<View>(Rect(250, 20, 40, 30));
    s.window->addSubview(anchor);

    // A URL that is no file offers nothing.
    auto none = DocumentInteractionController::interactionControllerWithURL(fnd::URL::fileURL(files.str() + "/gone.pdf"));
    // A file URL to a file that does not exist presents no menu and returns false.
    EXPECT_FALSE(none->presentOpenInMenuFromRect(anchor->bounds(), anchor.get(), false));

    auto dic = DocumentInteractionController::interactionControllerWithURL(fnd::URL::fileURL(file));
    dic->setDelegate(&delegate);
    EXPECT_EQ(dic->name(), kAwkwardName);
    ASSERT_TRUE(dic->presentOpenInMenuFromRect(anchor->bounds(), anchor.get(), true));
    // The menu is presented animated, so half a second passes before its buttons are read.
    s.host.advance(0.5);
    ASSERT_TRUE(dic->menu());
    Button* open = dic->menu()->buttonAtIndex(0);
    ASSERT_TRUE(open);
    // Passing nullptr converts to window coordinates, which the host's tap takes.
    const Rect r = open->convertRectTo(open->bounds(), nullptr);
    s.host.tap(Point(r.midX(), r.midY()));
    s.host.advance(0.5);
    ASSERT_TRUE(kvtest::runLoopUntil([&] { return delegate.calls.size() >= 4; }));
    const std::string app = DocumentInteractionController::applicationName();
    // The delegate calls come in order: the menu appears and is dismissed, then the hand-off
    // begins and ends under the application's name.
    EXPECT_EQ(delegate.calls, (std::vector<std::string>{"will-present", "did-dismiss", "will-begin " + app, "did-end " + app}));
    // The opener gets the awkward file path as its single argument.
    EXPECT_EQ(stubs.args(kOpenProgram), Args{file});
    EXPECT_FALSE(dic->isMenuVisible());
}
