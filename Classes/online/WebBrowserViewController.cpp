/*
 * Runs one shared browser screen: a web view under a title strip and address field, a toolbar of
 * list, history and close buttons, and an ad tray at the bottom. Link and form GETs are not loaded
 * by the web view; webViewShouldStartLoadWithRequest cancels them and hands them to
 * DownloadManager as a pre-request. downloadContentResponse then judges the MIME type: a page goes
 * back to the web view through webViewLoadRequest, a book is offered for saving in the library,
 * EPUB is refused. Download callbacks reach the controller's state only through onMainThread posts
 * holding a weak reference, except mainDocumentURL_, which is guarded by its mutex. Back and
 * forward walk the recents web list by indexOfHistory_ plus indexOffsetOfHistory_.
 */
#include "online/WebBrowserViewController.h"

#include <algorithm>
#include <array>

#include "Mediator/AdView.h"
#include "core/ApplicationUtils.h"
#include "core/BookmarkNode.h"
#include "core/DeviceUtils.h"
#include "core/ErrorMessages.h"
#include "core/PathUtils.h"
#include "core/RecentProperty.h"
#include "core/RecentsData.h"
#include "core/ThemeManager.h"
#include "dialogs/AlertUtils.h"
#include "dialogs/MessageViewSynchronous.h"
#include "fnd/Files.h"
#include "fnd/URLError.h"
#include "fnd/Localization.h"
#include "fnd/Log.h"
#include "fnd/RunLoop.h"
#include "fnd/Strings.h"
#include "online/DownloadContentGeneral.h"
#include "online/DownloadManager.h"
#include "online/HTMLParser.h"
#include "online/WebBrowserViewDelegate.h"
#include "online/WebServicesPopoverController.h"
#include "online/WebServicesViewController.h"
#include "ui/AlertView.h"
#include "ui/Button.h"
#include "ui/DesktopHandOff.h"
#include "ui/Interface.h"
#include "ui/Keyboard.h"
#include "ui/NavigationController.h"
#include "ui/Screen.h"
#include "ui/Toolbar.h"

namespace korvane {
namespace {

// The one browser, kept until exit and never destroyed: torn down among the statics at exit,
// its web view and ad strip would reach the web engine's and the strip's state after those
// are gone.
std::shared_ptr<WebBrowserViewController>& gBrowser = *new std::shared_ptr<WebBrowserViewController>();
// Weak, so an earlier opening's navigation controller is not kept alive here; it is reached only
// to empty its stack before a new controller adopts the browser.
std::weak_ptr<ui::NavigationController> gNavigation;

// One save dialog at a time, across all downloads.
std::mutex gDialogLock;

// Interface names registered below with their builders; the constructor picks one by device kind.
constexpr const char* kPhoneInterface = "WebBrowserViewController_iPhone";
constexpr const char* kTabletInterface = "WebBrowserViewController";
// Toolbar button side in points: full size on tablets and in phone portrait, the small size in
// phone landscape (see setToolbarIconsSize).
constexpr double kButtonSize = 44;
constexpr double kSmallButtonSize = 32;

// Exact, case-sensitive comparison of the whole string with each listed type.
bool inSet(const std::string& mime, std::initializer_list<const char*> set) {
    return std::any_of(set.begin(), set.end(), [&](const char* m) { return mime == m; });
}

std::string lowerScheme(const fnd::URL& url) { return fnd::toLower(url.scheme()); }

// The supported-format list is a fixed string passed as the second argument, after the item's
// address.
void showUnsupportedFormat(const std::string& where) {
    showAlert("", fnd::format(fnd::LF("This item cannot be opened because its format is unsupported:\n%@\nSupported format:%@").c_str(),
                              where.c_str(), "pdf,cbr,cbz,rar,zip"));
}

// The ad tray: the band at the bottom where the strip stands, over the page. It takes touches on
// the strip only; the page under the rest of it gets its own.
class AdTrayView final : public ui::View {
public:
    using ui::View::View;
    // A hit on the tray itself returns null so the touch falls through to the web view below; a
    // hit on a subview, the ad strip, is kept.
    ui::View* hitTest(const gfx::Point& point, ui::Event* event) override {
        ui::View* hit = ui::View::hitTest(point, event);
        return hit == this ? nullptr : hit;
    }
};

// The view hierarchy of the interface files: a dark strip with the page title and the address
// field over the page, the ad tray at the bottom (empty without ads).
void buildBrowser(WebBrowserViewController& owner, bool tablet) {
    // Strip height is 56 on tablets and 52 on phones; the web view starts under the strip and
    // fills the rest, e.g. a 1024-point frame with a 56 strip gives a 968-point web view.
    const gfx::Rect frame = ui::Screen::mainScreen().applicationFrame();
    const double width = frame.size.width, height = frame.size.height;
    const double strip = tablet ? 56 : 52;
    auto root = std::make_shared<ui::View>(gfx::Rect(0, 0, width, height));
    root->setAutoresizingMask(ui::kAutoresizingFlexibleWidth | ui::kAutoresizingFlexibleHeight);
    root->setBackgroundColor(gfx::Color::white(0.2));

    auto skin = std::make_shared<ui::ImageView>(gfx::Rect(0, 0, width, strip));
    skin->setAutoresizingMask(ui::kAutoresizingFlexibleWidth);
    skin->setBackgroundColor(gfx::Color::white(0.2));
    auto title = std::make_shared<ui::Label>(gfx::Rect(30, 2, width - 60, 16));
    title->setAutoresizingMask(ui::kAutoresizingFlexibleWidth);
    title->setFont(gfx::Font::boldSystemFont(13));
    title->setTextColor(gfx::Color::whiteColor());
    title->setBackgroundColor(gfx::Color::clear());
    title->setTextAlignment(gfx::TextAlignment::Center);
    auto indicator = std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorViewStyle::White);
    indicator->setFrame(gfx::Rect(width - 24, 0, 20, 20));
    indicator->setAutoresizingMask(ui::kAutoresizingFlexibleLeftMargin);
    // The field starts 20 points down, under the 16-point title at y 2, and stops 4 points above
    // the strip's bottom: with a 52 strip it is 28 high.
    const gfx::Rect fieldFrame(6, 20, width - 12, strip - 24);
    auto addressLabel = std::make_shared<ui::Label>(fieldFrame);
    addressLabel->setAutoresizingMask(ui::kAutoresizingFlexibleWidth);
    addressLabel->setHidden(true);  // the field shows the address; the label keeps it for readers
    auto field = std::make_shared<ui::TextField>(fieldFrame);
    field->setAutoresizingMask(ui::kAutoresizingFlexibleWidth);
    field->setBorderStyle(ui::TextBorderStyle::RoundedRect);
    field->setFont(gfx::Font::systemFont(15));
    field->setClearButtonMode(ui::TextFieldViewMode::WhileEditing);
    field->setKeyboardType(ui::KeyboardType::URL);
    field->setReturnKeyType(ui::ReturnKeyType::Go);
    field->setAutocapitalizationType(ui::TextAutocapitalizationType::None);
    field->setAutocorrectionType(ui::TextAutocorrectionType::No);
    // The tray takes the largest phone-strip ad height and, through its flexible top margin, stays
    // pinned to the bottom, overlapping the web view's lower edge.
    const double trayHeight = AdView::adViewMaxHeightForType(AdView::kPhoneStrip);
    auto tray = std::make_shared<AdTrayView>(gfx::Rect(0, height - trayHeight, width, trayHeight));
    tray->setAutoresizingMask(ui::kAutoresizingFlexibleWidth | ui::kAutoresizingFlexibleTopMargin);
    auto web = std::make_shared<ui::WebView>(gfx::Rect(0, strip, width, height - strip));
    web->setAutoresizingMask(ui::kAutoresizingFlexibleWidth | ui::kAutoresizingFlexibleHeight);
    web->setScalesPageToFit(true);
    auto toolbar = std::make_shared<ui::View>(gfx::Rect(0, height, width, 0));
    toolbar->setHidden(true);  // the buttons live in the navigation controller's toolbar

