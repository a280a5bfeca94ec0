#pragma once
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Mediator/AdStripPlacement.h"
#include "fnd/NotificationCenter.h"
#include "fnd/URL.h"
#include "fnd/URLRequest.h"
#include "online/DownloadContentDelegate.h"
#include "online/WebServicesDelegate.h"
#include "ui/ActivityIndicatorView.h"
#include "ui/BarButtonItem.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/PopoverController.h"
#include "ui/TextField.h"
#include "ui/ViewController.h"
#include "ui/WebView.h"

namespace ui {
class NavigationController;
}

namespace korvane {

class AdView;
class BookmarkNode;
class RecentProperty;
class WebBrowserViewController;
class WebBrowserViewDelegate;
class WebServicesPopoverController;

// The bookmarks and history lists shown inside the browser belong to the browsing lists, which
// install here how to show them (tests install their own). A list tells the browser of the
// user's choice through bookmarksViewControllerOnSelectContent / recentBooksViewControllerOnSelectContent.
// An empty operation leaves its button without effect.
struct WebBrowserListScreens {
    // Phone: presents the list modally from the browser.
    std::function<void(WebBrowserViewController& browser)> presentBookmarks;
    std::function<void(WebBrowserViewController& browser)> presentHistory;
    // Tablet: a popover of the list, made once and kept by the browser.
    std::function<std::shared_ptr<ui::PopoverController>(WebBrowserViewController& browser)> makeBookmarksPopover;
    std::function<std::shared_ptr<ui::PopoverController>(WebBrowserViewController& browser)> makeHistoryPopover;

