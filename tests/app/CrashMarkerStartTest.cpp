// The crash marker a page's making leaves (Library/Korvane/page_in_process: the page, a line
// break, the document's path) as a start finds it in a damaged home: a file that is no marker is
// kept aside whole, its bytes never reach the settings, and the user's settings outlive it. A
// link in its place is kept aside too, and what it names is never written.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/PageBookSupport.h"
#include "fnd/PropertyList.h"
#include "fnd/UserDefaults.h"
#include "support/ProgramHome.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

class CrashMarkerStartTest : public ::testing::Test {
protected:
    void SetUp() override { home = fs::path(kvtest::programHome(dir / "home")); }

    fs::path marker() const { return home / "Library/Korvane/page_in_process"; }
    fs::path settingsFile() const {
        return home / "Library/Preferences" / (std::string(fnd::UserDefaults::kDomainName) + ".plist");
    }
    // A setting of the user's beside whatever the start writes.
    void setSetting(const std::string& key, fnd::Value value) {
        auto stored = fnd::readPropertyListFile(settingsFile().string());
        ASSERT_TRUE(stored && stored->dictionary());
        fnd::Dictionary d = *stored->dictionary();
        d[key] = std::move(value);
        ASSERT_TRUE(
            fnd::writePropertyListFile(settingsFile().string(), fnd::Value(std::move(d)), fnd::PlistFormat::Binary));
    }
    std::optional<fnd::Value> setting(const std::string& key) const {
        auto stored = fnd::readPropertyListFile(settingsFile().string());
        if (!stored || !stored->dictionary()) return std::nullopt;
        auto it = stored->dictionary()->find(key);
        if (it == stored->dictionary()->end()) return std::nullopt;
        return it->second;
    }
    int start(std::string* out, const std::string& open = "") {
        const std::string program = (kvtest::binaryDir() / "bin" / "korvane").string();
        const std::string opening = open.empty() ? "" : " --open '" + open + "'";
        return kvtest::runCommand("'" + program + "' --headless --home '" + home.string() + "'" + opening + " 2>&1",
                                  out);
    }

    kvtest::TempDir dir;
    fs::path home;
};

TEST_F(CrashMarkerStartTest, AMarkerThatIsNoMarkerIsKeptAsideAndTheSettingsStay) {
    const std::string book = (home / "Documents/Comics/Big One.cbz").string();
    struct Case {
        const char* name;
        std::string text;             // the file's bytes
        std::uintmax_t paddedTo = 0;  // then zero bytes up to this size (a sparse file)
    };
    const Case cases[] = {
        // A process that ended while writing over a huge file, as the report found: 64 MiB of zero
        // bytes after a marker.
        {"larger than a marker", "3\n" + book, 64u << 20},
        {"zero bytes in the path", "3\n" + book, 4096},
        {"no page number", "three\n" + book},
        {"no line break", "3" + book},
        {"a page number too long", std::string(12, '7') + "\n" + book},
        {"a path outside the library", "3\n/etc/passwd"},
        {"a path that leaves the library", "3\n" + (home / "Documents/../Library/x.pdf").string()},
        {"the library itself", "3\n" + (home / "Documents").string()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(home / "Library/Korvane");
        kvtest::writeFile(marker(), c.text);
        if (c.paddedTo) fs::resize_file(marker(), c.paddedTo);
        const std::uintmax_t size = fs::file_size(marker());
        setSetting("page_turn_effect", fnd::Value(std::int64_t(2)));

        std::string out;
        ASSERT_EQ(start(&out), 0) << out;
        const fs::path aside = home / "Library/Korvane/page_in_process.damaged.1";
        ASSERT_TRUE(fs::exists(aside)) << out;
        EXPECT_EQ(fs::file_size(aside), size) << "kept whole";
        if (!c.paddedTo) {
            EXPECT_EQ(kvtest::readFile(aside), c.text);
        }
        EXPECT_FALSE(fs::exists(marker()) && fs::file_size(marker()) > 0);
        EXPECT_LT(fs::file_size(settingsFile()), 64u << 10);
        EXPECT_EQ(setting("pdf_path_in_process"), fnd::Value(std::string()));
        EXPECT_EQ(setting("page_turn_effect"), fnd::Value(std::int64_t(2))) << "the user's settings stay";

        // And the next start finds a home like any other.
        ASSERT_EQ(start(&out), 0) << out;
        EXPECT_FALSE(fs::exists(home / "Library/Preferences" /
                                (std::string(fnd::UserDefaults::kDomainName) + ".plist.damaged.1")));
        EXPECT_FALSE(fs::exists(home / "Library/Korvane/page_in_process.damaged.2"));
        EXPECT_EQ(setting("page_turn_effect"), fnd::Value(std::int64_t(2)));
    }
}

// A marker of a document of the library is one: it is taken, not kept aside. A path an older
// build put in the settings whole (megabytes, no document) is dropped, and the start goes on.
TEST_F(CrashMarkerStartTest, AMarkerOfALibraryBookIsTakenAndAHugeOneInTheSettingsDropped) {
    const std::string book = (home / "Documents/Comics/Big One.cbz").string();
    kvtest::writeFile(book, "PK pages");
    kvtest::writeFile(marker(), "4\n" + book);
    std::string out;
    ASSERT_EQ(start(&out), 0) << out;
    EXPECT_FALSE(fs::exists(home / "Library/Korvane/page_in_process.damaged.1"));
    EXPECT_EQ(kvtest::readFile(marker()), "") << "taken into the settings";
    EXPECT_TRUE(fs::exists(book));

    setSetting("pdf_path_in_process", fnd::Value(book + std::string(8u << 20, 'x')));
    setSetting("page_turn_effect", fnd::Value(std::int64_t(2)));
    ASSERT_EQ(start(&out), 0) << out;
    EXPECT_NE(out.find("The crash marker in the settings names no document of the library"), std::string::npos) << out;
    EXPECT_EQ(setting("pdf_path_in_process"), fnd::Value(std::string()));
    EXPECT_LT(fs::file_size(settingsFile()), 64u << 10);
    EXPECT_EQ(setting("page_turn_effect"), fnd::Value(std::int64_t(2)));
}

// A marker that is a link is no marker: kept aside as it is (the link), its target neither
// read into the settings nor written, also when the start then makes a page, which puts a marker
// of its own down in a file of the home.
TEST_F(CrashMarkerStartTest, AMarkerThatIsALinkIsKeptAsideAndWhatItNamesIsNeverWritten) {
    const std::string book = (home / "Documents/Comics/Big One.cbz").string();
    // Made as a comic book application writes one: a zip of JPEG pages.
    fs::create_directories(fs::path(book).parent_path());
    kvtest::writePageBook(book, kvtest::plainPages(2));
    const fs::path outside = dir / "outside";
    struct Case {
        const char* name;
        std::optional<std::string> target;  // the named file's bytes; none: it does not exist
    };
    const Case cases[] = {
        {"naming a marker of a library book", "4\n" + book},
        {"naming a file of other bytes", std::string("the user's notes")},
        {"naming an empty file", std::string()},
        {"naming nothing yet", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without the page's cache, so that the start makes it.
        fs::remove_all(home / "Library/Korvane");
        fs::remove_all(home / "Library/Caches");
        fs::remove_all(outside);
        fs::create_directories(outside);
        fs::create_directories(marker().parent_path());
        const fs::path target = outside / "named";
        if (c.target) kvtest::writeFile(target, *c.target);
        fs::create_symlink(target, marker());

        std::string out;
        ASSERT_EQ(start(&out, book), 0) << out;
        EXPECT_EQ(fs::exists(target), c.target.has_value()) << out;
        if (c.target) {
            EXPECT_EQ(kvtest::readFile(target), *c.target) << out;
        }
        EXPECT_EQ(setting("pdf_path_in_process"), fnd::Value(std::string()));
        const fs::path aside = home / "Library/Korvane/page_in_process.damaged.1";
        std::error_code ec;
        EXPECT_EQ(fs::read_symlink(aside, ec), target) << "the link itself kept aside\n" << out;
        EXPECT_FALSE(fs::is_symlink(marker())) << out;
        EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), c.target ? 1 : 0);
    }
}

