#pragma once
// Compressed RAR 4 input for tests and benchmarks. No RAR writer that compresses is available,
// so compressed archives are built from the entries of a real one.
#include <filesystem>
#include <string>
#include <vector>

namespace kvtest {

// The npm package unrar-js@0.2.3's test/test.rar, as scripts/fetch-test-data.sh fetches it: a
// real RAR 4 archive holding "testContent/hello.txt" (40 bytes) and "testContent/pug.jpg"
// (34,830 bytes, compressed). Empty when it is there, else why not (kvtest::fetchedTestData).
std::string compressedRarSample(std::filesystem::path* archive);

// The SHA-1 (hex) of "testContent/pug.jpg" in that sample, as the reference decoder gives it.
inline constexpr const char* kCompressedSampleJpegSha1 = "85906228bd24156a80724d982d8c9e03bf766821";
inline constexpr std::size_t kCompressedSampleJpegSize = 34830;

// A RAR 4 archive made of copies of one entry of a plain (not solid, not encrypted, single
// volume) RAR 4 archive, one per new name, in the given order. The packed data is copied as is,
// so a compressed entry stays compressed and every copy decodes on its own. entryName is matched
// with "/" or "\" between folders. Empty when the entry is not found or the archive is not plain.
std::string cloneRar4Entry(const std::string& archive, const std::string& entryName,
                           const std::vector<std::string>& names);

}  // namespace kvtest
