// Addresses, interface addresses, listening sockets and socket streams on a run loop.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>

#include "fnd/RunLoop.h"
#include "net/Address.h"
#include "net/Interfaces.h"
#include "net/ListeningSocket.h"
#include "net/SocketStream.h"
#include "support/TestSupport.h"

using namespace net;

namespace {

// Runs the current loop until the condition holds; a generous bound only stops a hang.
bool pump(const std::function<bool()>& done) {
    // The condition is tested before each loop turn, so one that already holds returns true
    // without running the loop. Past the kHangBound deadline it returns false, which the callers
    // turn into a failed assertion.
    auto deadline = std::chrono::steady_clock::now() + kvtest::kHangBound;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        // Each turn of the current thread's run loop is capped by the 0.05 limit, so the condition
        // and the deadline are rechecked often even when no source fires.
        fnd::RunLoop::current().runOnce(0.05);
    }
    return true;
}

}  // namespace

TEST(NetAddress, NumericTextFamiliesAndSameHost) {
    auto v4 = SocketAddress::fromNumeric("192.168.1.5", 5000);
    ASSERT_TRUE(v4);
    EXPECT_TRUE(v4->isIPv4());
    EXPECT_EQ(v4->host(), "192.168.1.5");
    EXPECT_EQ(v4->port(), 5000);
    auto v6 = SocketAddress::fromNumeric("::1", 21);
    ASSERT_TRUE(v6);
    EXPECT_TRUE(v6->isIPv6());
    EXPECT_EQ(v6->host(), "::1");
    auto mapped = SocketAddress::fromNumeric("::ffff:192.168.1.5", 1);
    EXPECT_TRUE(mapped->sameHost(*v4));
    EXPECT_FALSE(v6->sameHost(*v4));
    // fromNumeric takes numeric text only, so a host name and an incomplete dotted quad both give
    // an empty result.
    EXPECT_FALSE(SocketAddress::fromNumeric("example.org", 1));
    EXPECT_FALSE(SocketAddress::fromNumeric("1.2.3", 1));
    EXPECT_FALSE(SocketAddress().isValid());
}

TEST(NetAddress, LookupOfNumericTextAndFailures) {
    // Numeric text resolves to exactly one address, which carries the requested port.
    auto found = lookupAddresses("127.0.0.1", 80, true);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].host(), "127.0.0.1");
    EXPECT_EQ(found[0].port(), 80);
    fnd::Error error;
    // A name under .invalid cannot resolve, so the result is empty and the error out-parameter is
    // filled in the netdb domain with a readable description.
    EXPECT_TRUE(lookupAddresses("no such host.invalid.", 80, false, &error).empty());
    EXPECT_EQ(error.domain, kNetDBErrorDomain);
    EXPECT_FALSE(error.localizedDescription().empty());
}

TEST(NetInterfaces, TheWifiRuleNamesTheFirstUpNonLoopbackIPv4Interface) {
    // entry builds one fake interface address. isIPv6 is set only for a non-IPv4 entry that has an
    // address.
    auto entry = [](std::string name, bool v4, std::string addr, bool up, bool loop) {
        InterfaceAddress e;
        e.systemName = std::move(name);
        e.isIPv4 = v4;
        e.isIPv6 = !v4 && !addr.empty();
        e.address = std::move(addr);
        e.up = up;
        e.loopback = loop;
        return e;
    };
    std::vector<InterfaceAddress> machine = {
        entry("lo", true, "127.0.0.1", true, true),
        entry("eth0", true, "10.0.0.2", false, false),  // down
        entry("wlan0", false, "fe80::1", true, false),
        entry("wlan0", true, "192.168.1.20", true, false),
        entry("eth1", true, "172.16.0.3", true, false),
    };
    // The injected provider replaces the system's list for interfaceAddresses and
    // isNetworkReachable until it is reset at the end of the test.
    setInterfaceProviderForTesting([machine] { return std::optional<std::vector<InterfaceAddress>>(machine); });
    auto list = interfaceAddresses();
    ASSERT_TRUE(list);
    std::vector<std::string> wifi;
    for (const auto& e : *list)
        if (e.name == kWifiInterfaceName) wifi.push_back(e.address);
    // lo is loopback, eth0 is down and eth1 comes after wlan0, so only wlan0 gets
    // kWifiInterfaceName. It gets it on every address it has, the IPv6 one included.
    EXPECT_EQ(wifi, (std::vector<std::string>{"fe80::1", "192.168.1.20"}));
    EXPECT_TRUE(isNetworkReachable());

    std::vector<InterfaceAddress> loopbackOnly = {entry("lo", true, "127.0.0.1", true, true)};
    setInterfaceProviderForTesting([loopbackOnly] { return std::optional<std::vector<InterfaceAddress>>(loopbackOnly); });
    auto onlyLoopback = interfaceAddresses();
    ASSERT_TRUE(onlyLoopback);
    for (const auto& e : *onlyLoopback) EXPECT_NE(e.name, kWifiInterfaceName);
    // With only a loopback interface, no entry takes the Wi-Fi name and the network counts as
    // unreachable.
    EXPECT_FALSE(isNetworkReachable());
    setInterfaceProviderForTesting([] { return std::nullopt; });
    // A provider that fails makes interfaceAddresses fail as well. Passing nullptr then restores
    // the real provider.
    EXPECT_FALSE(interfaceAddresses());
    setInterfaceProviderForTesting(nullptr);
    EXPECT_TRUE(interfaceAddresses());
}

