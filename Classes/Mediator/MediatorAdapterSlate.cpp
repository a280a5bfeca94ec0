/*
 * Builds the Slate feed's request and turns its reply into a banner, using the custom adapter's
 * machinery. getAd asks beginRequest first, builds the address with requestURL and starts the
 * description request. parseAdData reads the first element of a top-level array, builds the banner
 * with makeBanner and then starts the image request. Every user-facing message comes from the
 * kSlate flavour table.
 */
#include "Mediator/MediatorAdapterSlate.h"

#include "Mediator/MediatorConfig.h"
#include "Mediator/MediatorError.h"
#include "Mediator/MediatorLog.h"
#include "Mediator/MediatorServices.h"
#include "Mediator/internal/PlainJSONDeserializer.h"
#include "core/Preferences.h"
#include "fnd/Bundle.h"
#include "fnd/DeviceFacts.h"
#include "fnd/Locale.h"
#include "fnd/Log.h"
#include "fnd/Strings.h"
#include "ui/Device.h"

namespace korvane {

namespace {

// The messages follow the order of the Flavour fields, and the shared code fills in the %s and %d
// placeholders; getAd and parseAdData use connectError, jsonError, topLevelError, noRedirect and
// malformedRedirect by name.
const MediatorAdapterCustom::Flavour kSlate{
    "Slate ad",
    "Error parsing Slate ad JSON from server",
    "Expected top-level dictionary in Slate ad data",
    "Slate ad data has no '%s' field",
    "Slate ad data: Invalid value for %s - %d",
    "No redirect URL for Slate ad",
    "Slate ad: Malformed redirect URL string %s",
    "Error initializing Slate ad view",
    "Error connecting to Slate ad server",
    "Error connecting to Slate to fetch image",
    "Cannot initialize Slate ad image from data",
    "Slate ad redirect URL is nil",
    "Slate ad: Unsupported launch type %d",
};

}  // namespace

const MediatorAdapterCustom::Flavour& MediatorAdapterSlate::flavour() const { return kSlate; }

// A missing delegate, or one that gives no answer (nullopt), means no test ad, so the query
// carries test=1 only when the host answers true.
bool MediatorAdapterSlate::useTestAd() {
    return mediatorDelegate() ? mediatorDelegate()->mediatorTestMode().value_or(false) : false;
}

std::optional<fnd::URL> MediatorAdapterSlate::requestURL() {
    // The key comes from the host's SlateApplicationKey if it gives one, else from the network
    // entry's pubId; with neither, appkey is sent empty.
    std::optional<std::string> appKey = mediatorDelegate() ? mediatorDelegate()->SlateApplicationKey() : std::nullopt;
    if (!appKey && networkConfig()) appKey = networkConfig()->pubId();
    const fnd::Bundle& bundle = fnd::Bundle::main();
    // A missing or unconvertible bundle value becomes "", so the agent always has its six fields,
    // even when some are blank.
    auto info = [&](const char* key) {
        auto v = bundle.objectForInfoDictionaryKey(key);
        return v ? v->toString().value_or("") : std::string();
    };
    ui::Device& device = ui::Device::currentDevice();
    // The agent has the shape "Name Version (model; system name system version; locale)". It is
    // built unescaped and escaped once, as a whole, in the query.
    const std::string agent =
        fnd::format("%s %s (%s; %s %s; %s)", info("CFBundleDisplayName").c_str(), info("CFBundleVersion").c_str(),
                    device.model().c_str(), device.systemName().c_str(), device.systemVersion().c_str(),
                    fnd::currentLocale().identifier.c_str());
    // Every value escaped: the feed's address must not change shape whatever the values hold.
    const std::string query = fnd::format(
        "/ads/feed.php?appver=%d&v=%s&apikey=%s&appkey=%s&deviceid=%s&width=320&height=50&fmt=json&ua=%s&test=%d",
        MediatorConfig::kAppVersion, mediatorQueryEscaped(device.systemVersion()).c_str(),
        mediatorQueryEscaped(mediatorSetting(Preferences::kSlateApiKeyKey)).c_str(),
        mediatorQueryEscaped(appKey.value_or("")).c_str(), mediatorQueryEscaped(mediatorDeviceIdentifier()).c_str(),
        mediatorQueryEscaped(agent).c_str(), useTestAd() ? 1 : 0);
    // The query is joined to the base address held in the kSlateServerURLKey setting; a nullopt
    // result makes getAd report a connection failure.
    return mediatorServiceURL(Preferences::kSlateServerURLKey, query);
}

void MediatorAdapterSlate::getAd() {
    // When beginRequest declines, nothing is requested and no failure is reported from here.
    if (!beginRequest()) return;
    auto url = requestURL();
    if (!url) {
        // A request with no address is reported as a connection failure that carries the flavour's
        // connectError text.
        fail(MediatorError::errorWithCode(MediatorErrorCustomConnection, flavour().connectError));
        return;
    }
    MediatorLogDebug("Requesting Slate ad");
    startDescriptionRequest(*url);
}

bool MediatorAdapterSlate::parseAdData(const fnd::Data& data, fnd::Error* error) {
    // This is reset at the start of every parse so that a previous ad's value never carries over
    // into this one.
    remakeAtScale_ = false;
    fnd::Error readerError;
    auto root = PlainJSONDeserializer::deserializer().deserialize(data, &readerError);
    if (!root) {
        // The reader's own error is wrapped inside the JSON error so the cause stays visible.
        if (error) *error = MediatorError::errorWithCode(MediatorErrorCustomJSON, flavour().jsonError, readerError);
        return false;
    }
    if (!root->isArray()) {
        if (error) *error = MediatorError::errorWithCode(MediatorErrorCustomData, flavour().topLevelError);
        return false;
    }
    // An empty feed, or a first element that is no dictionary: no ad, and no error object.
    if (root->size() == 0 || !(*root->array())[0].isDictionary()) {
        // This returns false with a default-constructed error, unlike the coded errors above and
        // below.
        if (error) *error = fnd::Error();
        return false;
    }
    const fnd::Value& ad = (*root->array())[0];
    int adType = 0, launchType = 0;
    // Short-circuit order: launch_type is read only after ad_type succeeds, and parseEnums sets
    // the error for whichever one fails.
    if (!parseEnums(&adType, ad, 0, 6, "ad_type", error) || !parseEnums(&launchType, ad, 0, 4, "launch_type", error))
        return false;
    auto redirect = readAddress(ad, "landing_url", flavour().noRedirect, flavour().malformedRedirect);
    // A missing or non-string ad_text gives an empty text.
    const std::string text = ad["ad_text"].toString().value_or("");
    MediatorLogDebug("Got Slate ad %d %d %d", adType, launchType, 4);
    // The fourth value (4) is the fixed transition. The third argument is left empty.
    if (!makeBanner(text, redirect, std::nullopt, adType, launchType, 4, error)) return false;
    const fnd::Value* image = ad.find("img_url");
    // The image address must be a string that parses as a URL; anything else counts as no image.
    auto imageURL = image && image->isString() ? fnd::URL::parse(*image->string()) : std::nullopt;
    // The banner has already been made by this point, but without an allowed image the parse still
    // ends false.
    if (!imageURL || mediatorAdURLDecision(*imageURL) != AdURLDecision::Allow) {
        if (error) *error = fnd::Error();
        return false;
    }
    MediatorLogDebug("Request Slate ad image");
    // Scale 1.0 is set before the image request starts, so the image is read at that scale.
    scale_ = 1.0;
    startImageRequest(*imageURL);
    return true;
}

}  // namespace korvane
