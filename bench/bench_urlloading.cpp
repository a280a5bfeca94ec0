// URL loading over the loopback: a large download and a run of small requests through
// URLConnection on the run loop, against libcurl's own blocking transfer of the same URL as
// the reference.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <memory>
#include <string>

#include "fnd/RunLoop.h"
#include "fnd/URLConnection.h"
#include "support/HttpTestServer.h"

namespace {

// Compares URL loading over the loopback for a 64 MiB body and for a 2-byte body. The loads go
// through URLConnection, driven by spinning the current run loop, against libcurl's blocking
// transfer. A single test server serves both paths. loadOnce and curlOnce both return the byte
// count, or 0 on failure, so each benchmark checks the count against the expected size.
constexpr size_t kLargeSize = 64 * 1024 * 1024;

// Built on the first call and never deleted, so the server stays up for every benchmark until the
// process exits.
kvtest::HttpTestServer& server() {
    static kvtest::HttpTestServer* s = [] {
        auto* srv = new kvtest::HttpTestServer();
        kvtest::HttpReply big;
        big.body.assign(kLargeSize, 'x');
        big.contentType = "application/octet-stream";
        srv->on("/large", big);
        kvtest::HttpReply small;
        small.body = "ok";
        srv->on("/small", small);
        return srv;
    }();
    return *s;
}

// Sets done on both success and failure, so loadOnce's loop ends either way; failed tells the two
// apart.
struct Counter : fnd::URLConnectionDelegate {
    size_t bytes = 0;
    bool done = false;
    bool failed = false;
    void didReceiveData(fnd::URLConnection&, const fnd::Data& d) override { bytes += d.size(); }
    void didFinishLoading(fnd::URLConnection&) override { done = true; }
    void didFailWithError(fnd::URLConnection&, const fnd::Error&) override { done = failed = true; }
};

size_t loadOnce(const std::string& u) {
    auto counter = std::make_shared<Counter>();
    auto conn = fnd::URLConnection::make(fnd::URLRequest(*fnd::URL::parse(u)), counter);
    while (!counter->done) fnd::RunLoop::current().runOnce(5);
    return counter->failed ? 0 : counter->bytes;
}

// Returning size * n tells libcurl that every byte was taken; any other count would abort the
// transfer as an error.
size_t countBytes(char*, size_t size, size_t n, void* userdata) {
    *static_cast<size_t*>(userdata) += size * n;
    return size * n;
}

// One easy handle is reused across iterations and its options are set again each call, so libcurl
// can keep the loopback connection between transfers.
size_t curlOnce(CURL* easy, const std::string& u) {
    size_t bytes = 0;
    curl_easy_setopt(easy, CURLOPT_URL, u.c_str());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, countBytes);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &bytes);
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, 128L * 1024L);
    return curl_easy_perform(easy) == CURLE_OK ? bytes : 0;
}

void BM_URLConnectionLargeDownload(benchmark::State& state) {
    std::string u = server().url("/large");
    for (auto _ : state)
        if (loadOnce(u) != kLargeSize) state.SkipWithError("download failed");
    // Iterations times 64 MiB, so the result is reported as throughput.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kLargeSize));
}
BENCHMARK(BM_URLConnectionLargeDownload)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CurlEasyLargeDownload(benchmark::State& state) {
    std::string u = server().url("/large");
    CURL* easy = curl_easy_init();
    for (auto _ : state)
        if (curlOnce(easy, u) != kLargeSize) state.SkipWithError("download failed");
    curl_easy_cleanup(easy);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kLargeSize));
}
BENCHMARK(BM_CurlEasyLargeDownload)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_URLConnectionSmallRequest(benchmark::State& state) {
    std::string u = server().url("/small");
    for (auto _ : state)
        if (loadOnce(u) != 2) state.SkipWithError("request failed");
    // Each iteration is one request, so the rate is reported as requests per second.
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_URLConnectionSmallRequest)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_CurlEasySmallRequest(benchmark::State& state) {
    std::string u = server().url("/small");
    CURL* easy = curl_easy_init();
    for (auto _ : state)
        if (curlOnce(easy, u) != 2) state.SkipWithError("request failed");
    curl_easy_cleanup(easy);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CurlEasySmallRequest)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
