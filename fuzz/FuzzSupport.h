#pragma once
// What the fuzz targets share: a scratch folder per process and default options.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace kvfuzz {

// A folder of this process's own, made on first use and removed with its contents when the
// process ends normally, so fuzzing leaves nothing behind. It lies in TMPDIR when that is set,
// else in the memory file system (/dev/shm) where there is one, else in /tmp: a target that
// writes its records whole and synced would wait on the disk for most of each input.
inline const std::string& scratchDir() {
    // Never destroyed: the removal at exit still needs the name.
    static const std::string* dir = [] {
        const char* tmpdir = std::getenv("TMPDIR");
        const std::filesystem::path parents[] = {tmpdir && *tmpdir ? tmpdir : "/dev/shm", "/tmp"};
        for (const auto& parent : parents) {
            auto* d = new std::string((parent / "korvane-fuzz-XXXXXX").string());
            if (::mkdtemp(d->data())) {
                std::atexit([] {
                    std::error_code ec;
                    std::filesystem::remove_all(scratchDir(), ec);
                });
                return d;
            }
            delete d;
        }
        std::abort();
    }();
    return *dir;
}

// Adds libFuzzer options the command line does not give itself (e.g. "-max_len=2048"); call from
// LLVMFuzzerInitialize. The argument vector made here lives to the end of the process.
inline void addDefaultOptions(int* argc, char*** argv, const std::vector<std::string>& options) {
    // Held by a static, so the leak check at exit finds it still reachable.
    static auto* args = new std::vector<char*>();
    args->assign(*argv, *argv + *argc);
    for (const std::string& option : options) {
        const std::string name = option.substr(0, option.find('=') + 1);
        bool given = false;
        for (int i = 1; i < *argc; ++i) given = given || std::strncmp((*argv)[i], name.c_str(), name.size()) == 0;
        if (!given) args->push_back(::strdup(option.c_str()));
    }
    args->push_back(nullptr);
    *argc = static_cast<int>(args->size()) - 1;
    *argv = args->data();
}

// The PDF dictionary beside the fuzz targets' sources.
inline std::string pdfDictionary() { return std::string("-dict=") + KV_FUZZ_DIR + "/pdf.dict"; }

}  // namespace kvfuzz
