#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/PasswordPromptPresenter.h"
#include "dialogs/TouchDetectionViewDelegate.h"
#include "fnd/Value.h"
#include "ui/AlertView.h"
#include "ui/Application.h"
#include "ui/Responder.h"

namespace fnd {
class URLConnection;
class URLConnectionDelegate;
}  // namespace fnd
namespace ui {
class NavigationController;
class View;
}  // namespace ui

namespace korvane {

class BookshelfViewController;
class ContentInfo;
class IdlingWindow;
class SecurityLockedView;
class TealInterstitial;
class TealInterstitialAppController;
class TouchDetectionView;

// The application's delegate: everything from the launch to the main screen, and each return to
// the foreground.
//
// Launch: initialize() (launch counter, URL cache, scratch folder, version and cache-version
// files with the starter document, status bar, the Cloud session, the ad manager, the web-site
// list), then the launch phases: 3 offers to move a document whose page creation killed the
// last run into "#ERROR_FILES#", 4 starts the user interface (main window, dimming layer, an
// alert when the settings file could not be read and was kept aside, else "What's New" once per
// version, never on a first install). Only a true first start (no settings, none kept aside)
// brings the starter document.
//
// Activation runs the foreground phases: 0 the start-up password (only after the password time
// has expired), 1 the folder password of the shown folder or open book, 2 uncover and reopen the
// last book. While ads are on, the first activation of the process shows the Teal interstitial
// over the window first (its splash while it loads); the phases run once it has gone. With ads
// off nothing of it is made. Resign-active stops the FTP server, records the time, clears the crash marker,
// saves the settings and the history, and covers the screen when a lock applies.
//
// One per process, made by the host with the main interface file ("MainWindow"). Main thread.
class KorvaneAppDelegate : public ui::Responder,
                           public ui::ApplicationDelegate,
                           public ui::AlertViewDelegate,
                           public TouchDetectionViewDelegate {
public:
    static constexpr int kVersionID = 30002;
    static constexpr int kOlderVersionID = 30001;  // stored values up to this mean an older build ran
    static constexpr int kRecoverAlertTag = 1;
    static constexpr const char* kErrorFilesFolder = "#ERROR_FILES#";
    static constexpr const char* kScratchFolder = "Documents/_KORVANE";
    static constexpr const char* kStarterDocument = "Getting Started.pdf";
    static constexpr const char* kWhatsNewResource = "WhatsNew";
    static constexpr const char* kMainInterface = "MainWindow";
    static constexpr double kWindowIdleInterval = 3.0;
    static constexpr double kAnalyticsTimeout = 60.0;
    static constexpr double kAnalyticsReleaseDelay = 30.0;
    static constexpr std::uint64_t kURLCacheMemoryCapacity = 521000;
    static constexpr std::uint64_t kURLCacheDiskCapacity = 10485760;
    // The URL cache's folder under Library/Caches.
    static constexpr const char* kURLCacheFolder = "URLCache";
    // The longest the launch's first screen holds the shelf back, in seconds of frame time.
    static constexpr double kFirstScreenWait = 5.0;

    // Runs once per process: the global paths and the settings' defaults.
    static void initializeClass();

    // The delegate once the user interface has started; null before and after.
    static KorvaneAppDelegate* instance();

    // The reading screen's class operations, installed by the reader; until then documents are
    // not opened (a request is logged).
    struct ReaderOperations {
        // Opens the entry over the presenting screen, which is also the reader's delegate.
        std::function<void(BookshelfViewController* presenting, std::shared_ptr<ContentInfo> content)> openContent;
        // A book is open.
        std::function<bool()> isOpening;
        // The same at a page (from 0).
        std::function<void(BookshelfViewController* presenting, std::shared_ptr<ContentInfo> content, int page)>
            openContentAtPage;
        // Closes the open book, saving its state.
        std::function<void()> close;
        // The open book's pages in view have their pictures (none: they count as shown).
        std::function<bool()> showsPagesInView = nullptr;
    };
    static void setReaderOperations(ReaderOperations operations);
    // Opens the entry in the reader over the presenting screen, at its last page or at the page
    // given (from 0), once the password lock lets it through: a book in a locked folder asks for
    // the folder password, once per run. Without a reader the request is only logged.
    static void openContent(BookshelfViewController* presenting, std::shared_ptr<ContentInfo> content,
                            std::optional<int> page = std::nullopt);
    // Closes the open book, if any.
    static void closeReader();

    // How the process ends after a refused start-up password (default: the settings are written
    // and the process exits at once with that status). Tests record it instead.
    static void setProcessExitHandler(std::function<void(int status)> handler);
    // Where the analytics page is fetched from (default: Preferences::getAnalyticsURL).
    static void setAnalyticsURLProvider(std::function<std::optional<std::string>()> provider);

    // Makes the delegate with its window, navigation controller and bookshelf from the main
    // interface file. The window is not shown before the launch phases show it.
    KorvaneAppDelegate();
    ~KorvaneAppDelegate() override;
    KorvaneAppDelegate(const KorvaneAppDelegate&) = delete;
    KorvaneAppDelegate& operator=(const KorvaneAppDelegate&) = delete;

    // ---- outlets of the main interface file ----
    const std::shared_ptr<IdlingWindow>& window() const { return window_; }
    void setWindow(std::shared_ptr<IdlingWindow> window) { window_ = std::move(window); }
    const std::shared_ptr<ui::NavigationController>& mainNavigationController() const { return navigation_; }
    void setMainNavigationController(std::shared_ptr<ui::NavigationController> c) { navigation_ = std::move(c); }
    const std::shared_ptr<BookshelfViewController>& mainViewController() const { return bookshelf_; }
    void setMainViewController(std::shared_ptr<BookshelfViewController> c) { bookshelf_ = std::move(c); }
    ui::NavigationController* rootViewController() const { return navigation_.get(); }

    // ---- the application's lifecycle ----
    bool didFinishLaunching(ui::Application& app, const fnd::Dictionary& options) override;
    void didBecomeActive(ui::Application& app) override;
    void willResignActive(ui::Application& app) override;
    // The page being made (a cover in the background) is finished first: an end in the middle
    // of it would look like a crash at the next launch.
    void willTerminate(ui::Application& app) override;
    // The file URL of a document handed over by another application (it lies in the inbox);
    // other URLs are refused.
    bool openURL(ui::Application& app, const std::string& url, const std::string& sourceApplication,
                 const fnd::Value& annotation) override;

    // Opens the document at the path in the reader.
    void openDocument(const std::string& path);

    // ---- launch ----
    // The first screen comes before everything that is not on it: a document handed over at
    // launch first (the shelf behind it is made only once a frame has shown its page), else the
    // shelf without its covers (they are decoded from the frame after). False until the frame
    // that shows it; a launch without a screen of its own gives up waiting after
    // kFirstScreenWait.
    bool hasShownFirstScreen() const { return firstScreenShown_; }
    void initialize();
    void initVersion();
    // This launch is the first in this home (decided by initialize()).
    bool isFirstLaunch() const;
    // Rewrites the version file when it is missing, unreadable or older than the version.
    static void checkCacheVersionFile(const std::string& path, const std::string& latestVersion);
    static bool createCacheVersionFile(const std::string& path, const std::string& versionString);
    static void installDocument();
    void initApp();
    bool needRecover() const;
    void recoverError();
    void initApplicationPhaseStartApp();
    // Tells the user once when the settings file could not be read and was kept aside.
    void showSettingsKeptAside();
    void showWhatsNew();
    void alertViewClickedButtonAtIndex(ui::AlertView& alert, int index) override;

    // ---- brightness and the busy overlay ----
    float brightness() const;
    void setBrightness(float brightness);
    const std::shared_ptr<TouchDetectionView>& brightnessLayer() const { return brightnessLayer_; }
    // Covers the view with a dark overlay, a spinning wheel and the message. One at a time.
    static void openIndicator(ui::View& view, const std::string& message);
    static void closeIndicator();
    static ui::View* indicatorView();

    // ---- foreground phases ----
    void appEnterForeground();
    bool expiredPassword() const;
    bool shouldAskStartupPassword() const;
    bool shouldAskFolderPassword(std::vector<std::string>* paths) const;
    bool enterForegroundPhaseRequireStartupPassword();
    bool enterForegroundPhaseRequireFolderPassword();
    bool enterForegroundPhaseEnd();
    void requireStartupPassword();
    void requireFolderPassword(const std::vector<std::string>& paths);
    void securityManagerCallbackForFolderPassword(const std::vector<std::string>& paths, int result);
    void passwordPromptViewSuccessed(const std::string& identifier);
    void passwordPromptViewFailed(const std::string& identifier);
    void passwordPromptViewCanceled(const std::string& identifier);
    void successedPassword();
    void failedStartupPassword();
    void failedFolderPassword();
    void showSecurityLockedView();
    void closeSecurityLockedView();
    void resumeLastFile();
    // The interstitial at start: false when none shows (ads off, shown before, or no time-out).
    bool startLaunchAd();
    // Fetches the analytics page: a plain GET whose answer is dropped.
    void logNumberOfRuns();
    void releaseWebView();

    // ---- state (tests) ----
    bool launchingPhase() const { return launchingPhase_; }
    int initAppPhase() const { return initAppPhase_; }
    int enterForegroundPhase() const { return enterForegroundPhase_; }
    bool passedEnterForeground() const { return passedEnterForeground_; }
    bool willResignActiveFlag() const { return willResignActive_; }
    const std::shared_ptr<SecurityLockedView>& securityLockedView() const { return securityLockedView_; }
    const fnd::Dictionary& launchOptions() const { return launchOptions_; }
    bool analyticsLoading() const { return analytics_ != nullptr; }
    // The interstitial at start, while it lives.
    std::shared_ptr<TealInterstitial> launchInterstitial() const { return launchInterstitial_.lock(); }
    std::shared_ptr<TealInterstitialAppController> launchSplash() const { return launchSplash_.lock(); }
    bool isShowingLaunchAd() const { return launchAdShowing_; }
    // The analytics load has finished or failed (its release is due).
    bool analyticsEnded() const;

private:
    class AnalyticsLoad;
    // Runs the call unless the foreground run it belongs to has been replaced.
    std::function<void()> inRun(std::function<void()> call);
    void createBrightnessLayer();
    // Holds the shelf back and watches the frames for the first screen.
    void watchForFirstScreen();
    bool showsFirstScreen() const;
    static bool isReaderOpen();
    static std::string folderOf(const std::string& path);

    std::shared_ptr<IdlingWindow> window_;
    std::shared_ptr<ui::NavigationController> navigation_;
    std::shared_ptr<BookshelfViewController> bookshelf_;
    std::shared_ptr<TouchDetectionView> brightnessLayer_;
    std::shared_ptr<SecurityLockedView> securityLockedView_;
    std::shared_ptr<AnalyticsLoad> analyticsDelegate_;
    std::shared_ptr<fnd::URLConnection> analytics_;
    std::shared_ptr<PasswordPromptHandle> startupPrompt_;
    fnd::Dictionary launchOptions_;
    bool launchingPhase_ = false;
    bool firstLaunch_ = false;
    int initAppPhase_ = 0;
    bool passedEnterForeground_ = false;
    int enterForegroundPhase_ = 0;
    bool willResignActive_ = false;
    // Each activation starts a new run of the foreground phases; answers of an older run's
    // prompts and alerts are dropped.
    std::uint64_t foregroundRun_ = 0;
    // The first screen: a book handed over first, the frame clock's watch, its first frame.
    bool bookFirst_ = false;
    bool firstScreenShown_ = false;
    std::uint64_t firstScreenWatch_ = 0;
    std::optional<double> firstScreenWatchStart_;
    bool launchAdStarted_ = false;
    bool launchAdShowing_ = false;
    // Documents handed over while the launch ad covered the window: opened once it has gone.
    std::vector<std::string> documentsBehindLaunchAd_;
    std::weak_ptr<TealInterstitial> launchInterstitial_;
    std::weak_ptr<TealInterstitialAppController> launchSplash_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace korvane
