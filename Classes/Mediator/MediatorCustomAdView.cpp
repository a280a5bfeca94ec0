/*
 * Builds and draws the mediation layer's own banner. The constructor stores the values and sets a
 * 320 x 50 frame; make() then calls build(), which adds a text label (icon-with-text type only)
 * and a tap button covering the view that forwards touch-up-inside to buttonTapUp and the
 * delegate. drawRect either centres the image (banner type), or paints a white fill, an optional
 * mirrored gradient, and the icon clipped to a rounded square with shaded edges. For any other
 * type drawRect draws only what ui::Button draws.
 */
#include "Mediator/MediatorCustomAdView.h"

#include <array>
#include <cmath>

#include "gfx/Font.h"

namespace korvane {

MediatorCustomAdView::MediatorCustomAdView(MediatorCustomAdViewDelegate* delegate, const std::string& text,
                                           std::optional<fnd::URL> redirectURL, std::optional<fnd::URL> clickMetricsURL,
                                           int adType, int launchType, int animType,
                                           std::optional<gfx::Color> backgroundColor, std::optional<gfx::Color> textColor)
    : ui::Button(ui::ButtonType::Custom),
      delegate_(delegate),
      redirectURL_(std::move(redirectURL)),
      clickMetricsURL_(std::move(clickMetricsURL)),
      adType_(adType),
      launchType_(launchType),
      animType_(animType),
      backgroundColor_(std::move(backgroundColor)),
      textColor_(std::move(textColor)) {
    // build() reads this frame for the label height and the tap button size, so it must run after
    // construction, which make() ensures; the text is used there, not here.
    setFrame(gfx::Rect(0, 0, 320, 50));
    (void)text;
}

std::shared_ptr<MediatorCustomAdView> MediatorCustomAdView::make(
    MediatorCustomAdViewDelegate* delegate, const std::string& text, std::optional<fnd::URL> redirectURL,
    std::optional<fnd::URL> clickMetricsURL, int adType, int launchType, int animType,
    std::optional<gfx::Color> backgroundColor, std::optional<gfx::Color> textColor) {
    auto view = std::make_shared<MediatorCustomAdView>(delegate, text, std::move(redirectURL),
                                                       std::move(clickMetricsURL), adType, launchType, animType,
                                                       std::move(backgroundColor), std::move(textColor));
    view->build(text);
    return view;
}

void MediatorCustomAdView::build(const std::string& text) {
    if (adType_ == kIconWithText) {
        // The label starts at x 50 and is 270 wide, so it ends at 320 and leaves the left strip
        // for the icon box at x 4 to 43.
        textLabel_ = std::make_shared<ui::Label>(gfx::Rect(50, 0, 270, frame().size.height));
        textLabel_->setText(text);
        textLabel_->setTextColor(textColor_.value_or(gfx::Color::whiteColor()));
        textLabel_->setNumberOfLines(3);
        textLabel_->setBackgroundColor(gfx::Color::clear());
        textLabel_->setFont(gfx::Font::named("TrebuchetMS-Bold", 13.0));
        addSubview(textLabel_);
    }
    // The tap button is added last, so it lies above the label and receives the taps.
    tapButton_ = ui::Button::buttonWithType(ui::ButtonType::Custom);
    tapButton_->setFrame(bounds());
    tapButton_->setShowsTouchWhenHighlighted(true);
    tapButton_->addTarget(this, ui::Control::Action([this](ui::Control&, ui::Event*) { buttonTapUp(); }),
                          ui::kControlEventTouchUpInside);
    addSubview(tapButton_);
}

void MediatorCustomAdView::buttonTapUp() {
    // With no delegate, a tap is ignored.
    if (delegate_) delegate_->adTapped(*this);
}

void MediatorCustomAdView::drawRect(gfx::Context& c, const gfx::Rect& rect) {
    ui::Button::drawRect(c, rect);
    const gfx::Size size = bounds().size;
    if (adType_ == kBannerImage) {
        if (!image_) return;
        const gfx::Size is = image_->size();
        // The image is centred at its own size: a 300 x 40 image in 320 x 50 is drawn at (10, 5).
        // A larger image gets negative offsets.
        c.drawImageUpright(*image_, gfx::Rect((size.width - is.width) * 0.5, (size.height - is.height) * 0.5,
                                              is.width, is.height));
        return;
    }
    if (adType_ != kIconWithText) return;
    const double h = size.height;
    c.setFillColor(gfx::Color::whiteColor());
    c.fillRect(bounds());
    if (backgroundColor_) {
        gfx::Color faint = *backgroundColor_;
        faint.alpha = 0.6;
        // Stops 0, 0.7 and 1.0 run from the colour at alpha 0.6 to the full colour. It is drawn
        // top-down to mid-height, then again bottom-up, clipped to the lower half, so with h = 50
        // both edges are faint and y 25 is full colour.
        auto g = gfx::Gradient::make({faint, *backgroundColor_, *backgroundColor_}, {0.0, 0.7, 1.0});
        c.save();
        c.clipToRect(bounds());
        c.drawLinearGradient(g, gfx::Point(0, 0), gfx::Point(0, h * 0.5));
        c.restore();
        c.save();
        c.clipToRect(gfx::Rect(0, h * 0.5, size.width, h * 0.5));
        c.drawLinearGradient(g, gfx::Point(0, h), gfx::Point(0, h * 0.5));
        c.restore();
    }
    // The icon in a 39-point box with rounded corners, its left and lower edges darker.
    const double y0 = (h - 39) * 0.5;
    const double pi = M_PI;
    c.save();
    c.beginPath();
    c.moveTo(4, y0 + 7);
    c.addArc(11, y0 + 7, 7, pi, 3 * pi / 2, false);
    c.addArc(36, y0 + 7, 7, 3 * pi / 2, 0, false);
    c.addArc(36, y0 + 32, 7, 0, pi / 2, false);
    c.addArc(11, y0 + 32, 7, pi / 2, pi, false);
    c.closePath();
    // Everything up to restore() is clipped to the rounded square, so only the inner half of each
    // 0.5-wide edge stroke shows.
    c.clip();
    if (image_) c.drawImageUpright(*image_, gfx::Rect(4, y0, 39, 39));
    c.setLineWidth(0.5);
    auto strokeArcs = [&](double level, std::initializer_list<std::array<double, 4>> arcs, bool fromCorner) {
        c.setStrokeColor(gfx::Color::white(level));
        c.beginPath();
        if (fromCorner) c.moveTo(4, y0 + 32);
        for (const auto& a : arcs) c.addArc(a[0], y0 + a[1], 7, a[2], a[3], false);
        c.strokePath();
    };
    // Three strokes trace the outline. A 0.4 grey runs from the left side into the first corner up
    // to 5pi/4; 0.9 near-white covers the rest of that corner, the next corner and part of the
    // third up to pi/4; 0.4 finishes from there through the last corner.
    strokeArcs(0.4, {{11, 7, pi, 5 * pi / 4}}, true);
    strokeArcs(0.9, {{11, 7, 5 * pi / 4, 3 * pi / 2}, {36, 7, 3 * pi / 2, 0}, {36, 32, 0, pi / 4}}, false);
    strokeArcs(0.4, {{36, 32, pi / 4, pi / 2}, {11, 32, pi / 2, pi}}, false);
    c.restore();
}

}  // namespace korvane
