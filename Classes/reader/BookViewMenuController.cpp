/*
 * The reader's menu overlay: a bottom panel with the book's title, the page label, a strip of page
 * thumbnails and a page slider, plus the navigation bar and toolbar shown on the reading screen.
 * openPageNavigator attaches the menu's view to the reader's screen, creates the PageNavigator,
 * registers for rename notices and fades the panel in; closePageNavigator undoes each of these
 * steps. Toolbar taps open screens as popovers on the tablet, and as pushed or modal screens on
 * the phone. Screens from the shared hooks set by setScreens take precedence over the built-in
 * ones. State shared across calls: reader_, contentInfo_, pageNavigator_, delegate_, the popovers_
 * table and the arriving_ flag.
 */
#include "reader/BookViewMenuController.h"

#include <cmath>

#include "Mediator/AdView.h"
#include "core/ContentInfo.h"
#include "core/DeviceUtils.h"
#include "core/KorvaneAppDelegate.h"
#include "core/PathUtils.h"
#include "core/Preferences.h"
#include "core/RecentProperty.h"
#include "core/RecentsData.h"
#include "online/WebBrowserViewController.h"
#include "dialogs/TouchDetectionView.h"
#include "fnd/Localization.h"
#include "fnd/Log.h"
#include "fnd/RunLoop.h"
#include "fnd/Strings.h"
#include "gfx/NamedImages.h"
#include "online/WebServicesPopoverController.h"
#include "online/WebServicesViewController.h"
#include "reader/PageNavigatorItem.h"
#include "reader/TOCViewController.h"
#include "shelf/BookmarksBooksViewController.h"
#include "shelf/BookshelfFolderListPopoverController.h"
#include "shelf/BookshelfFolderListViewController.h"
#include "shelf/RecentBooksPopoverController.h"
#include "shelf/RecentBooksViewController.h"
#include "ui/BarButtonItem.h"
#include "ui/Button.h"
#include "ui/ImageView.h"
#include "ui/Interface.h"
#include "ui/Label.h"
#include "ui/NavigationBar.h"
#include "ui/NavigationController.h"
#include "ui/Screen.h"
#include "ui/StretchableImage.h"