    // Adding order sets stacking: the web view sits over the skin but under the title, field and
    // tray, so the tray overlays the page and AdTrayView passes its empty parts through.
    root->addSubview(skin);
    root->addSubview(web);
    root->addSubview(title);
    root->addSubview(indicator);
    root->addSubview(addressLabel);
    root->addSubview(field);
    root->addSubview(tray);
    root->addSubview(toolbar);
    // setOutlets also makes the owner the delegate of the web view and the field.
    owner.setOutlets(title, tray, web, field, indicator, addressLabel, toolbar, skin);
    owner.setView(root);
}

void buildPhoneBrowser(WebBrowserViewController& owner) { buildBrowser(owner, false); }
void buildTabletBrowser(WebBrowserViewController& owner) { buildBrowser(owner, true); }
// Registered during static initialisation, so both names are known before any browser asks for its
// interface.
ui::InterfaceRegistration gPhoneInterface(kPhoneInterface, &buildPhoneBrowser);
ui::InterfaceRegistration gTabletInterface(kTabletInterface, &buildTabletBrowser);

// A toolbar image of the theme, or the plain one when the theme has no image of its own.
gfx::ImagePtr toolbarImage(const char* name) {
    // A null themed image falls back to the plain name; if that is null too, the button is left
    // without an image.
    if (gfx::ImagePtr themed = loadImageNamed(ThemeManager::getFilenameWithSuffix(name))) return themed;
    return loadImageNamed(name);
}

}  // namespace

// Function-local static holding the list presenters; each hook may be empty, so callers check it
// before calling.
WebBrowserListScreens& WebBrowserListScreens::shared() {
    static WebBrowserListScreens screens;
    return screens;
}

// ---- MIME type sets ----

bool WebBrowserViewController::isZIPType(const std::string& mime) {
    // Includes the generic application/octet-stream, so an unlabelled binary counts as a ZIP type.
    return inSet(mime, {"application/zip", "application/x-zip", "application/x-zip-compressed", "application/octet-stream",
                        "application/x-compress", "application/x-compressed", "multipart/x-zip", "application/x-cbz",
                        "application/vnd.comicbook+zip"});
}
bool WebBrowserViewController::isRARType(const std::string& mime) {
    return inSet(mime, {"application/x-cbr", "application/x-rar-compressed",
                        "application/vnd.comicbook-rar"});
}
bool WebBrowserViewController::isPDFType(const std::string& mime) {
    return inSet(mime, {"application/pdf", "application/x-pdf", "application/acrobat", "applications/vnd.pdf", "text/pdf",
                        "text/x-pdf"});
}
bool WebBrowserViewController::isHTMLType(const std::string& mime) {
    // text/plain is grouped with the page types, so a plain-text response is treated as a page
    // rather than a book.
    return inSet(mime, {"text/html", "text/plain", "text/x-server-parsed-html", "application/xhtml+xml"});
}
bool WebBrowserViewController::isEPUBType(const std::string& mime) { return mime == "application/epub+zip"; }

// Example: text/html named "a.pdf" is never a book by name, while an unlisted type such as
// binary/x named "a.pdf" is one when isSupportedDocumentFile accepts the name.
bool WebBrowserViewController::isBookResponse(const std::string& mime, const std::string& fileName) {
    if (isDocumentType(mime)) return true;
    // Servers send books under many other types: the name decides, unless the body is a page.
    return !isHTMLType(mime) && !isEPUBType(mime) && isSupportedDocumentFile(fileName);
}

// ---- opening ----

void WebBrowserViewController::presentModalBrowser(ui::ViewController& presenter, const std::optional<fnd::URL>& url,
                                                   WebBrowserViewDelegate* delegate, bool withSiteList) {
    // Presented animated; what is presented is the navigation controller the shared browser now
    // lives in.
    presenter.presentModalViewController(openBrowserWithNavigationWithURL(url, delegate, withSiteList), true);
}

std::shared_ptr<ui::NavigationController> WebBrowserViewController::openBrowserWithNavigationWithURL(
    const std::optional<fnd::URL>& url, WebBrowserViewDelegate* delegate, bool withSiteList) {
    auto browser = openBrowserWithURL(url, delegate, withSiteList);
    // The browser lives on between openings; it moves into the new navigation controller.
    if (auto old = gNavigation.lock()) old->setViewControllers({});
    auto navigation = std::make_shared<ui::NavigationController>(browser);
    gNavigation = navigation;
    return navigation;
}

std::shared_ptr<WebBrowserViewController> WebBrowserViewController::openBrowserWithURL(const std::optional<fnd::URL>& url,
                                                                                       WebBrowserViewDelegate* delegate,
                                                                                       bool withSiteList) {
    // The platform's "http://about:blank" names a host that does not exist: the blank page it
    // means is "about:blank".
    const fnd::URL target = url ? *url : fnd::URL::parse(kBlankURL).value_or(fnd::URL());
    // The browser is made once; later openings only swap its delegate, so page, history position
    // and popovers carry over.
    if (!gBrowser) {
        gBrowser = std::make_shared<WebBrowserViewController>(target, delegate);
    } else {
        gBrowser->setDelegate(delegate);
    }
    // Loads only when the address differs, so reopening on the same page keeps it as it stands;
    // setURL also resets the history walk.
    if (!(gBrowser->URL() && *gBrowser->URL() == target)) gBrowser->setURL(target);
    // Cleared on every opening so a list asked for by an earlier opening that never appeared does
    // not come up now.
    gBrowser->webListPending_ = false;
    if (!withSiteList) return gBrowser;
    // A list presented over a browser that is not yet on the screen would only come up once the
    // browser went away: it comes when the browser appears.
    if (gBrowser->isViewLoaded() && gBrowser->view()->window() && gBrowser->hasAppeared())
        gBrowser->setCurrentTab(0);
    else
        gBrowser->webListPending_ = true;
    return gBrowser;
}

std::shared_ptr<WebBrowserViewController> WebBrowserViewController::sharedBrowser() { return gBrowser; }

std::optional<std::string> WebBrowserViewController::pageToReopen() {
    // With an empty history nothing is reopened, even when the browser still holds a page.
    auto last = RecentsData::getDefaultRecentsData().getRecentWebLastAdded();
    if (!last) return std::nullopt;
    // The last history entry may be a file saved from the page, not the page.
    if (gBrowser && gBrowser->URL()) return gBrowser->URL()->relativeString();
    return last->url();
}

