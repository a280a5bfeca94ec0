/*
 * Reads the app's preferences and passes them to the Amber and Teal SDK settings singletons. adsOn
 * is the shared gate: it is true while any of four show-ad preferences is on. handToNetworks
 * installs that gate in both SDKs and copies each host setting, with an unset one becoming an
 * empty string.
 */
#include "Mediator/AdNetworkSettings.h"

#include <string>

#include "AmberSettings.h"
#include "TealAdSettings.h"
#include "core/Preferences.h"

namespace korvane {
namespace {

// An unset preference yields an empty string, so each setter always receives a value.
std::string adNetworkSetting(const char* key) { return Preferences::getString(key).value_or(""); }

}  // namespace

bool AdNetworkSettings::adsOn() {
    // Stops at the first setting that is on; with all four off, ads are off.
    for (const char* key : {Preferences::kShowAdOnMenuKey, Preferences::kShowAdOnFirstPageKey,
                            Preferences::kShowAdOnLastPageKey, Preferences::kShowAdOnFileListKey})
        if (Preferences::getBool(key)) return true;
    return false;
}

void AdNetworkSettings::handToNetworks() {
    AmberSettings& amber = AmberSettings::shared();
    amber.setAdsGate(&AdNetworkSettings::adsOn);
    amber.setAdServer(adNetworkSetting(kAmberAdServerKey));
    amber.setConversionServer(adNetworkSetting(kAmberConversionServerKey));
    amber.setDemoLogServer(adNetworkSetting(kAmberDemoLogServerKey));
    amber.setLiveLogServer(adNetworkSetting(kAmberLiveLogServerKey));
    amber.setMapHost(adNetworkSetting(kAmberMapHostKey));
    amber.setStoreHost(adNetworkSetting(kAmberStoreHostKey));
    amber.setStoreContentHost(adNetworkSetting(kAmberStoreContentHostKey));

    TealAdSettings& teal = TealAdSettings::shared();
    teal.setAdsGate(&AdNetworkSettings::adsOn);
    teal.setScriptHost(adNetworkSetting(kTealScriptHostKey));
    teal.setAdHost(adNetworkSetting(kTealAdHostKey));
    teal.setLaunchAdUnit(adNetworkSetting(kTealLaunchAdUnitKey));
    teal.setLocationKey(adNetworkSetting(Preferences::kTealLocationKeyKey));
}

}  // namespace korvane
