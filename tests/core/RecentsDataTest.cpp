/*
 * Tests RecentsData, the reading history: book entries and web entries kept in two lists and saved
 * as an XML property list. The tests check the round trip through the file, reading files written
 * by other tools up to their limits, and the rules for adding duplicates. They also cover expiry,
 * moving and removing by path, dropping books under password-locked folders, keeping damaged files
 * aside, and save failures. The clock is pinned through kvtest::RecordsTest (kNow, pinNow), so day
 * counts are exact, and python() runs scripts against the same home directory.
 */
#include "core/FolderProperty.h"
#include "core/Preferences.h"
#include "core/RecentsData.h"
#include "core/RecordsTestSupport.h"
#include "fnd/PropertyList.h"

using namespace korvane;
using kvtest::readFile;
using kvtest::writeFile;
namespace fs = std::filesystem;

// The fixture adds helpers only; home directory, clock and python() come from kvtest::RecordsTest.
class RecentsDataTest : public kvtest::RecordsTest {
protected:
    // Counts back from the pinned kNow, not the wall clock, so expiry edges like exactly 30 days
    // are stable.
    static fnd::Date daysAgo(double days) { return fnd::Date(kNow - days * kDay); }
    // Renders web entries as their URL and every other entry as "path#page", so one vector
    // comparison checks order, path and page at once.
    static std::vector<std::string> paths(const RecentsData::Entries& entries) {
        std::vector<std::string> out;
        for (const auto& e : entries) out.push_back(e->recentType() == RecentProperty::RecentTypeWeb
                                                        ? e->url()
                                                        : e->path() + "#" + std::to_string(e->page()));
        return out;
    }
    static std::string file() { return RecentsData::filePath(); }
};

// Four entries go in oldest first. The file must then list books before web pages, newest first in
// each group, with & escaped and non-ASCII names kept.
TEST_F(RecentsDataTest, ListRoundTripsThroughAnXMLFileOthersCanRead) {
    RecentsData data;
    data.load();
    ASSERT_TRUE(data.addRecentData(RecentProperty::initWithPath("/A/b.cbz", 5, daysAgo(3))));
    ASSERT_TRUE(data.addRecentData(RecentProperty::initWithPath("/C/d & e.pdf", 0, daysAgo(2))));
    // The URL holds & and the name is not ASCII, both of which must survive XML encoding.
    ASSERT_TRUE(data.addRecentData(RecentProperty::initWithURL("http://x.test/a?b=1&c=2", "Café", daysAgo(1))));
    // A web entry added with no name is saved with its URL as the name, as the Python output below
    // shows.
    ASSERT_TRUE(data.addRecentData(RecentProperty::initWithURL("http://x.test/untitled", std::nullopt, daysAgo(0))));
    ASSERT_TRUE(data.save());
    // The file must be XML text, not a binary property list, so other tools can read it.
    EXPECT_EQ(readFile(file()).substr(0, 5), "<?xml");

    // Dates are printed as whole days since the property-list epoch, so neighbouring entries
    // differ by one day, matching their daysAgo offsets.
    EXPECT_EQ(python(R"(
for d in plistlib.load(open(')" + file() + R"(', 'rb')):
    print(sorted((k, v if k != 'date' else (v - datetime.datetime(2001, 1, 1)).days) for k, v in d.items()))
)"),
              "[('date', 9257), ('page', 0), ('path', '/C/d & e.pdf'), ('type', 'RecentTypeBook')]\n"
              "[('date', 9256), ('page', 5), ('path', '/A/b.cbz'), ('type', 'RecentTypeBook')]\n"
              "[('date', 9259), ('name', 'http://x.test/untitled'), ('type', 'RecentTypeWeb'), ('url', 'http://x.test/untitled')]\n"
              "[('date', 9258), ('name', 'Café'), ('type', 'RecentTypeWeb'), ('url', 'http://x.test/a?b=1&c=2')]\n");

    // A second instance reads the file back, and each field is compared entry for entry with the
    // in-memory lists.
    RecentsData back;
    back.load();
    ASSERT_EQ(back.recents().size(), 2u);
    ASSERT_EQ(back.recentsWeb().size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(back.recents()[i]->path(), data.recents()[i]->path());
        EXPECT_EQ(back.recents()[i]->page(), data.recents()[i]->page());
        EXPECT_EQ(back.recents()[i]->date(), data.recents()[i]->date());
        EXPECT_EQ(back.recentsWeb()[i]->url(), data.recentsWeb()[i]->url());
        EXPECT_EQ(back.recentsWeb()[i]->name(), data.recentsWeb()[i]->name());
        EXPECT_EQ(back.recentsWeb()[i]->date(), data.recentsWeb()[i]->date());
    }
    // After load(), updated() is true even though nothing was added.
    EXPECT_TRUE(back.updated());
}