void WebBrowserViewController::resetForTesting() {
    // The delegate is cleared first so the web view cannot call into the browser being released.
    if (gBrowser && gBrowser->webView_) gBrowser->webView_->setDelegate(nullptr);
    gBrowser.reset();
    gNavigation.reset();
}

// The interface name selects the tablet or phone builder registered above; the orientation at
// construction is kept so viewWillAppear can detect rotations made while away.
WebBrowserViewController::WebBrowserViewController(const std::optional<fnd::URL>& url, WebBrowserViewDelegate* delegate)
    : ui::ViewController(isTablet() ? kTabletInterface : kPhoneInterface),
      delegate_(delegate),
      orientation_(interfaceOrientation()),
      url_(url) {}

// Delegates are cleared so neither view keeps a pointer back to the destroyed controller.
WebBrowserViewController::~WebBrowserViewController() {
    unregisterForKeyboardNotifications();
    releaseAdView();
    if (webView_) webView_->setDelegate(nullptr);
    if (addressTextField_) addressTextField_->setDelegate(nullptr);
}

// shared_from_this of the base yields a shared_ptr to ui::ViewController; the cast holds because
// this object is a WebBrowserViewController. Used to keep the browser alive across calls that
// could release it.
std::shared_ptr<WebBrowserViewController> WebBrowserViewController::self() {
    return std::static_pointer_cast<WebBrowserViewController>(shared_from_this());
}

void WebBrowserViewController::setOutlets(std::shared_ptr<ui::Label> titleLabel, std::shared_ptr<ui::View> trayView,
                                          std::shared_ptr<ui::WebView> webView,
                                          std::shared_ptr<ui::TextField> addressTextField,
                                          std::shared_ptr<ui::ActivityIndicatorView> indicator,
                                          std::shared_ptr<ui::Label> addressLabel, std::shared_ptr<ui::View> toolbar,
                                          std::shared_ptr<ui::ImageView> imageSkin) {
    titleLabel_ = std::move(titleLabel);
    trayView_ = std::move(trayView);
    webView_ = std::move(webView);
    addressTextField_ = std::move(addressTextField);
    indicator_ = std::move(indicator);
    addressLabel_ = std::move(addressLabel);
    toolbar_ = std::move(toolbar);
    imageSkin_ = std::move(imageSkin);
    // The controller becomes both delegates; the destructor and viewDidUnload undo this.
    if (webView_) webView_->setDelegate(this);
    if (addressTextField_) addressTextField_->setDelegate(this);
}

// ---- life cycle ----

void WebBrowserViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    // A browser made with a URL loads it here, when its view first loads, since openBrowserWithURL
    // skips setURL for a matching address; after an unload the page is loaded again.
    if (url_) setURL(url_);
    registerForKeyboardNotifications();
    setSkinToInterfaceOrientation(interfaceOrientation());
    updateAdView();
}

// Releases everything buildBrowser made and the toolbar items, so viewDidLoad and setToolbar can
// make them again; delegates go before their views.
void WebBrowserViewController::viewDidUnload() {
    unregisterForKeyboardNotifications();
    releaseAdView();
    releaseToolbar();
    if (webView_) webView_->setDelegate(nullptr);
    if (addressTextField_) addressTextField_->setDelegate(nullptr);
    titleLabel_.reset();
    trayView_.reset();
    webView_.reset();
    addressTextField_.reset();
    indicator_.reset();
    addressLabel_.reset();
    toolbar_.reset();
    imageSkin_.reset();
    ui::ViewController::viewDidUnload();
}

void WebBrowserViewController::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    const ui::InterfaceOrientation now = interfaceOrientation();
    // A rotation made while the browser was off screen never reached it, so it is replayed to
    // bring the skin, ad view and orientation_ up to date; before is kept because didRotate
    // overwrites orientation_.
    if (now != orientation_) {
        const ui::InterfaceOrientation before = orientation_;
        willRotateToInterfaceOrientation(now, 0);
        didRotateFromInterfaceOrientation(before);
    }
    ui::Application& app = ui::Application::shared();
    if (app.isStatusBarHidden()) app.setStatusBarHidden(false);
    setNavigationBar();
    // The toolbar items are rebuilt on every appearance, replacing the stored button items.
    setToolbar();
    // The setting may have gone off (or on) while the browser was away.
    updateAdView();
    // Ads come back 5 seconds after appearing, undoing viewWillDisappear's hideAds.
    if (adView()) adView()->showAdsAfterDelay(5.0);
}

void WebBrowserViewController::viewDidAppear(bool animated) {
    ui::ViewController::viewDidAppear(animated);
    // Set by openBrowserWithURL when the site list was asked for before the browser was on screen.
    if (webListPending_) {
        webListPending_ = false;
        setCurrentTab(0);
    }
}

void WebBrowserViewController::viewWillDisappear(bool animated) {
    ui::ViewController::viewWillDisappear(animated);
    // Leaving the browser stops the page; a list coming up over it (the web-site list of every
    // opening among them) leaves the page loading beneath.
    ui::NavigationController* navigation = navigationController();
    // A modal over the navigation controller, or over the browser when it has none, means the page
    // is only covered, not left.
    const bool covered = navigation ? navigation->modalViewController() != nullptr : modalViewController() != nullptr;
    if (webView_ && !covered) webView_->stopLoading();
    // A list popover lives in the window, not in the browser's view: it would stay over the
    // screen the browser leaves to (its toolbar lets the Close button through).
    dismissPopovers();
    if (adView()) {
        adView()->cancelPreviousRequests();
        adView()->hideAds();
    }
}

// The app's own orientation rule decides; the cast turns the ui orientation into the app's
// InterfaceOrientation.
bool WebBrowserViewController::shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation orientation) {
    return isOrientationAllowed(static_cast<InterfaceOrientation>(orientation));
}

void WebBrowserViewController::willRotateToInterfaceOrientation(ui::InterfaceOrientation to, double) {
    setSkinToInterfaceOrientation(to);
    if (adView()) adView()->rotateToOrientation(static_cast<int>(to));
}

void WebBrowserViewController::didRotateFromInterfaceOrientation(ui::InterfaceOrientation) {
    // Stored only after the rotation, so setSkinToInterfaceOrientation during willRotate still
    // compares against the old orientation.
    orientation_ = interfaceOrientation();
}

void WebBrowserViewController::setSkinToInterfaceOrientation(ui::InterfaceOrientation orientation) {
    if (isTablet()) return;
    // Only a change between portrait and landscape resizes icons; portrait to upside-down portrait
    // leaves them as they are.
    if (isPortrait(static_cast<InterfaceOrientation>(orientation)) != isPortrait(static_cast<InterfaceOrientation>(orientation_)))
        setToolbarIconsSize(orientation);
}

void WebBrowserViewController::setNavigationBar() {
    ui::NavigationController* navigation = navigationController();
    if (!navigation) return;
    navigation->setNavigationBarHidden(true, true);
    ThemeManager::setNavigationBarTheme(&navigation->navigationBar(), false);
}

