/*
 * Reads the interface list from getifaddrs or from a test provider, then applies the Wi-Fi naming
 * rule and the reachability test to it. The provider is a global guarded by a mutex; rawInterfaces
 * copies it under the lock and calls the copy after releasing it, so a provider that takes time or
 * calls setInterfaceProviderForTesting does not hold up or deadlock other callers.
 */
#include "net/Interfaces.h"

#include <ifaddrs.h>
#include <netinet/in.h>
#include <net/if.h>
#include <sys/socket.h>

#include <mutex>
#include <set>

#include "net/Address.h"

namespace net {

namespace {

std::mutex gProviderMutex;
InterfaceProvider gProvider;

std::optional<std::vector<InterfaceAddress>> systemInterfaces() {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return std::nullopt;
    std::vector<InterfaceAddress> out;
    for (ifaddrs* i = list; i; i = i->ifa_next) {
        InterfaceAddress e;
        e.systemName = i->ifa_name ? i->ifa_name : "";
        e.up = (i->ifa_flags & IFF_UP) != 0;
        e.loopback = (i->ifa_flags & IFF_LOOPBACK) != 0;
        if (i->ifa_addr) {
            // ifa_addr carries no length, so one is assumed from the family; entries of other
            // families fail fromSockaddr and keep an empty address with both flags false.
            socklen_t len = i->ifa_addr->sa_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
            if (auto a = SocketAddress::fromSockaddr(i->ifa_addr, len)) {
                e.isIPv4 = a->isIPv4();
                e.isIPv6 = a->isIPv6();
                e.address = a->host();
            }
        }
        // Entries without an IP address are kept too, so the flags of every listed interface stay
        // visible.
        out.push_back(std::move(e));
    }
    ::freeifaddrs(list);
    return out;
}

std::optional<std::vector<InterfaceAddress>> rawInterfaces() {
    InterfaceProvider provider;
    {
        std::lock_guard lock(gProviderMutex);
        provider = gProvider;
    }
    return provider ? provider() : systemInterfaces();
}

}  // namespace

std::optional<std::vector<InterfaceAddress>> interfaceAddresses() {
    auto list = rawInterfaces();
    if (!list) return list;
    std::string wifi;
    for (const auto& e : *list) {
        // Only the first match is chosen; every entry of that interface, its IPv6 ones included,
        // is then renamed.
        if (e.up && !e.loopback && e.isIPv4 && !e.address.empty()) {
            wifi = e.systemName;
            break;
        }
    }
    for (auto& e : *list) e.name = (!wifi.empty() && e.systemName == wifi) ? kWifiInterfaceName : e.systemName;
    return list;
}

bool isNetworkReachable() {
    auto list = rawInterfaces();
    if (!list) return false;
    // IPv6-only interfaces count here, unlike in the Wi-Fi rule.
    for (const auto& e : *list)
        if (e.up && !e.loopback && !e.address.empty()) return true;
    return false;
}

void setInterfaceProviderForTesting(InterfaceProvider provider) {
    std::lock_guard lock(gProviderMutex);
    gProvider = std::move(provider);
}

}  // namespace net