// Writes 353 entries with Python: one with no type, one web, one audio and 350 books. Load keeps
// the untyped one as a book, skips the audio type and stops books at 300.
TEST_F(RecentsDataTest, FilesWrittenByOtherToolsAreReadUpToTheLimits) {
    python(R"(
when = datetime.datetime(2026, 5, 1)
items = [{'path': '/untyped.pdf', 'page': 2, 'date': when},
         {'type': 'RecentTypeWeb', 'url': 'http://w.test/', 'name': 'W', 'date': when},
         {'type': 'RecentTypeAudio', 'path': '/song.mp3', 'date': when}]
items += [{'type': 'RecentTypeBook', 'path': '/many/%d.pdf' % i, 'page': i, 'date': when} for i in range(350)]
plistlib.dump(items, open(os.path.join(HOME_DIR, 'Library', '_KorvaneRecents.xml'), 'wb'))
)");
    RecentsData data;
    data.load();
    ASSERT_EQ(data.recents().size(), 300u);
    EXPECT_EQ(data.recents()[0]->path(), "/untyped.pdf");
    EXPECT_EQ(data.recents()[0]->page(), 2);
    // Index 0 is the untyped entry, so the 300th book is /many/298.pdf, and the last 51 are
    // dropped.
    EXPECT_EQ(data.recents()[299]->path(), "/many/298.pdf");
    ASSERT_EQ(data.recentsWeb().size(), 1u);
    EXPECT_EQ(data.recentsWeb()[0]->name(), "W");
    // The Python `when` value is read back as the matching Unix time.
    EXPECT_EQ(data.recentsWeb()[0]->date(), fnd::Date::fromUnix(1777593600.0));
}

// A book entry replaces an earlier one only when path (ignoring case) and page both match. A web
// entry is refused only when its URL equals the newest web entry's.
TEST_F(RecentsDataTest, AddingReplacesTheSamePageAndTheSameNewestURL) {
    RecentsData data;
    data.load();
    // load() leaves updated() true, so it is cleared here to show that the adds below set it
    // again.
    data.clearUpdatedFlag();
    EXPECT_EQ(data.getRecentWebLastAdded(), nullptr);

    data.addRecentData(RecentProperty::initWithPath("/A/b.cbz", 5, daysAgo(3)));
    data.addRecentData(RecentProperty::initWithPath("/X/y.pdf", 1, daysAgo(2)));
    EXPECT_TRUE(data.updated());
    // The earlier /A/b.cbz#5 is removed and the new spelling goes to the front.
    data.addRecentData(RecentProperty::initWithPath("/a/B.cbz", 5, daysAgo(1)));  // same book, other case
    EXPECT_EQ(paths(data.array()), (std::vector<std::string>{"/a/B.cbz#5", "/X/y.pdf#1"}));
    // Same book, new page: a third entry is added and the page-5 entry stays in array().
    data.addRecentData(RecentProperty::initWithPath("/A/b.cbz", 6, daysAgo(0)));
    EXPECT_EQ(paths(data.array()), (std::vector<std::string>{"/A/b.cbz#6", "/a/B.cbz#5", "/X/y.pdf#1"}));
    // arrayBooks() keeps only the newest entry per book, dropping /a/B.cbz#5 behind /A/b.cbz#6.
    EXPECT_EQ(paths(data.arrayBooks()), (std::vector<std::string>{"/A/b.cbz#6", "/X/y.pdf#1"}));
    EXPECT_EQ(data.getMostRecentPage()->page(), 6);

    EXPECT_TRUE(data.addRecentData(RecentProperty::initWithURL("http://one.test/", std::nullopt, daysAgo(0))));
    // Refused with false because it equals the newest web entry.
    EXPECT_FALSE(data.addRecentData(RecentProperty::initWithURL("http://one.test/", std::nullopt, daysAgo(0))));
    EXPECT_TRUE(data.addRecentData(RecentProperty::initWithURL("http://two.test/", std::nullopt, daysAgo(0))));
    // Accepted: one.test is no longer the newest, so duplicates further back are allowed.
    EXPECT_TRUE(data.addRecentData(RecentProperty::initWithURL("http://one.test/", std::nullopt, daysAgo(0))));
    EXPECT_EQ(paths(data.arrayWebs()),
              (std::vector<std::string>{"http://one.test/", "http://two.test/", "http://one.test/"}));

    // Refused as equal to the newest, a page still counts as offered in this run.
    ASSERT_TRUE(data.save());
    RecentsData fresh;
    fresh.load();
    EXPECT_EQ(fresh.getRecentWebLastAdded(), nullptr);
    // After a fresh load, the refused add still sets getRecentWebLastAdded() to the URL offered.
    EXPECT_FALSE(fresh.addRecentData(RecentProperty::initWithURL("http://one.test/", std::nullopt, daysAgo(0))));
    ASSERT_NE(fresh.getRecentWebLastAdded(), nullptr);
    EXPECT_EQ(fresh.getRecentWebLastAdded()->url(), "http://one.test/");

    // With expiration 0, every add is refused and the list keeps its three entries.
    data.setExpiration(0);
    EXPECT_FALSE(data.addRecentData(RecentProperty::initWithPath("/new.pdf", 0, daysAgo(0))));
    EXPECT_EQ(data.array().size(), 3u);
}

