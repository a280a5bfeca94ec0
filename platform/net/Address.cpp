/*
 * Builds and reads SocketAddress values, each an IPv4 or IPv6 address kept in a sockaddr_storage
 * with a length that is zero when empty, and wraps the system's address lookup. Every way to make
 * a filled address goes through fromSockaddr, which accepts only AF_INET or AF_INET6 with enough
 * length, so length_ is nonzero only for those two families. Accessors read the storage through
 * asV4 or asV6 according to the family and give empty values for an empty address. lookupAddresses
 * runs getaddrinfo under one process-wide mutex and turns each result into a SocketAddress,
 * dropping families it cannot hold.
 */
#include "net/Address.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>

#include <cstring>
#include <mutex>

namespace net {

namespace {

// A function-local static is created on first use, so the mutex exists before any lookup whatever
// the order of static initialisation; every lookupAddresses call shares it.
std::mutex& lookupMutex() {
    static std::mutex m;
    return m;
}

const sockaddr_in* asV4(const sockaddr_storage& s) { return reinterpret_cast<const sockaddr_in*>(&s); }
const sockaddr_in6* asV6(const sockaddr_storage& s) { return reinterpret_cast<const sockaddr_in6*>(&s); }

}  // namespace

std::optional<SocketAddress> SocketAddress::fromSockaddr(const sockaddr* address, socklen_t length) {
    if (!address) return std::nullopt;
    SocketAddress a;
    // The length is checked against the whole structure so a short caller buffer is never read
    // past its end, and exactly one structure is copied: a 28-byte AF_INET input still gives
    // length_ 16.
    if (address->sa_family == AF_INET && length >= static_cast<socklen_t>(sizeof(sockaddr_in))) {
        std::memcpy(&a.storage_, address, sizeof(sockaddr_in));
        a.length_ = sizeof(sockaddr_in);
        return a;
    }
    if (address->sa_family == AF_INET6 && length >= static_cast<socklen_t>(sizeof(sockaddr_in6))) {
        std::memcpy(&a.storage_, address, sizeof(sockaddr_in6));
        a.length_ = sizeof(sockaddr_in6);
        return a;
    }
    return std::nullopt;
}

// Tries IPv4 text first, then IPv6; a '%' splits off a scope, so "fe80::1%lo" parses "fe80::1" and
// sets the scope id to the index of lo. An unknown interface name makes if_nametoindex return 0,
// which leaves the scope unset instead of failing the parse.
std::optional<SocketAddress> SocketAddress::fromNumeric(std::string_view host, std::uint16_t port) {
    // inet_pton needs a NUL-terminated string, which a string_view does not promise.
    std::string text(host);
    sockaddr_in v4{};
    if (::inet_pton(AF_INET, text.c_str(), &v4.sin_addr) == 1) {
        v4.sin_family = AF_INET;
        v4.sin_port = htons(port);
        return fromSockaddr(reinterpret_cast<sockaddr*>(&v4), sizeof v4);
    }
    sockaddr_in6 v6{};
    std::string bare = text;
    std::string scope;
    if (auto pct = text.find('%'); pct != std::string::npos) {
        bare = text.substr(0, pct);
        scope = text.substr(pct + 1);
    }
    if (::inet_pton(AF_INET6, bare.c_str(), &v6.sin6_addr) == 1) {
        v6.sin6_family = AF_INET6;
        v6.sin6_port = htons(port);
        if (!scope.empty()) v6.sin6_scope_id = ::if_nametoindex(scope.c_str());
        return fromSockaddr(reinterpret_cast<sockaddr*>(&v6), sizeof v6);
    }
    return std::nullopt;
}

// The literals are valid numeric text, so fromNumeric returns a value and the dereference holds.
SocketAddress SocketAddress::ipv4Any(std::uint16_t port) { return *fromNumeric("0.0.0.0", port); }
SocketAddress SocketAddress::ipv6Any(std::uint16_t port) { return *fromNumeric("::", port); }
SocketAddress SocketAddress::ipv4Loopback(std::uint16_t port) { return *fromNumeric("127.0.0.1", port); }
SocketAddress SocketAddress::ipv6Loopback(std::uint16_t port) { return *fromNumeric("::1", port); }

std::optional<SocketAddress> SocketAddress::localOf(int fd) {
    sockaddr_storage s{};
    socklen_t len = sizeof s;
    // len starts as the buffer size and getsockname shrinks it to the address's real length, which
    // fromSockaddr then checks; a negative descriptor is refused before the system call.
    if (fd < 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&s), &len) != 0) return std::nullopt;
    return fromSockaddr(reinterpret_cast<sockaddr*>(&s), len);
}