namespace korvane {

namespace {

// The panel fades in over the page this long after the menu opens.
constexpr double kFadeIn = 0.3;
// Name under which the delayed arrived() call is scheduled. Both openPageNavigator and
// closePageNavigator cancel by this name first, so at most one such call is pending for this menu.
constexpr const char* kArrivedSelector = "menuArrived";

// Function-local static, built on first use and shared by every menu instance; setScreens
// overwrites it as a whole.
BookViewMenuController::Screens& screenHooks() {
    static BookViewMenuController::Screens screens;
    return screens;
}

// Portrait and upside-down portrait count as portrait; every other value, landscape included, does
// not.
bool isPortraitOrientation(ui::InterfaceOrientation o) {
    return o == ui::InterfaceOrientation::Portrait || o == ui::InterfaceOrientation::PortraitUpsideDown;
}

// Shared look for the panel's labels: clear background, bold system font at the given size,
// near-white opaque text.
std::shared_ptr<ui::Label> panelLabel(const gfx::Rect& frame, double size, gfx::TextAlignment alignment) {
    auto label = std::make_shared<ui::Label>(frame);
    label->setBackgroundColor(gfx::Color::clear());
    label->setFont(gfx::Font::boldSystemFont(size));
    label->setTextColor(gfx::Color::white(0.95, 1));
    label->setTextAlignment(alignment);
    return label;
}

// The panel over the bottom of the page: the book's title and page label on top, the strip of
// thumbnails, and the slider row with its end labels. The panel's height follows the thumbnail
// size, so one builder serves the phone and the tablet files.
void buildMenu(BookViewMenuController& menu) {
    const gfx::Rect screen = ui::Screen::mainScreen().applicationFrame();
    const double width = screen.size.width;
    const gfx::Size cell = PageNavigatorItem::cellSize();
    const bool tablet = isTablet();
    const double titleHeight = tablet ? 30 : 24;
    const double stripHeight = cell.height + 22;  // the page numbers hang below the cells
    const double sliderHeight = tablet ? 40 : 32;
    // The panel's height is the sum of its three rows plus 4. For example, on a phone with a cell
    // 60 high: 24 + (60 + 22) + 32 + 4 = 142.
    const double height = titleHeight + stripHeight + sliderHeight + 4;

    // The full-screen clear base catches taps that miss the panel. Its delegate is the menu, whose
    // touchDetectionViewGotSingleTapAtPoint asks the delegate to close the menu.
    menu.baseView = std::make_shared<TouchDetectionView>(gfx::Rect(0, 0, width, screen.size.height));
    menu.baseView->setBackgroundColor(gfx::Color::clear());
    menu.baseView->setAutoresizingMask(ui::kAutoresizingFlexibleWidth | ui::kAutoresizingFlexibleHeight);
    menu.baseView->setDelegate(&menu);

    // Starts flush with the screen's bottom edge; the flexible top margin keeps it there on
    // resize. setSkinToInterfaceOrientation and openPageNavigator later lift it above the toolbar.
    menu.viewMenuBase = std::make_shared<TouchDetectionView>(gfx::Rect(0, screen.size.height - height, width, height));
    menu.viewMenuBase->setAutoresizingMask(ui::kAutoresizingFlexibleWidth | ui::kAutoresizingFlexibleTopMargin);
    menu.viewMenuBase->setBackgroundColor(gfx::Color::clear());
    menu.baseView->addSubview(menu.viewMenuBase);

    // Translucent dark skin filling the panel, stretched with it.
    menu.imageMenuSkin = std::make_shared<ui::ImageView>(menu.viewMenuBase->bounds());
    menu.imageMenuSkin->setBackgroundColor(gfx::Color(0.08, 0.08, 0.1, 0.82));
    menu.imageMenuSkin->setAutoresizingMask(ui::kAutoresizingFlexibleWidth | ui::kAutoresizingFlexibleHeight);
    menu.viewMenuBase->addSubview(menu.imageMenuSkin);

    // The title takes whatever the page label and margins leave. On a 320-wide phone: 320 - 16 -
    // 110 - 4 = 190. The title widens with the screen, while the page label keeps its width and
    // slides via its flexible left margin.
    const double margin = tablet ? 16 : 8;
    const double pageWidth = tablet ? 160 : 110;
    menu.labelTitle = panelLabel(gfx::Rect(margin, 2, width - 2 * margin - pageWidth - 4, titleHeight - 2),
                                 tablet ? 16 : 13, gfx::TextAlignment::Left);
    menu.labelTitle->setAutoresizingMask(ui::kAutoresizingFlexibleWidth);
    menu.viewMenuBase->addSubview(menu.labelTitle);
    menu.labelPage = panelLabel(gfx::Rect(width - margin - pageWidth, 2, pageWidth, titleHeight - 2),
                                tablet ? 16 : 13, gfx::TextAlignment::Right);
    menu.labelPage->setAutoresizingMask(ui::kAutoresizingFlexibleLeftMargin);
    menu.viewMenuBase->addSubview(menu.labelPage);

    // The strip sits under the title row. viewThumbnailsBase fills it and is the parent that
    // openPageNavigator adds the PageNavigator to.
    menu.viewPageNaviBase = std::make_shared<ui::View>(gfx::Rect(0, titleHeight, width, stripHeight));
    menu.viewPageNaviBase->setBackgroundColor(gfx::Color::clear());
    menu.viewPageNaviBase->setAutoresizingMask(ui::kAutoresizingFlexibleWidth);
    menu.viewMenuBase->addSubview(menu.viewPageNaviBase);
    menu.viewThumbnailsBase = std::make_shared<ui::View>(menu.viewPageNaviBase->bounds());
    menu.viewThumbnailsBase->setBackgroundColor(gfx::Color::clear());
    menu.viewThumbnailsBase->setAutoresizingMask(ui::kAutoresizingFlexibleWidth | ui::kAutoresizingFlexibleHeight);
    menu.viewPageNaviBase->addSubview(menu.viewThumbnailsBase);

    // The slider row spans the width minus both margins. Its touch base is inset 30 on each side,
    // so on a 320-wide phone it is 320 - 16 - 60 = 244 wide. The slider is then 232 wide and 24
    // high, centred at y (32 - 24) / 2 = 4.
    menu.sliderBackground = std::make_shared<ui::View>(
        gfx::Rect(margin, titleHeight + stripHeight, width - 2 * margin, sliderHeight));
    menu.sliderBackground->setBackgroundColor(gfx::Color::clear());
    menu.sliderBackground->setAutoresizingMask(ui::kAutoresizingFlexibleWidth);
    menu.viewMenuBase->addSubview(menu.sliderBackground);
    menu.coverPageLabel = panelLabel(gfx::Rect(0, 0, 30, sliderHeight), tablet ? 15 : 12, gfx::TextAlignment::Right);
    menu.backcoverPageLabel = panelLabel(gfx::Rect(0, 0, 30, sliderHeight), tablet ? 15 : 12, gfx::TextAlignment::Left);
    menu.sliderBackground->addSubview(menu.coverPageLabel);
    menu.sliderBackground->addSubview(menu.backcoverPageLabel);
    menu.viewSliderBase = std::make_shared<TouchDetectionView>(gfx::Rect(30, 0, width - 2 * margin - 60, sliderHeight));
    menu.viewSliderBase->setBackgroundColor(gfx::Color::clear());
    menu.sliderBackground->addSubview(menu.viewSliderBase);
    menu.slider = std::make_shared<FlatSlider>(gfx::Rect(6, (sliderHeight - 24) / 2, menu.viewSliderBase->bounds().size.width - 12, 24));
    menu.slider->setAutoresizingMask(ui::kAutoresizingFlexibleWidth);
    menu.viewSliderBase->addSubview(menu.slider);
}

// Both interface names map to the same builder; loadView picks the name by isTablet.
ui::InterfaceRegistration tabletFile("BookViewMenuController", &buildMenu);
ui::InterfaceRegistration phoneFile("BookViewMenuController_iPhone", &buildMenu);

}  // namespace

// Replaces every hook at once. screens() hands back a reference to the shared set, so later
// setScreens calls are seen by all menus.
void BookViewMenuController::setScreens(Screens screens) { screenHooks() = std::move(screens); }
const BookViewMenuController::Screens& BookViewMenuController::screens() { return screenHooks(); }

BookViewMenuController::BookViewMenuController() = default;

// Closing comes first, so the menu detaches from the reader, drops its observer and cancels the
// delayed call before its views are released.
BookViewMenuController::~BookViewMenuController() {
    closePageNavigator();
    viewDidUnload();
}

// ---- texts ----

std::string BookViewMenuController::pageLabelText(int currentPage, int numberOfPages, bool doublePages) {
    // currentPage is zero-based and shown one-based. For example, page 4 of 120 reads "P.5-6 of
    // 120" in double-page mode and "P.5 of 120" otherwise.
    return doublePages ? fnd::format("P.%d-%d of %d", currentPage + 1, currentPage + 2, numberOfPages)
                       : fnd::format("P.%d of %d", currentPage + 1, numberOfPages);
}

std::string BookViewMenuController::pageTitleText(int currentPage, bool doublePages) {
    // Same numbering as pageLabelText without the total, e.g. "P.5-6" or "P.5". It forms the tail
    // of the navigation bar title.
    return doublePages ? fnd::format("P.%d-%d", currentPage + 1, currentPage + 2) : fnd::format("P.%d", currentPage + 1);
}

// A page style of 2 counts as double pages. Only the style for the reader's current orientation is
// checked; with no reader the answer is false.
bool BookViewMenuController::showsDoublePages() const {
    if (!reader_) return false;
    return reader_->isOrientationPortrait() ? reader_->portraitPageStyle() == 2 : reader_->landscapePageStyle() == 2;
}

// ---- view ----

void BookViewMenuController::loadView() {
    // Loading the named interface runs buildMenu, which fills the outlets; the full-screen base
    // then becomes this controller's view.
    ui::Interface::load(isTablet() ? "BookViewMenuController" : "BookViewMenuController_iPhone", *this);
    setView(baseView);
}

// With no reader the slider gets direction-0 track images. initToolbar runs here, so the buttons
// and bar items are rebuilt on each load.
void BookViewMenuController::viewDidLoad() {
    if (slider) slider->setThumbImage(gfx::imageNamed("pageslider_thumb.png"), ui::kControlStateNormal);
    setSliderImages(reader_ ? reader_->pageDirection() : 0);
    initToolbar();
    if (reader_) setSkinToInterfaceOrientation(reader_->readerViewController().interfaceOrientation());
}

// baseView's delegate is cleared before the view is dropped, so a late tap cannot call back into
// the menu. Popovers are released here but not dismissed.
void BookViewMenuController::viewDidUnload() {
    arrayToolbarItems_.clear();
    barButtonLibrary_ = barButtonRecents_ = barButtonBookmarks_ = barButtonWeb_ = barButtonClose_ = barButtonSearch_ =
        barButtonPen_ = barButtonOperations_ = barButtonInfo_ = barButtonCloseMenu_ = nullptr;
    buttonClose = buttonLibrary = buttonBookmarks = buttonRecents = buttonWeb = buttonSearch = buttonPen =
        buttonOperations = buttonInfo = buttonCloseMenu = nullptr;
    if (baseView) baseView->setDelegate(nullptr);
    labelTitle = labelPage = coverPageLabel = backcoverPageLabel = nullptr;
    viewSliderBase = viewMenuBase = nullptr;
    slider = nullptr;
    sliderBackground = viewPageNaviBase = viewThumbnailsBase = nullptr;
    imageMenuSkin = nullptr;
    pageNavigator_.reset();
    for (auto& popover : popovers_) popover.reset();
}

// The bars and the ad are restored only while isOpening() reports true; otherwise nothing happens.
void BookViewMenuController::viewWillAppear(bool /*animated*/) {
    if (!isOpening()) return;
    setNavigationBar();
    setToolbar();
    resumeAd();
}

void BookViewMenuController::viewWillDisappear(bool /*animated*/) { pauseAd(); }

// Converts the UI orientation to the type that isOrientationAllowed takes.
bool BookViewMenuController::shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation orientation) {
    return isOrientationAllowed(static_cast<InterfaceOrientation>(orientation));
}

