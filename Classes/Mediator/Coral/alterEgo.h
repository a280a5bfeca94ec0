#pragma once
#include <string>

namespace korvane {

// The device facts of the Coral client and its installation and termination pings in a second
// form. Nothing in the program calls the pings.
class alterEgo {
public:
    alterEgo();
    // The installation ping, waited for (at most a few seconds); the answer's integer, -1 for none.
    int initApp(const std::string& zoneId, const std::string& siteId);
    // The termination ping, sent without waiting.
    void terminateApp(const std::string& zoneId, const std::string& siteId);

    const std::string& sdkVersion() const { return sdkVersion_; }
    const std::string& deviceId() const { return deviceId_; }
    const std::string& deviceModel() const { return deviceModel_; }
    const std::string& osVersion() const { return osVersion_; }
    const std::string& lang() const { return lang_; }
    const std::string& country() const { return country_; }
    const std::string& timeZone() const { return timeZone_; }

private:
    std::string sdkVersion_ = "3.0";
    std::string deviceId_;
    std::string deviceModel_;
    std::string osVersion_;
    std::string lang_;
    std::string country_;
    std::string timeZone_;
};

}  // namespace korvane