TEST(NetSockets, IPv4AndIPv6ShareOnePort) {
    auto v4 = ListeningSocket::make(AF_INET);
    auto v6 = ListeningSocket::make(AF_INET6);
    ASSERT_TRUE(v4 && v6);
    // Port 0 lets the system pick a free port, which is read back from localAddress so the IPv6
    // socket can ask for the same number.
    ASSERT_TRUE(v4->bind(SocketAddress::ipv4Loopback(0)));
    std::uint16_t port = v4->localAddress()->port();
    EXPECT_TRUE(v6->bind(SocketAddress::ipv6Loopback(port)));
    EXPECT_EQ(v6->localAddress()->port(), port);
    // A second IPv4 socket on that port is refused.
    auto again = ListeningSocket::make(AF_INET);
    fnd::Error error;
    // The bind failure carries the errno value in the error's code.
    EXPECT_FALSE(again->bind(SocketAddress::ipv4Loopback(port), &error));
    EXPECT_EQ(error.code, EADDRINUSE);
}

TEST(NetSockets, StreamsConnectExchangeAndEnd) {
    auto listener = ListeningSocket::make(AF_INET);
    ASSERT_TRUE(listener->bind(SocketAddress::ipv4Loopback(0)));
    std::shared_ptr<SocketStream> server;
    // Each accepted connection hands its descriptor and peer address to the block, and the server
    // stream wraps that descriptor.
    listener->schedule(fnd::RunLoop::current(), [&](int fd, const SocketAddress& peer) {
        EXPECT_EQ(peer.host(), "127.0.0.1");
        server = SocketStream::withNativeHandle(fd);
    });
    auto client = SocketStream::toAddress(*listener->localAddress());
    std::vector<std::pair<StreamSide, StreamEvent>> clientEvents;
    client->setClient([&](StreamSide s, StreamEvent e) { clientEvents.emplace_back(s, e); });
    client->schedule(fnd::RunLoop::current());
    ASSERT_TRUE(client->open());
    // open returns at once while the connection is still being made, so the status stays Opening
    // until the loop delivers OpenCompleted.
    EXPECT_EQ(client->readStatus(), StreamStatus::Opening);
    ASSERT_TRUE(pump([&] { return server != nullptr && client->readStatus() == StreamStatus::Open; }));
    EXPECT_EQ(clientEvents.front(), std::make_pair(StreamSide::Read, StreamEvent::OpenCompleted));

    std::string received;
    bool ended = false;
    // On each HasBytesAvailable the handler reads until read returns zero or less, since one event
    // may cover more bytes than a single 64-byte read.
    server->setClient([&](StreamSide, StreamEvent e) {
        if (e == StreamEvent::HasBytesAvailable) {
            std::uint8_t buf[64];
            long n;
            while ((n = server->read(buf, sizeof buf)) > 0) received.append(reinterpret_cast<char*>(buf), static_cast<size_t>(n));
        }
        if (e == StreamEvent::EndEncountered) ended = true;
    });
    server->schedule(fnd::RunLoop::current());
    ASSERT_TRUE(server->open());
    // Writing waits until the client reports it can accept bytes; the whole string then goes out
    // in one write.
    ASSERT_TRUE(pump([&] { return client->canAcceptBytes(); }));
    const std::string hello = "hello over the loop";
    EXPECT_EQ(client->write(reinterpret_cast<const std::uint8_t*>(hello.data()), hello.size()),
              static_cast<long>(hello.size()));
    ASSERT_TRUE(pump([&] { return received == hello; }));
    // Closing the client ends the server's read side, which the server sees as EndEncountered and
    // then as AtEnd.
    client->close();
    ASSERT_TRUE(pump([&] { return ended; }));
    EXPECT_EQ(server->readStatus(), StreamStatus::AtEnd);
    EXPECT_STREQ(streamStatusWord(server->readStatus()), "at end");
    EXPECT_STREQ(streamStatusWord(StreamStatus::Error), "has error");
}

TEST(NetSockets, ConnectingToAClosedPortReportsTheError) {
    auto probe = ListeningSocket::make(AF_INET);
    ASSERT_TRUE(probe->bind(SocketAddress::ipv4Loopback(0)));
    std::uint16_t port = probe->localAddress()->port();
    // Nothing listens on the port once the probe is invalidated, so a connection there is refused.
    probe->invalidate();  // nobody listens there now
    auto client = SocketStream::toHost("127.0.0.1", port);
    bool failed = false;
    // failed latches true on the first ErrorOccurred and stays true through any later events.
    client->setClient([&](StreamSide, StreamEvent e) { failed = failed || e == StreamEvent::ErrorOccurred; });
    client->schedule(fnd::RunLoop::current());
    ASSERT_TRUE(client->open());
    ASSERT_TRUE(pump([&] { return failed; }));
    // The refusal arrives as a POSIX-domain error whose code is ECONNREFUSED.
    EXPECT_EQ(client->error().domain, StreamErrorDomain::POSIX);
    EXPECT_EQ(client->error().code, ECONNREFUSED);
}