void WebBrowserViewController::setToolbar() {
    struct ToolbarButton {
        const char* image;
        void (WebBrowserViewController::*action)();
        std::shared_ptr<ui::BarButtonItem> WebBrowserViewController::*item;
    };
    // Each entry ties an image, an action and the member keeping its bar item; the array at 565
    // lists them in the same order for layout.
    static const std::array<ToolbarButton, 6> toolbarButtons = {{
        {"btn_browser.png", &WebBrowserViewController::onWeb, &WebBrowserViewController::webButton_},
        {"btn_bookmark.png", &WebBrowserViewController::onBookmarks, &WebBrowserViewController::bookmarksButton_},
        {"btn_recents.png", &WebBrowserViewController::onHistory, &WebBrowserViewController::recentsButton_},
        {"btn_back.png", &WebBrowserViewController::onBack, &WebBrowserViewController::backButton_},
        {"btn_forward.png", &WebBrowserViewController::onNext, &WebBrowserViewController::nextButton_},
        {"btn_close.png", &WebBrowserViewController::onClose, &WebBrowserViewController::closeButton_},
    }};
    // Buttons capture a weak reference so the toolbar does not keep the browser alive; a tap after
    // the browser is gone does nothing.
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    for (const ToolbarButton& entry : toolbarButtons) {
        auto button = ui::Button::buttonWithType(ui::ButtonType::Custom);
        if (gfx::ImagePtr image = toolbarImage(entry.image)) button->setImage(ui::StretchableImage(image));
        button->setFrame(gfx::Rect(0, 0, kButtonSize, kButtonSize));
        button->setAutoresizingMask(ui::kAutoresizingNone);
        button->setContentMode(ui::ContentMode::ScaleAspectFit);
        const auto action = entry.action;
        button->addTarget(this, [weak, action](ui::Control&, ui::Event*) {
            if (auto s = weak.lock()) (static_cast<WebBrowserViewController&>(*s).*action)();
        }, ui::kControlEventTouchUpInside);
        this->*entry.item = ui::BarButtonItem::withCustomView(button);
    }
    std::vector<std::shared_ptr<ui::BarButtonItem>> items;
    const std::array<std::shared_ptr<ui::BarButtonItem>, 6> buttons = {webButton_, bookmarksButton_, recentsButton_,
                                                                       backButton_, nextButton_, closeButton_};
    // Tablet: one flexible space, then the six buttons 5 points apart, packing them right. Phone:
    // flexible spaces only between buttons, spreading them edge to edge.
    if (isTablet()) {
        // Packed to the right.
        items.push_back(ui::BarButtonItem::flexibleSpace());
        for (std::size_t i = 0; i < buttons.size(); ++i) {
            if (i > 0) items.push_back(ui::BarButtonItem::fixedSpace(5));
            items.push_back(buttons[i]);
        }
    } else {
        // Spread evenly.
        for (std::size_t i = 0; i < buttons.size(); ++i) {
            if (i > 0) items.push_back(ui::BarButtonItem::flexibleSpace());
            items.push_back(buttons[i]);
        }
    }
    setToolbarItems(items, false);
    // Icons are sized for the current orientation at once, since the rotation path resizes only on
    // a portrait/landscape change.
    setToolbarIconsSize(interfaceOrientation());
    if (ui::NavigationController* navigation = navigationController()) {
        navigation->setToolbarHidden(false, true);
        ThemeManager::setToolbarTheme(&navigation->toolbar(), false);
    }
}

// On phones the custom views become 44 points square in portrait and 32 in landscape; tablets keep
// the size set in setToolbar.
void WebBrowserViewController::setToolbarIconsSize(ui::InterfaceOrientation orientation) {
    if (isTablet()) return;
    const double size = isPortrait(static_cast<InterfaceOrientation>(orientation)) ? kButtonSize : kSmallButtonSize;
    for (const auto* item : {&webButton_, &bookmarksButton_, &recentsButton_, &backButton_, &nextButton_, &closeButton_}) {
        if (*item && (*item)->customView()) (*item)->customView()->setFrame(gfx::Rect(0, 0, size, size));
    }
}

void WebBrowserViewController::releaseToolbar() {
    webButton_.reset();
    bookmarksButton_.reset();
    recentsButton_.reset();
    backButton_.reset();
    nextButton_.reset();
    closeButton_.reset();
}

// ---- address ----

void WebBrowserViewController::setURL(const std::optional<fnd::URL>& url) {
    // An address typed or picked directly restarts the history walk at the newest entry.
    indexOfHistory_ = 0;
    indexOffsetOfHistory_ = 0;
    setURLWithRequest(url, true, false);
}

void WebBrowserViewController::setURLWithoutRequest(const std::optional<fnd::URL>& url) {
    setURLWithRequest(url, false, false);
}

// load false only updates the address and title for a page already showing; skip true lets the
// next navigation of a later type pass without a download of its own, as after Open in Browser.
void WebBrowserViewController::setURLWithRequest(const std::optional<fnd::URL>& url, bool load, bool skip) {
    url_ = url;
    if (url_) {
        // The title is cleared so the previous page's title does not stay over the new address.
        setAddressBar(url_->relativeString());
        if (titleLabel_) titleLabel_->setText("");
    }
    skipDownloadDialog_ = skip;
    if (load && url_) {
        // view() loads the view if needed, running viewDidLoad and setting webView_ before the
        // request is sent.
        view();  // the web view comes with the view
        if (webView_) webView_->loadRequest(fnd::URLRequest(*url_));
    }
}

void WebBrowserViewController::setAddressBar(const std::string& text) {
    // A page that arrives while the user types an address leaves the typing alone.
    if (addressTextField_ && !addressTextField_->isFirstResponder()) addressTextField_->setText(text);
    if (addressLabel_) addressLabel_->setText(text);
}

// Guarded because downloadContentDidDownload reads and sets it directly in the download callback
// rather than through onMainThread.
std::optional<fnd::URL> WebBrowserViewController::mainDocumentURL() const {
    std::lock_guard lock(mainDocumentMutex_);
    return mainDocumentURL_;
}

void WebBrowserViewController::setMainDocumentURL(std::optional<fnd::URL> url) {
    std::lock_guard lock(mainDocumentMutex_);
    mainDocumentURL_ = std::move(url);
}

// ---- an embedded browser ----

void WebBrowserViewController::showBrowser(bool show) {
    // No-op when already in the requested state, so repeated calls do not restart the animation.
    if (show == show_) return;
    ui::View& v = *view();
    if (show) {
        // Slides in from above: placed one full height higher and transparent, then animated over
        // 0.3 s to origin 0 and full alpha.
        ui::View* super = v.superview();
        const gfx::Size size = super ? super->bounds().size : v.bounds().size;
        v.setFrame(gfx::Rect(0, -size.height, size.width, size.height));
        v.setAlpha(0);
        ui::View::animate(0.3, [&v, size] {
            v.setFrame(gfx::Rect(0, 0, size.width, size.height));
            v.setAlpha(1);
        });
    } else {
        // Slides up by its own height while fading out; popovers are dismissed at once since they
        // live in the window.
        const gfx::Rect f = v.frame();
        ui::View::animate(0.3, [&v, f] {
            v.setFrame(gfx::Rect(f.origin.x, -f.size.height, f.size.width, f.size.height));
            v.setAlpha(0);
        });
        dismissPopovers();
    }
    show_ = show;
}

