/*
 * Builds bar button items and the views that show them. Factories create items holding a title, an
 * image, a system item or a custom view. makeView returns the custom view, returns nothing for
 * spaces, or otherwise builds a Button with a tinted bordered face or a plain look, and keeps only
 * a weak reference to the view. Appearance setters call the changed_ callback so the owner can
 * rebuild, while setEnabled updates the live control directly. A tap on the button calls press(),
 * which runs the action, and barSystemItemImage draws white symbols for system items that have no
 * text title.
 */
#include "ui/BarButtonItem.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "fnd/Localization.h"
#include "ui/Button.h"
#include "ui/Screen.h"

namespace ui {

using gfx::Point;
using gfx::Rect;

namespace {

// Height of bordered and titled buttons; the face bitmap is drawn at this height.
constexpr double kItemHeight = 30;
// Lower bound for computed widths; an explicit width_ overrides it.
constexpr double kMinItemWidth = 32;

// Shared by the title, image and system factories; their content is set after style and action.
std::shared_ptr<BarButtonItem> make(BarButtonItemStyle style, BarButtonItem::Action action) {
    auto item = std::make_shared<BarButtonItem>();
    item->setStyle(style);
    item->setAction(std::move(action));
    return item;
}

gfx::Color defaultTint(BarStyle style) {
    // Default bars get a blue-grey face and other bar styles a near-black one; used only when
    // neither item nor bar sets a tint.
    return style == BarStyle::Default ? gfx::Color(0.43, 0.53, 0.64) : gfx::Color(0.12, 0.12, 0.12);
}

gfx::Color shade(const gfx::Color& c, double k) {
    // Scales each channel by k and clamps to [0, 1], keeping alpha; for example, 0.43 times 1.25
    // gives 0.5375, while 0.9 times 1.25 clamps to 1.
    return gfx::Color(std::clamp(c.red * k, 0.0, 1.0), std::clamp(c.green * k, 0.0, 1.0),
                      std::clamp(c.blue * k, 0.0, 1.0), c.alpha);
}

// A rounded, lit-from-above button face that stretches from its centre.
StretchableImage borderedFace(const gfx::Color& tint, double scale) {
    const double w = 16, h = kItemHeight;
    // The bitmap is 16 by 30 points, in pixels times the scale (32 by 60 at scale 2); a failed
    // context yields an empty image.
    auto ctx = gfx::Context::createBitmap(int(w * scale), int(h * scale), scale, gfx::Origin::TopLeft);
    if (!ctx) return {};
    // Inset by half the 1-point line so the stroke lies wholly inside the bitmap.
    Rect r(0.5, 0.5, w - 1, h - 1);
    // The clip confines the gradient, lighter above and darker below, to the rounded shape;
    // restore drops the clip before the outline is stroked.
    ctx->save();
    ctx->beginPath();
    ctx->addRoundedRect(r, 5);
    ctx->clip();
    ctx->drawLinearGradient(gfx::Gradient::make({shade(tint, 1.25), shade(tint, 0.85)}), Point(0, 0), Point(0, h));
    ctx->restore();
    ctx->beginPath();
    ctx->addRoundedRect(r, 5);
    ctx->setStrokeColor(gfx::Color::white(0, 0.55));
    ctx->setLineWidth(1);
    ctx->strokePath();
    return stretchableImage(ctx->makeImage(), 7, 15);
}

}  // namespace

std::shared_ptr<BarButtonItem> BarButtonItem::withTitle(std::string title, BarButtonItemStyle style, Action action) {
    auto item = make(style, std::move(action));
    item->title_ = std::move(title);
    return item;
}

std::shared_ptr<BarButtonItem> BarButtonItem::withImage(gfx::ImagePtr image, BarButtonItemStyle style, Action action) {
    auto item = make(style, std::move(action));
    item->image_ = std::move(image);
    return item;
}

std::shared_ptr<BarButtonItem> BarButtonItem::withSystemItem(BarButtonSystemItem system, Action action) {
    // Only Done gets the Done style; every other system item, spaces included, is bordered.
    BarButtonItemStyle style = system == BarButtonSystemItem::Done ? BarButtonItemStyle::Done
                                                                   : BarButtonItemStyle::Bordered;
    auto item = make(style, std::move(action));
    item->systemItem_ = system;
    return item;
}

std::shared_ptr<BarButtonItem> BarButtonItem::withCustomView(std::shared_ptr<View> view) {
    auto item = std::make_shared<BarButtonItem>();
    item->customView_ = std::move(view);
    return item;
}

std::shared_ptr<BarButtonItem> BarButtonItem::flexibleSpace() {
    return withSystemItem(BarButtonSystemItem::FlexibleSpace);
}

std::shared_ptr<BarButtonItem> BarButtonItem::fixedSpace(double width) {
    auto item = withSystemItem(BarButtonSystemItem::FixedSpace);
    // Assigned directly, so no change callback runs and setWidth's clamp is not applied.
    item->width_ = width;
    return item;
}

void BarButtonItem::changed() {
    if (changed_) changed_();
}

void BarButtonItem::setTitle(std::string title) {
    title_ = std::move(title);
    changed();
}

void BarButtonItem::setImage(gfx::ImagePtr image) {
    image_ = std::move(image);
    changed();
}

void BarButtonItem::setStyle(BarButtonItemStyle style) {
    style_ = style;
    changed();
}

void BarButtonItem::setWidth(double width) {
    width_ = std::max(0.0, width);
    changed();
}

void BarButtonItem::setCustomView(std::shared_ptr<View> view) {
    customView_ = std::move(view);
    changed();
}

void BarButtonItem::setEnabled(bool enabled) {
    enabled_ = enabled;
    // Only the live view is updated, without changed(), and only when it is a Control; a custom
    // view of another kind keeps its own state.
    if (auto v = view_.lock())
        if (auto* c = dynamic_cast<Control*>(v.get())) c->setEnabled(enabled);
}

void BarButtonItem::setTintColor(std::optional<gfx::Color> tint) {
    tint_ = tint;
    changed();
}

std::string BarButtonItem::systemTitle(BarButtonSystemItem item) {
    switch (item) {
        case BarButtonSystemItem::Done: return fnd::L("Done");
        case BarButtonSystemItem::Cancel: return fnd::L("Cancel");
        case BarButtonSystemItem::Edit: return fnd::L("Edit");
        case BarButtonSystemItem::Save: return fnd::L("Save");
        case BarButtonSystemItem::Undo: return fnd::L("Undo");
        case BarButtonSystemItem::Redo: return fnd::L("Redo");
        default: return {};
    }
}

void BarButtonItem::press() {
    if (!enabled_ || !action_) return;
    // keep holds the item alive while the action runs, in case the action drops the item's last
    // owner.
    std::shared_ptr<BarButtonItem> keep = weak_from_this().lock();
    Action a = action_;  // the action may replace itself
    a(*this);
}

View* BarButtonItem::view() const { return view_.lock().get(); }

std::shared_ptr<View> BarButtonItem::makeView(BarStyle barStyle, std::optional<gfx::Color> barTint, bool plainAllowed) {
    // A custom view is used as it stands: no tint, width or enabled state is applied to it.
    if (customView_) {
        view_ = customView_;
        return customView_;
    }
    // Spaces, flexible or fixed, get no view.
    if (isSpace()) return nullptr;
    double scale = Screen::mainScreen().scale();
    auto button = Button::buttonWithType(ButtonType::Custom);
    std::string text = title_;
    gfx::ImagePtr picture = image_;
    // A system item's own title replaces title_; symbol items with an empty title draw their
    // symbol in place of image_.
    if (systemItem_) {
        text = systemTitle(*systemItem_);
        if (text.empty()) picture = barSystemItemImage(*systemItem_, scale);
    }
    if (!text.empty()) {
        button->setTitle(text);
        button->titleLabel().setFont(gfx::Font::boldSystemFont(12));
        button->setTitleShadowColor(gfx::Color::white(0, 0.5));
        button->titleLabel().setShadowOffset(gfx::Size(0, -1));
    }
    if (picture) button->setImage(picture);
    // The plain look is used only when the bar allows it; otherwise a plain item gets a bordered
    // face.
    bool plain = plainAllowed && style_ == BarButtonItemStyle::Plain;
    if (plain) {
        button->setShowsTouchWhenHighlighted(true);
    } else {
        // Tint comes first from the item, then the bar, then the bar style's default; the Done
        // style always uses its fixed blue.
        gfx::Color tint = tint_.value_or(barTint.value_or(defaultTint(barStyle)));
        if (style_ == BarButtonItemStyle::Done) tint = gfx::Color(0.2, 0.4, 0.86);
        button->setBackgroundImage(borderedFace(tint, scale));
    }
    double contentWidth = 0;
    if (!text.empty()) contentWidth += gfx::measureLine(text, button->titleLabel().font(), 0).width;
    if (picture) contentWidth += picture->size().width;
    // An explicit width wins; otherwise it is content plus 12 (plain) or 20 (bordered) padding, at
    // least 32. For example, a bordered title measuring 40 gives 60, and a plain 20-point symbol
    // gives max(32, 32) = 32.
    double w = width_ > 0 ? width_ : std::max(kMinItemWidth, contentWidth + (plain ? 12 : 20));
    // A plain image-only button is 44 high; every other item is 30.
    button->setFrame(Rect(0, 0, w, plain && picture && text.empty() ? 44 : kItemHeight));
    button->setEnabled(enabled_);
    // The target holds only a weak reference, so the button does not keep the item alive, and a
    // tap after the item is gone does nothing.
    std::weak_ptr<BarButtonItem> weak = weak_from_this();
    button->addTarget(this, [weak](Control&, Event*) {
        if (auto item = weak.lock()) item->press();
    }, kControlEventTouchUpInside);
    // Each call makes a fresh button and points view_ at it, so setEnabled no longer reaches an
    // earlier button.
    view_ = button;
    return button;
}

// ---- symbols ----

gfx::ImagePtr barSystemItemImage(BarButtonSystemItem item, double scale) {
    // Symbols are drawn in white on a 20-point square at the given scale; a failed context yields
    // nullptr.
    const double s = 20;
    auto ctx = gfx::Context::createBitmap(int(s * scale), int(s * scale), scale, gfx::Origin::TopLeft);
    if (!ctx) return nullptr;
    gfx::Context& c = *ctx;
    c.setFillColor(gfx::Color::whiteColor());
    c.setStrokeColor(gfx::Color::whiteColor());
    c.setLineWidth(2);
    c.setLineCap(gfx::LineCap::Round);
    c.setLineJoin(gfx::LineJoin::Round);
    // Fills a closed triangle through three points in the current fill colour.
    auto triangle = [&](Point a, Point b, Point d) {
        c.beginPath();
        c.moveTo(a.x, a.y);
        c.lineTo(b.x, b.y);
        c.lineTo(d.x, d.y);
        c.closePath();
        c.fillPath();
    };
    switch (item) {
        case BarButtonSystemItem::Add:
            c.fillRect(Rect(3, 9, 14, 2.5));
            c.fillRect(Rect(8.75, 3, 2.5, 14));
            break;
        case BarButtonSystemItem::Compose:
            c.strokeRect(Rect(2, 5, 12, 13));
            // strokeLineSegments takes points in pairs, one segment per pair.
            c.strokeLineSegments({Point(8, 12), Point(18, 2)});
            break;
        case BarButtonSystemItem::Reply:
            triangle(Point(2, 9), Point(9, 3), Point(9, 15));
            c.strokeLineSegments({Point(8, 9), Point(17, 9), Point(17, 9), Point(17, 17)});
            break;
        case BarButtonSystemItem::Action:
            c.strokeRect(Rect(3, 8, 14, 10));
            c.strokeLineSegments({Point(10, 13), Point(10, 2), Point(10, 2), Point(6, 6), Point(10, 2), Point(14, 6)});
            break;
        case BarButtonSystemItem::Organize:
            c.strokeRect(Rect(2, 7, 16, 11));
            c.fillRect(Rect(2, 3, 16, 3));
            break;
        case BarButtonSystemItem::Bookmarks:
            c.strokeRect(Rect(4, 2, 12, 16));
            c.fillRect(Rect(7, 2, 3, 8));
            break;
        case BarButtonSystemItem::Search:
            c.strokeEllipseInRect(Rect(2, 2, 11, 11));
            c.setLineWidth(3);
            c.strokeLineSegments({Point(11.5, 11.5), Point(18, 18)});
            break;
        case BarButtonSystemItem::Refresh:
            c.beginPath();
            c.addArc(10, 10, 7, -std::numbers::pi * 0.35, std::numbers::pi * 1.4, false);
            c.strokePath();
            triangle(Point(13, 1), Point(19, 6), Point(12, 8));
            break;
        case BarButtonSystemItem::Stop:
            c.setLineWidth(2.5);
            c.strokeLineSegments({Point(4, 4), Point(16, 16), Point(16, 4), Point(4, 16)});
            break;
        case BarButtonSystemItem::Camera:
            c.fillRect(Rect(2, 6, 16, 11));
            c.fillRect(Rect(7, 3, 6, 3));
            c.setFillColor(gfx::Color::clear());
            // clearRect erases pixels, leaving a transparent square inside the filled body.
            c.clearRect(Rect(7, 8.5, 6, 6));
            break;
        case BarButtonSystemItem::Trash:
            c.fillRect(Rect(3, 3, 14, 2));
            c.fillRect(Rect(8, 1, 4, 2));
            c.strokeRect(Rect(5, 6, 10, 12));
            break;
        case BarButtonSystemItem::Play: triangle(Point(5, 3), Point(17, 10), Point(5, 17)); break;
        case BarButtonSystemItem::Pause:
            c.fillRect(Rect(5, 3, 3.5, 14));
            c.fillRect(Rect(11.5, 3, 3.5, 14));
            break;
        case BarButtonSystemItem::Rewind:
            triangle(Point(10, 4), Point(2, 10), Point(10, 16));
            triangle(Point(18, 4), Point(10, 10), Point(18, 16));
            break;
        case BarButtonSystemItem::FastForward:
            triangle(Point(2, 4), Point(10, 10), Point(2, 16));
            triangle(Point(10, 4), Point(18, 10), Point(10, 16));
            break;
        case BarButtonSystemItem::PageCurl:
            triangle(Point(18, 6), Point(18, 18), Point(6, 18));
            c.strokeLineSegments({Point(2, 2), Point(18, 2), Point(2, 2), Point(2, 18)});
            break;
        // Titled items and spaces have no symbol and get nullptr.
        default: return nullptr;
    }
    return ctx->makeImage();
}

}  // namespace ui
