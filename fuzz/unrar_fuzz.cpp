// Feeds arbitrary bytes to the RAR functions as an archive file: open in both modes, walk
// every header, extract every entry to memory and test it.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "unrar/Unrar.h"
#include "FuzzSupport.h"

namespace {

// Opens the archive at path in the given mode and reads at most 10000 headers. With test set,
// every entry goes through the test operation; otherwise every third entry is skipped and the rest
// are extracted into memory.
void walk(const std::string& path, std::uint32_t mode, bool test) {
    unrar::OpenArchiveDataEx open;
    open.ArcName = path;
    open.OpenMode = mode;
    unrar::ArchiveHandle h = unrar::RAROpenArchiveEx(&open);
    // A failed open still has its handle closed, so the close path also runs on whatever the open
    // returned.
    if (open.OpenResult != unrar::Success) {
        unrar::RARCloseArchive(h);
        return;
    }
    unrar::HeaderDataEx header;
    for (int i = 0; i < 10000 && unrar::RARReadHeaderEx(h, &header) == unrar::Success; ++i) {
        if (test) {
            unrar::RARProcessFile(h, unrar::OperationTest, nullptr, nullptr);
        } else if (i % 3 == 2) {
            unrar::RARProcessFile(h, unrar::OperationSkip, nullptr, nullptr);
        } else {
            std::vector<std::uint8_t> out;
            // An extraction reported as successful but larger than kMaxEntrySize traps, so the
            // fuzzer records it as a crash.
            if (unrar::RARProcessFileToMemory(h, out) == unrar::Success && out.size() > unrar::kMaxEntrySize)
                __builtin_trap();
        }
    }
    unrar::RARCloseArchive(h);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The path is built once per process and the file is rewritten for each input, because the
    // archive is opened by file name.
    static const std::string path = kvfuzz::scratchDir() + "/input.rar";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    walk(path, unrar::OpenModeList, false);
    walk(path, unrar::OpenModeExtract, false);
    walk(path, unrar::OpenModeExtract, true);
    return 0;
}