// ---- toolbar actions ----

void WebBrowserViewController::setCurrentTab(int tab) {
    switch (tab) {
        // Tab 0 presents a new service list each time; 1 and 2 use the WebBrowserListScreens hooks
        // when set; any other number does nothing.
        case 0: std::make_shared<WebServicesViewController>(this)->presentFromController(*this); break;
        case 1:
            if (WebBrowserListScreens::shared().presentBookmarks) WebBrowserListScreens::shared().presentBookmarks(*this);
            break;
        case 2:
            if (WebBrowserListScreens::shared().presentHistory) WebBrowserListScreens::shared().presentHistory(*this);
            break;
        default: break;
    }
}

void WebBrowserViewController::dismissPopovers() {
    // Each popover is made on first use, so any of them may still be null.
    for (ui::PopoverController* p : {static_cast<ui::PopoverController*>(popoverWebServices_.get()),
                                     popoverBookmarks_.get(), popoverHistory_.get()})
        if (p) p->dismissPopoverAnimated(true);
}

void WebBrowserViewController::onWeb() {
    if (isTablet()) {
        dismissPopovers();
        if (!popoverWebServices_) popoverWebServices_ = WebServicesPopoverController::make(this);
        // Other popovers are dismissed first so one list is up at a time; the services popover is
        // kept and reused.
        if (webButton_) popoverWebServices_->presentPopoverFromBarButtonItem(*webButton_, ui::kPopoverArrowDirectionDown, true);
    } else {
        setCurrentTab(0);
    }
    hideAndShowAds();
}

void WebBrowserViewController::onBookmarks() {
    if (isTablet()) {
        dismissPopovers();
        auto& screens = WebBrowserListScreens::shared();
        if (!popoverBookmarks_ && screens.makeBookmarksPopover) popoverBookmarks_ = screens.makeBookmarksPopover(*this);
        if (popoverBookmarks_ && bookmarksButton_)
            popoverBookmarks_->presentPopoverFromBarButtonItem(*bookmarksButton_, ui::kPopoverArrowDirectionDown, true);
    } else {
        setCurrentTab(1);
    }
    hideAndShowAds();
}

void WebBrowserViewController::onHistory() {
    if (isTablet()) {
        dismissPopovers();
        auto& screens = WebBrowserListScreens::shared();
        if (!popoverHistory_ && screens.makeHistoryPopover) popoverHistory_ = screens.makeHistoryPopover(*this);
        if (popoverHistory_ && recentsButton_)
            popoverHistory_->presentPopoverFromBarButtonItem(*recentsButton_, ui::kPopoverArrowDirectionDown, true);
    } else {
        setCurrentTab(2);
    }
    hideAndShowAds();
}

void WebBrowserViewController::loadHistoryEntry() {
    const RecentsData::Entries webs = RecentsData::getDefaultRecentsData().arrayWebs();
    // The entry shown lies indexOfHistory_ steps back from the newest, shifted by
    // indexOffsetOfHistory_ for entries added since the walk began; an index outside the list
    // loads nothing.
    const int index = indexOfHistory_ + indexOffsetOfHistory_;
    if (index < 0 || std::size_t(index) >= webs.size()) return;
    setURLWithRequest(fnd::URL::parse(webs[std::size_t(index)]->url()), true, false);
}

void WebBrowserViewController::onBack() {
    const int count = int(RecentsData::getDefaultRecentsData().arrayWebs().size());
    // Steps back only while an older entry exists: with 5 webs, index 3 and offset 0, 5 > 4 allows
    // index 4, the oldest; at index 4, 5 > 5 fails and it stops.
    if (count > indexOfHistory_ + 1 + indexOffsetOfHistory_) {
        ++indexOfHistory_;
        loadHistoryEntry();
    }
    hideAndShowAds();
}

void WebBrowserViewController::onNext() {
    // Index 0 is the newest entry, so there is nothing to go forward to.
    if (indexOfHistory_ == 0) return;
    const int count = int(RecentsData::getDefaultRecentsData().arrayWebs().size());
    if (count > indexOffsetOfHistory_ + indexOfHistory_ - 1) {
        --indexOfHistory_;
        loadHistoryEntry();
    }
    hideAndShowAds();
}

void WebBrowserViewController::onRefresh() {
    if (webView_) webView_->reload();
}

void WebBrowserViewController::onCancel() {
    if (webView_) webView_->stopLoading();
}

void WebBrowserViewController::onClose() {
    if (webView_) webView_->stopLoading();
    // Held so the delegate's close handling and the dismissal cannot destroy the browser mid-call.
    auto keep = self();
    if (delegate_) delegate_->browserViewDelegateOnClose(*this);
    dismissModalViewController(true);
}

std::shared_ptr<BookmarkNode> WebBrowserViewController::bookmarksBookmarkNode() const {
    // Bookmark of the current address and title; with no address the URL string is empty.
    return BookmarkNode::initWithURL(url_ ? url_->relativeString() : std::string(),
                                     titleLabel_ ? std::optional<std::string>(titleLabel_->text()) : std::nullopt,
                                     std::nullopt, std::nullopt);
}

// Tablets show the lists in popovers and phones as modal sheets, so each is closed the matching
// way.
void WebBrowserViewController::closeList(ui::PopoverController* popover, bool animated) {
    if (isTablet()) {
        if (popover) popover->dismissPopoverAnimated(animated);
    } else {
        dismissModalViewController(animated);
    }
}

void WebBrowserViewController::bookmarksViewControllerOnSelectContent(const BookmarkNode& node) {
    auto keep = self();
    // Animated only on tablets; on phones the sheet goes at once so a following dismissal of the
    // browser can run straight after.
    closeList(popoverBookmarks_.get(), isTablet());
    if (node.nodeType() == BookmarkNode::BookmarkNodeTypeWeb) {
        if (node.URL()) setURL(fnd::URL::parse(*node.URL()));
    } else if (node.nodeType() == BookmarkNode::BookmarkNodeTypePage) {
        // A book bookmark leaves the browser: it is dismissed first, then the delegate opens the
        // book at the saved page, with an unset path passed as "".
        dismissModalViewController(false);
        if (delegate_) delegate_->browserViewDelegateOnSelectContent(*this, node.path().value_or(""), node.page());
    }
}

void WebBrowserViewController::recentBooksViewControllerOnSelectContent(const RecentProperty& recent) {
    auto keep = self();
    closeList(popoverHistory_.get(), isTablet());
    if (recent.recentType() == RecentProperty::RecentTypeWeb) {
        setURL(fnd::URL::parse(recent.url()));
    } else if (recent.recentType() == RecentProperty::RecentTypeBook) {
        dismissModalViewController(false);
        if (delegate_) delegate_->browserViewDelegateOnSelectContent(*this, recent.path(), recent.page());
    }
}

