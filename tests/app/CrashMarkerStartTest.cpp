// The crash marker a page's making leaves (Library/Korvane/page_in_process: the page, a line
// break, the document's path) as a start finds it in a damaged home: a file that is no marker is
// kept aside whole, its bytes never reach the settings, and the user's settings outlive it.
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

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
    int start(std::string* out) {
        const std::string program = (kvtest::binaryDir() / "bin" / "korvane").string();
        return kvtest::runCommand("'" + program + "' --headless --home '" + home.string() + "' 2>&1", out);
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

}  // namespace