std::optional<SocketAddress> SocketAddress::peerOf(int fd) {
    sockaddr_storage s{};
    socklen_t len = sizeof s;
    // An unconnected socket fails getpeername and gives nullopt.
    if (fd < 0 || ::getpeername(fd, reinterpret_cast<sockaddr*>(&s), &len) != 0) return std::nullopt;
    return fromSockaddr(reinterpret_cast<sockaddr*>(&s), len);
}

// The family comes from length_, so an empty address reads as AF_UNSPEC without looking at the
// zeroed storage.
int SocketAddress::family() const { return length_ ? storage_.ss_family : AF_UNSPEC; }

std::string SocketAddress::host() const {
    // INET6_ADDRSTRLEN fits both forms; the scope id of an IPv6 address is not part of the text.
    char buf[INET6_ADDRSTRLEN] = {};
    if (isIPv4()) {
        if (::inet_ntop(AF_INET, &asV4(storage_)->sin_addr, buf, sizeof buf)) return buf;
    } else if (isIPv6()) {
        if (::inet_ntop(AF_INET6, &asV6(storage_)->sin6_addr, buf, sizeof buf)) return buf;
    }
    return {};
}

std::uint16_t SocketAddress::port() const {
    if (isIPv4()) return ntohs(asV4(storage_)->sin_port);
    if (isIPv6()) return ntohs(asV6(storage_)->sin6_port);
    return 0;
}

// Does nothing on an empty address.
void SocketAddress::setPort(std::uint16_t port) {
    if (isIPv4()) reinterpret_cast<sockaddr_in*>(&storage_)->sin_port = htons(port);
    if (isIPv6()) reinterpret_cast<sockaddr_in6*>(&storage_)->sin6_port = htons(port);
}

std::optional<std::array<std::uint8_t, 4>> SocketAddress::ipv4Bytes() const {
    std::array<std::uint8_t, 4> b{};
    if (isIPv4()) {
        std::memcpy(b.data(), &asV4(storage_)->sin_addr, 4);
        return b;
    }
    if (isIPv6() && IN6_IS_ADDR_V4MAPPED(&asV6(storage_)->sin6_addr)) {
        std::memcpy(b.data(), reinterpret_cast<const std::uint8_t*>(&asV6(storage_)->sin6_addr) + 12, 4);
        return b;
    }
    return std::nullopt;
}

bool SocketAddress::sameHost(const SocketAddress& other) const {
    if (!isValid() || !other.isValid()) return false;
    auto mine = ipv4Bytes();
    auto theirs = other.ipv4Bytes();
    if (mine || theirs) return mine && theirs && *mine == *theirs;
    return std::memcmp(&asV6(storage_)->sin6_addr, &asV6(other.storage_)->sin6_addr, sizeof(in6_addr)) == 0;
}

std::string lookupErrorText(int code) {
    // A null result becomes an empty string, which callers test for.
    const char* text = ::gai_strerror(code);
    return text ? text : "";
}

std::vector<SocketAddress> lookupAddresses(const std::string& host, std::uint16_t port, bool passive,
                                           fnd::Error* error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    // AI_PASSIVE with an empty host asks for wildcard addresses for bind; without it the results
    // are for connecting.
    hints.ai_flags = passive ? AI_PASSIVE : 0;
    std::string service = std::to_string(port);
    std::vector<SocketAddress> out;
    std::lock_guard lock(lookupMutex());
    addrinfo* list = nullptr;
    // An empty host is passed as null, as getaddrinfo requires for the wildcard or loopback host;
    // the port goes in as decimal service text.
    int rc = ::getaddrinfo(host.empty() ? nullptr : host.c_str(), service.c_str(), &hints, &list);
    if (rc != 0) {
        if (error) {
            fnd::Dictionary info;
            std::string text = lookupErrorText(rc);
            // The description is set only when the library has text for the code.
            if (!text.empty()) info[fnd::kLocalizedDescriptionKey] = text;
            *error = fnd::Error(kNetDBErrorDomain, rc, std::move(info));
        }
        return out;
    }
    // Entries of a family fromSockaddr rejects are skipped, so the result can be shorter than the
    // list; freeaddrinfo runs only on the success path, where getaddrinfo filled the list.
    for (addrinfo* ai = list; ai; ai = ai->ai_next)
        if (auto a = SocketAddress::fromSockaddr(ai->ai_addr, ai->ai_addrlen)) out.push_back(*a);
    ::freeaddrinfo(list);
    return out;
}

}  // namespace net