void WebBrowserViewController::webServicesDelegateDidSelectService(WebServicesViewController& list,
                                                                   const fnd::Dictionary& service) {
    auto it = service.find("url");
    // A service without a string url entry changes no page but still closes the list.
    if (it != service.end() && it->second.string()) setURL(fnd::URL::parse(*it->second.string()));
    // The list goes the way it came: its popover, or the sheet every opening presents.
    if (popoverWebServices_ && popoverWebServices_->isPopoverVisible())
        popoverWebServices_->dismissPopoverAnimated(false);
    else
        list.dismissModalViewController(true);
}

// ---- network indicator ----

void WebBrowserViewController::showNetworkIndicator(const void* owner) {
    // The app-wide indicator is tied to the owner passed, the web view or a download object; the
    // strip's spinner starts and stops whoever the owner is.
    showNetworkActivityIndicatorVisibleWithOwner(owner);
    if (indicator_) indicator_->startAnimating();
}

void WebBrowserViewController::hideNetworkIndicator(const void* owner) {
    hideNetworkActivityIndicatorVisibleWithOwner(owner);
    if (indicator_) indicator_->stopAnimating();
}

// ---- web view ----

bool WebBrowserViewController::webViewShouldStartLoadWithRequest(ui::WebView&, const fnd::URLRequest& request,
                                                                 ui::WebViewNavigationType type) {
    // Non-web schemes: about: loads in place; anything else is refused here and passed to
    // dialogOpeningSafari, which offers the hand-off or shows the cannot-open alert.
    const std::string scheme = lowerScheme(request.url());
    if (scheme != "http" && scheme != "https") {
        if (scheme == "about") return true;
        dialogOpeningSafari(request);
        return false;
    }
    // Navigation types ordered after FormResubmitted load directly, with a kIdentifierOther
    // download alongside unless skipped; the skip flag is reset after one use.
    if (type > ui::WebViewNavigationType::FormResubmitted) {
        if (!skipDownloadDialog_) startDownload(request, kIdentifierOther);
        skipDownloadDialog_ = false;
        return true;
    }
    // Link and form navigations restart the history walk at the newest entry.
    indexOfHistory_ = 0;
    indexOffsetOfHistory_ = 0;
    // Only a GET is fetched ahead: a form sent with POST must reach its server once.
    if (request.httpMethod() != "GET") return true;
    // The web view's GET is cancelled and fetched by DownloadManager instead; a page comes back
    // through webViewLoadRequest, which sets the skip flag so that reload starts no second
    // download.
    startDownload(request, kIdentifierPreRequest);
    return false;
}

void WebBrowserViewController::webViewDidStartLoad(ui::WebView& view) { showNetworkIndicator(&view); }

void WebBrowserViewController::webViewDidFinishLoad(ui::WebView& view) { hideNetworkIndicator(&view); }

void WebBrowserViewController::webViewDidFailLoadWithError(ui::WebView& view, const fnd::Error& error) {
    hideNetworkIndicator(&view);
    showErrorMessage(error);
}

void WebBrowserViewController::webViewDecideUnshowableResponse(ui::WebView&, const fnd::URLRequest& request,
                                                               const fnd::URLResponse& response,
                                                               std::function<void(std::optional<std::string>)> answer) {
    // Reached for responses the web view cannot show; answering a path saves the body there,
    // answering null drops it.
    const std::string mime = response.mimeType();
    const bool book = isBookResponse(mime, response.suggestedFilename());
    if (!book) {
        // Nothing shows and nothing is saved: the user hears why.
        showUnsupportedFormat(response.url().relativeString());
        answer(std::nullopt);
        return;
    }
    // A book that a GET brought is decided by the fetch ahead of it.
    if (request.httpMethod() == "GET") {
        answer(std::nullopt);
        return;
    }
    const std::string name = response.suggestedFilename();
    const std::string destination = fnd::appendingPathComponent(getDocumentsPath(), name);
    const std::string url = request.url().relativeString();
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    // Choosing Download answers a temporary part file beside a unique target, so the web view
    // writes the body there and webViewDidSaveResponse moves it into place; dismissing, or a
    // browser already gone, answers null.
    showChoiceAlert(
        fnd::L("Download File"), name, {fnd::L("Download to My Library")},
        [weak, answer, destination, url](int, const std::any&) {
            auto s = weak.lock();
            if (!s) return answer(std::nullopt);
            auto& browser = static_cast<WebBrowserViewController&>(*s);
            // Checked against the library name before makeUniqueFilePath, so a running download of
            // that name refuses a second one.
            if (DownloadManager::defaultManager()->downloadingFileExistsAt(destination)) {
                showAlert("", fnd::L("Downloading this file is in progress."));
                return answer(std::nullopt);
            }
            const std::string target = makeUniqueFilePath(destination);
            const std::string part = DownloadContent::temporaryPathBeside(target);
            // Keyed by the part path, which the web view reports back in its save callbacks.
            browser.savingResponses_[part] = target;
            // Announced twice: the part now, the final file after the move.
            browser.announceFile(part);
            browser.addHistory(url, std::nullopt);
            answer(part);
        },
        [answer] { answer(std::nullopt); });
}

void WebBrowserViewController::announceFile(const std::string& path) {
    // As a download does: the shelf lists the folder of the file again.
    fnd::Dictionary info;
    info[DownloadContent::kPathArrayKey] = fnd::Array{fnd::Value(path)};
    fnd::NotificationCenter::defaultCenter().post(DownloadContent::kNotificationUpdatedContentsFiles, this, std::move(info));
}

// Saves this browser did not ask for are ignored; the entry is erased before the move, so each
// part path is handled once. A failed move deletes the part and tells the user.
void WebBrowserViewController::webViewDidSaveResponse(ui::WebView&, const std::string& path) {
    auto it = savingResponses_.find(path);
    if (it == savingResponses_.end()) return;
    const std::string target = it->second;
    savingResponses_.erase(it);
    fnd::Error error;
    if (!fnd::moveItem(path, target, &error)) {
        fnd::removeItem(path);
        showAlert(fnd::L("Error"), localizedMessage(error));
        return;
    }
    announceFile(target);
}

void WebBrowserViewController::webViewDidFailToSaveResponse(ui::WebView&, const std::string& path, const fnd::Error& error) {
    if (!savingResponses_.erase(path)) return;
    bool folder = false;
    // Removes a leftover part file, but never a folder at that path.
    if (fnd::fileExists(path, &folder) && !folder) fnd::removeItem(path);
    // A cancelled save is silent.
    if (error.domain == fnd::kURLErrorDomain && error.code == long(fnd::URLErrorCode::Cancelled)) return;
    // Unlike a page that did not show, a book that was not saved is always told, whatever failed.
    showAlert(fnd::L("Error"), localizedMessage(error));
}

void WebBrowserViewController::showErrorMessage(const fnd::Error& error) {
    if (error.domain != fnd::kURLErrorDomain) return;  // the engine's own ("WebKitErrorDomain") and others
    if (error.code == long(fnd::URLErrorCode::Cancelled)) return;
    // The user reads what went wrong, not the domain and code it is filed under.
    auto alert = std::make_shared<ui::AlertView>(fnd::L("Error"), localizedMessage(error), nullptr, fnd::L("OK"),
                                                 std::vector<std::string>{});
    alert->setTag(1);
    alert->show();
}

