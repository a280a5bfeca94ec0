// The run-loop socket on the test thread's own loop.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>

#include <fcntl.h>

#include "FtpTestSupport.h"
#include "RunLoopSocket.h"
#include "fnd/Clock.h"
#include "support/TestSupport.h"

using korvane::RunLoopSocket;

namespace runloopsockettest {
namespace {

// Runs the current thread's loop in turns of at most 0.05 seconds until done() holds. It gives up
// with false once kvtest::kHangBound has passed, so a missing event fails an assertion instead of
// hanging the test. done is checked before each turn, so a condition that already holds returns
// true without running the loop.
bool pump(const std::function<bool()>& done) {
    auto deadline = std::chrono::steady_clock::now() + kvtest::kHangBound;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        fnd::RunLoop::current().runOnce(0.05);
    }
    return true;
}

// Records everything a socket says; keeps accepted sockets.
struct Recorder : korvane::RunLoopSocketDelegate {
    std::vector<std::shared_ptr<RunLoopSocket>> accepted;
    std::string data;
    // readTags and chunkSizes get one entry per delivery, so their lengths count chunks, while
    // data holds all delivered bytes joined together.
    std::vector<long> readTags;
    std::vector<size_t> chunkSizes;
    std::vector<long> writeTags;
    // Tests compare these counters with values taken before an action, or reset the whole
    // recorder, because one Recorder serves the listener and every socket it accepts.
    int willDisconnect = 0, didDisconnect = 0, connected = 0;
    std::optional<fnd::Error> lastError;
    // Returned from onReadStreamEnded. A test sets it to false to check that a half-closed
    // connection stays open for writing.
    bool endCloses = true;

    void onSocketDidAcceptNewSocket(RunLoopSocket&, const std::shared_ptr<RunLoopSocket>& s) override {
        accepted.push_back(s);
    }
    void onSocketDidConnectToHost(RunLoopSocket&, const std::string&, std::uint16_t) override { ++connected; }
    void onSocketDidReadData(RunLoopSocket&, std::span<const std::uint8_t> d, long tag) override {
        data.append(reinterpret_cast<const char*>(d.data()), d.size());
        readTags.push_back(tag);
        chunkSizes.push_back(d.size());
    }
    void onSocketDidWriteDataWithTag(RunLoopSocket&, long tag) override { writeTags.push_back(tag); }
    bool onReadStreamEnded(RunLoopSocket&) override { return endCloses; }
    void onSocketWillDisconnectWithError(RunLoopSocket&, const std::optional<fnd::Error>& e) override {
        ++willDisconnect;
        lastError = e;
    }
    void onSocketDidDisconnect(RunLoopSocket&) override { ++didDisconnect; }
};

class RunLoopSocketTest : public ::testing::Test {
protected:
    void SetUp() override {
        listener = RunLoopSocket::make(&rec);
        ASSERT_TRUE(listener->acceptOnAddress("localhost", 0));
        port = *listener->localPort();
    }
    // A plain client connected to the listener, and the accepted socket.
    std::shared_ptr<RunLoopSocket> acceptOne(ftptest::Conn& client) {
        // Both counts are taken before connecting, so the wait needs a new accept and a new
        // connect callback even when earlier ones are already recorded. The result is the newest
        // accepted socket, or nullptr if none ever arrived; the failed pump has already been
        // reported by then.
        size_t before = rec.accepted.size();
        int connectedBefore = rec.connected;
        client = ftptest::Conn::connectTo("127.0.0.1", port);
        EXPECT_TRUE(pump([&] { return rec.accepted.size() > before && rec.connected > connectedBefore; }));
        return rec.accepted.empty() ? nullptr : rec.accepted.back();
    }
    // Puts back the default clock, so a manual clock installed by one test does not carry over to
    // the next.
    void TearDown() override { fnd::setSharedClock(nullptr); }