    static WebBrowserListScreens& shared();
};

// The in-app browser: a web view under an address field and a title label, above a toolbar of
// six buttons (web-site list, bookmarks, history, back, forward, close). One instance lives for
// the whole process. Back and forward walk the shared web history (the web entries of the
// recents list), not the web view's own; every page shown is added to it.
//
// The web view does not load what the user asks for by itself: each navigation the user starts
// (a link, a form sent with GET, the address field, a list) is fetched first as a download of
// the download manager, and the response's MIME type decides. A PDF, ZIP/CBZ or RAR/CBR file is
// offered for saving into the library (a dialog the download's thread waits on); an HTML or text
// page goes back to the web view, while the fetch runs on for the page's title and history
// entry; EPUB is refused with a message; anything else goes to the web view. A form sent with
// POST loads once in the web view. Schemes other than http, https and about never load inside:
// mailto and web links are handed to the desktop after a question, others are refused.
//
// Main thread only, except the download reports, which come on the downloads' threads and hand
// their effects on the screen to the main thread.
class WebBrowserViewController : public ui::ViewController,
                                 public ui::WebViewDelegate,
                                 public ui::TextFieldDelegate,
                                 public DownloadContentDelegate,
                                 public WebServicesDelegate {
public:
    // MIME type sets, compared exactly.
    static bool isZIPType(const std::string& mime);
    static bool isRARType(const std::string& mime);
    static bool isPDFType(const std::string& mime);
    static bool isHTMLType(const std::string& mime);
    static bool isEPUBType(const std::string& mime);
    static bool isDocumentType(const std::string& mime) { return isPDFType(mime) || isZIPType(mime) || isRARType(mime); }
    // A response to offer for saving: a book by its type, or by its file name's extension when
    // its type is neither a page nor EPUB.
    static bool isBookResponse(const std::string& mime, const std::string& fileName);

    static constexpr const char* kIdentifierPreRequest = "PreRequest";
    static constexpr const char* kIdentifierOther = "Other";
    static constexpr const char* kBlankURL = "about:blank";

    // ---- opening (every opener goes through presentModalBrowser) ----
    // Presents openBrowserWithNavigationWithURL modally from the presenter, animated.
    static void presentModalBrowser(ui::ViewController& presenter, const std::optional<fnd::URL>& url,
                                    WebBrowserViewDelegate* delegate, bool withSiteList = true);
    static std::shared_ptr<ui::NavigationController> openBrowserWithNavigationWithURL(const std::optional<fnd::URL>& url,
                                                                                      WebBrowserViewDelegate* delegate,
                                                                                      bool withSiteList = true);
    // The one browser (made on first use) with the delegate, showing the URL ("about:blank" for
    // none; a URL already shown is not loaded again), with the web-site list over it unless
    // withSiteList is false (a page of the app's own, such as the help page).
    static std::shared_ptr<WebBrowserViewController> openBrowserWithURL(const std::optional<fnd::URL>& url,
                                                                         WebBrowserViewDelegate* delegate,
                                                                         bool withSiteList = true);
    // Where the browser opens when the user comes back to it: the page it shows, once a web page
    // was shown in this run (never a file it offered for saving, which would be fetched and
    // offered again); nullopt when none was, and the site list comes instead.
    static std::optional<std::string> pageToReopen();
    // The browser when one was made.
    static std::shared_ptr<WebBrowserViewController> sharedBrowser();
    static void resetForTesting();

    WebBrowserViewController(const std::optional<fnd::URL>& url, WebBrowserViewDelegate* delegate);
    ~WebBrowserViewController() override;

    WebBrowserViewDelegate* delegate() const { return delegate_; }
    void setDelegate(WebBrowserViewDelegate* d) { delegate_ = d; }

    // ---- outlets (from the interface file) ----
    const std::shared_ptr<ui::Label>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<ui::View>& trayView() const { return trayView_; }
    const std::shared_ptr<ui::WebView>& webView() const { return webView_; }
    const std::shared_ptr<ui::TextField>& addressTextField() const { return addressTextField_; }
    const std::shared_ptr<ui::ActivityIndicatorView>& indicator() const { return indicator_; }
    const std::shared_ptr<ui::Label>& addressLabel() const { return addressLabel_; }
    const std::shared_ptr<ui::View>& toolbar() const { return toolbar_; }
    const std::shared_ptr<ui::ImageView>& imageSkin() const { return imageSkin_; }
    void setOutlets(std::shared_ptr<ui::Label> titleLabel, std::shared_ptr<ui::View> trayView,
                    std::shared_ptr<ui::WebView> webView, std::shared_ptr<ui::TextField> addressTextField,
                    std::shared_ptr<ui::ActivityIndicatorView> indicator, std::shared_ptr<ui::Label> addressLabel,
                    std::shared_ptr<ui::View> toolbar, std::shared_ptr<ui::ImageView> imageSkin);

    // The six toolbar items: web, bookmarks, history, back, forward, close.
    const std::shared_ptr<ui::BarButtonItem>& webButton() const { return webButton_; }
    const std::shared_ptr<ui::BarButtonItem>& bookmarksButton() const { return bookmarksButton_; }
    const std::shared_ptr<ui::BarButtonItem>& recentsButton() const { return recentsButton_; }
    const std::shared_ptr<ui::BarButtonItem>& backButton() const { return backButton_; }
    const std::shared_ptr<ui::BarButtonItem>& nextButton() const { return nextButton_; }
    const std::shared_ptr<ui::BarButtonItem>& closeButton() const { return closeButton_; }

    // ---- address and history position ----
    const std::optional<fnd::URL>& URL() const { return url_; }
    // Loads the URL as a page the user chose: the history position goes back to the newest.
    void setURL(const std::optional<fnd::URL>& url);
    // Shows the address without loading it.
    void setURLWithoutRequest(const std::optional<fnd::URL>& url);
    // Stores the URL, shows it, and when `load` has the web view load it; `skip` lets that load
    // through without a fetch of its own.
    void setURLWithRequest(const std::optional<fnd::URL>& url, bool load, bool skip);
    int indexOfHistory() const { return indexOfHistory_; }
    int indexOffsetOfHistory() const { return indexOffsetOfHistory_; }
    bool skipDownloadDialog() const { return skipDownloadDialog_; }
    void setSkipDownloadDialog(bool s) { skipDownloadDialog_ = s; }
    std::optional<fnd::URL> mainDocumentURL() const;
    void setMainDocumentURL(std::optional<fnd::URL> url);
    void setAddressBar(const std::string& text);

    // ---- an owner that shows the browser's view inside its own ----
    void showBrowser(bool show);
    bool isShowingBrowser() const { return show_; }

    // ---- actions ----
    // 0 the web-site list, 1 the bookmarks, 2 the history, presented over the browser.
    void setCurrentTab(int tab);
    void onWeb();
    void onBookmarks();
    void onHistory();
    void onBack();
    void onNext();
    void onRefresh();
    void onCancel();
    void onClose();
    void dismissPopovers();
    // A web bookmark of the current page, named by its title.
    std::shared_ptr<BookmarkNode> bookmarksBookmarkNode() const;
    // Choices from the lists.
    void bookmarksViewControllerOnSelectContent(const BookmarkNode& node);
    void recentBooksViewControllerOnSelectContent(const RecentProperty& recent);
    void webServicesDelegateDidSelectService(WebServicesViewController& list, const fnd::Dictionary& service) override;
    void showNetworkIndicator(const void* owner);
    void hideNetworkIndicator(const void* owner);
    // The alert of a failed page load (see the failure rules in the source).
    void showErrorMessage(const fnd::Error& error);
    // Asks whether to leave the application for the link (or says it cannot be opened).
    void dialogOpeningSafari(const fnd::URLRequest& request);
    void openInSafari(const fnd::URLRequest& request);
    void addHistory(const std::optional<std::string>& url, const std::optional<std::string>& name);
    // The tablet's ad strip (with the file list's ad setting on), on the bottom edge of the tray.
    // Reads the setting: drops the strip when it is off, makes one when it is on and none is.
    void updateAdView();
    void releaseAdView();
    void hideAndShowAds();
    const std::shared_ptr<AdView>& adView() const { return adStrip_.view(); }

    // ---- view controller ----
    void viewDidLoad() override;
    void viewDidUnload() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation orientation) override;
    void willRotateToInterfaceOrientation(ui::InterfaceOrientation to, double duration) override;
    void didRotateFromInterfaceOrientation(ui::InterfaceOrientation from) override;
    void setNavigationBar();
    void setToolbar();
    void setToolbarIconsSize(ui::InterfaceOrientation orientation);
    void setSkinToInterfaceOrientation(ui::InterfaceOrientation orientation);