// ---- address field ----

void WebBrowserViewController::textFieldDidBeginEditing(ui::TextField& field) {
    // The field lightens while being edited and goes clear again when editing ends.
    field.setBackgroundColor(gfx::Color::white(1.0 / 3.0));
    // A new address replaces the old one as it is typed.
    field.selectAll();
}

void WebBrowserViewController::textFieldDidEndEditing(ui::TextField& field) { field.setBackgroundColor(gfx::Color::clear()); }

bool WebBrowserViewController::textFieldShouldReturn(ui::TextField& field) {
    std::string text = field.text();
    if (text.find("://") == std::string::npos) text = "http://" + text;
    setURL(fnd::URL::parse(text));
    field.resignFirstResponder();
    // Written again after resigning, since setAddressBar leaves a field being edited unchanged.
    if (url_) setAddressBar(url_->relativeString());
    return true;
}

// ---- keyboard ----

void WebBrowserViewController::registerForKeyboardNotifications() {
    // A non-empty token list means the observers are already added; adding them again would
    // deliver each notification twice.
    if (!keyboardTokens_.empty()) return;
    auto& center = fnd::NotificationCenter::defaultCenter();
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    keyboardTokens_.push_back(center.addObserver(ui::kKeyboardWillShowNotification, nullptr, [weak](const fnd::Notification& n) {
        if (auto s = weak.lock()) static_cast<WebBrowserViewController&>(*s).keyboardWillShow(n);
    }));
    keyboardTokens_.push_back(center.addObserver(ui::kKeyboardWillHideNotification, nullptr, [weak](const fnd::Notification& n) {
        if (auto s = weak.lock()) static_cast<WebBrowserViewController&>(*s).keyboardWillHide(n);
    }));
}

void WebBrowserViewController::unregisterForKeyboardNotifications() {
    for (auto token : keyboardTokens_) fnd::NotificationCenter::defaultCenter().removeObserver(token);
    keyboardTokens_.clear();
}

void WebBrowserViewController::keyboardWillShow(const fnd::Notification& n) {
    ui::View* v = viewIfLoaded();
    if (!v || !v->window()) return;
    // App and keyboard frames are converted into the view's coordinates; the view is resized from
    // y 0 to the app height less the keyboard, e.g. 1004 - 264 = 740 points.
    const gfx::Rect app = v->convertRectFrom(ui::Screen::mainScreen().applicationFrame(), nullptr);
    const gfx::Rect keyboard = v->convertRectFrom(ui::Keyboard::rectFromUserInfo(n.userInfo, ui::kKeyboardFrameEndUserInfoKey), nullptr);
    const gfx::Rect f = v->frame();
    ui::View::animate(0.3, 0, ui::kAnimationOptionBeginFromCurrentState, [v, f, app, keyboard] {
        v->setFrame(gfx::Rect(f.origin.x, 0, f.size.width, app.size.height - keyboard.size.height));
    });
}

void WebBrowserViewController::keyboardWillHide(const fnd::Notification&) {
    ui::View* v = viewIfLoaded();
    if (!v || !v->window()) return;
    const gfx::Rect app = v->convertRectFrom(ui::Screen::mainScreen().applicationFrame(), nullptr);
    // On hide the view takes the app height less the navigation toolbar's, or the whole height
    // without a navigation controller.
    const double toolbar = navigationController() ? navigationController()->toolbar().frame().size.height : 0;
    const gfx::Rect f = v->frame();
    ui::View::animate(0.3, 0, ui::kAnimationOptionBeginFromCurrentState, [v, f, app, toolbar] {
        v->setFrame(gfx::Rect(f.origin.x, 0, f.size.width, app.size.height - toolbar));
    });
}

// ---- hand-offs ----

void WebBrowserViewController::dialogOpeningSafari(const fnd::URLRequest& request) {
    // The current load stops before asking, whatever the answer.
    if (webView_) webView_->stopLoading();
    const std::string text = request.url().relativeString();
    const std::string scheme = lowerScheme(request.url());
    // Only http, https and mailto are offered to the desktop; any other scheme, such as ftp, just
    // gets the cannot-open alert.
    if (scheme != "http" && scheme != "https" && scheme != "mailto") {
        showAlert("", fnd::format(fnd::LF("This link cannot be opened:\n%@").c_str(), text.c_str()));
        return;
    }
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    showChoiceAlert(fnd::L("Open in Safari"),
                    fnd::format(fnd::LF("Do you want to leave %@ and open this link?\n%@").c_str(), "Korvane", text.c_str()),
                    {fnd::L("Open")},
                    [weak, request](int, const std::any&) {
                        if (auto s = weak.lock()) static_cast<WebBrowserViewController&>(*s).openInSafari(request);
                    },
                    {});
}

void WebBrowserViewController::openInSafari(const fnd::URLRequest& request) {
    const std::string text = request.url().absoluteString();
    // The absolute form is handed over; a refused hand-off gets the same cannot-open alert.
    if (!ui::openURLOnDesktop(text))
        showAlert("", fnd::format(fnd::LF("This link cannot be opened:\n%@").c_str(), text.c_str()));
}

// ---- history ----

void WebBrowserViewController::addHistory(const std::optional<std::string>& url, const std::optional<std::string>& name) {
    if (!url) return;
    // A missing or empty name shows the URL itself in the history.
    const std::string shown = name && !name->empty() ? *name : *url;
    auto entry = RecentProperty::initWithURL(*url, shown, fnd::Date::now());
    // While the user is stepped back, a new entry shifts the list by one, so the offset grows to
    // keep the walk on the same entry; nothing changes if the entry was not added.
    if (RecentsData::getDefaultRecentsData().addRecentData(entry) && indexOfHistory_ >= 1) ++indexOffsetOfHistory_;
}

// ---- downloads ----

void WebBrowserViewController::onMainThread(std::function<void(WebBrowserViewController&)> work) {
    // Posted, not waited for: a download's thread that waited for the main thread could meet a
    // main thread waiting to cancel that download. Posts keep their order.
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    fnd::RunLoop::main().post([weak, work = std::move(work)] {
        if (auto s = weak.lock()) work(static_cast<WebBrowserViewController&>(*s));
    });
}

void WebBrowserViewController::startDownload(const fnd::URLRequest& request, const char* identifier) {
    fnd::Dictionary info;
    // Only the fetch ahead of a page asks for its title.
    if (std::string(identifier) == kIdentifierPreRequest) info["getTitle"] = true;
    // Aliasing constructor: shares the browser's ownership but points at its
    // DownloadContentDelegate base, so the browser stays alive while the download holds it.
    std::shared_ptr<DownloadContentDelegate> observer(self(), static_cast<DownloadContentDelegate*>(this));
    DownloadManager::defaultManager()->addDownloadContentWithRequest(request, std::nullopt, observer, false, 0,
                                                                     std::string(identifier), info);
}

void WebBrowserViewController::webViewLoadRequest(const fnd::URLRequest& request) {
    // Set before loading so the web view's own request for this page starts no download in
    // webViewShouldStartLoadWithRequest.
    skipDownloadDialog_ = true;
    view();
    if (webView_) webView_->loadRequest(request);
}