// ---- toolbar and bars ----

std::shared_ptr<ui::Button> BookViewMenuController::makeButton(const char* image,
                                                               void (BookViewMenuController::*action)()) {
    // A fixed 44x44 custom button with no autoresizing; its image is fitted by aspect. A null
    // image name leaves the button without an image. The touch handler captures this and the
    // member pointer and calls that member on touch-up-inside.
    auto button = ui::Button::buttonWithType(ui::ButtonType::Custom);
    button->setFrame(gfx::Rect(0, 0, 44, 44));
    button->setAutoresizingMask(0);
    button->setContentMode(ui::ContentMode::ScaleAspectFit);
    if (image) button->setImage(ui::StretchableImage(gfx::imageNamed(image)), ui::kControlStateNormal);
    button->addTarget(this, [this, action](ui::Control&, ui::Event*) { (this->*action)(); },
                      ui::kControlEventTouchUpInside);
    return button;
}

// Nine image buttons and an info button are created. buttonClose gets no bar item: closing from
// the bars goes through barButtonClose_, a titled item placed in the navigation bar that also
// calls onClose.
void BookViewMenuController::initToolbar() {
    buttonClose = makeButton("btn_close.png", &BookViewMenuController::onClose);
    buttonLibrary = makeButton("btn_bookshelf.png", &BookViewMenuController::onLibrary);
    buttonRecents = makeButton("btn_recents.png", &BookViewMenuController::onRecents);
    buttonBookmarks = makeButton("btn_bookmark.png", &BookViewMenuController::onBookmarks);
    buttonWeb = makeButton("btn_browser.png", &BookViewMenuController::onWeb);
    buttonSearch = makeButton("btn_search.png", &BookViewMenuController::onSearch);
    buttonPen = makeButton("btn_note.png", &BookViewMenuController::onPen);
    buttonOperations = makeButton("btn_settings.png", &BookViewMenuController::onOperations);
    buttonCloseMenu = makeButton("btn_close.png", &BookViewMenuController::onCloseMenu);
    buttonInfo = ui::Button::buttonWithType(ui::ButtonType::InfoLight);
    buttonInfo->setFrame(gfx::Rect(0, 0, 44, 44));
    buttonInfo->setAutoresizingMask(0);
    buttonInfo->addTarget(this, [this](ui::Control&, ui::Event*) { onInfo(); }, ui::kControlEventTouchUpInside);

    barButtonLibrary_ = ui::BarButtonItem::withCustomView(buttonLibrary);
    barButtonRecents_ = ui::BarButtonItem::withCustomView(buttonRecents);
    barButtonBookmarks_ = ui::BarButtonItem::withCustomView(buttonBookmarks);
    barButtonWeb_ = ui::BarButtonItem::withCustomView(buttonWeb);
    barButtonSearch_ = ui::BarButtonItem::withCustomView(buttonSearch);
    barButtonPen_ = ui::BarButtonItem::withCustomView(buttonPen);
    barButtonOperations_ = ui::BarButtonItem::withCustomView(buttonOperations);
    barButtonInfo_ = ui::BarButtonItem::withCustomView(buttonInfo);
    barButtonCloseMenu_ = ui::BarButtonItem::withCustomView(buttonCloseMenu);
    barButtonClose_ = ui::BarButtonItem::withTitle(fnd::L("Library"), ui::BarButtonItemStyle::Plain,
                                                   [this](ui::BarButtonItem&) { onClose(); });

    auto flexible = [] { return ui::BarButtonItem::flexibleSpace(); };
    // The tablet toolbar is right-aligned after a single flexible space and has no close-menu
    // button. The phone toolbar spreads its items with flexible spaces, ends with close-menu and
    // leaves out the library.
    if (isTablet()) {
        arrayToolbarItems_ = {flexible(),   barButtonLibrary_, barButtonBookmarks_, barButtonRecents_,
                              barButtonWeb_, barButtonPen_,    barButtonSearch_,    barButtonOperations_};
    } else {
        arrayToolbarItems_ = {barButtonBookmarks_, flexible(), barButtonRecents_, flexible(),
                              barButtonWeb_,       flexible(), barButtonPen_,     flexible(),
                              barButtonSearch_,    flexible(), barButtonOperations_, flexible(),
                              barButtonCloseMenu_};
    }
}

