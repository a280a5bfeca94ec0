#pragma once
#include <sys/socket.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fnd/Error.h"

// Socket addresses (IPv4 and IPv6) and the system's address lookup.
namespace net {

// Errors of the address lookup library (code = the getaddrinfo result).
inline constexpr const char* kNetDBErrorDomain = "kCFStreamErrorDomainNetDB";

class SocketAddress {
public:
    SocketAddress() = default;  // no address: family AF_UNSPEC

    // Numeric text only ("192.168.1.5", "::1", "fe80::1%lo"); nullopt for anything else.
    static std::optional<SocketAddress> fromNumeric(std::string_view host, std::uint16_t port);
    static std::optional<SocketAddress> fromSockaddr(const sockaddr* address, socklen_t length);
    static SocketAddress ipv4Any(std::uint16_t port);
    static SocketAddress ipv6Any(std::uint16_t port);
    static SocketAddress ipv4Loopback(std::uint16_t port);
    static SocketAddress ipv6Loopback(std::uint16_t port);
    // The local or the peer address of a socket; nullopt when it has none.
    static std::optional<SocketAddress> localOf(int fd);
    static std::optional<SocketAddress> peerOf(int fd);

    int family() const;
    bool isValid() const { return family() == AF_INET || family() == AF_INET6; }
    bool isIPv4() const { return family() == AF_INET; }
    bool isIPv6() const { return family() == AF_INET6; }
    // Numeric text of the address, without the port ("127.0.0.1", "::1"); "" when invalid.
    std::string host() const;
    std::uint16_t port() const;  // host byte order
    void setPort(std::uint16_t port);

    // Same host: compares the address bytes; an IPv4-mapped IPv6 address equals its IPv4 form.
    bool sameHost(const SocketAddress& other) const;
    // The four bytes of an IPv4 address, also of an IPv4-mapped IPv6 one.
    std::optional<std::array<std::uint8_t, 4>> ipv4Bytes() const;

    const sockaddr* sockaddrPtr() const { return reinterpret_cast<const sockaddr*>(&storage_); }
    socklen_t length() const { return length_; }

private:
    sockaddr_storage storage_{};
    socklen_t length_ = 0;
};

// getaddrinfo for stream sockets over TCP, any family, one result per address, in the order the
// system gives them. Lookups run under one process-wide lock. An empty result with `error` set
// (domain kNetDBErrorDomain, the library's text as description) when the lookup failed.
std::vector<SocketAddress> lookupAddresses(const std::string& host, std::uint16_t port, bool passive,
                                           fnd::Error* error = nullptr);

// The lookup library's text for a getaddrinfo result code.
std::string lookupErrorText(int code);

}  // namespace net
