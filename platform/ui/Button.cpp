/*
 * Implements a control whose titles, title colours, shadow colours, images and background images
 * are kept per control state in maps and read with a fallback to the normal state's value. Every
 * setter and every state change runs updateContent, which loads the current values into the title
 * label and the image view and then asks for layout and display. layoutSubviews places the image
 * and the title as one run inside the content rect. drawRect paints the background image or,
 * without one, a shape chosen by the button type, and then an optional glow while highlighted.
 */
#include "ui/Button.h"

#include <algorithm>
#include <cmath>

namespace ui {

using gfx::Point;
using gfx::Rect;
using gfx::Size;

// The frame starts empty; only the Info, DetailDisclosure and ContactAdd types get a fixed size
// here, and sizeThatFits keeps returning that frame for them.
Button::Button(ButtonType type) : Control(Rect()), type_(type) {
    imageView_ = std::make_shared<ImageView>();
    imageView_->setContentMode(ContentMode::Center);
    addSubview(imageView_);
    titleLabel_ = std::make_shared<Label>();
    titleLabel_->setBackgroundColor(std::nullopt);
    titleLabel_->setOpaque(false);
    titleLabel_->setFont(gfx::Font::boldSystemFont(15));
    titleLabel_->setLineBreakMode(gfx::LineBreakMode::MiddleTruncation);
    titleLabel_->setShadowOffset(Size());
    // The label stays hidden until updateContent finds a non-empty title.
    titleLabel_->setHidden(true);
    addSubview(titleLabel_);
    switch (type) {
        case ButtonType::InfoLight:
        case ButtonType::InfoDark:
            setFrame(Rect(0, 0, 18, 19));
            showsTouch_ = true;
            break;
        case ButtonType::DetailDisclosure: setFrame(Rect(0, 0, 29, 31)); break;
        case ButtonType::ContactAdd: setFrame(Rect(0, 0, 29, 29)); break;
        case ButtonType::RoundedRect:
            titleColors_[kControlStateNormal] = gfx::Color(0.196, 0.31, 0.522);
            titleColors_[kControlStateHighlighted] = gfx::Color::whiteColor();
            break;
        case ButtonType::Custom: break;
    }
    // Runs once the subviews exist, so the RoundedRect title colours set above reach the label at
    // once.
    updateContent();
}

std::shared_ptr<Button> Button::buttonWithType(ButtonType type) { return std::make_shared<Button>(type); }

// ---- values per state ----

void Button::setTitle(std::optional<std::string> title, unsigned state) {
    // An empty optional removes the entry for that state, so lookup falls back to the normal
    // state's value instead of storing "no title".
    if (title)
        titles_[state] = std::move(*title);
    else
        titles_.erase(state);
    updateContent();
}

std::optional<std::string> Button::titleForState(unsigned state) const { return lookup(titles_, state); }

void Button::setTitleColor(std::optional<gfx::Color> color, unsigned state) {
    if (color)
        titleColors_[state] = *color;
    else
        titleColors_.erase(state);
    updateContent();
}

std::optional<gfx::Color> Button::titleColorForState(unsigned state) const { return lookup(titleColors_, state); }

void Button::setTitleShadowColor(std::optional<gfx::Color> color, unsigned state) {
    if (color)
        shadowColors_[state] = *color;
    else
        shadowColors_.erase(state);
    updateContent();
}

std::optional<gfx::Color> Button::titleShadowColorForState(unsigned state) const {
    return lookup(shadowColors_, state);
}

// Only the bitmap is kept for the foreground image; any caps in the StretchableImage are dropped,
// whereas setBackgroundImage stores the whole value.
void Button::setImage(const StretchableImage& image, unsigned state) {
    if (image.image)
        images_[state] = image.image;
    else
        images_.erase(state);
    updateContent();
}

gfx::ImagePtr Button::imageForState(unsigned state) const { return lookup(images_, state).value_or(nullptr); }

void Button::setBackgroundImage(const StretchableImage& image, unsigned state) {
    if (image.image)
        backgrounds_[state] = image;
    else
        backgrounds_.erase(state);
    updateContent();
}

StretchableImage Button::backgroundImageForState(unsigned state) const {
    return lookup(backgrounds_, state).value_or(StretchableImage());
}

gfx::Color Button::currentTitleColor() const {
    // Falls back to white when neither this state nor the normal state has a colour.
    if (auto c = titleColorForState(state())) return *c;
    return gfx::Color::whiteColor();
}

void Button::stateDidChange() {
    // The content is refreshed before the base class hears of the change.
    updateContent();
    Control::stateDidChange();
}

void Button::updateContent() {
    unsigned s = state();
    std::string title = currentTitle();
    titleLabel_->setText(title);
    titleLabel_->setHidden(title.empty());
    titleLabel_->setTextColor(currentTitleColor());
    titleLabel_->setShadowColor(titleShadowColorForState(s));

    gfx::ImagePtr image;
    // Only an image set for exactly this state is used unchanged; a fallback to the normal image
    // may be darkened or faded. The highlighted bit is tested first, so a state that is both
    // highlighted and disabled gets the darkened image.
    if (auto exact = images_.find(s); exact != images_.end()) {
        image = exact->second;
    } else if (gfx::ImagePtr normal = imageForState(kControlStateNormal)) {
        image = normal;
        if ((s & kControlStateHighlighted) && adjustsWhenHighlighted_) image = darkenedImage(normal);
        else if ((s & kControlStateDisabled) && adjustsWhenDisabled_) image = fadedImage(normal);
    }
    imageView_->setImage(image);
    imageView_->setHidden(!image);
    // A new title or image can change the sizes the layout depends on, so layout and display are
    // both requested.
    setNeedsLayout();
    setNeedsDisplay();
}

// ---- layout ----

Size Button::titleSize() const {
    const std::string& t = titleLabel_->text();
    // An empty title measures as zero, which the rect methods treat as "no title".
    return t.empty() ? Size() : gfx::measureLine(t, titleLabel_->font(), 0);
}

Size Button::imageSize() const {
    const gfx::ImagePtr& img = imageView_->image();
    return img ? img->size() : Size();
}

Rect Button::contentRectForBounds(const Rect& b) const { return contentInsets_.inset(b); }

namespace {

// Places a run of `length` in [start, start + avail) by alignment (0 centre, 1 leading, 2 trailing).
double place(int align, double start, double avail, double length) {
    // Example with start 10, avail 100, length 40: leading gives 10, trailing 70, centred 10 + 30
    // = 40.
    switch (align) {
        case 1: return start;
        case 2: return start + avail - length;
        default: return start + (avail - length) / 2;
    }
}

int hCode(ControlContentHorizontalAlignment a) {
    switch (a) {
        case ControlContentHorizontalAlignment::Left:
        // Fill places horizontally like leading; titleRectForContentRect widens the title
        // separately.
        case ControlContentHorizontalAlignment::Fill: return 1;
        case ControlContentHorizontalAlignment::Right: return 2;
        case ControlContentHorizontalAlignment::Center: break;
    }
    return 0;
}

int vCode(ControlContentVerticalAlignment a) {
    switch (a) {
        case ControlContentVerticalAlignment::Top: return 1;
        case ControlContentVerticalAlignment::Bottom: return 2;
        // Vertical Fill centres here; imageRectForContentRect stretches the image's height itself.
        default: return 0;
    }
}

// Insets move a part: half the difference when centred, the leading or trailing inset otherwise.
double shift(int align, double lead, double trail) {
    switch (align) {
        case 1: return lead;
        case 2: return -trail;
        // Example: a centred part with leading inset 10 and trailing inset 4 moves by (10 - 4) / 2
        // = 3.
        default: return (lead - trail) / 2;
    }
}

}  // namespace

Rect Button::imageRectForContentRect(const Rect& cr) const {
    Size is = imageSize(), ts = titleSize();
    // Without an image the rect is empty, at the content centre, so the view still gets a finite
    // frame.
    if (is == Size()) return Rect(cr.midX(), cr.midY(), 0, 0);
    int h = hCode(contentHorizontalAlignment()), v = vCode(contentVerticalAlignment());
    // Image and title are placed together as one run, with the title capped to the width left
    // after the image. Example: content width 100, image 20, title 50 gives a run of 70; centred,
    // the image starts at x 15.
    double total = is.width + std::min(ts.width, std::max(0.0, cr.size.width - is.width));
    double x = place(h, cr.minX(), cr.size.width, total) + shift(h, imageInsets_.left, imageInsets_.right);
    double y = place(v, cr.minY(), cr.size.height, is.height) + shift(v, imageInsets_.top, imageInsets_.bottom);
    if (contentVerticalAlignment() == ControlContentVerticalAlignment::Fill)
        return Rect(x, cr.minY() + imageInsets_.top, is.width, std::max(0.0, cr.size.height - imageInsets_.top - imageInsets_.bottom));
    return Rect(x, y, is.width, is.height);
}

Rect Button::titleRectForContentRect(const Rect& cr) const {
    Size is = imageSize(), ts = titleSize();
    if (ts == Size()) return Rect(cr.midX(), cr.midY(), 0, 0);
    int h = hCode(contentHorizontalAlignment()), v = vCode(contentVerticalAlignment());
    double room = std::max(0.0, cr.size.width - is.width - titleInsets_.left - titleInsets_.right);
    // Horizontal Fill gives the title all the room left over after the image and the title insets;
    // otherwise the title keeps its measured width, capped to that room.
    double w = contentHorizontalAlignment() == ControlContentHorizontalAlignment::Fill ? room : std::min(ts.width, room);
    double total = is.width + w;
    // The title follows the image in the same run: in the example above, room 80 and width 50 give
    // a run of 70, so the title starts at 15 + 20 = 35.
    double x = place(h, cr.minX(), cr.size.width, total) + is.width + shift(h, titleInsets_.left, titleInsets_.right);
    // The title's height is capped to the content height, so a short button clips it instead of
    // overflowing.
    double th = std::min(ts.height, cr.size.height);
    double y = place(v, cr.minY(), cr.size.height, th) + shift(v, titleInsets_.top, titleInsets_.bottom);
    return Rect(x, y, w, th);
}

void Button::layoutSubviews() {
    Rect cr = contentRectForBounds(bounds());
    imageView_->setFrame(imageRectForContentRect(cr));
    titleLabel_->setFrame(titleRectForContentRect(cr));
}

Size Button::sizeThatFits(const Size&) const {
    Size is = imageSize(), ts = titleSize();
    // Image and title widths add up and the taller of the two sets the height, plus the content
    // insets. Example: image 20x20 and title 50x18 with no insets give 70x20.
    Size s(is.width + ts.width + contentInsets_.left + contentInsets_.right,
           std::max(is.height, ts.height) + contentInsets_.top + contentInsets_.bottom);
    // A background image sets a minimum size, so its artwork is not squeezed.
    if (StretchableImage bg = currentBackgroundImage()) {
        s.width = std::max(s.width, bg.size().width);
        s.height = std::max(s.height, bg.size().height);
    }
    // The drawn types keep the fixed frame given by the constructor.
    if (type_ != ButtonType::Custom && type_ != ButtonType::RoundedRect) return frame().size;
    return s;
}

// ---- drawing ----

void Button::drawRect(gfx::Context& c, const Rect&) {
    Rect b = bounds();
    unsigned s = state();
    StretchableImage bg;
    // Same fallback as the foreground image: an exact entry is used as is; otherwise the normal
    // background is darkened or faded for the state.
    if (auto exact = backgrounds_.find(s); exact != backgrounds_.end()) {
        bg = exact->second;
    } else if (StretchableImage normal = backgroundImageForState(kControlStateNormal)) {
        bg = normal;
        if ((s & kControlStateHighlighted) && adjustsWhenHighlighted_)
            bg.image = darkenedImage(normal.image);
        else if ((s & kControlStateDisabled) && adjustsWhenDisabled_)
            bg.image = fadedImage(normal.image);
    }
    if (bg) {
        drawStretchableImage(c, bg, b);
    } else if (type_ == ButtonType::RoundedRect) {
        // Insetting by half a point keeps the 1-point stroke, which is centred on the path, inside
        // the bounds.
        Rect r = b.insetBy(0.5, 0.5);
        c.beginPath();
        c.addRoundedRect(r, 9);
        c.setFillColor((s & kControlStateHighlighted) ? gfx::Color(0.02, 0.45, 0.96) : gfx::Color::whiteColor());
        c.fillPath();
        c.beginPath();
        c.addRoundedRect(r, 9);
        c.setStrokeColor(gfx::Color::white(0.55));
        c.setLineWidth(1);
        c.strokePath();
    } else if (type_ == ButtonType::InfoLight || type_ == ButtonType::InfoDark) {
        gfx::Color ink = type_ == ButtonType::InfoLight ? gfx::Color::whiteColor() : gfx::Color::white(0.35);
        // Two points smaller than the shorter side, leaving room for the 1.8-wide stroke; the
        // default 18x19 frame gives d = 16.
        double d = std::min(b.size.width, b.size.height) - 2;
        Rect circle(b.midX() - d / 2, b.midY() - d / 2, d, d);
        c.setStrokeColor(ink);
        c.setLineWidth(1.8);
        c.strokeEllipseInRect(circle.insetBy(0.9, 0.9));
        c.setFillColor(ink);
        // The dot sits a fifth of the way down the circle and the bar runs from 40% to 80% of its
        // height.
        c.fillEllipseInRect(Rect(b.midX() - 1.2, circle.minY() + d * 0.2, 2.4, 2.4));
        c.fillRect(Rect(b.midX() - 1, circle.minY() + d * 0.4, 2, d * 0.4));
    } else if (type_ == ButtonType::ContactAdd || type_ == ButtonType::DetailDisclosure) {
        // Six points smaller than the shorter side; the 29x29 ContactAdd frame gives d = 23, and
        // each arm of the plus is 60% of d.
        double d = std::min(b.size.width, b.size.height) - 6;
        Rect circle(b.midX() - d / 2, b.midY() - d / 2, d, d);
        c.setFillColor(gfx::Color(0.14, 0.44, 0.86));
        c.fillEllipseInRect(circle);
        c.setFillColor(gfx::Color::whiteColor());
        if (type_ == ButtonType::ContactAdd) {
            c.fillRect(Rect(b.midX() - d * 0.3, b.midY() - 1.25, d * 0.6, 2.5));
            c.fillRect(Rect(b.midX() - 1.25, b.midY() - d * 0.3, 2.5, d * 0.6));
        } else {
            c.setStrokeColor(gfx::Color::whiteColor());
            c.setLineWidth(2.5);
            // Two segments meeting at the point (midX + 3, midY) draw a chevron pointing right.
            c.strokeLineSegments({Point(b.midX() - 2, b.midY() - d * 0.25), Point(b.midX() + 3, b.midY()),
                                  Point(b.midX() + 3, b.midY()), Point(b.midX() - 2, b.midY() + d * 0.25)});
        }
    }
    if (showsTouch_ && (s & kControlStateHighlighted)) {
        double r = 10;
        gfx::Gradient glow = gfx::Gradient::make({gfx::Color::white(1, 0.85), gfx::Color::white(1, 0)});
        // The state is saved because the clip is restored once the glow is drawn; the glow is a
        // disc of radius 15 points fading from 85% white to clear.
        c.save();
        c.beginPath();
        c.addEllipseInRect(Rect(b.midX() - r * 1.5, b.midY() - r * 1.5, r * 3, r * 3));
        c.clip();
        c.drawRadialGradient(glow, Point(b.midX(), b.midY()), 0, Point(b.midX(), b.midY()), r * 1.5);
        c.restore();
    }
}

}  // namespace ui
