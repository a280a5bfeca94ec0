#pragma once
// A local ad server for the screens' strip tests: every ad server setting pointed at the peer,
// and a mediation configuration of one house ad whose picture is a plain banner.
#include <algorithm>
#include <string>

#include "Mediator/MediatorServices.h"
#include "core/Preferences.h"
#include "fnd/RunLoop.h"
#include "gfx/Context.h"
#include "host/HeadlessHost.h"
#include "support/HttpTestServer.h"
#include "support/MainLoopWait.h"

namespace kvtest {

// The path the house ad itself is asked at (one request per ad shown).
inline constexpr const char* kHouseAdPath = "/custom.php";

inline void pointAdServersAt(const HttpTestServer& server) {
    for (const char* key : {korvane::Preferences::kMediatorServerURLKey, korvane::Preferences::kSlateServerURLKey,
                            korvane::Preferences::kCoralImageServerURLKey, korvane::Preferences::kCoralAdServerURLKey,
                            korvane::Preferences::kIndigoServerURLKey})
        korvane::Preferences::setString(key, server.url(""));
}

// The answer at kHouseAdPath: a house ad whose picture is the peer's "/banner.png".
inline HttpReply houseAd(const HttpTestServer& server) {
    return jsonReply(R"({"ad_text": "", "ad_type": 1, "launch_type": 2, "webview_animation_type": 0,
        "redirect_url": "https://127.0.0.1:1/", "img_url": ")" + server.url("/banner.png") + "\"}");
}

// refreshInterval 0: no refresh timer.
inline void serveHouseAd(HttpTestServer& server, gfx::Color colour, int refreshInterval = 0) {
    auto context = gfx::Context::createBitmap(320, 50, 1, gfx::Origin::TopLeft);
    context->setFillColor(colour);
    context->fillRect(gfx::Rect(0, 0, 320, 50));
    const fnd::Data png = context->makeImage()->encodePNG();
    HttpReply image;
    image.body.assign(png.begin(), png.end());
    image.contentType = "image/png";
    server.on("/banner.png", image);
    server.on("/getInfo.php",
              jsonReply(R"({"extra": {"transition": 0, "refresh_interval": )" + std::to_string(refreshInterval) +
                        R"(}, "rations": [{"type": 9, "nid": "h", "nname": "house", "weight": 100, "priority": 1}]})"));
    server.on(kHouseAdPath, houseAd(server));
}

// House-ad requests the server has seen; a ping sent after them, as a fence, lets earlier ones
// arrive first.
inline size_t houseAdRequests(HttpTestServer& server) {
    static int fences = 0;
    const std::string fence = "/fence" + std::to_string(++fences);
    korvane::mediatorSendPing(*fnd::URL::parse(server.url(fence)));
    runMainLoopUntil([&] { return !server.requestsFor(fence).empty(); });
    return server.requestsFor(kHouseAdPath).size();
}

// Moves the manual clock on in half-second steps, letting the local server's replies in between.
inline void passSeconds(host::HeadlessHost& host, double seconds) {
    for (double t = 0; t < seconds; t += 0.5) {
        host.advance(std::min(0.5, seconds - t));
        for (int i = 0; i < 3; ++i) fnd::RunLoop::main().runOnce(0.001);
    }
}

}  // namespace kvtest