// Puts the toolbar items on the reader's screen, sets close on the left of the navigation bar and
// clears the right item. If a navigation controller exists, it shows a black translucent toolbar,
// animated. Icon sizes then follow the reader's orientation.
void BookViewMenuController::setToolbar() {
    if (!reader_) return;
    ui::ViewController& screen = reader_->readerViewController();
    screen.setToolbarItems(arrayToolbarItems_, true);
    screen.navigationItem().setLeftBarButtonItem(barButtonClose_);
    screen.navigationItem().setRightBarButtonItem(nullptr);
    if (ui::NavigationController* navigation = screen.navigationController()) {
        navigation->toolbar().setBarStyle(ui::BarStyle::BlackTranslucent);
        navigation->setToolbarHidden(false, true);
    }
    setToolbarIconsSize(reader_->orientation());
}

void BookViewMenuController::resetToolbar() {
    // Hides the toolbar again, animated. Without a reader or navigation controller nothing
    // changes.
    if (!reader_) return;
    if (ui::NavigationController* navigation = reader_->readerViewController().navigationController())
        navigation->setToolbarHidden(true, true);
}

void BookViewMenuController::setToolbarIconsSize(ui::InterfaceOrientation orientation) {
    // Phone only: custom views become 44x44 in portrait and 32x32 in landscape, keeping their
    // origin. Items that are null or have no custom view are skipped.
    if (isTablet()) return;
    const double side = isPortraitOrientation(orientation) ? 44 : 32;
    for (const auto& item : {barButtonLibrary_, barButtonRecents_, barButtonBookmarks_, barButtonWeb_, barButtonPen_,
                             barButtonSearch_, barButtonOperations_, barButtonCloseMenu_}) {
        if (!item || !item->customView()) continue;
        gfx::Rect frame = item->customView()->frame();
        frame.size = gfx::Size(side, side);
        item->customView()->setFrame(frame);
    }
}

void BookViewMenuController::setNavigationBar() {
    // Needs both a reader and content. The title reads "<name>, <page text>", e.g. "Book, P.5-6".
    if (!reader_ || !contentInfo_) return;
    ui::ViewController& screen = reader_->readerViewController();
    const std::string title = fnd::format("%s, %s", contentInfo_->name().c_str(),
                                          pageTitleText(reader_->currentPage(), showsDoublePages()).c_str());
    screen.navigationItem().setTitle(title);
    // A long name is cut in the middle: the page stays in view at the title's end.
    screen.navigationItem().setTitleLineBreakMode(gfx::LineBreakMode::MiddleTruncation);
    screen.navigationItem().setHidesBackButton(false);
    screen.navigationItem().setBackBarButtonItem(
        ui::BarButtonItem::withTitle(fnd::L("Back"), ui::BarButtonItemStyle::Bordered));
    // The navigation bar is shown black and translucent. The show is animated on the phone and
    // immediate on the tablet.
    if (ui::NavigationController* navigation = screen.navigationController()) {
        navigation->navigationBar().setBarStyle(ui::BarStyle::BlackTranslucent);
        navigation->setNavigationBarHidden(false, !isTablet());
    }
}

