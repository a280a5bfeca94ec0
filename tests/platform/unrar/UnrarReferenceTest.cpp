// Every entry, in order, byte for byte against the reference decoder (the official decoder
// compiled to WebAssembly, from npm), over real archives from npm packages and our own.
#include <gtest/gtest.h>

#include "platform/unrar/UnrarTestUtil.h"
#include "support/RarWriter.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;
using namespace unrartest;

namespace {

// Fixture that finds the sample archives and the reference decoder in SetUp, and skips the test
// when either cannot be found. samples_ and modules_ hold their locations.
class UnrarReference : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why = npmSamples(&samples_);
        // An empty reason means found. The decoder is looked for only after the samples are found,
        // so the first reason is the one reported.
        if (why.empty()) why = referenceDecoder(&modules_);
        if (!why.empty()) GTEST_SKIP() << why;
    }

    // Our walk must match the reference's: same entries in the same order, same bytes.
    void expectSameAsReference(const std::string& archive) {
        // The reference must both run and read the archive. Ours is then walked and compared entry
        // by entry on name, directory flag, size and SHA-1, and each entry is extracted alone by
        // index.
        RefListing ref;
        std::string why;
        ASSERT_TRUE(runReference(modules_, archive, ref, why)) << why;
        ASSERT_TRUE(ref.ok) << "reference could not read " << archive << ": " << ref.error;
        Walk ours = walk(archive);
        ASSERT_EQ(ours.openResult, unrar::Success) << archive;
        EXPECT_EQ(ours.endResult, unrar::EndArchive) << archive;
        // Asserted first so the loop can index both lists safely.
        ASSERT_EQ(ours.items.size(), ref.entries.size()) << archive;
        for (std::size_t i = 0; i < ref.entries.size(); ++i) {
            SCOPED_TRACE(archive + " entry " + std::to_string(i) + " " + ref.entries[i].name);
            EXPECT_EQ(ours.items[i].name, ref.entries[i].name);
            EXPECT_EQ(ours.items[i].dir, ref.entries[i].dir);
            EXPECT_EQ(ours.items[i].size, ref.entries[i].size);
            // A failed entry has no bytes to hash, so ASSERT stops this entry before the SHA-1
            // comparisons.
            ASSERT_EQ(ours.items[i].result, unrar::Success) << unrar::resultName(ours.items[i].result);
            EXPECT_EQ(ours.items[i].sha1, ref.entries[i].sha1);
            // And the entry read on its own, after skipping the ones before it.
            Item alone = extractIndex(archive, i);
            EXPECT_EQ(alone.result, unrar::Success);
            EXPECT_EQ(alone.sha1, ref.entries[i].sha1);
        }
    }

    fs::path sample(const std::string& rel) { return samples_ / rel; }

    // Set only by SetUp and left unused when SetUp skips.
    fs::path samples_, modules_;
};

TEST_F(UnrarReference, RealRar4SamplesMatchByteForByte) {
    const char* archives[] = {
        "unrar-js-0.2.3/package/test/test.rar",                      // compressed, a JPEG, backslash paths
        "unrar-promise-3.1.0/package/test/contents/example.rar",     // stored, files and folders
        "unrar-promise-3.1.0/package/test/contents/CP932.rar",       // Japanese names in the Unicode field
        "rar-stream-1.3.6/package/src/__fixtures__/single/single.rar",
        "rar-stream-1.3.6/package/src/__fixtures__/single-splitted/single-splitted.rar",
    };
    for (const char* a : archives) expectSameAsReference(sample(a).string());
}

// Damage to a compressed archive: whatever still extracts must be the reference's bytes.
TEST_F(UnrarReference, DamagedCompressedSampleNeverGivesWrongBytes) {
    // A real compressed sample is cut every 101 bytes and flipped with 0x10 every 37th byte. Any
    // entry that still succeeds must match the reference hash at its index.
    const fs::path archive = sample("unrar-js-0.2.3/package/test/test.rar");
    RefListing ref;
    std::string why;
    ASSERT_TRUE(runReference(modules_, archive.string(), ref, why)) << why;
    // The sample has two entries; the cut check below treats index 1 as the last one.
    ASSERT_EQ(ref.entries.size(), 2u);
    const std::string good = kvtest::readFile(archive);
    kvtest::TempDir tmp;
    const fs::path p = tmp / "damaged.rar";
    auto check = [&](const std::string& bytes, const std::string& what) -> Walk {
        kvtest::writeFile(p, bytes);
        Walk w = walk(p.string());
        for (std::size_t i = 0; i < w.items.size(); ++i) {
            if (w.items[i].result != unrar::Success) continue;
            // A success past the reference count would be an entry that the damage invented.
            EXPECT_LT(i, ref.entries.size()) << what;
            // EXPECT does not leave the lambda, so this guard keeps the index in range.
            if (i < ref.entries.size()) {
                EXPECT_EQ(w.items[i].sha1, ref.entries[i].sha1) << what << " entry " << i;
            }
        }
        return w;
    };
    for (std::size_t cut = 0; cut < good.size(); cut += 101) {
        Walk w = check(good.substr(0, cut), "cut at " + std::to_string(cut));
        // A strict prefix must not give the second, last, entry whole.
        bool lastWhole = w.items.size() == 2 && w.items[1].result == unrar::Success;
        EXPECT_FALSE(lastWhole) << "cut at " << cut;
    }
    for (std::size_t at = 0; at < good.size(); at += 37) {
        std::string bytes = good;
        bytes[at] = static_cast<char>(bytes[at] ^ 0x10);
        // Flips are checked only for wrong bytes. Unlike the generated-archive test, no share of
        // BadData catches is required.
        check(bytes, "flip at " + std::to_string(at));
    }
}

