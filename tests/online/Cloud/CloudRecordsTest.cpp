/*
 * Checks how JSON replies from a cloud service become value records, and how remote paths map onto
 * local ones. Reply text goes through the json helper into a dictionary, which the CloudMetadata
 * and CloudAccountInfo constructors read key by key. Each record can be archived with
 * encodeWithCoder into a dictionary and rebuilt with initWithCoder, and equality compares the
 * results. A RemoteContentInfo is built from a CloudMetadata and can then take its local fields
 * from a ContentInfo. Date parsing goes through a formatter that each thread gets separately.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>

#include "core/ContentInfo.h"
#include "core/CoreTestSupport.h"
#include "fnd/PropertyList.h"
#include "json/TreeJSONAdditions.h"
#include "online/Cloud/CloudAccountInfo.h"
#include "online/Cloud/CloudMetadata.h"
#include "online/Cloud/CloudPathUtils.h"
#include "online/Cloud/CloudQuota.h"
#include "online/RemoteContentInfo.h"

namespace {

using korvane::CloudAccountInfo;
using korvane::CloudMetadata;
using korvane::CloudQuota;

// A JSON parse failure is recorded as a test failure. It and a top level that is not an object
// both give an empty dictionary, so the record under test then sees no keys at all.
fnd::Dictionary json(const std::string& text) {
    auto v = korvane::JSONValue(text);
    EXPECT_TRUE(v) << text;
    fnd::Value value = v ? v->toValue() : fnd::Value();
    return value.dictionary() ? *value.dictionary() : fnd::Dictionary{};
}

// 2010-08-21 22:31:20 UTC.
constexpr double kModified = 1282429880.0;

// The first entry's byte count and the folder's revision (2^40) need more than 32 bits. The second
// entry's "23:31:20 +0100" is the same instant as the first entry's "22:31:20 +0000". The third
// entry puts wrong types in several keys, and its date uses another format.
const char* const kFolderReply = R"({
  "hash": "528dda36e3150ba28040052bbf1bfbd1",
  "thumb_exists": false,
  "bytes": 0,
  "path": "/Books",
  "is_dir": true,
  "size": "0 bytes",
  "root": "cloud",
  "icon": "folder",
  "revision": 1099511627776,
  "contents": [
    {"revision": 35, "thumb_exists": true, "bytes": 5000000000, "modified": "Sat, 21 Aug 2010 22:31:20 +0000",
     "path": "/Books/big.cbz", "is_dir": false, "icon": "page_white", "root": "cloud", "size": "4.7 GB"},
    {"revision": 36, "bytes": 120, "modified": "Sat, 21 Aug 2010 23:31:20 +0100", "path": "/Books/Comics",
     "is_dir": true, "is_deleted": true, "contents": []},
    {"path": "/Books/odd.pdf", "modified": "2010-08-21T22:31:20Z", "bytes": "77", "is_dir": "1", "icon": 5}
  ]
})";

TEST(CloudMetadata, ReadsAFolderReply) {
    CloudMetadata m(json(kFolderReply));
    EXPECT_EQ(m.hash(), "528dda36e3150ba28040052bbf1bfbd1");
    EXPECT_FALSE(m.thumbnailExists());
    EXPECT_EQ(m.path(), "/Books");
    EXPECT_TRUE(m.isDirectory());
    EXPECT_EQ(m.humanReadableSize(), "0 bytes");
    EXPECT_EQ(m.root(), "cloud");
    EXPECT_EQ(m.icon(), "folder");
    EXPECT_EQ(m.revision(), INT64_C(1099511627776));
    // The folder itself has no "modified" key, so it has no date.
    EXPECT_FALSE(m.lastModifiedDate());
    ASSERT_TRUE(m.contents());
    ASSERT_EQ(m.contents()->size(), 3u);

    const CloudMetadata& big = m.contents()->at(0);
    EXPECT_EQ(big.totalBytes(), INT64_C(5000000000));
    EXPECT_TRUE(big.thumbnailExists());
    ASSERT_TRUE(big.lastModifiedDate());
    EXPECT_EQ(big.lastModifiedDate()->timeIntervalSince1970(), kModified);
    EXPECT_FALSE(big.contents());  // a file entry without "contents" has none

    const CloudMetadata& folder = m.contents()->at(1);
    ASSERT_TRUE(folder.contents());
    EXPECT_TRUE(folder.contents()->empty());
    EXPECT_TRUE(folder.isDeleted());
    ASSERT_TRUE(folder.lastModifiedDate());  // the zone counts
    EXPECT_EQ(folder.lastModifiedDate()->timeIntervalSince1970(), kModified);

    const CloudMetadata& odd = m.contents()->at(2);
    EXPECT_FALSE(odd.lastModifiedDate());  // another date format
    EXPECT_FALSE(odd.icon());              // a number where text belongs
    // Besides the text byte count, the text "1" under "is_dir" is read as true on the next line.
    EXPECT_EQ(odd.totalBytes(), 77);       // numbers as text read as numbers
    EXPECT_TRUE(odd.isDirectory());
    EXPECT_FALSE(odd.hash());
}

TEST(CloudMetadata, MissingKeysGiveEmptyFields) {
    CloudMetadata m(json("{}"));
    // A record read from an empty dictionary equals a default-constructed one.
    EXPECT_EQ(m, CloudMetadata());
    EXPECT_FALSE(m.path());
    EXPECT_EQ(m.totalBytes(), 0);
    EXPECT_FALSE(m.contents());
    // A "contents" that is not an array is no listing.
    EXPECT_FALSE(CloudMetadata(json(R"({"contents": {"a": 1}})")).contents());
}

TEST(CloudMetadata, DatesNeedTheExactForm) {
    // Only the weekday-comma form with a numeric zone is accepted. A missing zone, trailing text,
    // a missing weekday, the ISO form, an unknown month and empty text each give no date.
    auto& f = CloudMetadata::dateFormatter();
    const std::pair<const char*, bool> cases[] = {
        {"Sat, 21 Aug 2010 22:31:20 +0000", true},
        {"Sat, 21 Aug 2010 22:31:20 +0900", true},
        {"Sat, 21 Aug 2010 22:31:20", false},
        {"Sat, 21 Aug 2010 22:31:20 +0000 trailing", false},
        {"21 Aug 2010 22:31:20 +0000", false},
        {"2010-08-21 22:31:20 +0000", false},
        {"Sat, 21 Foo 2010 22:31:20 +0000", false},
        {"", false},
    };
    for (auto [text, ok] : cases) EXPECT_EQ(f.dateFromString(text).has_value(), ok) << text;
    // A +0900 zone is nine hours ahead of UTC, so the instant is 9 × 3600 seconds before
    // kModified.
    EXPECT_EQ(f.dateFromString("Sat, 21 Aug 2010 22:31:20 +0900")->timeIntervalSince1970(), kModified - 9 * 3600);
    // Formatting this instant writes it back in UTC with a +0000 zone.
    EXPECT_EQ(f.stringFromDate(fnd::Date::fromUnix(kModified)), "Sat, 21 Aug 2010 22:31:20 +0000");
}

TEST(CloudMetadata, EachThreadHasItsOwnFormatter) {
    // On one thread, two calls return the same address. The spawned thread gets a different one,
    // and it still parses the first entry's date.
    korvane::CloudDateFormatter* mine = &CloudMetadata::dateFormatter();
    EXPECT_EQ(mine, &CloudMetadata::dateFormatter());
    korvane::CloudDateFormatter* theirs = nullptr;
    bool parsed = false;
    std::thread([&] {
        theirs = &CloudMetadata::dateFormatter();
        parsed = CloudMetadata(json(kFolderReply)).contents()->at(0).lastModifiedDate().has_value();
    }).join();
    EXPECT_NE(mine, theirs);
    EXPECT_TRUE(parsed);
}

TEST(CloudMetadata, ArchivesAndReadsBackFieldByField) {
    CloudMetadata m(json(kFolderReply));
    fnd::Dictionary coder;
    m.encodeWithCoder(coder);
    // The revision keeps its full 64-bit value in the archive.
    EXPECT_EQ(coder["revision"].toInteger(), INT64_C(1099511627776));
    EXPECT_FALSE(coder.count("lastModifiedDate"));  // nil fields are left out
    EXPECT_EQ(CloudMetadata::initWithCoder(coder), m);

    // Through a binary property list and back, as an archive would be stored.
    fnd::Data bytes = fnd::serializePropertyList(fnd::Value(coder), fnd::PlistFormat::Binary);
    auto read = fnd::parsePropertyList(bytes);
    ASSERT_TRUE(read && read->dictionary());
    EXPECT_EQ(CloudMetadata::initWithCoder(*read->dictionary()), m);
}

TEST(CloudAccountInfo, ReadsTheAccountReply) {
    CloudAccountInfo info(json(R"({"country": "JP", "display_name": "Ann Reader", "uid": 12345678901,
        "referral_link": "https://cloud.example/referrals/x",
        "quota_info": {"normal": 3000000000, "shared": 2000000000, "quota": 10000000000}})"));
    EXPECT_EQ(info.country(), "JP");
    EXPECT_EQ(info.displayName(), "Ann Reader");
    // The numeric uid is read back as text. The total consumed bytes are normal plus shared:
    // 3000000000 + 2000000000 = 5000000000.
    EXPECT_EQ(info.userId(), "12345678901");
    EXPECT_EQ(info.referralLink(), "https://cloud.example/referrals/x");
    EXPECT_EQ(info.quota().normalConsumedBytes(), INT64_C(3000000000));
    EXPECT_EQ(info.quota().sharedConsumedBytes(), INT64_C(2000000000));
    EXPECT_EQ(info.quota().totalConsumedBytes(), INT64_C(5000000000));
    EXPECT_EQ(info.quota().totalBytes(), INT64_C(10000000000));

    fnd::Dictionary coder;
    info.encodeWithCoder(coder);
    EXPECT_EQ(CloudAccountInfo::initWithCoder(coder), info);

    // When "quota_info" is not a dictionary, the quota stays default. A null uid gives no user id.
    // Even this empty record survives the archive round trip.
    CloudAccountInfo empty(json(R"({"quota_info": "none", "uid": null})"));
    EXPECT_FALSE(empty.userId());
    EXPECT_EQ(empty.quota(), CloudQuota());
    fnd::Dictionary emptyCoder;
    empty.encodeWithCoder(emptyCoder);
    EXPECT_EQ(CloudAccountInfo::initWithCoder(emptyCoder), empty);
}

TEST(CloudPaths, NormalizeAndCompare) {
    using korvane::normalizedCloudPath;
    // Normalizing lowercases the path and turns the root "/" into an empty string.
    EXPECT_EQ(normalizedCloudPath("/"), "");
    EXPECT_EQ(normalizedCloudPath("/Books/ABC"), "/books/abc");
    EXPECT_TRUE(korvane::isEqualToCloudPath("/Books/ABC", "/books/abc"));
    // "É" precomposed against "E" and a combining acute accent.
    EXPECT_TRUE(korvane::isEqualToCloudPath("/\xC3\x89t\xC3\xA9", "/E\xCC\x81te\xCC\x81"));
    EXPECT_FALSE(korvane::isEqualToCloudPath("/a", "/b"));
}

TEST(CloudPaths, ConfineRemotePathsBelowALocalFolder) {
    // The base's trailing slash is not doubled, and "/" maps to the base itself without a slash.
    // Components that are exactly "." or ".." are refused, while names that merely contain dots
    // are kept. Relative and empty paths give nothing.
    const std::pair<const char*, const char*> cases[] = {
        {"/Books/a.pdf", "/home/Documents/Cloud/Books/a.pdf"},
        {"/", "/home/Documents/Cloud"},
        {"/a..b/..c", "/home/Documents/Cloud/a..b/..c"},
        {"/../etc/passwd", nullptr},
        {"/Books/../../x", nullptr},
        {"/./x", nullptr},
        {"/x/..", nullptr},
        {"relative/x", nullptr},
        {"", nullptr},
    };
    for (auto [remote, local] : cases) {
        auto made = korvane::localPathForCloudPath("/home/Documents/Cloud/", remote);
        if (local)
            EXPECT_EQ(made, local) << remote;
        else
            EXPECT_FALSE(made) << remote;
    }
    // A path with an embedded NUL byte is not confined.
    EXPECT_FALSE(korvane::isConfinedCloudPath(std::string("/a\0b", 4)));

    // The child test ignores letter case and a trailing slash on the parent. It refuses the parent
    // itself, grandchildren, sibling names that only share a prefix (/Bookshelf) and a ".."
    // component.
    EXPECT_TRUE(korvane::isDirectChildCloudPath("/Books", "/books/A.pdf"));
    EXPECT_TRUE(korvane::isDirectChildCloudPath("/", "/A.pdf"));
    EXPECT_TRUE(korvane::isDirectChildCloudPath("/Books/", "/Books/sub"));
    EXPECT_FALSE(korvane::isDirectChildCloudPath("/Books", "/Books"));
    EXPECT_FALSE(korvane::isDirectChildCloudPath("/Books", "/Books/sub/x.pdf"));
    EXPECT_FALSE(korvane::isDirectChildCloudPath("/Books", "/Bookshelf/x.pdf"));
    EXPECT_FALSE(korvane::isDirectChildCloudPath("/Books", "/Books/.."));
    EXPECT_FALSE(korvane::isDirectChildCloudPath("/", "/"));
}

using RemoteContentInfoTest = kvtest::HomeTest;

TEST_F(RemoteContentInfoTest, ComesFromAServerRecord) {
    CloudMetadata m(json(kFolderReply));
    auto folder = korvane::RemoteContentInfo::initWithCloudMetadata(m);
    // A record made from CloudMetadata gets remote type 0. Its file type comes from the path's
    // extension in upper case, or "Unknown" when there is none.
    EXPECT_EQ(folder->remoteType(), 0);
    EXPECT_EQ(folder->path(), "/Books");
    EXPECT_EQ(folder->fileType(), "Unknown");  // a folder without a book extension
    EXPECT_TRUE(folder->isDirectory());
    EXPECT_EQ(folder->hash(), "528dda36e3150ba28040052bbf1bfbd1");
    EXPECT_EQ(folder->revision(), INT64_C(1099511627776));
    EXPECT_FALSE(folder->synced());
    EXPECT_EQ(folder->numberOfFiles(), 0);

    auto book = korvane::RemoteContentInfo::initWithCloudMetadata(m.contents()->at(0));
    EXPECT_EQ(book->fileType(), "CBZ");
    EXPECT_EQ(book->size(), UINT64_C(5000000000));
    ASSERT_TRUE(book->date());
    EXPECT_EQ(book->date()->timeIntervalSince1970(), kModified);
    EXPECT_FALSE(book->synced());

    // The flag "is_dir" does not stop the extension from deciding the type, and ".PDF" matches
    // regardless of case.
    auto named = korvane::RemoteContentInfo::initWithCloudMetadata(CloudMetadata(json(R"({"path": "/x.PDF", "is_dir": true})")));
    EXPECT_EQ(named->fileType(), "PDF");  // a folder whose name ends in a book extension

    // The local side of an entry: type, size, date, folder flag and revision.
    kvtest::writeFile(home / "Documents" / "a.zip", "12345");
    auto local = korvane::ContentInfo::initWithPath(docs("a.zip"));
    local->setRevision(7);
    // Copying takes the file type, size, revision and folder flag from the local file. The hash is
    // gone afterwards as well, since the local record has none.
    book->copyParamsFromContentInfo(*local);
    EXPECT_EQ(book->fileType(), "ZIP");
    EXPECT_EQ(book->size(), 5u);
    EXPECT_EQ(book->revision(), 7);
    EXPECT_FALSE(book->isDirectory());
    EXPECT_FALSE(book->hash());
}

}  // namespace