// removeExpired() walks from the oldest end and drops entries older than the expiration in days,
// stopping at the first entry still inside it.
TEST_F(RecentsDataTest, ExpiryCountsDaysFromNowAndStopsAtTheFirstFreshEntry) {
    RecentsData data;
    // Set on the instance directly, so this test does not depend on the history_expiration
    // preference.
    data.setExpiration(30);
    data.addRecentData(RecentProperty::initWithPath("/50.pdf", 0, daysAgo(50)));
    data.addRecentData(RecentProperty::initWithPath("/40.pdf", 0, daysAgo(40)));
    data.addRecentData(RecentProperty::initWithPath("/10.pdf", 0, daysAgo(10)));
    data.addRecentData(RecentProperty::initWithURL("http://old.test/", std::nullopt, daysAgo(31)));
    data.addRecentData(RecentProperty::initWithURL("http://edge.test/", std::nullopt, daysAgo(30)));
    // 50 and 40 days go. Of the web pages, 31 days goes and exactly 30 stays.
    data.removeExpired();
    EXPECT_EQ(paths(data.array()), (std::vector<std::string>{"/10.pdf#0"}));
    EXPECT_EQ(paths(data.arrayWebs()), (std::vector<std::string>{"http://edge.test/"}));

    // The clock moves on: a day later the edge entry has expired too.
    pinNow(kNow + kDay);
    data.removeExpired();
    EXPECT_TRUE(data.arrayWebs().empty());

    // Out of order: a stale entry in front of a fresh one is never reached.
    RecentsData mixed;
    // Added first, so it ends up behind the stale entry added next; removeExpired reaches it first
    // and stops there.
    mixed.addRecentData(RecentProperty::initWithPath("/fresh.pdf", 0, daysAgo(1)));
    mixed.addRecentData(RecentProperty::initWithPath("/old.pdf", 0, daysAgo(90)));
    mixed.removeExpired();
    EXPECT_EQ(mixed.array().size(), 2u);
}