TEST_F(UnrarReference, RealSampleFactsAreRight) {
    // Checks format 4, the second entry's name using '/', and its JPEG start. For the CP932
    // sample, checks that the second entry is a directory with the asserted name.
    Walk w = walk(sample("unrar-js-0.2.3/package/test/test.rar").string());
    ASSERT_EQ(w.openResult, unrar::Success);
    EXPECT_EQ(w.open.Format, 4);
    ASSERT_EQ(w.items.size(), 2u);
    EXPECT_EQ(w.items[1].name, "testContent/pug.jpg");
    ASSERT_GE(w.items[1].bytes.size(), 3u);
    EXPECT_EQ(w.items[1].bytes.substr(0, 3), "\xff\xd8\xff");  // a whole JPEG

    Walk cp = walk(sample("unrar-promise-3.1.0/package/test/contents/CP932.rar").string());
    ASSERT_EQ(cp.items.size(), 2u);
    EXPECT_EQ(cp.items[1].name, "ディレクトリ");
    EXPECT_TRUE(cp.items[1].dir);
}

TEST_F(UnrarReference, EncryptedHeadersSampleAsksForAPassword) {
    const std::string archive = sample("unrar-promise-3.1.0/package/test/contents/example-encrypted.rar").string();
    RefListing ref;
    std::string why;
    ASSERT_TRUE(runReference(modules_, archive, ref, why)) << why;
    // The reference refuses with its missing-password error. Ours must fail at open in both modes,
    // flag encrypted headers and list nothing.
    EXPECT_FALSE(ref.ok);
    EXPECT_EQ(ref.error, "ERAR_MISSING_PASSWORD");
    for (std::uint32_t mode : {unrar::OpenModeList, unrar::OpenModeExtract}) {
        Walk w = walk(archive, mode);
        EXPECT_EQ(w.openResult, unrar::MissingPassword);
        EXPECT_TRUE(w.open.Flags & unrar::ArchiveEncryptedHeaders);
        EXPECT_TRUE(w.items.empty());
    }
}

// The reference cannot read volume sets; the packages ship the expected contents beside them.
TEST_F(UnrarReference, VolumeSetsMatchTheShippedContents) {
    // The expected contents are files of the same names in the folder of the first volume. Both
    // sets are expected to report three volumes.
    struct Case {
        const char* first;
        std::vector<std::string> names;
    } cases[] = {
        {"rar-stream-1.3.6/package/src/__fixtures__/multi/multi.rar", {"multi.txt"}},
        {"rar-stream-1.3.6/package/src/__fixtures__/multi-splitted/multi-splitted.rar",
         {"splitted1.txt", "splitted2.txt", "splitted3.txt", "splitted4.txt"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        Walk w = walk(sample(c.first).string());
        ASSERT_EQ(w.openResult, unrar::Success);
        EXPECT_EQ(w.open.VolumeCount, 3);
        EXPECT_TRUE(w.open.Flags & unrar::ArchiveVolume);
        EXPECT_EQ(w.endResult, unrar::EndArchive);
        ASSERT_EQ(w.items.size(), c.names.size());
        for (std::size_t i = 0; i < c.names.size(); ++i) {
            EXPECT_EQ(w.items[i].name, c.names[i]);
            ASSERT_EQ(w.items[i].result, unrar::Success) << unrar::resultName(w.items[i].result);
            EXPECT_EQ(w.items[i].bytes, kvtest::readFile(sample(c.first).parent_path() / c.names[i]));
        }
    }
}

TEST_F(UnrarReference, GeneratedArchivesMatch) {
    kvtest::TempDir tmp;
    std::string big(300000, '\0');
    // Byte i is (i·7919) >> 3 cut to a char. For example, i = 1 gives 989, which is stored as 221.
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 7919) >> 3);
    const std::vector<kvtest::RarEntry> entries = {
        {"book/001.jpg", "\xff\xd8\xff\xe0 page one"},
        {"book", "", true},
        {"book/empty.png", ""},
        {"book/002.png", big},
        {"notes.txt", "plain text\n"},
    };
    std::vector<kvtest::RarEntry> named = entries;
    named.push_back({"日本語/ページ.jpg", "japanese"});
    named.push_back({"emoji 😀.png", "astral"});

    // None of these entries go through packed(), so every archive here is stored. The compressed
    // counterparts are checked in UnrarCompressed.
    struct Case {
        const char* file;
        std::string bytes;
    } cases[] = {
        {"stored4.rar", kvtest::makeRar4(entries)},
        {"solid4.rar", kvtest::makeRar4(entries, {.solid = true})},
        {"utf8names4.rar", kvtest::makeRar4(named)},
        {"unicode4.rar", kvtest::makeRar4(named, {.unicodeNames = true})},
        {"windows4.rar", kvtest::makeRar4({{"dir\\sub\\a.jpg", "x"}, {"dir\\sub", "", true}}, {.windowsHost = true})},
        {"noend4.rar", kvtest::makeRar4(entries, {.endBlock = false})},
        {"stored5.rar", kvtest::makeRar5(named)},
        {"solid5.rar", kvtest::makeRar5(entries, {.solid = true})},
    };
    for (const auto& c : cases) {
        fs::path p = tmp / c.file;
        kvtest::writeFile(p, c.bytes);
        expectSameAsReference(p.string());
    }
}

}  // namespace