    Recorder rec;
    std::shared_ptr<RunLoopSocket> listener;
    std::uint16_t port = 0;
};

TEST_F(RunLoopSocketTest, ListensOnBothFamiliesOnTheSamePort) {
    EXPECT_TRUE(listener->isIPv4());
    EXPECT_TRUE(listener->isIPv6());
    ftptest::Conn v6 = ftptest::Conn::connectTo("::1", port);
    ASSERT_TRUE(pump([&] { return rec.accepted.size() == 1 && rec.connected == 1; }));
    EXPECT_TRUE(rec.accepted[0]->isIPv6());
    EXPECT_EQ(rec.accepted[0]->connectedHost(), "::1");
    EXPECT_NE(listener->description().find("127.0.0.1/::1 " + std::to_string(port)), std::string::npos)
        << listener->description();
}

TEST_F(RunLoopSocketTest, EveryChunkCarriesTheFirstReadsTagAndEmptyWritesAreIgnored) {
    ftptest::Conn client;
    auto s = acceptOne(client);
    ASSERT_TRUE(s);
    // This open-ended read stays current and takes every chunk, so each delivery carries tag 7,
    // and the CRLF read queued behind it is never reached.
    s->readDataWithTimeout(-1, 7);
    s->readDataToData(RunLoopSocket::CRLFData(), -1, 8);
    s->readDataToData(fnd::Data(), -1, 9);      // ignored: no terminator
    s->readDataToLength(0, -1, 10);             // ignored: no length
    EXPECT_EQ(s->queuedReadCount(), 2u);
    // An empty write queues nothing and never reports its tag, which is why writeTags ends up
    // holding only 2.
    s->writeData(fnd::Data(), -1, 1);  // nothing queued, nothing reported
    s->writeData(fnd::Data{'o', 'k'}, -1, 2);
    client.sendAll("one\r\n");
    ASSERT_TRUE(pump([&] { return rec.data == "one\r\n" && rec.writeTags.size() == 1; }));
    client.sendAll("two\r\n");
    ASSERT_TRUE(pump([&] { return rec.data == "one\r\ntwo\r\n"; }));
    for (long tag : rec.readTags) EXPECT_EQ(tag, 7);
    EXPECT_EQ(rec.writeTags, std::vector<long>{2});
    EXPECT_EQ(s->queuedReadCount(), 1u);  // the second read never becomes current
    char buf[2];
    // Reads the two bytes "ok", which shows the tag-2 write reached the peer.
    ASSERT_EQ(::recv(client.fd(), buf, 2, 0), 2);
    long tag = 0;
    unsigned done = 0, total = 0;
    // A finished read still reports progress 1.0 with its tag. With no write current, write
    // progress is NaN, and the null out-pointers are accepted.
    EXPECT_EQ(s->progressOfReadReturningTag(&tag, &done, &total), 1.0);
    EXPECT_EQ(tag, 7);
    EXPECT_TRUE(std::isnan(s->progressOfWriteReturningTag(nullptr, nullptr, nullptr)));
}

TEST_F(RunLoopSocketTest, DisconnectAfterWritingSendsEverythingThenClosesOnALaterTurn) {
    ftptest::Conn client;
    auto s = acceptOne(client);
    ASSERT_TRUE(s);
    // 300000 bytes is more than one send call is likely to hand the kernel, so the disconnect has
    // to wait for several write turns.
    std::string big(300000, 'b');
    s->writeData(fnd::Data(big.begin(), big.end()), -1, 1);
    s->writeData(fnd::Data{'!'}, -1, 2);
    s->disconnectAfterWriting();
    // After disconnectAfterWriting, new writes and reads are dropped, so only the two earlier
    // writes stay queued.
    s->writeData(fnd::Data{'x'}, -1, 3);  // ignored now
    s->readDataWithTimeout(-1, 4);        // ignored too
    EXPECT_EQ(s->queuedWriteCount(), 2u);
    EXPECT_NE(s->description().find(", will disconnect soon"), std::string::npos);
    // Read while the loop runs: the socket and this client share the thread.
    std::string got;
    ASSERT_TRUE(pump([&] {
        char buf[65536];
        // MSG_DONTWAIT matters here: the socket writes only when this thread turns the loop, so a
        // blocking recv would stall both sides. A recv result of 0 is the orderly close; -1 just
        // means nothing has arrived yet.
        ssize_t n;
        while ((n = ::recv(client.fd(), buf, sizeof buf, MSG_DONTWAIT)) > 0) got.append(buf, static_cast<size_t>(n));
        return rec.didDisconnect == 1 && n == 0;
    }));
    EXPECT_EQ(got, big + "!");
    EXPECT_EQ(rec.writeTags, (std::vector<long>{1, 2}));
    EXPECT_EQ(rec.willDisconnect, 0);  // not an error
    EXPECT_FALSE(s->isConnected());
}

// File stretches go out whole and in order between byte writes, straight from the file or, where
// the file cannot be sent that way, read a stretch at a time; a file that is shorter than asked
// ends the connection with an error instead of a short success.
TEST_F(RunLoopSocketTest, FileStretchesAreSentWholeOrNotAtAll) {
    kvtest::TempDir dir;
    // 5 MiB where byte i is (i*131)>>7 cut to a char, so a stretch sent from the wrong offset or
    // out of order shows up as different bytes.
    std::string body(5u << 20, '\0');
    for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>((i * 131) >> 7);
    kvtest::writeFile(dir / "book.bin", body);
    struct Case {
        const char* name;
        std::string path;
        std::uint64_t offset, length;
        bool whole;
    };
    // The last case starts 10 bytes before the end but asks for 20, so the file runs out
    // mid-stretch.
    const Case cases[] = {
        {"the whole file", (dir / "book.bin").string(), 0, body.size(), true},
        {"a stretch in the middle", (dir / "book.bin").string(), 1000, 3u << 20, true},
        {"a file that cannot be sent straight", "/proc/self/cmdline", 0, 0, true},
        {"more than the file holds", (dir / "book.bin").string(), body.size() - 10, 20, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string expected;
        std::uint64_t length = c.length;
        if (c.path == "/proc/self/cmdline") {
            expected = kvtest::readFile(c.path);  // its size is not known ahead
            length = expected.size();
        } else if (c.whole) {
            expected = body.substr(c.offset, c.length);
        }
        // A fresh recorder per case keeps the tag and disconnect counts per case; the listener
        // still points at rec, so the next accept is recorded here too.
        rec = Recorder();
        ftptest::Conn client;
        auto s = acceptOne(client);
        ASSERT_TRUE(s);
        int fd = ::open(c.path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        // '<' and '>' are written around the file stretch, so the received text proves the three
        // writes went out in order.
        s->writeData(fnd::Data{'<'}, -1, 1);
        s->writeFile(std::make_shared<korvane::RunLoopFileBody>(fd), c.offset, length, -1, 2);
        s->writeData(fnd::Data{'>'}, -1, 3);
        std::string got;
        ASSERT_TRUE(pump([&] {
            char buf[65536];
            ssize_t n;
            while ((n = ::recv(client.fd(), buf, sizeof buf, MSG_DONTWAIT)) > 0) got.append(buf, static_cast<size_t>(n));
            // The last write done is the bytes handed to the kernel, not yet read here: on a
            // busy machine loopback delivers them later, so wait for them as well.
            return c.whole ? rec.writeTags.size() == 3 && got.size() >= expected.size() + 2
                           : rec.didDisconnect == 1;
        }));
        if (c.whole) {
            EXPECT_EQ(got.size(), expected.size() + 2);
            EXPECT_TRUE(got == "<" + expected + ">");
            EXPECT_EQ(rec.writeTags, (std::vector<long>{1, 2, 3}));
        } else {
            EXPECT_EQ(rec.writeTags, (std::vector<long>{1}));
            ASSERT_EQ(rec.willDisconnect, 1);
            EXPECT_TRUE(rec.lastError.has_value());
        }
    }
}

TEST_F(RunLoopSocketTest, PeerEndClosesUnlessTheDelegateDeclines) {
    {
        ftptest::Conn client;
        auto s = acceptOne(client);
        s->readDataWithTimeout(-1, 0);
        client.close();
        ASSERT_TRUE(pump([&] { return rec.didDisconnect == 1; }));
        EXPECT_EQ(rec.willDisconnect, 1);
        EXPECT_FALSE(rec.lastError.has_value());  // an orderly end carries no error
    }
    rec.endCloses = false;
    ftptest::Conn client;
    auto s = acceptOne(client);
    s->readDataWithTimeout(-1, 0);
    ::shutdown(client.fd(), SHUT_WR);
    s->writeData(fnd::Data{'s', 't', 'i', 'l', 'l'}, -1, 5);
    ASSERT_TRUE(pump([&] { return !rec.writeTags.empty(); }));
    EXPECT_NE(s->getReadStream(), nullptr);  // still open for writing
    char buf[5];
    // MSG_WAITALL waits for all five bytes of "still", within the Conn time-out.
    EXPECT_EQ(::recv(client.fd(), buf, 5, MSG_WAITALL), 5);
}

TEST_F(RunLoopSocketTest, ReadTimeoutOnAManualClock) {
    ftptest::Conn client;
    auto s = acceptOne(client);
    auto clock = std::make_shared<fnd::ManualClock>(100.0);
    fnd::setSharedClock(clock);
    // The clock starts at 100 and the read allows 5 seconds. After advancing 4.9 (104.9) nothing
    // fires; a further 0.2 (105.1) passes the limit and the read times out.
    s->readDataWithTimeout(5.0, 1);
    fnd::RunLoop::current().runUntilIdle();
    clock->advance(4.9);
    fnd::RunLoop::current().runUntilIdle();
    EXPECT_EQ(rec.willDisconnect, 0);
    clock->advance(0.2);
    fnd::RunLoop::current().runUntilIdle();
    ASSERT_EQ(rec.willDisconnect, 1);
    ASSERT_TRUE(rec.lastError);
    EXPECT_EQ(rec.lastError->domain, korvane::kRunLoopSocketErrorDomain);
    EXPECT_EQ(rec.lastError->code, korvane::RunLoopSocketReadTimeoutError);
    EXPECT_EQ(rec.lastError->localizedDescription(), "Read operation timed out");
    // didDisconnect is checked only after another idle run, following the will-disconnect
    // callback.
    fnd::RunLoop::current().runUntilIdle();
    EXPECT_EQ(rec.didDisconnect, 1);
}

TEST(RunLoopSocketErrors, CodesTextsAndStreamDomains) {
    const std::pair<korvane::RunLoopSocketError, const char*> texts[] = {
        {korvane::RunLoopSocketCFSocketError, "General CFSocket error"},
        {korvane::RunLoopSocketCanceledError, "Connection canceled"},
        {korvane::RunLoopSocketReadMaxedOutError, "Read operation reached set maximum length"},
        {korvane::RunLoopSocketReadTimeoutError, "Read operation timed out"},
        {korvane::RunLoopSocketWriteTimeoutError, "Write operation timed out"},
    };
    for (const auto& [code, text] : texts) {
        auto e = RunLoopSocket::makeError(code);
        EXPECT_EQ(e.domain, "RunLoopSocketErrorDomain");
        EXPECT_EQ(e.code, code);
        EXPECT_EQ(e.localizedDescription(), text);
    }
    // An error with domain None maps to no error at all. POSIX maps to the platform's POSIX
    // domain, NetDB to its own named domain, and any other domain to a catch-all domain string.
    EXPECT_FALSE(RunLoopSocket::errorFromStreamError({net::StreamErrorDomain::None, 0}));
    EXPECT_EQ(RunLoopSocket::errorFromStreamError({net::StreamErrorDomain::POSIX, ECONNRESET})->domain,
              fnd::kPOSIXErrorDomain);
    EXPECT_EQ(RunLoopSocket::errorFromStreamError({net::StreamErrorDomain::NetDB, 2})->domain,
              "kCFStreamErrorDomainNetDB");
    EXPECT_EQ(RunLoopSocket::errorFromStreamError({net::StreamErrorDomain::Custom, 5})->domain,
              "CFStreamError (unlisted domain)");
    korvane::RunLoopReadPacket p(fnd::Data{'a', 'b', '\r'}, -1, 0, false, RunLoopSocket::CRLFData(), -1);
    p.bytesDone = 3;
    // The buffer ends in "\r", which matches the first of the two terminator bytes, so one more
    // byte may complete it.
    EXPECT_EQ(p.readLengthForTerm(), 1);  // "\r" already matches half of the terminator
    EXPECT_EQ(p.prebufferReadLengthForTerm(), 256);
}

}  // namespace
}  // namespace runloopsockettest
