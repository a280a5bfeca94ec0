/*
 * Computes the drawn alert's frames top to bottom in one pass. The texts are measured first, and
 * the total height is summed from fixed margins and gaps. If that total exceeds the largest
 * height, only the message shrinks. The frames are then placed with a running y that starts at the
 * top margin and advances by each present part plus a gap.
 */
#include "dialogs/DrawnAlertLayout.h"

#include <algorithm>

namespace korvane {

namespace {

constexpr double kMargin = 10;
constexpr double kTop = 16;
constexpr double kGap = 5;
constexpr double kBottom = 15;

// Measured within (w - 20, 1000), at least w - 20 wide.
gfx::Size textSize(const std::string& text, const gfx::Font& font, double inner) {
    // An empty text takes no space; whether a frame is placed is decided later from the input text
    // itself.
    if (text.empty()) return gfx::Size();
    gfx::Size s = gfx::measureText(text, font, inner, gfx::LineBreakMode::WordWrap, 1000);
    // Short text still gets the full inner width, so the centred labels span the panel.
    return gfx::Size(std::max(s.width, inner), s.height);
}

}  // namespace

DrawnAlertLayout layoutDrawnAlert(const DrawnAlertLayoutInput& in) {
    DrawnAlertLayout out;
    const double w = in.width;
    const double inner = w - 2 * kMargin;
    const int n = std::max(0, in.buttonCount);
    const double bh = in.buttonHeight;

    gfx::Size title = textSize(in.title, drawnAlertTitleFont(), inner);
    gfx::Size message = textSize(in.message, drawnAlertMessageFont(), inner);
    gfx::Size field = in.hasTextField ? gfx::Size(inner, in.textFieldHeight) : gfx::Size();
    // Only exactly two buttons stand side by side; one or three buttons are always stacked.
    out.buttonsStacked = in.stackButtons || n != 2;
    // Stacked buttons need n heights plus n - 1 gaps, so three buttons of 43 need 139; side by
    // side they need one row.
    double buttonsHeight = out.buttonsStacked ? (n > 0 ? n * bh + kGap * (n - 1) : 0) : bh;

    double height = kTop + title.height + kGap + message.height + (in.hasTextField ? field.height + kGap : 0) +
                    kGap + buttonsHeight + kBottom;
    if (height > in.maxHeight) {
        // The message gives up what does not fit, and scrolls.
        message.height = std::max(0.0, in.maxHeight - (height - message.height));
        height = in.maxHeight;
        out.messageScrolls = true;
    }

    double y = kTop;
    if (!in.title.empty()) {
        out.titleFrame = gfx::Rect(kMargin, y, title.width, title.height);
        y += title.height + kGap;
    }
    if (!in.message.empty()) {
        out.messageFrame = gfx::Rect(kMargin, y, message.width, message.height);
        y += message.height + kGap;
    }
    if (in.hasTextField) {
        out.textFieldFrame = gfx::Rect(kMargin, y, field.width, field.height);
        y += field.height + kGap;
    }
    if (out.buttonsStacked) {
        for (int i = 0; i < n; ++i) {
            out.buttonFrames.emplace_back(kMargin, y, inner, bh);
            y += bh + kGap;
        }
    } else {
        // The two buttons share the width after three margins: a width of 284 gives (284 - 30) / 2
        // = 127 each.
        double bw = (w - 3 * kMargin) / 2;
        for (int i = 0; i < n; ++i) out.buttonFrames.emplace_back(kMargin + i * (bw + kMargin), y, bw, bh);
    }
    out.size = gfx::Size(w, height);
    return out;
}

gfx::Point drawnAlertCenterAboveKeyboard(gfx::Size screen, const gfx::Rect& k, ui::InterfaceOrientation orientation) {
    const double w = screen.width, h = screen.height;
    switch (orientation) {
        case ui::InterfaceOrientation::Portrait: break;
        case ui::InterfaceOrientation::PortraitUpsideDown: return gfx::Point(w / 2, (h - k.minY() + k.size.height) / 2);
        case ui::InterfaceOrientation::LandscapeRight: return gfx::Point((w + k.minX() + k.size.width) / 2, h / 2);
        case ui::InterfaceOrientation::LandscapeLeft: return gfx::Point(k.minX() / 2, h / 2);
    }
    // In portrait the centre goes horizontally mid-screen and halfway down the space above the
    // keyboard's top edge, so a keyboard at y 264 puts it at y 132.
    return gfx::Point(w / 2, k.minY() / 2);
}

}  // namespace korvane
