// What the reading screen lays over the pages: the page HUD, the progress of the open book's
// cache generation, short notices, the ends of the book and the ad settings.
#include <algorithm>
#include <cmath>
#include <filesystem>

#include "Mediator/AdView.h"
#include "core/ContentInfo.h"
#include "core/PathUtils.h"
#include "core/Preferences.h"
#include "dialogs/NotificationView.h"
#include "dialogs/TouchDetectionView.h"
#include "fnd/Localization.h"
#include "fnd/Log.h"
#include "fnd/Strings.h"
#include "gfx/Color.h"
#include "gfx/Font.h"
#include "reader/BookViewController.h"
#include "reader/BookViewMenuController.h"
#include "reader/NoteMenu.h"
#include "reader/PageHUD.h"
#include "reader/PathElement.h"
#include "ui/Label.h"
#include "ui/NavigationController.h"

namespace korvane {

namespace {

// The gap to the view's edges, which is also the gap between the pill and a bar it is lifted
// above.
constexpr double kHUDMargin = 4;

}  // namespace

// ---- page HUD ----

std::string BookViewController::pageHUDText(int currentPage, int pagesShown, int numberOfPages) {
    // Example: currentPage 4 with two pages shown in a 120-page book gives "5-6 / 120".
    if (pagesShown == 2) return fnd::format("%d-%d / %d", currentPage + 1, currentPage + 2, numberOfPages);
    return fnd::format("%d / %d", currentPage + 1, numberOfPages);
}

void BookViewController::createHUD() {
    if (!view()) return;
    // An existing progress pill is parked 10 points in from the bottom-right corner and hidden
    // while the HUD is rebuilt.
    if (progressHUD_) {
        const gfx::Size size = view()->bounds().size;
        const gfx::Rect f = progressHUD_->frame();
        progressHUD_->setFrame(gfx::Rect(size.width - f.size.width - 10, size.height - f.size.height - 10,
                                         f.size.width, f.size.height));
        progressHUD_->setAutoresizingMask(ui::kAutoresizingFlexibleLeftMargin | ui::kAutoresizingFlexibleTopMargin);
        progressHUD_->layer().setCornerRadius(5);
        progressHUD_->setHidden(true);
    }
    // The old HUD is removed first, so only one is ever a subview.
    releaseHUD();
    pageHUD_ = std::make_shared<PageHUD>();
    view()->addSubview(pageHUD_);
}

void BookViewController::releaseHUD() {
    if (pageHUD_) pageHUD_->removeFromSuperview();
    pageHUD_.reset();
}

void BookViewController::showPageHUD(bool animated) {
    if (!pageHUD_ || !view() || !contentInfo_) return;
    // With the preference off, the HUD is neither updated nor shown.
    if (!Preferences::getBool("show_page_number")) return;
    const int count = numberOfPages();
    // The last page counts as one page shown. Example: count 10 and currentPage_ 9 give "10 / 10".
    const int shown = currentPage_ >= count - 1 ? 1 : numberOfPagesInView();
    pageHUD_->pageLabel()->setText(pageHUDText(currentPage_, shown, count));
    bool pen = false;
    std::optional<std::string> bookmark;
    for (int i = 0; i < shown; ++i) {
        const int page = currentPage_ + i;
        // The pen shows when any page in view has a note file. The bookmark name is taken from the
        // first page in view that has a bookmark.
        if (auto note = getNoteFilePath(contentInfo_->path(), page)) {
            std::error_code ec;
            if (std::filesystem::exists(*note, ec)) pen = true;
        }
        if (!bookmark) bookmark = pageBookmarkName(page);
    }
    pageHUD_->setShowPen(pen);
    pageHUD_->setShowBookmark(bookmark.has_value());
    pageHUD_->bookmarkLabel()->setText(bookmark.value_or(""));
    const gfx::Size area = view()->bounds().size;
    // The HUD may grow no wider than the view less its two margins.
    pageHUD_->setMaximumWidth(area.width - 2 * kHUDMargin);
    // Layout runs before the bounds are read, so the size fits the new text.
    pageHUD_->layoutSubviews();
    const gfx::Size hud = pageHUD_->bounds().size;
    gfx::Point origin(kHUDMargin, area.height - kHUDMargin - hud.height);
    // When the note menu sits at the bottom, the HUD moves to the top-left corner instead.
    if (isNoteMenuAtBottom()) origin = gfx::Point(kHUDMargin, kHUDMargin);
    // The centre is floored to whole points.
    pageHUD_->setCenter(gfx::Point(std::floor(origin.x + hud.width / 2), std::floor(origin.y + hud.height / 2)));
    view()->bringSubviewToFront(pageHUD_.get());
    pageHUD_->showWithAnimated(animated);
    placeProgressOfCacheGeneration();  // clear of the HUD as it is now
}

// ---- cache-generation progress ----

void BookViewController::createProgressBarOfCacheGeneration() {
    // The pill is made once and reused for later reports.
    if (progressHUD_ || !view()) return;
    progressHUD_ = std::make_shared<ui::View>(gfx::Rect());
    progressHUD_->setAutoresizingMask(ui::kAutoresizingFlexibleLeftMargin | ui::kAutoresizingFlexibleTopMargin);
    progressHUD_->setBackgroundColor(gfx::Color::white(0.25, 0.64));
    // Touches pass through the pill to the page.
    progressHUD_->setUserInteractionEnabled(false);
    // The pill starts hidden, and progress() fades it in.
    progressHUD_->setHidden(true);
    progressLabel_ = std::make_shared<ui::Label>(gfx::Rect());
    progressLabel_->setAutoresizingMask(ui::kAutoresizingFlexibleWidth | ui::kAutoresizingFlexibleHeight);
    progressLabel_->setTextColor(gfx::Color::whiteColor());
    progressLabel_->setFont(gfx::Font::named("Helvetica-Bold", 12));
    progressLabel_->setTextAlignment(gfx::TextAlignment::Center);
    progressLabel_->setBaselineAdjustment(ui::BaselineAdjustment::AlignCenters);
    progressLabel_->setBackgroundColor(gfx::Color::clear());
    progressLabel_->setShadowColor(gfx::Color::white(0.25, 1));
    progressLabel_->setShadowOffset(gfx::Size(0, 1));
    progressHUD_->addSubview(progressLabel_);
    view()->addSubview(progressHUD_);
}

void BookViewController::releaseProgressBarOfCacheGeneration() {
    if (progressHUD_) progressHUD_->removeFromSuperview();
    progressHUD_.reset();
    progressLabel_.reset();
}

void BookViewController::hideProgressOfCacheGeneration() {
    if (progressHUD_) progressHUD_->setHidden(true);
}

void BookViewController::startCacheGeneration(const std::string& path) {
    if (!isOpened_ || !contentInfo_) return;
    // The display starts at the current page of the whole book.
    progress(path, currentPage_, numberOfPages());
}

void BookViewController::progress(const std::string& /*path*/, int page, int totalPages) {
    if (!isOpened_ || !view()) return;
    // The preference is read on every report, so turning it off hides the pill at the next report.
    if (Preferences::getBool("show_progress_of_cache_generation")) {
        createProgressBarOfCacheGeneration();
        // The fade-in runs only when the pill comes out of hiding, so repeated reports do not
        // restart it.
        if (progressHUD_->isHidden()) {
            progressHUD_->setAlpha(0);
            progressHUD_->setHidden(false);
            ui::View::animate(0.5, [hud = progressHUD_] { hud->setAlpha(1); });
        }
    } else if (progressHUD_) {
        progressHUD_->setHidden(true);
    }
    // While the preference is off and no pill was ever made, nothing more is done.
    if (!progressHUD_) return;
    // The generator reports the end of the run it is in, and the pages before the reader's are
    // a run of their own: the pill counts against the whole book.
    const int count = numberOfPages();
    // Example: page 41 in a 300-page book shows "Optimizing 42/300". totalPages is used only when
    // the book reports no pages.
    progressLabel_->setText(fnd::format(fnd::LF("Optimizing %d/%d").c_str(), page + 1, count > 0 ? count : totalPages));
    placeProgressOfCacheGeneration();
}

gfx::Rect BookViewController::progressHUDFrame(gfx::Size area, gfx::Size size, const std::vector<gfx::Rect>& bars) {
    // The pill starts in the bottom-right corner, inset by kHUDMargin.
    gfx::Rect frame(area.width - size.width - kHUDMargin, area.height - size.height - kHUDMargin, size.width,
                    size.height);
    // Each pass lifts the pill above a bar it lies on; a bar it is lifted onto is met next pass.
    for (std::size_t pass = 0; pass <= bars.size(); ++pass) {
        bool moved = false;
        for (const gfx::Rect& bar : bars) {
            if (bar.isEmpty() || !frame.intersects(bar)) continue;
            // The pill's bottom is set kHUDMargin above the bar's top. Example: area height 600
            // and a pill 20 high start at y=576; a bar starting at y=556 lifts it to 532.
            frame.origin.y = bar.minY() - size.height - kHUDMargin;
            moved = true;
        }
        if (!moved) break;
    }
    return frame;
}

std::vector<gfx::Rect> BookViewController::barsOverPages() {
    std::vector<gfx::Rect> bars;
    if (!view()) return bars;
    auto add = [&](const ui::View* bar) {
        // A bar counts only when it is in a window, not hidden and not fully transparent. Its rect
        // is converted into this view's coordinates.
        if (bar && !bar->isHidden() && bar->alpha() > 0 && bar->window())
            bars.push_back(bar->convertRectTo(bar->bounds(), view().get()));
    };
    if (ui::NavigationController* navigation = navigationController()) {
        if (!navigation->isNavigationBarHidden()) add(&navigation->navigationBar());
        if (!navigation->isToolbarHidden()) add(&navigation->toolbar());
    }
    if (menuOpen_ && menuController_) {
        add(menuController_->viewMenuBase.get());
        add(menuController_->adView().get());  // the banner above the panel
    }
    if (isShowingNoteMenu()) add(noteMenu_.get());
    // The reading screen's own ad banner counts as a bar too.
    add(adView().get());
    // The page HUD's place, also while it is faded out: the pill does not hop as it comes and goes.
    if (pageHUD_ && pageHUD_->superview() == view().get() && !pageHUD_->frame().isEmpty())
        bars.push_back(pageHUD_->frame());
    return bars;
}

void BookViewController::placeProgressOfCacheGeneration() {
    if (!progressHUD_ || !progressLabel_ || !view()) return;
    const gfx::Size text = gfx::measureLine(progressLabel_->text(), progressLabel_->font());
    // The size is the measured text rounded up, plus 20 in width and 6 in height. Example: text of
    // 80.3x14.2 gives 101x21.
    const gfx::Size size(std::ceil(text.width) + 20, std::ceil(text.height) + 6);
    progressHUD_->setFrame(progressHUDFrame(view()->bounds().size, size, barsOverPages()));
    progressLabel_->setFrame(progressHUD_->bounds());
    // A radius of half the height gives the pill fully rounded ends.
    progressHUD_->layer().setCornerRadius(size.height / 2);
    view()->bringSubviewToFront(progressHUD_.get());
}

void BookViewController::finishCacheGeneration() {
    // The book is marked as cached before the pill is hidden.
    generatedCurrentBookCache_ = true;
    hideProgressOfCacheGeneration();
}

// ---- notices ----

void BookViewController::initNotificationView() {
    if (!view()) return;
    // Any earlier notification view is replaced.
    releaseNotificationView();
    notificationView_ = std::make_shared<NotificationView>();
    view()->addSubview(notificationView_);
}

void BookViewController::releaseNotificationView() {
    if (notificationView_) notificationView_->removeFromSuperview();
    notificationView_.reset();
}

void BookViewController::showNotification(const std::string& text) {
    // Without a notification view, the notice is dropped with no effect.
    if (!notificationView_) return;
    notificationView_->titleLabel()->setText(text);
    if (view()) view()->bringSubviewToFront(notificationView_.get());
    notificationView_->show(3.0);
}

// ---- the ends of the book ----

std::optional<std::string> BookViewController::getNextPrevFilePath(bool next) const {
    if (!contentInfo_) return std::nullopt;
    // The candidates are the book's siblings in its folder, in the order sortPathArray gives.
    const std::filesystem::path book(contentInfo_->path());
    const std::filesystem::path folder = book.parent_path();
    std::vector<std::string> names;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    if (ec) return std::nullopt;
    names = PathElement::sortPathArray(names);
    const std::string name = book.filename().string();
    auto at = std::find(names.begin(), names.end(), name);
    // A book whose name is not found in the listing has no neighbours.
    if (at == names.end()) return std::nullopt;
    long i = at - names.begin();
    const long step = next ? 1 : -1;
    // Directories, and entries whose checks fail, are stepped over. Example: with a.pdf, b (a
    // folder) and c.pdf, the next file after a.pdf is c.pdf.
    for (i += step; i >= 0 && i < static_cast<long>(names.size()); i += step) {
        const std::filesystem::path candidate = folder / names[static_cast<size_t>(i)];
        if (std::filesystem::exists(candidate, ec) && !std::filesystem::is_directory(candidate, ec))
            return candidate.string();
    }
    return std::nullopt;
}

}  // namespace korvane