void BookViewMenuController::resetNavigationBar() {
    // Hides the navigation bar, animated, if the reader's screen has a navigation controller.
    if (!reader_) return;
    if (ui::NavigationController* navigation = reader_->readerViewController().navigationController())
        navigation->setNavigationBarHidden(true, true);
}

double BookViewMenuController::toolbarHeight(ui::InterfaceOrientation orientation) const {
    // Portrait is always 44. Landscape is 44 on the tablet and 32 on the phone, matching the icon
    // sizes set by setToolbarIconsSize.
    if (isPortraitOrientation(orientation)) return 44;
    return isTablet() ? 44 : 32;
}

void BookViewMenuController::setSliderImages(int direction) {
    // Direction 0 uses the min image for the minimum track; any other direction swaps the two, so
    // the filled side follows the reading direction. Both images stretch with a left cap of 7.
    if (!slider) return;
    const auto minImage = ui::stretchableImage(gfx::imageNamed("slider_min_L2R.png"), 7, 0);
    const auto maxImage = ui::stretchableImage(gfx::imageNamed("slider_max_L2R.png"), 7, 0);
    slider->setMinimumTrackImage(direction == 0 ? minImage : maxImage, ui::kControlStateNormal);
    slider->setMaximumTrackImage(direction == 0 ? maxImage : minImage, ui::kControlStateNormal);
}

void BookViewMenuController::setSkinToInterfaceOrientation(ui::InterfaceOrientation orientation) {
    // On the phone, icons are resized only when the new orientation is portrait-like and the
    // reader's current one is not, or the reverse.
    if (reader_ && !isTablet() &&
        isPortraitOrientation(orientation) != isPortraitOrientation(reader_->orientation()))
        setToolbarIconsSize(orientation);
    if (!viewMenuBase || !baseView) return;
    gfx::Rect frame = viewMenuBase->frame();
    // The panel's bottom edge sits on the toolbar's top edge. For example, a base 320 high in
    // phone landscape with a 142-high panel gives y = 320 - 32 - 142 = 146.
    frame.origin.y = baseView->bounds().size.height - toolbarHeight(orientation) - frame.size.height;
    viewMenuBase->setFrame(frame);
    layoutAdView();
}

// ---- opening and closing ----

void BookViewMenuController::openPageNavigator(BookViewMenuReader& reader, std::shared_ptr<ContentInfo> content,
                                               int currentPage, BookViewMenuDelegate* delegate) {
    // Neither the delegate nor the reader is owned. closePageNavigator clears reader_, and every
    // action checks reader_ before using it.
    delegate_ = delegate;
    reader_ = &reader;
    ui::View& screenView = *reader.readerViewController().view();
    const std::shared_ptr<ui::View>& menuView = view();
    // The menu view covers the reader's screen and is added on top of it.
    menuView->setFrame(screenView.bounds());
    screenView.addSubview(menuView);

    contentInfo_ = std::move(content);
    // Without content the page count is 0 and the title is empty. The labels are used unchecked,
    // so the interface must already be loaded by the view() call above.
    const int pages = contentInfo_ ? contentInfo_->numberOfPages() : 0;
    labelTitle->setText(contentInfo_ ? contentInfo_->name() : std::string());
    labelPage->setText(pageLabelText(currentPage, pages, showsDoublePages()));

    // Any old navigator is removed first. With 0 pages none is created, and closePageNavigator
    // then skips restoring the status bar, bars and ad, because it tests pageNavigator_.
    if (pageNavigator_) pageNavigator_->removeFromSuperview();
    pageNavigator_.reset();
    if (pages > 0) {
        // The navigator gets direction 1 only when the reader's direction is exactly 1, and the
        // count of pages currently showing. It also takes the slider row's views so it can drive
        // the slider and the cover labels.
        pageNavigator_ = std::make_shared<PageNavigator>(
            viewThumbnailsBase->bounds(), pages, contentInfo_->path(), currentPage, reader.pageDirection() == 1 ? 1 : 0,
            int(reader.getArrayOfPagesShowing().size()), viewSliderBase, slider, coverPageLabel, backcoverPageLabel);
        pageNavigator_->setDelegate(this);
        pageNavigator_->setAutoresizingMask(ui::kAutoresizingFlexibleWidth | ui::kAutoresizingFlexibleHeight);
        viewThumbnailsBase->addSubview(pageNavigator_);
    }
    setSliderImages(reader.pageDirection());

    // The old observer is removed before the new one is added, so reopening the menu never leaves
    // two handlers for the same notice.
    fnd::NotificationCenter::defaultCenter().removeObserver(renameToken_);
    renameToken_ = fnd::NotificationCenter::defaultCenter().addObserver(
        ContentInfo::kNotificationChangedNameOfContent, nullptr,
        [this](const fnd::Notification& n) { notificationChangedNameOfContent(n); });

    // The status bar is shown here; closePageNavigator hides it again.
    ui::Application::shared().setStatusBarHidden(false, ui::StatusBarAnimation::Fade);
    setNavigationBar();
    setToolbar();

    ui::NavigationController* navigation = reader.readerViewController().navigationController();
    // Uses the real toolbar's height when there is a navigation controller; otherwise it uses the
    // computed toolbarHeight for the reader's orientation.
    const double barHeight =
        navigation ? navigation->toolbar().frame().size.height : toolbarHeight(reader.orientation());
    gfx::Rect frame = viewMenuBase->frame();
    frame.origin.y = menuView->bounds().size.height - barHeight - frame.size.height;
    viewMenuBase->setFrame(frame);
    // Starts invisible and fades to full alpha over kFadeIn (0.3 s).
    viewMenuBase->setAlpha(0);
    ui::View::animate(kFadeIn, [base = viewMenuBase] { base->setAlpha(1); });
    // A finger that comes down before the panel has shown was aimed at the page: a turn tap just
    // after the menu tap would close the menu from its clear base or pick a thumbnail.
    arriving_ = true;
    menuView->setUserInteractionEnabled(false);
    // Any earlier pending arrival is cancelled. The new one fires after kFadeIn, so touch comes
    // back just as the fade ends.
    fnd::RunLoop::main().cancelPerformRequests(this, kArrivedSelector);
    fnd::RunLoop::main().performAfterDelay(this, kArrivedSelector, kFadeIn, [this] { arrived(); });
    initAdView();
    layoutAdView();
}