// The shared instance applies history_expiration when first created, in memory only; with 0 it
// empties both lists.
TEST_F(RecentsDataTest, FirstUseDropsExpiredEntriesAndZeroDaysDropsAll) {
    RecentsData data;
    data.addRecentData(RecentProperty::initWithPath("/new.pdf", 0, daysAgo(1)));
    data.addRecentData(RecentProperty::initWithPath("/newer.pdf", 0, daysAgo(0)));
    data.addRecentData(RecentProperty::initWithURL("http://w.test/", std::nullopt, daysAgo(0)));
    ASSERT_TRUE(data.save());
    const std::string saved = readFile(file());

    RecentsData::resetDefaultRecentsDataForTesting();
    // Under the default 30 days, both books survive the first-use pass.
    EXPECT_EQ(RecentsData::getDefaultRecentsData().array().size(), 2u);

    Preferences::setInteger("history_expiration", 0);
    RecentsData::resetDefaultRecentsDataForTesting();
    EXPECT_TRUE(RecentsData::getDefaultRecentsData().array().empty());
    EXPECT_TRUE(RecentsData::getDefaultRecentsData().arrayWebs().empty());
    // The file is byte-identical to the one saved earlier, so the first-use pass only filters in
    // memory and does not save.
    EXPECT_EQ(readFile(file()), saved);  // nothing is saved on first use
}

// move() and remove() match the path itself or whole leading components, ignoring case, so /Older
// is never taken as being under /Old.
TEST_F(RecentsDataTest, MoveAndRemoveMatchWholeComponentsIgnoringCase) {
    RecentsData data;
    for (const char* p : {"/Old/x.pdf", "/old/y.pdf", "/Old", "/Older/z.pdf", "/Old/sub/w.cbz"})
        data.addRecentData(RecentProperty::initWithPath(p, 0, daysAgo(0)));
    // Replaces the matched prefix with "/New" in every match, including the lower-case /old/y.pdf,
    // and keeps each entry's position.
    data.move("/Old", "/New");
    EXPECT_EQ(paths(data.array()), (std::vector<std::string>{"/New/sub/w.cbz#0", "/Older/z.pdf#0", "/New#0",
                                                             "/New/y.pdf#0", "/New/x.pdf#0"}));
    // The upper-case argument still matches /New/sub/w.cbz.
    data.remove("/NEW/SUB");
    data.remove("/Old");  // nothing is left under it
    EXPECT_EQ(paths(data.array()),
              (std::vector<std::string>{"/Older/z.pdf#0", "/New#0", "/New/y.pdf#0", "/New/x.pdf#0"}));
    // Removes /New and everything under it, leaving only /Older/z.pdf.
    data.remove("/new");
    EXPECT_EQ(paths(data.array()), (std::vector<std::string>{"/Older/z.pdf#0"}));
}

// clearSecuredPages() drops books under any folder with a password lock, nested ones included, and
// the loaded file below shows the result was saved.
TEST_F(RecentsDataTest, SecuredBooksLeaveTheHistoryAndTheFile) {
    fs::create_directories(docs("Locked/sub"));
    // The lock is written to the folder's property file, which is where clearSecuredPages looks it
    // up.
    FolderProperty lock(docs("Locked"));
    lock.setPasswordLock(true);
    ASSERT_TRUE(lock.save());
    RecentsData data;
    data.addRecentData(RecentProperty::initWithPath("/Locked/sub/a.pdf", 0, daysAgo(0)));
    data.addRecentData(RecentProperty::initWithPath("/Open/b.pdf", 0, daysAgo(0)));
    data.addRecentData(RecentProperty::initWithPath("/LockedNot/c.pdf", 0, daysAgo(0)));
    // /LockedNot shares a prefix with /Locked but is a different component, so c.pdf stays.
    data.clearSecuredPages();
    EXPECT_EQ(paths(data.array()), (std::vector<std::string>{"/LockedNot/c.pdf#0", "/Open/b.pdf#0"}));
    RecentsData back;
    back.load();
    EXPECT_EQ(back.array().size(), 2u);

    // clear() empties the list and deletes the file as well.
    data.clear();
    EXPECT_FALSE(fs::exists(file()));
    EXPECT_TRUE(data.array().empty());
}

