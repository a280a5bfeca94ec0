/*
 * Gathers facts about the device and the application and turns them into the ad server's request
 * parameters. One process-wide instance caches the two identifier forms and the machine submodel;
 * parameters() reads every other fact fresh on each call, from the device facts, the main screen,
 * the application's status bar, the user defaults and the main bundle. The audio route comes from
 * a source the host supplies, kept in a static and guarded by a mutex, so setting it and reading
 * it do not race. The identifier forms are hashed again only when the kept installation id differs
 * from the one last hashed.
 */
#include "TealIdentifierUtilities.h"

#include <sys/utsname.h>

#include <algorithm>
#include <cctype>
#include <mutex>

#include "RadixStringEncoding.h"
#include "crypto/Crypto.h"
#include "fnd/Bundle.h"
#include "fnd/DeviceFacts.h"
#include "fnd/Locale.h"
#include "fnd/Log.h"
#include "fnd/Strings.h"
#include "fnd/UserDefaults.h"
#include "ui/Application.h"
#include "ui/Screen.h"

namespace korvane {

namespace {

// A function-local static, so the mutex exists on first use whatever the order of static
// initialisation.
std::mutex& audioMutex() {
    static std::mutex m;
    return m;
}
// Empty until setAudioRouteSource is called; read and written only under audioMutex.
TealIdentifierUtilities::AudioRouteSource& audioSource() {
    static TealIdentifierUtilities::AudioRouteSource s;
    return s;
}

// Converts one byte at a time; the cast through unsigned char keeps bytes above 127 from reaching
// std::tolower as negative values.
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

}  // namespace

// Allocated once and never deleted, so the reference stays valid even while static objects are
// destroyed at exit.
TealIdentifierUtilities& TealIdentifierUtilities::sharedInstance() {
    static TealIdentifierUtilities* shared = new TealIdentifierUtilities();  // lives for the process
    return *shared;
}

// A device that reports no idiom counts as a phone.
bool TealIdentifierUtilities::isPhoneIdiom() const {
    fnd::DeviceFacts::Idiom idiom = fnd::deviceFacts().idiom;
    return idiom == fnd::DeviceFacts::Idiom::Unspecified || idiom == fnd::DeviceFacts::Idiom::Phone;
}

// Example: "17.2" gives 17, 2 and 0; a part that atoi cannot read also gives 0.
void TealIdentifierUtilities::getOSMajor(int* major, int* minor, int* bugFix) {
    std::vector<std::string> parts = fnd::split(fnd::deviceFacts().systemVersion, ".");
    int* out[] = {major, minor, bugFix};
    for (size_t i = 0; i < 3; ++i) {
        if (!out[i]) continue;
        *out[i] = i < parts.size() ? std::atoi(parts[i].c_str()) : 0;
    }
}

// The first part that differs decides. Example: system 16.4.1 against (16, 5, 0): the majors are
// equal, 4 < 5, so false.
bool TealIdentifierUtilities::isOSAtLeastMajor(int major, int minor, int bug) {
    int a = 0, b = 0, c = 0;
    getOSMajor(&a, &b, &c);
    if (a != major) return a > major;
    if (b != minor) return b > minor;
    return c >= bug;
}

// Example: 1.5 prints as "1.500000" and is trimmed to "1.5"; 2.0 becomes "2.000000", then "2.",
// then "2". Only text with a point is trimmed, so text without one, such as what %f prints for
// infinity, is left whole.
std::string TealIdentifierUtilities::stringWithFloat(double value) {
    std::string s = fnd::format("%f", value);
    if (s.find('.') != std::string::npos) {
        while (!s.empty() && s.back() == '0') s.pop_back();
        if (!s.empty() && s.back() == '.') s.pop_back();
    }
    return s;
}

// A scale of zero or less falls back to 1.
double TealIdentifierUtilities::screenDensity() const {
    double scale = ui::Screen::mainScreen().scale();
    return scale > 0 ? scale : 1.0;
}

bool TealIdentifierUtilities::isOrientationLandscape() const {
    return ui::isLandscape(ui::Application::shared().statusBarOrientation());
}

std::string TealIdentifierUtilities::deviceModel() const { return fnd::deviceFacts().model; }
std::string TealIdentifierUtilities::osVersion() const { return fnd::deviceFacts().systemVersion; }

// The application frame leaves out the status bar; its height is added back while the bar shows,
// giving the full screen height.
gfx::Size TealIdentifierUtilities::screenSize() const {
    gfx::Rect frame = ui::Screen::mainScreen().applicationFrame();
    gfx::Size size(frame.size.width, frame.size.height);
    ui::Application& app = ui::Application::shared();
    if (!app.isStatusBarHidden()) size.height += app.statusBarFrame().size.height;
    return size;
}

void TealIdentifierUtilities::computeIdentifier() {
    // An identifier of this installation only: made at random once and kept, so it cannot
    // follow the user across applications or reinstalls.
    fnd::UserDefaults& defaults = fnd::UserDefaults::standard();
    // An empty stored value counts as missing and is replaced by a fresh UUID.
    std::optional<std::string> id = defaults.stringForKey(kInstallationIdKey);
    if (!id || id->empty()) {
        id = crypto::uuidString();
        defaults.setString(kInstallationIdKey, *id);
        defaults.synchronize();
    }
    // Same id as last time: both cached forms are still current, so hashing is skipped.
    if (*id == installationId_) return;
    installationId_ = *id;
    crypto::Md5Digest digest = crypto::md5(*id);
    deviceIdentifier_ = crypto::hexString(digest, true);
    // The 16-byte digest encodes to 24 characters ending in "=="; the loop below trims them to 22.
    deviceIdentifierBase64_ = RadixStringEncoding::rfc4648Base64WebsafeStringEncoding().encode(digest.data(), digest.size());
    while (!deviceIdentifierBase64_.empty() && deviceIdentifierBase64_.back() == '=') deviceIdentifierBase64_.pop_back();
}

const std::string& TealIdentifierUtilities::deviceIdentifier() {
    computeIdentifier();
    return deviceIdentifier_;
}

const std::string& TealIdentifierUtilities::deviceIdentifierBase64() {
    computeIdentifier();
    return deviceIdentifierBase64_;
}

// uname runs once; when it fails, the empty string is cached and never retried.
const std::string& TealIdentifierUtilities::deviceSubmodel() {
    if (!deviceSubmodel_) {
        struct utsname info {};
        deviceSubmodel_ = uname(&info) == 0 ? std::string(info.machine) : std::string();
    }
    return *deviceSubmodel_;
}

// The first entry of "AppleLanguages" in the user defaults wins when it is a string; otherwise the
// system's first preferred language; empty when there is neither.
std::string TealIdentifierUtilities::locale() const {
    std::string first;
    if (auto languages = fnd::UserDefaults::standard().arrayForKey("AppleLanguages");
        languages && !languages->empty() && (*languages)[0].string())
        first = *(*languages)[0].string();
    else if (auto preferred = fnd::preferredLanguages(); !preferred.empty())
        first = preferred[0];
    return lower(first);
}

void TealIdentifierUtilities::setAudioRouteSource(AudioRouteSource source) {
    std::lock_guard<std::mutex> lock(audioMutex());
    audioSource() = std::move(source);
}

// The source is copied under the lock and called outside it, so a slow source, or one that calls
// setAudioRouteSource, does not hold up other callers or deadlock.
int TealIdentifierUtilities::audioRoute() const {
    AudioRouteSource source;
    {
        std::lock_guard<std::mutex> lock(audioMutex());
        source = audioSource();
    }
    std::optional<std::string> route = source ? source() : std::nullopt;
    // No source, or a route that cannot be read, counts as the speaker.
    if (!route || *route == "Speaker") return 1;
    if (*route == "Headphone" || *route == "Headset") return 2;
    if (route->empty()) return 3;
    return 5;
}

// Calling this can create and store the installation id through deviceIdentifier. Optional keys
// are left out when their value is empty.
fnd::Dictionary TealIdentifierUtilities::parameters() {
    fnd::Dictionary p;
    std::string model = deviceModel();
    if (model == "iPad" && isPhoneIdiom()) p.emplace("ios_ipadc", "1");
    fnd::Bundle& bundle = fnd::Bundle::main();
    std::string version = bundle.bundleVersion();
    // Example: version "3.1" and identifier "a.b" give "3.1.iphone.a.b"; with no version,
    // "iphone.a.b".
    p.emplace("app_name", (version.empty() ? std::string() : version + ".") + "iphone." + bundle.bundleIdentifier());
    if (!deviceIdentifier().empty()) p.emplace("isu", deviceIdentifier());
    if (!model.empty()) p.emplace("platform", model);
    if (!deviceSubmodel().empty()) p.emplace("submodel", deviceSubmodel());
    if (std::string language = locale(); !language.empty()) p.emplace("hl", language);
    // The audioRoute code as a decimal string, e.g. "2" for headphones.
    p.emplace("u_audio", fnd::format("%i", audioRoute()));
    p.emplace("u_so", isOrientationLandscape() ? "l" : "p");
    p.emplace("u_sd", stringWithFloat(screenDensity()));
    gfx::Size size = screenSize();
    p.emplace("u_w", stringWithFloat(size.width));
    p.emplace("u_h", stringWithFloat(size.height));
    return p;
}

}  // namespace korvane