void WebBrowserViewController::downloadContentStart(DownloadContent& content) {
    const void* owner = &content;
    onMainThread([owner](WebBrowserViewController& b) { b.showNetworkIndicator(owner); });
}

bool WebBrowserViewController::downloadContentWillSendRequest(DownloadContent&, const fnd::URLRequest& request,
                                                              const fnd::URLResponse* redirectResponse,
                                                              std::optional<fnd::URLRequest>* answer) {
    // On a redirect, true means the answer is set: http(s) is followed, any other scheme is
    // stopped, with the hand-off offered unless it is about:.
    if (!redirectResponse) return false;  // the first request goes out as it is
    const std::string scheme = lowerScheme(request.url());
    if (scheme == "http" || scheme == "https") {
        *answer = request;
    } else {
        if (scheme != "about") onMainThread([request](WebBrowserViewController& b) { b.dialogOpeningSafari(request); });
        *answer = std::nullopt;
    }
    return true;
}

bool WebBrowserViewController::downloadContentResponse(DownloadContent& content) {
    auto* general = dynamic_cast<DownloadContentGeneral*>(&content);
    const std::string mime = content.MIMEType();
    // Only general downloads with a MIME type are judged. The result is true for an accepted book
    // and for a page, false for everything else.
    if (!general || mime.empty()) return false;
    const fnd::URLRequest request = general->request().value_or(general->originRequest());
    const bool preRequest = content.identifier() == std::optional<std::string>(kIdentifierPreRequest);
    std::shared_ptr<const fnd::URLResponse> response = general->response();

    if (isBookResponse(mime, response ? response->suggestedFilename() : std::string())) {
        // try_to_lock: while another download's dialog is open, this response is declined at once
        // rather than waiting.
        std::unique_lock dialog(gDialogLock, std::try_to_lock);
        if (!dialog.owns_lock()) return false;
        // The dialog blocks this download thread until the user answers.
        if (!response || !showDownloadDialog(request, *response)) return false;
        // The response's file name, reduced to one safe name (never a folder, "", "." or ".."),
        // then made free in the library.
        const std::string destination = fnd::appendingPathComponent(getDocumentsPath(), response->suggestedFilename());
        std::shared_ptr<DownloadManager> manager = content.downloadManager();
        // A running download of the same library name is not doubled; its alert goes through the
        // main thread.
        if (manager && manager->downloadingFileExistsAt(destination)) {
            onMainThread([](WebBrowserViewController&) { showAlert("", fnd::L("Downloading this file is in progress.")); });
            return false;
        }
        // The download is moved to a free name in the library, with an alert asked for if it
        // fails.
        content.changePath(makeUniqueFilePath(destination));
        content.setAlertError(true);
        const std::string url = request.url().relativeString();
        onMainThread([url](WebBrowserViewController& b) { b.addHistory(url, std::nullopt); });
        return true;
    }
    if (isHTMLType(mime)) {
        // Only a pre-request's page goes back to the web view; other page downloads just continue.
        if (preRequest) onMainThread([request](WebBrowserViewController& b) { b.webViewLoadRequest(request); });
        return true;
    }
    if (isEPUBType(mime)) {
        // EPUB gets the format alert naming the response's address, or the request's when there is
        // no response.
        const std::string where = response ? response->url().relativeString() : request.url().relativeString();
        onMainThread([where](WebBrowserViewController&) { showUnsupportedFormat(where); });
        return false;
    }
    // Any other type returns to the web view for a pre-request, where
    // webViewDecideUnshowableResponse judges it.
    if (preRequest) onMainThread([request](WebBrowserViewController& b) { b.webViewLoadRequest(request); });
    return false;
}

bool WebBrowserViewController::showDownloadDialog(const fnd::URLRequest& request, const fnd::URLResponse& response) {
    // Posted rather than run here: this runs on a download thread while the dialog below waits.
    onMainThread([](WebBrowserViewController& b) {
        if (b.webView_) b.webView_->stopLoading();
    });
    std::string name = response.suggestedFilename();
    // Without a suggested file name the dialog shows the address.
    if (name.empty()) name = request.url().relativeString();
    MessageViewSynchronous dialog(fnd::L("Download File"), name,
                                  {fnd::L("Download to My Library"), fnd::L("Open in Browser")});
    dialog.show();
    if (dialog.canceled()) return false;
    switch (dialog.selectedButtonIndex()) {
        case 0: return true;
        case 1: {
            const fnd::URL url = request.url();
            onMainThread([url](WebBrowserViewController& b) { b.setURLWithRequest(url, true, true); });
            return false;
        }
        default: return false;
    }
}

void WebBrowserViewController::downloadContentProgress(DownloadContent&) {}

void WebBrowserViewController::downloadContentDidDownload(DownloadContent& content) {
    const void* owner = &content;
    auto* general = dynamic_cast<DownloadContentGeneral*>(&content);
    // A non-page download only ends the indicator it started.
    if (!general || !isHTMLType(content.MIMEType())) {
        // A document saved into the library: only the indicator it started goes.
        onMainThread([owner](WebBrowserViewController& b) { b.hideNetworkIndicator(owner); });
        return;
    }
    const fnd::URLRequest request = general->request().value_or(general->originRequest());
    const std::optional<fnd::URL> current = mainDocumentURL();
    // A page whose main document is the one already current changes nothing but the indicator.
    if (current && request.mainDocumentURL() && *request.mainDocumentURL() == *current) {
        onMainThread([owner](WebBrowserViewController& b) { b.hideNetworkIndicator(owner); });
        return;
    }
    const fnd::URL url = request.url();
    // The address bar shows the page without loading it again; mainDocumentURL_ is set now, on
    // this thread, so the next completion compares against it.
    onMainThread([url](WebBrowserViewController& b) { b.setURLWithoutRequest(url); });
    setMainDocumentURL(url);
    std::optional<std::string> title;
    // The title is parsed from the downloaded file here, off the main thread, and applied in the
    // posted block.
    if (auto path = content.temporaryFilePath()) {
        if (auto data = fnd::readFile(*path)) title = HTMLParser(std::move(*data)).getTitle();
    }
    const std::string text = url.relativeString();
    onMainThread([owner, title, text](WebBrowserViewController& b) {
        if (title && b.titleLabel_) b.titleLabel_->setText(*title);
        // History takes the parsed title, or the label's earlier text when none was found.
        b.addHistory(text, b.titleLabel_ ? std::optional<std::string>(b.titleLabel_->text()) : std::nullopt);
        b.hideNetworkIndicator(owner);
    });
}

// A cancelled download only ends the indicator it started.
void WebBrowserViewController::downloadContentDidCancel(DownloadContent& content) {
    const void* owner = &content;
    onMainThread([owner](WebBrowserViewController& b) { b.hideNetworkIndicator(owner); });
}

// An error only ends this download's indicator; nothing is shown to the user here.
void WebBrowserViewController::downloadContentError(DownloadContent& content, const fnd::Error&) {
    const void* owner = &content;
    onMainThread([owner](WebBrowserViewController& b) { b.hideNetworkIndicator(owner); });
}

}  // namespace korvane