// A damaged history is kept aside whole on the launch that finds it, whatever happens next; each
// later damage adds a copy and never replaces an earlier one.
TEST_F(RecentsDataTest, DamagedFilesAreKeptAsideWholeAndANewHistoryGoesOn) {
    // A real six-entry save, cut by 20 bytes below, gives truncation of genuine output.
    std::string six;
    {
        RecentsData data;
        for (int i = 0; i < 6; ++i)
            data.addRecentData(RecentProperty::initWithPath("/book" + std::to_string(i) + ".cbz", i, daysAgo(0)));
        ASSERT_TRUE(data.save());
        six = readFile(file());
    }
    // One well-formed book entry with no closing tags; used bare as the "cut short" case and with
    // `tail` as the lead-in to one bad entry.
    const std::string good = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><array>
<dict><key>type</key><string>RecentTypeBook</string><key>path</key><string>/ok.pdf</string>
<key>page</key><integer>3</integer><key>date</key><date>2026-05-01T00:00:00Z</date></dict>
)";
    const std::string tail = "</array></plist>\n";
    struct Case {
        const char* name;
        std::string bytes;
        size_t books;
    };
    // books is how many entries load() must keep. When the structure is broken, nothing is kept.
    // When the array closes properly, the good entry before a bad one survives. Every case moves
    // the file aside.
    const Case cases[] = {
        {"six entries cut by 20 bytes", six.substr(0, six.size() - 20), 0},
        {"not a property list", "this is not a plist", 0},
        {"cut short", good, 0},
        {"root is a dictionary", "<plist><dict><key>a</key><string>b</string></dict></plist>", 0},
        {"entry is a string", good + "<string>junk</string>" + tail, 1},
        {"path is a number", good + "<dict><key>path</key><integer>4</integer><key>date</key>"
                                    "<date>2026-05-01T00:00:00Z</date></dict>" + tail, 1},
        {"date missing", good + "<dict><key>path</key><string>/b.pdf</string></dict>" + tail, 1},
        {"path steps out", good + "<dict><key>path</key><string>/../../etc/passwd</string><key>date</key>"
                                  "<date>2026-05-01T00:00:00Z</date></dict>" + tail, 1},
        {"page is a list", good + "<dict><key>path</key><string>/c.pdf</string><key>page</key><array/>"
                                  "<key>date</key><date>2026-05-01T00:00:00Z</date></dict>" + tail, 1},
        {"too large", good + std::string(RecentsData::kMaxFileBytes, ' ') + tail, 0},
    };
    std::vector<std::string> kept;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(file(), c.bytes);
        RecentsData data;
        // load() returns true even on damage; the damage shows only in the file being moved aside.
        ASSERT_TRUE(data.load());
        EXPECT_EQ(data.recents().size(), c.books);
        kept.push_back(c.bytes);
        // Copies are numbered 1, 2, 3… in the order damage is found, so this case's copy is
        // kept.size().
        const std::string aside = file() + ".damaged." + std::to_string(kept.size());
        EXPECT_FALSE(fs::exists(file()));
        EXPECT_TRUE(readFile(aside) == c.bytes) << "not kept whole";

        data.addRecentData(RecentProperty::initWithPath("/new.pdf", 1, daysAgo(0)));
        ASSERT_TRUE(data.save());
        RecentsData back;
        back.load();
        EXPECT_EQ(back.recents().size(), c.books + 1);
        // The history saved after recovery is sound, so reading it must not create another copy.
        EXPECT_FALSE(fs::exists(file() + ".damaged." + std::to_string(kept.size() + 1)));
    }
    // Every copy is still as its damage left it.
    for (size_t i = 0; i < kept.size(); ++i)
        EXPECT_TRUE(readFile(file() + ".damaged." + std::to_string(i + 1)) == kept[i]) << cases[i].name;
}

// save() must return false when encoding fails and leave the previous file byte for byte.
TEST_F(RecentsDataTest, FailedSaveReportsFailureAndKeepsTheOldFile) {
    RecentsData data;
    data.addRecentData(RecentProperty::initWithPath("/a.pdf", 0, daysAgo(0)));
    ASSERT_TRUE(data.save());
    const std::string before = readFile(file());
    // The 0xFF byte cannot appear in UTF-8, so the path cannot be written into the XML property
    // list.
    data.addRecentData(RecentProperty::initWithPath("/b\xff.pdf", 0, daysAgo(0)));  // not UTF-8
    EXPECT_FALSE(data.save());
    EXPECT_EQ(readFile(file()), before);
}
