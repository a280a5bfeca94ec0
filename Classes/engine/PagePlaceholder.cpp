/*
 * Draws a placeholder for a page into a new bitmap at screen scale: a light grey card, half the
 * preferred page-image size, outlined, with the sign image when it loads and a two-line caption.
 */
#include "engine/PagePlaceholder.h"

#include <cmath>

#include "core/DeviceUtils.h"
#include "core/PathUtils.h"
#include "core/Preferences.h"
#include "fnd/Localization.h"
#include "fnd/Log.h"
#include "fnd/Strings.h"
#include "gfx/Context.h"
#include "gfx/Font.h"

namespace korvane {

gfx::ImagePtr pagePlaceholderImage(int page) {
    const double width = Preferences::getPageImageWidth() / 2.0;
    const double height = Preferences::getPageImageHeight() / 2.0;
    const double scale = getScreenScale();
    // Pixels are points times screen scale, rounded: a 300-point width at scale 2 gives 600
    // pixels, while drawing below stays in points.
    auto context = gfx::Context::createBitmap(static_cast<int>(std::lround(width * scale)),
                                              static_cast<int>(std::lround(height * scale)), scale, true,
                                              gfx::Origin::TopLeft);
    // No bitmap context, no image.
    if (!context) return nullptr;
    context->setFillColor(gfx::Color(0.93, 0.93, 0.93));
    context->fillRect(gfx::Rect(0, 0, width, height));
    context->setStrokeColor(gfx::Color(0.7, 0.7, 0.7));
    context->setLineWidth(2);
    // Inset by 1 so the 2-point line falls inside the card.
    context->strokeRect(gfx::Rect(1, 1, width - 2, height - 2));

    // Content starts at 38% of the height; a sign is centred there and pushes the caption down by
    // half its height plus 12.
    double y = height * 0.38;
    if (gfx::ImagePtr sign = loadImageNamed("error.png")) {
        const gfx::Size s = sign->size();
        context->drawImageUpright(*sign, gfx::Rect((width - s.width) / 2, y - s.height / 2, s.width, s.height));
        y += s.height / 2 + 12;
    }
    const gfx::Font font = gfx::Font::named("Helvetica-Bold", 18);
    context->setFillColor(gfx::Color(0.35, 0.35, 0.35));
    // page is 0-based; the caption counts from 1.
    context->drawText(fnd::format(fnd::LF("Page %d").c_str(), page + 1), gfx::Rect(8, y, width - 16, 26), font,
                      gfx::LineBreakMode::TailTruncation, gfx::TextAlignment::Center);
    context->drawText(fnd::L("This page cannot be shown."), gfx::Rect(8, y + 28, width - 16, 40),
                      gfx::Font::named("Helvetica", 13), gfx::LineBreakMode::WordWrap, gfx::TextAlignment::Center);
    return context->makeImage();
}

}  // namespace korvane