// Clears the flag and re-enables touch. viewIfLoaded is used so this never loads the view just to
// enable it.
void BookViewMenuController::arrived() {
    arriving_ = false;
    if (ui::View* menuView = viewIfLoaded()) menuView->setUserInteractionEnabled(true);
}

void BookViewMenuController::closePageNavigator() {
    // The pending arrival is cancelled and arrived() is run at once, so the menu view is never
    // left with touch disabled.
    fnd::RunLoop::main().cancelPerformRequests(this, kArrivedSelector);
    arrived();
    if (pageNavigator_) {
        releaseAdView();
        ui::Application::shared().setStatusBarHidden(true, ui::StatusBarAnimation::Fade);
        resetNavigationBar();
        resetToolbar();
    }
    // Popovers are dismissed and the observer removed while reader_ is still set. The navigator is
    // unhooked from this delegate before release, and the view comes off the reader's screen last.
    dismissAllPopovers(true);
    fnd::NotificationCenter::defaultCenter().removeObserver(renameToken_);
    renameToken_ = 0;
    contentInfo_.reset();
    if (pageNavigator_) {
        pageNavigator_->setDelegate(nullptr);
        pageNavigator_->removeFromSuperview();
        pageNavigator_.reset();
    }
    reader_ = nullptr;
    if (ui::View* menuView = viewIfLoaded()) menuView->removeFromSuperview();
}

void BookViewMenuController::notificationChangedNameOfContent(const fnd::Notification& notification) {
    // The notice matches if its object is this book's ContentInfo, or if its "oldPath" string
    // equals this book's path ignoring case. For example, renaming ".../A.pdf" where oldPath is
    // ".../a.pdf" still matches. On a match the title takes the current name.
    if (!contentInfo_ || !labelTitle) return;
    bool same = notification.object == contentInfo_.get();
    if (!same) {
        if (auto old = notification.userInfo.find("oldPath"); old != notification.userInfo.end())
            if (const std::string* text = old->second.string())
                same = fnd::caseInsensitiveCompare(contentInfo_->path(), *text) == 0;
    }
    if (same) labelTitle->setText(contentInfo_->name());
}

// ---- rotation ----

void BookViewMenuController::willRotateToInterfaceOrientation(ui::InterfaceOrientation to, double /*duration*/) {
    // The panel is repositioned first. On the tablet the ad is rotated and relaid; on the phone it
    // is hidden when turning to landscape, and didRotateFromInterfaceOrientation shows it again in
    // portrait.
    setSkinToInterfaceOrientation(to);
    if (!adView()) return;
    if (isTablet()) {
        adView()->rotateToOrientation(static_cast<int>(to));
        layoutAdView();
    } else if (!isPortraitOrientation(to)) {
        hideAdView();
    }
}

void BookViewMenuController::didRotateFromInterfaceOrientation(ui::InterfaceOrientation /*from*/) {
    // Rotation can change how many pages show at once, so the navigator's count is refreshed from
    // the reader.
    if (pageNavigator_ && reader_) pageNavigator_->setNumPagesShowing(int(reader_->getArrayOfPagesShowing().size()));
    if (!adView()) return;
    if (isTablet()) layoutAdView();
    else if (reader_ && isPortraitOrientation(reader_->readerViewController().interfaceOrientation())) showAdView();
}

// ---- popovers and hand-offs ----

void BookViewMenuController::dismissAllPopovers(bool animated) {
    // Popovers are only dismissed, not removed, so entries stay in popovers_. onWeb reuses its
    // stored one.
    for (auto& popover : popovers_)
        if (popover) popover->dismissPopoverAnimated(animated);
}

std::vector<std::shared_ptr<ui::Button>> BookViewMenuController::getButtonsArray() const {
    // Every toolbar button except close-menu; presentPopover passes these through so they stay
    // tappable while a popover is open.
    return {buttonClose, buttonLibrary, buttonRecents, buttonBookmarks, buttonWeb,
            buttonSearch, buttonPen,   buttonInfo,    buttonOperations};
}

