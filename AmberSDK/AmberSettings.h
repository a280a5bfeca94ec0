#pragma once
#include <functional>
#include <mutex>
#include <string>

namespace korvane {

// Where the Amber client sends its requests, and whether it may send any: the SDK's own
// settings, handed to it by its user (the app's mediation layer). The servers are each a scheme
// and host such as "https://ads.example.net", with an optional port; none is set by default, and
// nothing goes to a server that is not set. Nothing is requested while the gate says ads are off
// (the default, until a gate is given).
class AmberSettings {
public:
    static AmberSettings& shared();

    // The gate is asked at each use, so a change of the user's choice counts at once.
    void setAdsGate(std::function<bool()> gate);
    void setAdsEnabled(bool on);
    // A trailing "/" is dropped.
    void setAdServer(std::string server);
    void setConversionServer(std::string server);
    void setDemoLogServer(std::string server);
    void setLiveLogServer(std::string server);
    // Host names that the overlays' link routing looks for (no scheme); empty for the default.
    void setMapHost(std::string host);
    void setStoreHost(std::string host);
    void setStoreContentHost(std::string host);

    std::string adServer() const;
    std::string conversionServer() const;
    std::string demoLogServer() const;
    std::string liveLogServer() const;
    // The ad server's host name, for the click-handler test of the link routing.
    std::string adServerHost() const;
    std::string mapHost() const;
    std::string storeHost() const;
    std::string storeContentHost() const;

    // Whether the server (one of the above) is set; the first time one is not, a console line
    // says that nothing is requested.
    bool isSet(const std::string& server);

    bool adsEnabled() const;

    // Back to nothing set and ads off.
    void resetForTesting();

private:
    AmberSettings() = default;
    void store(std::string AmberSettings::*field, std::string value);
    std::string load(std::string AmberSettings::*field, const char* fallback) const;

    mutable std::mutex mutex_;
    std::function<bool()> gate_;
    std::string adServer_, conversionServer_, demoLogServer_, liveLogServer_;
    std::string mapHost_, storeHost_, storeContentHost_;
    bool toldUnset_ = false;
};

}  // namespace korvane
