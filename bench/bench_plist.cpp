// Property lists: our binary codec against libplist's on the same bytes, and the XML path.
// The data is shaped like a recents list: an array of small dictionaries.
#include <benchmark/benchmark.h>
#include <plist/plist.h>

#include "fnd/PropertyList.h"

namespace {

fnd::Value recents(int n) {
    fnd::Array items(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        fnd::Dictionary d;
        d["path"] = "/Documents/Comics/Series " + std::to_string(i % 40) + "/Volume " + std::to_string(i) + ".cbz";
        d["page"] = i * 7;
        d["date"] = fnd::Date(700000000.0 + i);
        d["progress"] = i / 1000.0;
        d["bookmarked"] = (i % 3) == 0;
        items[static_cast<size_t>(i)] = fnd::Value(std::move(d));
    }
    return fnd::Value(std::move(items));
}

const fnd::Data& binaryBytes() {
    static fnd::Data d = fnd::serializePropertyList(recents(2000), fnd::PlistFormat::Binary);
    return d;
}

const fnd::Data& xmlBytes() {
    static fnd::Data d = fnd::serializePropertyList(recents(2000), fnd::PlistFormat::XML);
    return d;
}

void BM_ReadBinary_Ours(benchmark::State& state) {
    const fnd::Data& b = binaryBytes();
    for (auto _ : state) benchmark::DoNotOptimize(fnd::parsePropertyList(b));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * b.size()));
}

// libplist's reader to its own tree only (no conversion to Value): a lower bound for it.
void BM_ReadBinary_Libplist(benchmark::State& state) {
    const fnd::Data& b = binaryBytes();
    for (auto _ : state) {
        plist_t p = nullptr;
        plist_from_bin(reinterpret_cast<const char*>(b.data()), static_cast<uint32_t>(b.size()), &p);
        benchmark::DoNotOptimize(p);
        plist_free(p);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * b.size()));
}

void BM_WriteBinary_Ours(benchmark::State& state) {
    fnd::Value v = recents(2000);
    for (auto _ : state) benchmark::DoNotOptimize(fnd::serializePropertyList(v, fnd::PlistFormat::Binary));
}

// libplist writing a tree it already has (building the tree from a Value is not counted).
void BM_WriteBinary_Libplist(benchmark::State& state) {
    plist_t p = nullptr;
    const fnd::Data& x = xmlBytes();
    plist_from_xml(reinterpret_cast<const char*>(x.data()), static_cast<uint32_t>(x.size()), &p);
    for (auto _ : state) {
        char* out = nullptr;
        uint32_t len = 0;
        plist_to_bin(p, &out, &len);
        benchmark::DoNotOptimize(out);
        plist_to_bin_free(out);
    }
    plist_free(p);
}

void BM_ReadXML(benchmark::State& state) {
    const fnd::Data& x = xmlBytes();
    for (auto _ : state) benchmark::DoNotOptimize(fnd::parsePropertyList(x));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * x.size()));
}

void BM_WriteXML(benchmark::State& state) {
    fnd::Value v = recents(2000);
    for (auto _ : state) benchmark::DoNotOptimize(fnd::serializePropertyList(v, fnd::PlistFormat::XML));
}

}  // namespace

BENCHMARK(BM_ReadBinary_Ours);
BENCHMARK(BM_ReadBinary_Libplist);
BENCHMARK(BM_WriteBinary_Ours);
BENCHMARK(BM_WriteBinary_Libplist);
BENCHMARK(BM_ReadXML);
BENCHMARK(BM_WriteXML);