void BookViewMenuController::presentPopover(const std::shared_ptr<ui::PopoverController>& popover, PopoverKind kind,
                                            ui::BarButtonItem* anchor) {
    // The popover replaces any stored one of the same kind. With a null anchor it is stored and
    // configured but not presented.
    popovers_[kind] = popover;
    popover->setDelegate(this);
    std::vector<std::shared_ptr<ui::View>> passthrough;
    for (const auto& button : getButtonsArray())
        if (button) passthrough.push_back(button);
    popover->setPassthroughViews(passthrough);
    if (anchor) popover->presentPopoverFromBarButtonItem(*anchor, ui::kPopoverArrowDirectionDown, true);
}

void BookViewMenuController::showScreen(const std::shared_ptr<ui::ViewController>& screen, PopoverKind kind,
                                        ui::BarButtonItem* anchor, bool pushOnPhone) {
    // lastShown_ keeps a reference to the screen. On the tablet it goes in a popover at the
    // anchor. On the phone it is pushed when pushOnPhone is set and a navigation controller
    // exists; otherwise it is shown modally.
    if (!screen || !reader_) return;
    lastShown_ = screen;
    if (isTablet()) {
        presentPopover(ui::PopoverController::make(screen), kind, anchor);
        return;
    }
    ui::ViewController& presenter = reader_->readerViewController();
    if (pushOnPhone) {
        if (ui::NavigationController* navigation = presenter.navigationController()) {
            navigation->pushViewController(screen, true);
            return;
        }
    }
    presenter.presentModalViewController(screen, true);
}

void BookViewMenuController::onClose() {
    if (reader_) reader_->closeSelfView();
}

void BookViewMenuController::onLibrary() {
    // The folder is the book path's parent directory. The tablet shows it as a popover from the
    // library button; the phone pushes a folder list.
    if (!reader_ || !contentInfo_) return;
    if (isTablet()) dismissAllPopovers(true);
    const std::string folder = fnd::deletingLastPathComponent(contentInfo_->path());
    if (isTablet()) {
        presentPopover(BookshelfFolderListPopoverController::make(folder, reader_->folderListDelegate(), false, false),
                       kPopoverLibrary, barButtonLibrary_.get());
        return;
    }
    auto list = std::make_shared<BookshelfFolderListViewController>(folder, std::nullopt, reader_->folderListDelegate(),
                                                                    false, false, nullptr, false, false);
    showScreen(list, kPopoverLibrary, nullptr, true);
}

void BookViewMenuController::onRecents() {
    if (!reader_) return;
    if (isTablet()) dismissAllPopovers(true);
    // A registered recents hook wins. Otherwise the built-in list appears as a popover on the
    // tablet or presents itself on the phone, with lastShown_ holding it.
    if (const auto& make = screens().recents) {
        showScreen(make(*this, isTablet()), kPopoverRecents, barButtonRecents_.get());
        return;
    }
    if (isTablet()) {
        presentPopover(RecentBooksPopoverController::make(reader_->recentsDelegate()), kPopoverRecents,
                       barButtonRecents_.get());
        return;
    }
    auto list = std::make_shared<RecentBooksViewController>(reader_->recentsDelegate());
    lastShown_ = list;
    list->presentFromController(reader_->readerViewController());
}

void BookViewMenuController::onBookmarks() {
    if (!reader_) return;
    if (isTablet()) dismissAllPopovers(true);
    // A nonzero "list_type_of_bookmarks" preference chooses the bookmarks list, and zero chooses
    // the table of contents. A hook registered for the chosen kind takes precedence over the
    // built-in screen.
    const bool lists = Preferences::getInteger("list_type_of_bookmarks") != 0;
    const auto& make = lists ? screens().bookmarks : screens().tableOfContents;
    std::shared_ptr<ui::ViewController> screen;
    if (make) {
        screen = make(*this, isTablet());
    } else if (lists) {
        std::optional<std::string> book;
        // The book is passed relative to Documents when known; without content the list gets no
        // book.
        if (contentInfo_) book = getPathRelativeToDocuments(contentInfo_->path());
        auto navigation = std::make_shared<BookmarksNavigationController>(reader_->bookmarksDelegate(), book, true);
        navigation->setToolbarHidden(false);
        screen = navigation;
    } else if (contentInfo_) {
        screen = std::make_shared<TOCViewController>(contentInfo_->path(), reader_->tocDelegate());
    }
    // Nothing is shown when neither a hook nor a built-in screen applies, e.g. the TOC choice
    // without content.
    if (!screen) return;
    // Screens that are not navigation controllers are wrapped in one with its toolbar shown.
    if (!dynamic_cast<ui::NavigationController*>(screen.get())) {
        auto navigation = std::make_shared<ui::NavigationController>(screen);
        navigation->setToolbarHidden(false);
        screen = navigation;
    }
    showScreen(screen, kPopoverBookmarks, barButtonBookmarks_.get());
}

void BookViewMenuController::onWeb() {
    if (!reader_) return;
    if (isTablet()) dismissAllPopovers(true);
    // When the browser has a page to reopen, the reader opens it and the menu asks its delegate to
    // close.
    if (auto page = WebBrowserViewController::pageToReopen()) {
        reader_->openBrowser(page);
        if (delegate_) delegate_->bookViewMenuOnClose(*this);
        return;
    }
    if (isTablet()) {
        auto& popover = popovers_[kPopoverWeb];
        // On the tablet the stored web popover is reused if one exists; otherwise a new one is
        // made.
        auto kept = popover ? popover : WebServicesPopoverController::make(reader_->webServicesDelegate());
        presentPopover(kept, kPopoverWeb, barButtonWeb_.get());
        return;
    }
    auto list = std::make_shared<WebServicesViewController>(reader_->webServicesDelegate());
    lastShown_ = list;
    list->presentFromController(reader_->readerViewController());
}