    // ---- web view ----
    bool webViewShouldStartLoadWithRequest(ui::WebView& view, const fnd::URLRequest& request,
                                           ui::WebViewNavigationType type) override;
    void webViewDidStartLoad(ui::WebView& view) override;
    void webViewDidFinishLoad(ui::WebView& view) override;
    void webViewDidFailLoadWithError(ui::WebView& view, const fnd::Error& error) override;
    // A document answering a posted form: offered for saving from the web view's own load, as
    // the form is sent only once. EPUB is refused as a fetched one is.
    void webViewDecideUnshowableResponse(ui::WebView& view, const fnd::URLRequest& request,
                                         const fnd::URLResponse& response,
                                         std::function<void(std::optional<std::string>)> answer) override;
    void webViewDidSaveResponse(ui::WebView& view, const std::string& path) override;
    void webViewDidFailToSaveResponse(ui::WebView& view, const std::string& path, const fnd::Error& error) override;

    // ---- address field ----
    void textFieldDidBeginEditing(ui::TextField& field) override;
    void textFieldDidEndEditing(ui::TextField& field) override;
    bool textFieldShouldReturn(ui::TextField& field) override;

    // ---- downloads (on their threads) ----
    void downloadContentStart(DownloadContent& content) override;
    bool downloadContentWillSendRequest(DownloadContent& content, const fnd::URLRequest& request,
                                        const fnd::URLResponse* redirectResponse,
                                        std::optional<fnd::URLRequest>* answer) override;
    bool downloadContentResponse(DownloadContent& content) override;
    void downloadContentProgress(DownloadContent& content) override;
    void downloadContentDidDownload(DownloadContent& content) override;
    void downloadContentDidCancel(DownloadContent& content) override;
    void downloadContentError(DownloadContent& content, const fnd::Error& error) override;
    // Asks on the main thread whether to save the response's file into the library; the
    // calling thread waits for the answer.
    bool showDownloadDialog(const fnd::URLRequest& request, const fnd::URLResponse& response);

private:
    std::shared_ptr<WebBrowserViewController> self();
    void startDownload(const fnd::URLRequest& request, const char* identifier);
    void webViewLoadRequest(const fnd::URLRequest& request);
    void onMainThread(std::function<void(WebBrowserViewController&)> work);
    void keyboardWillShow(const fnd::Notification& n);
    void keyboardWillHide(const fnd::Notification& n);
    void registerForKeyboardNotifications();
    void unregisterForKeyboardNotifications();
    void releaseToolbar();
    void loadHistoryEntry();
    void closeList(ui::PopoverController* popover, bool animated);
    void announceFile(const std::string& path);

    WebBrowserViewDelegate* delegate_ = nullptr;
    std::shared_ptr<ui::Label> titleLabel_;
    std::shared_ptr<ui::View> trayView_;
    AdStripSlot adStrip_{AdStripHost::Browser};
    std::shared_ptr<ui::WebView> webView_;
    std::shared_ptr<ui::TextField> addressTextField_;
    std::shared_ptr<ui::ActivityIndicatorView> indicator_;
    std::shared_ptr<ui::Label> addressLabel_;
    std::shared_ptr<ui::View> toolbar_;
    std::shared_ptr<ui::ImageView> imageSkin_;
    std::shared_ptr<ui::BarButtonItem> webButton_, bookmarksButton_, recentsButton_, backButton_, nextButton_,
        closeButton_;
    bool show_ = false;
    int indexOfHistory_ = 0;
    int indexOffsetOfHistory_ = 0;
    ui::InterfaceOrientation orientation_;
    std::optional<fnd::URL> url_;
    mutable std::mutex mainDocumentMutex_;
    std::optional<fnd::URL> mainDocumentURL_;
    std::shared_ptr<WebServicesPopoverController> popoverWebServices_;
    std::shared_ptr<ui::PopoverController> popoverBookmarks_, popoverHistory_;
    bool skipDownloadDialog_ = false;
    // The web-site list waits until the browser is on the screen to come up over it.
    bool webListPending_ = false;
    std::vector<fnd::NotificationCenter::Token> keyboardTokens_;
    // Documents of posted forms being saved by the web view: ".part" file -> final path.
    std::map<std::string, std::string> savingResponses_;
};

}  // namespace korvane
