#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

// The machine's interface addresses, with the phone's name for the Wi-Fi interface.
namespace net {

// The name the application knows the Wi-Fi interface by.
inline constexpr const char* kWifiInterfaceName = "en0";

struct InterfaceAddress {
    std::string name;        // after the Wi-Fi rule: "en0" for the Wi-Fi interface
    std::string systemName;  // the system's own name ("wlan0", "eth0", "lo")
    bool isIPv4 = false;
    bool isIPv6 = false;
    std::string address;     // numeric text; "" for entries that carry no IP address
    bool up = false;
    bool loopback = false;
};

// Every address of every interface (getifaddrs), in the system's order; nullopt when the list
// cannot be read. The Wi-Fi rule: the first interface that is up, is not a loopback and has an
// IPv4 address stands for the Wi-Fi interface, so all its entries are named kWifiInterfaceName.
std::optional<std::vector<InterfaceAddress>> interfaceAddresses();

// A network is reachable when some interface other than a loopback is up with an address.
bool isNetworkReachable();

// Tests replace the system's list (entries named by their system names; the rule still applies).
// nullptr returns to getifaddrs.
using InterfaceProvider = std::function<std::optional<std::vector<InterfaceAddress>>()>;
void setInterfaceProviderForTesting(InterfaceProvider provider);

}  // namespace net