// A marker the start cannot read (a folder, a pipe, a socket, a link to itself in its place) is
// kept aside and the start goes on; the next start finds a home like any other, and pages are
// marked again.
TEST_F(CrashMarkerStartTest, AMarkerThatCannotBeReadIsKeptAsideAndTheNextStartGoesOn) {
    const std::string book = (home / "Documents/Comics/Big One.cbz").string();
    fs::create_directories(fs::path(book).parent_path());
    kvtest::writePageBook(book, kvtest::plainPages(2));
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
        fs::file_type type;  // of what is kept aside
    };
    std::vector<Case> cases = {
        {"a folder with a file in it", [](const fs::path& p) { kvtest::writeFile(p / "page.jpg", "jpg"); },
         fs::file_type::directory},
        {"a pipe", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); }, fs::file_type::fifo},
        // What root cannot open either: a socket bound there.
        {"a socket",
         [](const fs::path& p) {
             const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
             ASSERT_GE(fd, 0);
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             ASSERT_LT(p.native().size(), sizeof address.sun_path);
             std::memcpy(address.sun_path, p.c_str(), p.native().size());
             ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
             ::close(fd);
         },
         fs::file_type::socket},
        {"a link to itself", [](const fs::path& p) { fs::create_symlink(p.filename(), p); }, fs::file_type::symlink},
    };
    // Without the right to read it: the same for a user, though not for root, who may read anything.
    if (::geteuid() != 0)
        cases.push_back({"a file without the right to read it",
                         [](const fs::path& p) {
                             kvtest::writeFile(p, "4\n");
                             fs::permissions(p, fs::perms::none);
                         },
                         fs::file_type::regular});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(home / "Library/Korvane");
        fs::remove_all(home / "Library/Caches");
        fs::create_directories(marker().parent_path());
        c.make(marker());
        if (::testing::Test::HasFatalFailure()) return;

        std::string out;
        ASSERT_EQ(start(&out), 0) << out;
        const fs::path aside = home / "Library/Korvane/page_in_process.damaged.1";
        EXPECT_EQ(fs::symlink_status(aside).type(), c.type) << out;
        EXPECT_EQ(out.find("Cannot write the crash marker"), std::string::npos) << out;
        EXPECT_EQ(setting("pdf_path_in_process"), fnd::Value(std::string()));

        // A page made puts its marker down and clears it again.
        ASSERT_EQ(start(&out, book), 0) << out;
        EXPECT_EQ(out.find("Cannot write the crash marker"), std::string::npos) << out;
        EXPECT_EQ(fs::symlink_status(marker()).type(), fs::file_type::regular) << out;
        EXPECT_EQ(kvtest::readFile(marker()), "");
        EXPECT_FALSE(fs::exists(home / "Library/Korvane/page_in_process.damaged.2")) << out;
    }
}

}  // namespace
