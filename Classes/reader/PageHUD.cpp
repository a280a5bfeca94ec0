/*
 * Builds a translucent pill that shows a page label, an optional pen icon, and an optional
 * bookmark icon with its name, and fades it in and out. layoutPageHUD is a pure function that
 * computes every frame from measured sizes. layoutSubviews feeds it measurements, applies the
 * result, and cuts the bookmark name to fit with fitPageHUDBookmarkName. showWithAnimated
 * schedules closePageHUD on the main run loop under one selector key. Each show, hideAtOnce and
 * the destructor cancel that key first, so at most one close is pending.
 */
#include "reader/PageHUD.h"

#include <algorithm>
#include <cmath>

#include "core/PathUtils.h"
#include "fnd/RunLoop.h"
#include "gfx/Font.h"
#include "ui/ImageView.h"
#include "ui/Label.h"

namespace korvane {

namespace {
// One key for the delayed close, so every cancel and schedule call addresses the same request.
constexpr const char* kCloseSelector = "closePageHUD";

// Shared look for both labels: white text, a half-black shadow one point down, no background and
// no touches.
std::shared_ptr<ui::Label> hudLabel(const gfx::Font& font) {
    auto label = std::make_shared<ui::Label>();
    label->setFont(font);
    label->setTextColor(gfx::Color::white(1));
    label->setBackgroundColor(std::nullopt);
    label->setOpaque(false);
    label->setTextAlignment(gfx::TextAlignment::Left);
    label->setShadowColor(gfx::Color(0, 0, 0, 0.5));
    label->setShadowOffset(gfx::Size(0, 1));
    label->setBaselineAdjustment(ui::BaselineAdjustment::AlignCenters);
    label->setUserInteractionEnabled(false);
    label->setAutoresizingMask(ui::kAutoresizingFlexibleWidth | ui::kAutoresizingFlexibleHeight);
    return label;
}

std::shared_ptr<ui::ImageView> hudIcon(const char* name) {
    auto icon = std::make_shared<ui::ImageView>(ui::StretchableImage(loadImageNamed(name)));
    icon->setContentMode(ui::ContentMode::Center);
    icon->setAutoresizingMask(ui::kAutoresizingFlexibleHeight);
    return icon;
}

// An icon without an image measures zero, so it takes no width in the layout.
gfx::Size iconSize(const ui::ImageView& icon) { return icon.image() ? icon.image()->size() : gfx::Size(); }

// The length of the page mark a bookmark's name ends with (" - P.37", "P.5"), 0 when none.
std::size_t hudPageMarkLength(const std::string& name) {
    // For "Intro - P.37", i goes from 12 to 10 over the digits, to 8 over "P.", then to 5 over " -
    // ", giving 7.
    std::size_t i = name.size();
    while (i > 0 && name[i - 1] >= '0' && name[i - 1] <= '9') --i;
    // No digits, too short, or no "P." before the digits gives 0; "Chapter 3" therefore keeps no
    // mark.
    if (i == name.size() || i < 2 || name.compare(i - 2, 2, "P.") != 0) return 0;
    i -= 2;
    while (i > 0 && (name[i - 1] == ' ' || name[i - 1] == '-')) --i;
    return name.size() - i;
}

// The start of the UTF-8 character before byte `end`.
std::size_t hudPreviousCharacter(const std::string& s, std::size_t end) {
    // Steps back over UTF-8 continuation bytes (10xxxxxx), so erasing from the result removes a
    // whole character; end must be at least 1.
    std::size_t i = end - 1;
    while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
    return i;
}

}  // namespace

std::string fitPageHUDBookmarkName(const std::string& name, const gfx::Font& font, double width) {
    // A name that already fits comes back unchanged, with no ellipsis.
    if (gfx::measureLine(name, font).width <= width) return name;
    static const std::string kEllipsis = "\u2026";
    // The page mark is split off so the cut only shortens the text before it.
    std::string mark = name.substr(name.size() - hudPageMarkLength(name));
    if (gfx::measureLine(kEllipsis + mark, font).width > width) mark.clear();  // no room for it
    std::string head = name.substr(0, name.size() - mark.size());
    // Drops one whole character at a time until head, ellipsis and mark fit together; head may end
    // up empty.
    while (!head.empty() && gfx::measureLine(head + kEllipsis + mark, font).width > width)
        head.erase(hudPreviousCharacter(head, head.size()));
    // Cut between words where that keeps most of what fits.
    const std::size_t space = head.find_last_of(' ');
    // The trim needs a space past the start, lying in the last third of head and before the mark,
    // and the cut must not already sit on a space. For example, "A quiet wi" cut from "A quiet
    // winter" has its space at 7, which is at least 6, and the next character is 'n', so head
    // becomes "A quiet".
    if (space != std::string::npos && space > 0 && space >= head.size() * 2 / 3 &&
        space < name.size() - mark.size() && name[head.size()] != ' ')
        head.erase(space);
    while (!head.empty() && head.back() == ' ') head.pop_back();
    return head + kEllipsis + mark;
}

PageHUDLayout layoutPageHUD(gfx::Size pageText, bool showPen, gfx::Size penIcon, bool showBookmark,
                            gfx::Size bookmarkIcon, double bookmarkTextWidth, double height, double maximumWidth) {
    PageHUDLayout out;
    // A 10-point left inset and 3 points above and below the text set the overall height.
    out.pageLabel = gfx::Rect(10, 3, pageText.width, pageText.height);
    double right = 10 + pageText.width;
    const double bottom = 3 + pageText.height;
    // The gaps are 4 before the pen, 2 before the bookmark icon and 1 before its name, each
    // measured from a truncated right edge so frames start on whole points.
    double x = std::trunc(right) + 4;
    if (showPen) {
        out.penIcon = gfx::Rect(x, 0, penIcon.width, height);
        right = x + penIcon.width;
        x = std::trunc(right) + 2;
    }
    if (showBookmark) {
        out.bookmarkIcon = gfx::Rect(x, 0, bookmarkIcon.width, height);
        const double x2 = std::trunc(x + bookmarkIcon.width) + 1;
        // With a limit, the name gets only what fits before the 10-point right margin, never below
        // 0; a limit of 200 with x2 at 120 allows at most 70.
        if (maximumWidth > 0) bookmarkTextWidth = std::max(0.0, std::min(bookmarkTextWidth, maximumWidth - 10 - x2));
        out.bookmarkLabel = gfx::Rect(x2, 0, bookmarkTextWidth, height);
        right = x2 + bookmarkTextWidth;
    }
    out.size = gfx::Size(right + 10, bottom + 3);
    // A radius of half the height makes the ends fully round.
    out.cornerRadius = out.size.height / 2;
    return out;
}

PageHUD::PageHUD() : ui::View(gfx::Rect()) {
    pageLabel_ = hudLabel(gfx::Font::named("Helvetica-Bold", 16));
    pageLabel_->setText("0000 of 0000");
    penIcon_ = hudIcon("icon_pen.png");
    bookmarkIcon_ = hudIcon("icon_bookmark.png");
    bookmarkLabel_ = hudLabel(gfx::Font::named("Helvetica", 14));
    bookmarkLabel_->setLineBreakMode(gfx::LineBreakMode::TailTruncation);
    // Half-black backdrop that starts invisible at alpha 0 and takes no touches.
    setBackgroundColor(gfx::Color(0, 0, 0, 0.5));
    setOpaque(false);
    setUserInteractionEnabled(false);
    setAutoresizingMask(ui::kAutoresizingFlexibleRightMargin | ui::kAutoresizingFlexibleTopMargin);
    setAlpha(0);
    addSubview(pageLabel_);
    addSubview(penIcon_);
    addSubview(bookmarkIcon_);
    addSubview(bookmarkLabel_);
}

// The pending close holds only a weak pointer, but it is cancelled here too, so nothing is left
// scheduled for this HUD.
PageHUD::~PageHUD() { fnd::RunLoop::main().cancelPerformRequests(this, kCloseSelector); }

void PageHUD::layoutSubviews() {
    // The icons take the HUD's height, which this layout sets: a second pass settles them.
    // The label shows the name cut to fit; a text set on it since is a new name.
    if (bookmarkLabel_->text() != bookmarkShown_) bookmarkName_ = bookmarkLabel_->text();
    // When the first pass finds the frame already at the computed size, the loop stops there.
    for (int pass = 0; pass < 2; ++pass) {
        const PageHUDLayout l = layoutPageHUD(
            gfx::measureLine(pageLabel_->text(), pageLabel_->font()), showPen_, iconSize(*penIcon_), showBookmark_,
            iconSize(*bookmarkIcon_), gfx::measureLine(bookmarkName_, bookmarkLabel_->font()).width,
            bounds().size.height, maximumWidth_);
        const bool sameSize = l.size == bounds().size;
        setFrame(gfx::Rect(frame().origin, l.size));
        pageLabel_->setFrame(l.pageLabel);
        penIcon_->setHidden(!showPen_);
        if (showPen_) penIcon_->setFrame(l.penIcon);
        bookmarkIcon_->setHidden(!showBookmark_);
        bookmarkLabel_->setHidden(!showBookmark_);
        if (showBookmark_) {
            bookmarkIcon_->setFrame(l.bookmarkIcon);
            bookmarkLabel_->setFrame(l.bookmarkLabel);
            bookmarkShown_ = fitPageHUDBookmarkName(bookmarkName_, bookmarkLabel_->font(), l.bookmarkLabel.size.width);
            bookmarkLabel_->setText(bookmarkShown_);
        }
        layer().setCornerRadius(l.cornerRadius);
        if (sameSize) break;
    }
}

void PageHUD::showWithAnimated(bool animated) {
    // Layout runs first, so the size and the cut name are current before the HUD becomes visible.
    layoutSubviews();
    // It fades only from hidden; a show while already showing snaps to full alpha and just
    // restarts the timer.
    if (animated && !isShowing_) {
        setAlpha(0);
        ui::View::animate(kFadeInDuration, [this] { setAlpha(1); });
    } else {
        setAlpha(1);
    }
    isShowing_ = true;
    // Cancelling before scheduling restarts the countdown, so repeated shows keep the HUD up until
    // kShowDuration after the last one.
    fnd::RunLoop::main().cancelPerformRequests(this, kCloseSelector);
    // A weak pointer keeps the delayed block from holding the HUD alive; if the HUD is gone,
    // nothing runs.
    std::weak_ptr<ui::View> weak = sharedFromThis();
    fnd::RunLoop::main().performAfterDelay(this, kCloseSelector, kShowDuration, [weak] {
        if (auto self = std::static_pointer_cast<PageHUD>(weak.lock())) self->closePageHUD();
    });
}

void PageHUD::closePageHUD() {
    ui::View::animate(kFadeOutDuration, [this] { setAlpha(0); });
    // isShowing_ clears at once while the fade still runs, so a show during the fade starts again
    // from alpha 0.
    isShowing_ = false;
}

void PageHUD::hideAtOnce() {
    // Unlike closePageHUD there is no fade: the pending close is cancelled and the HUD disappears
    // at once.
    fnd::RunLoop::main().cancelPerformRequests(this, kCloseSelector);
    setAlpha(0);
    isShowing_ = false;
}

}  // namespace korvane