void BookViewMenuController::onSearch() {
    if (!reader_) return;
    // Unlike the list buttons, these dismiss popovers on both devices; they hand off to the reader
    // and then close the menu.
    dismissAllPopovers(true);
    reader_->openSearchWindow();
    if (delegate_) delegate_->bookViewMenuOnClose(*this);
}

void BookViewMenuController::onPen() {
    if (!reader_) return;
    dismissAllPopovers(true);
    reader_->showNoteMenu(true);
    if (delegate_) delegate_->bookViewMenuOnClose(*this);
}

void BookViewMenuController::onOperations() {
    // With no settings hook, only a log line is written. A missing reader is caught later by
    // showScreen.
    if (isTablet()) dismissAllPopovers(true);
    const auto& make = screens().browsingSettings;
    if (!make) {
        fnd::logLine("reader menu: no book settings screen in this build");
        return;
    }
    showScreen(make(*this, isTablet()), kPopoverOperations, barButtonOperations_.get());
}

void BookViewMenuController::onInfo() {
    if (!reader_) return;
    const auto& make = screens().bookInfo;
    if (!make) {
        fnd::logLine("reader menu: no book information screen in this build");
        return;
    }
    // On the tablet the info screen is wrapped in a navigation controller and shown as a modal
    // form sheet. On the phone it is pushed through showScreen with no anchor.
    if (isTablet()) {
        dismissAllPopovers(true);
        auto screen = make(*this, true);
        if (!screen) return;
        auto navigation = std::make_shared<ui::NavigationController>(screen);
        navigation->setModalPresentationStyle(ui::ModalPresentationStyle::FormSheet);
        lastShown_ = navigation;
        reader_->readerViewController().presentModalViewController(navigation, true);
        return;
    }
    showScreen(make(*this, false), kPopoverBookInfo, nullptr, true);
}

// The reading screen hears of it, so its own state (the cache generator's pause) follows.
void BookViewMenuController::onCloseMenu() {
    // Without a delegate, the menu closes itself directly.
    if (delegate_)
        delegate_->bookViewMenuOnClose(*this);
    else
        closePageNavigator();
}

// ---- the in-book settings' reports ----

void BookViewMenuController::updateNavigatorLayout() {
    // Re-reads how many pages the reader shows, after a refresh has applied a new style.
    if (!reader_ || !pageNavigator_) return;
    pageNavigator_->setNumPagesShowing(int(reader_->getArrayOfPagesShowing().size()));
}

void BookViewMenuController::changedPortraitPageStyle(int style) {
    if (!reader_) return;
    // Store the style, refresh the reader, then update the navigator. Updating before the refresh
    // would read the old page count.
    reader_->setOriginPortraitPageStyle(style);
    reader_->refresh();
    updateNavigatorLayout();
}

void BookViewMenuController::changedLandscapePageStyle(int style) {
    if (!reader_) return;
    reader_->setOriginLandscapePageStyle(style);
    reader_->refresh();
    updateNavigatorLayout();
}

void BookViewMenuController::changedPageDirection(int direction) {
    if (!reader_) return;
    reader_->setOriginPageDirection(direction);
    // The navigator takes 1 for any nonzero direction. The slider's track images are swapped to
    // match before the reader refreshes.
    if (pageNavigator_) pageNavigator_->setDirection(reader_->pageDirection() != 0 ? 1 : 0);
    setSliderImages(reader_->pageDirection());
    reader_->refresh();
}

void BookViewMenuController::changedStartWithFrontCover(int start) {
    if (!reader_) return;
    // Stores the setting and refreshes the reader; the navigator is not touched.
    reader_->setOriginStartWithFrontCover(start);
    reader_->refresh();
}

void BookViewMenuController::browsingSettingsViewControllerChangedLayout() {
    if (!reader_) return;
    // Each setter runs again with its own stored value, so whatever each setter applies takes
    // effect together. The navigator direction and slider images then follow, as in
    // changedPageDirection.
    reader_->setOriginPortraitPageStyle(reader_->originPortraitPageStyle());
    reader_->setOriginLandscapePageStyle(reader_->originLandscapePageStyle());
    reader_->setOriginPageDirection(reader_->originPageDirection());
    reader_->setOriginStartWithFrontCover(reader_->originStartWithFrontCover());
    if (pageNavigator_) pageNavigator_->setDirection(reader_->pageDirection() != 0 ? 1 : 0);
    setSliderImages(reader_->pageDirection());
    reader_->refresh();
}

void BookViewMenuController::changedBrightness(float value) {
    // Goes to the app delegate when one exists; otherwise the value is dropped.
    if (auto* app = KorvaneAppDelegate::instance()) app->setBrightness(value);
}

// ---- delegates ----

void BookViewMenuController::itemWasTapped(PageNavigatorItem& item) {
    // The tapped thumbnail's page goes to the delegate; without a delegate the tap does nothing.
    if (delegate_) delegate_->bookViewMenuOnSelect(*this, item.page());
}

void BookViewMenuController::touchDetectionViewGotSingleTapAtPoint(TouchDetectionView& /*view*/, gfx::Point /*point*/) {
    // Only baseView has this menu as its delegate, so this is a tap on the clear area outside the
    // panel, which asks the delegate to close the menu.
    if (delegate_) delegate_->bookViewMenuOnClose(*this);
}

}  // namespace korvane
