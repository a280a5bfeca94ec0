// Listing a folder of 10,000 books into sorted entries, against `ls -l` of the same folder,
// and the localized name sort against a plain byte sort of the same names.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/ContentInfo.h"
#include "core/ContentsManager.h"
#include "core/PathUtils.h"
#include "fnd/Files.h"
#include "fnd/Locale.h"
#include "fnd/Log.h"
#include "fnd/Strings.h"
#include "online/ContentsSourceLocalFileSystem.h"

namespace {

namespace fs = std::filesystem;
constexpr int kBooks = 10000;

// A home with Documents/Plain and Documents/WithRecords, each holding the same 10,000 books of
// the supported types (plus a few other files); WithRecords also has a property file per book.
struct Library {
    fs::path home;
    std::vector<std::string> names;

    Library() {
        home = fs::temp_directory_path() / ("kv-bench-listing-" + std::to_string(::getpid()));
        fs::remove_all(home);
        fnd::setHomeDirectory(home.string());
        fs::create_directories(home / "Documents");
        fs::create_directories(home / "Library");
        korvane::initGlobalPaths();
        fnd::setCurrentLocaleForTesting(fnd::Locale::fromPosixName("en_US"));

        const char* series[] = {"Comic", "manga", "Vol.", "Das Buch", "Élan", "漫画", "まんが", "マンガ"};
        const char* types[] = {"pdf", "zip", "cbz", "rar", "cbr"};
        for (int i = 0; i < kBooks; ++i)
            names.push_back(fnd::format("%s %d.%s", series[i % 8], i / 8 + 1, types[i % 5]));
        for (const char* folder : {"Plain", "WithRecords"}) {
            const fs::path dir = home / "Documents" / folder;
            fs::create_directories(dir);
            for (const auto& name : names) std::ofstream(dir / name) << "%PDF-1.4\n";
            for (int i = 0; i < 50; ++i) std::ofstream(dir / fnd::format("notes %d.txt", i)) << "x";
        }
        const fs::path info = home / "Library/Korvane/ContentsInfo/WithRecords";
        for (const auto& name : names) {
            fs::create_directories(info / name);
            std::ofstream(info / name / "property.plist") << "bplist00";
        }
    }
    ~Library() {
        std::error_code ec;
        fs::remove_all(home, ec);
    }
    std::string folder(const char* name) const { return (home / "Documents" / name).string(); }
};

Library& library() {
    static Library lib;
    return lib;
}

void listFolder(benchmark::State& state, const char* folder) {
    auto source = std::make_shared<korvane::ContentsSourceLocalFileSystem>();
    source->setBaseDirectory(korvane::getDocumentsPath());
    source->setDirectory(library().folder(folder));
    for (auto _ : state) {
        source->reload();
        benchmark::DoNotOptimize(source->contentsArray().data());
    }
    state.counters["entries"] = source->numberOfContents();
}

void BM_ListFolder(benchmark::State& state) { listFolder(state, "Plain"); }
void BM_ListFolderWithRecords(benchmark::State& state) { listFolder(state, "WithRecords"); }

// Through the manager, as the bookshelf does it.
void BM_ListFolderThroughManager(benchmark::State& state) {
    korvane::ContentsManager manager(library().folder("Plain"));
    for (auto _ : state) {
        manager.reload();
        benchmark::DoNotOptimize(manager.contents().data());
    }
}

// The change stamp alone, as the shelf checks a folder for changes.
void BM_HashOfDirectory(benchmark::State& state) {
    korvane::ContentsSourceLocalFileSystem source;
    const std::string folder = library().folder("Plain");
    for (auto _ : state) benchmark::DoNotOptimize(source.hashOfDirectory(folder));
}

// The reference: `ls -l` of the same folder, output thrown away (includes starting ls).
void BM_LsL(benchmark::State& state) {
    const std::string command = "LC_ALL=C ls -l '" + library().folder("Plain") + "' > /dev/null";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) state.SkipWithError("ls failed");
    }
}

// Starting ls on an empty folder: the part of the `ls -l` figures that is not listing.
void BM_LsEmptyFolder(benchmark::State& state) {
    const std::string empty = (library().home / "Documents" / "Empty").string();
    fs::create_directories(empty);
    const std::string command = "LC_ALL=C ls -l '" + empty + "' > /dev/null";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) state.SkipWithError("ls failed");
    }
}

// The sort alone: names as people read them against a plain byte sort.
std::vector<std::string> shuffledTitles() {
    std::vector<std::string> titles;
    for (const auto& name : library().names) titles.push_back(fnd::deletingPathExtension(name));
    std::shuffle(titles.begin(), titles.end(), std::mt19937(11));
    return titles;
}

void BM_SortLocalized(benchmark::State& state) {
    const auto titles = shuffledTitles();
    for (auto _ : state) {
        auto copy = titles;
        std::stable_sort(copy.begin(), copy.end(), [](const std::string& a, const std::string& b) {
            return fnd::localizedNaturalCompare(a, b) < 0;
        });
        benchmark::DoNotOptimize(copy.data());
    }
}

void BM_SortBytes(benchmark::State& state) {
    const auto titles = shuffledTitles();
    for (auto _ : state) {
        auto copy = titles;
        std::stable_sort(copy.begin(), copy.end());
        benchmark::DoNotOptimize(copy.data());
    }
}

void BM_SortContentInfo(benchmark::State& state) {
    std::vector<std::shared_ptr<korvane::ContentInfo>> entries;
    for (const auto& title : shuffledTitles()) entries.push_back(korvane::ContentInfo::initWithName(title));
    for (auto _ : state) benchmark::DoNotOptimize(korvane::ContentInfo::sortContents(entries, 0, false).data());
}

BENCHMARK(BM_ListFolder)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListFolderWithRecords)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListFolderThroughManager)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HashOfDirectory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LsL)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LsEmptyFolder)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortLocalized)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortBytes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortContentInfo)->Unit(benchmark::kMillisecond);

}  // namespace
