#pragma once
#include <string>

namespace fnd {

// What the host tells about the device it stands in for.
struct DeviceFacts {
    enum class Idiom { Unspecified, Phone, Pad } idiom = Idiom::Phone;
    double screenScale = 1.0;
    std::string model = "iPhone";
    std::string hardwareIdentifier;  // empty: use machineName()
    bool multitaskingSupported = true;
    std::string systemVersion = "4.3";
};

// The current facts. The reference stays valid (and unchanged) for the life of the process,
// even after setDeviceFacts; call again to see newer facts.
const DeviceFacts& deviceFacts();
void setDeviceFacts(DeviceFacts facts);

}  // namespace fnd
