#pragma once
// A local ad server for the screens' strip tests: every ad server setting pointed at the peer,
// and a mediation configuration of one house ad whose picture is a plain banner.
#include <string>

#include "core/Preferences.h"
#include "gfx/Context.h"
#include "support/HttpTestServer.h"

namespace kvtest {

// The path the house ad itself is asked at (one request per ad shown).
inline constexpr const char* kHouseAdPath = "/custom.php";

inline void pointAdServersAt(const HttpTestServer& server) {
    for (const char* key : {korvane::Preferences::kMediatorServerURLKey, korvane::Preferences::kSlateServerURLKey,
                            korvane::Preferences::kCoralImageServerURLKey, korvane::Preferences::kCoralAdServerURLKey,
                            korvane::Preferences::kIndigoServerURLKey})
        korvane::Preferences::setString(key, server.url(""));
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
    server.on(kHouseAdPath, jsonReply(R"({"ad_text": "", "ad_type": 1, "launch_type": 2, "webview_animation_type": 0,
        "redirect_url": "https://127.0.0.1:1/", "img_url": ")" + server.url("/banner.png") + "\"}"));
}

}  // namespace kvtest
