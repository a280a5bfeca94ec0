/*
 * Runs the application's life cycle: the main window comes from the registered main interface, and
 * the launch counts runs, prepares caches, versions and services, then drives two small phase
 * machines. initApp walks launch phases 3 (offer crash recovery) and 4 (start the app);
 * appEnterForeground walks foreground phases 0 to 2 (startup password, folder passwords, then
 * unlock and reopen the last book). A phase that returns false pauses until a prompt or alert
 * answers and advances the counter. foregroundRun_ and the alive_ token gate every deferred
 * callback, so answers from an earlier activation, or after destruction, do nothing.
 */
#include "core/KorvaneAppDelegate.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <utility>

#include "FTPServerManager.h"
#include "Mediator/AdManager.h"
#include "Mediator/AdNetworkSettings.h"
#include "TealAdSettings.h"
#include "TealInterstitial.h"
#include "TealInterstitialAppController.h"
#include "TealObjectPrivate.h"
#include "core/AppWindow.h"
#include "core/BrowsingListScreens.h"
#include "reader/ReaderMenuScreens.h"
#include "core/ContentInfo.h"
#include "core/FileUtil.h"
#include "core/FolderTreeTab.h"
#include "core/IdlingWindow.h"
#include "core/PathUtils.h"
#include "core/Preferences.h"
#include "core/RecentsData.h"
#include "core/SaveFailures.h"
#include "core/SecurityLockedView.h"
#include "core/SecurityManager.h"
#include "dialogs/AlertUtils.h"
#include "dialogs/TouchDetectionView.h"
#include "engine/ImageLoader.h"
#include "fnd/Bundle.h"
#include "fnd/Files.h"
#include "fnd/Localization.h"
#include "fnd/Log.h"
#include "fnd/RunLoop.h"
#include "fnd/Strings.h"
#include "fnd/URL.h"
#include "fnd/URLCache.h"
#include "fnd/URLConnection.h"
#include "online/Cloud/CloudSession.h"
#include "online/ContentsSourceCloud.h"
#include "online/DownloadManager.h"
#include "online/OnlineTransferStarter.h"
#include "online/WebServicesViewController.h"
#include "settings/PrefPanel.h"
#include "shelf/BookshelfViewController.h"
#include "ui/ActivityIndicatorView.h"
#include "ui/FrameClock.h"
#include "ui/Interface.h"
#include "ui/Label.h"
#include "ui/NavigationController.h"
#include "ui/Screen.h"

namespace korvane {

namespace {

// Set only once the app has started (phase 4), and cleared by the destructor only when it still
// points at that delegate.
KorvaneAppDelegate* gInstance = nullptr;
// The one busy overlay; opening another closes it first.
std::shared_ptr<ui::View> gIndicator;

// Replaceable behaviours kept for the whole process, so they can be set before any delegate
// exists.
struct Hooks {
    KorvaneAppDelegate::ReaderOperations reader;
    std::function<void(int)> exitProcess;
    std::function<std::optional<std::string>()> analyticsURL;
};
Hooks& hooks() {
    // Never destroyed, so the hooks stay usable during static destruction at exit.
    static auto* h = new Hooks;
    return *h;
}

// The cache families and the version of each that this build writes.
struct CacheVersion {
    const char* file;
    const char* version;
};
// A family's version file is rewritten when it holds a lower number than the one listed here (see
// checkCacheVersionFile).
constexpr CacheVersion kCacheVersions[] = {
    {kCacheVersionFile, "1.4"},
    {kPageTextCacheVersionFile, "1.1"},
    {kPageTextPropertyCacheVersionFile, "1.0"},
    {kAnnotationCacheVersionFile, "1.1"},
};

// The main interface file: the idle-detecting main window, the root navigation controller and
// the bookshelf at its root.
void buildMainWindow(KorvaneAppDelegate& owner) {
    auto window = std::make_shared<IdlingWindow>(ui::Screen::mainScreen().bounds());
    window->setBackgroundColor(gfx::Color::black());
    auto shelf = std::make_shared<BookshelfViewController>();
    auto navigation = std::make_shared<ui::NavigationController>(shelf);
    owner.setWindow(std::move(window));
    owner.setMainViewController(std::move(shelf));
    owner.setMainNavigationController(std::move(navigation));
}
// Registering under kMainInterface lets the constructor's Interface::load run buildMainWindow,
// which fills the delegate's window, shelf and navigation controller.
ui::InterfaceRegistration gMainWindow(KorvaneAppDelegate::kMainInterface, &buildMainWindow);

// The web-site list comes through the download manager, replacing the copy only when whole.
void downloadWebsitesList(const std::string& url, const std::string& savePath) {
    auto parsed = fnd::URL::parse(url);
    // An address that does not parse is skipped without a download.
    if (!parsed) return;
    DownloadManager::defaultManager()->addDownloadContent(*parsed, savePath, true);
}

}  // namespace

// The analytics page: fetched and dropped; the load ends in a release 30 seconds later.
class KorvaneAppDelegate::AnalyticsLoad : public fnd::URLConnectionDelegate {
public:
    // alive is the owner's liveness token; once it has expired no release is scheduled or run.
    AnalyticsLoad(KorvaneAppDelegate* owner, std::weak_ptr<int> alive) : owner_(owner), alive_(std::move(alive)) {}
    void didFinishLoading(fnd::URLConnection&) override { ended(); }
    void didFailWithError(fnd::URLConnection&, const fnd::Error&) override { ended(); }
    bool hasEnded() const { return ended_; }

private:
    // Success and failure both end here, so a finished load always sets ended_.
    void ended() {
        ended_ = true;
        if (alive_.expired()) return;
        KorvaneAppDelegate* owner = owner_;
        std::weak_ptr<int> alive = alive_;
        // The request is keyed by owner and name, so releaseWebView's cancel of "releaseWebView"
        // drops a pending one.
        fnd::RunLoop::main().performAfterDelay(owner, "releaseWebView", kAnalyticsReleaseDelay, [owner, alive] {
            if (!alive.expired()) owner->releaseWebView();
        });
    }
    KorvaneAppDelegate* owner_;
    std::weak_ptr<int> alive_;
    bool ended_ = false;
};

// False before any load and after releaseWebView has dropped the delegate.
bool KorvaneAppDelegate::analyticsEnded() const { return analyticsDelegate_ && analyticsDelegate_->hasEnded(); }

// ---- class level ----

void KorvaneAppDelegate::initializeClass() {
    // Paths and preference defaults are set up once per process, however many delegates are made.
    static std::once_flag once;
    std::call_once(once, [] {
        initGlobalPaths();
        PrefPanel::registerDefaults();
    });
}

KorvaneAppDelegate* KorvaneAppDelegate::instance() { return gInstance; }

void KorvaneAppDelegate::setReaderOperations(ReaderOperations operations) { hooks().reader = std::move(operations); }

void KorvaneAppDelegate::setProcessExitHandler(std::function<void(int)> handler) {
    hooks().exitProcess = std::move(handler);
}

void KorvaneAppDelegate::setAnalyticsURLProvider(std::function<std::optional<std::string>()> provider) {
    hooks().analyticsURL = std::move(provider);
}

KorvaneAppDelegate::KorvaneAppDelegate() {
    initializeClass();
    // Loading the main interface runs buildMainWindow, which must fill window_, navigation_ and
    // bookshelf_ for the assertion to pass.
    ui::Interface::load(kMainInterface, *this);
    KV_ASSERT(window_ && navigation_ && bookshelf_, "the main interface file made no window");
}

KorvaneAppDelegate::~KorvaneAppDelegate() {
    // Expiring alive_ first turns every pending deferred callback of this delegate into a no-op
    // before anything else is torn down.
    alive_.reset();
    SaveFailures::setPresenter(nullptr);
    // The splash keeps the window only by a plain pointer: it ends, with the ad it shows, before
    // the window goes.
    if (auto splash = launchSplash_.lock()) splash->endWithTheAd();
    if (auto interstitial = launchInterstitial_.lock()) interstitial->engine().cancelPendingActions();
    // Drops every delayed call keyed to this delegate: first screen, foreground phases, reopening
    // a book and releasing the analytics load.
    fnd::RunLoop::main().cancelPerformRequests(this);
    if (firstScreenWatch_) ui::FrameClock::shared().removeClient(firstScreenWatch_);
    if (analytics_) analytics_->cancel();
    if (startupPrompt_) {
        // Moved out before cancelling, so startupPrompt_ is already empty while the cancel runs.
        auto prompt = std::move(startupPrompt_);
        prompt->cancel();
    }
    if (brightnessLayer_) brightnessLayer_->removeFromSuperview();
    if (securityLockedView_) securityLockedView_->removeFromSuperview();
    // Another delegate may have become the instance since; only this one's registration and app
    // window are undone.
    if (gInstance == this) {
        gInstance = nullptr;
        setAppWindow(nullptr);
    }
    if (window_) window_->setRootViewController(nullptr);
}

// Wraps a deferred call so that it runs only while the delegate is alive and no newer activation
// has started; foregroundRun_ is captured now and compared at call time. Example: an alert queued
// during run 5 does nothing once didBecomeActive has moved the run to 6.
std::function<void()> KorvaneAppDelegate::inRun(std::function<void()> call) {
    return [this, run = foregroundRun_, alive = std::weak_ptr<int>(alive_), call = std::move(call)] {
        if (!alive.expired() && run == foregroundRun_) call();
    };
}

// Without the isOpening hook the reader counts as closed.
bool KorvaneAppDelegate::isReaderOpen() {
    const auto& isOpening = hooks().reader.isOpening;
    return isOpening && isOpening();
}

std::string KorvaneAppDelegate::folderOf(const std::string& path) { return fnd::deletingLastPathComponent(path); }

// ---- launch ----

bool KorvaneAppDelegate::didFinishLaunching(ui::Application& /*app*/, const fnd::Dictionary& options) {
    // While set, didBecomeActive only notes the activation, and initApp replays it after phase 4.
    launchingPhase_ = true;
    launchOptions_ = options;
    // From now on a write the disk refuses is told on the screen, not only in the log.
    SaveFailures::setPresenter([](const std::string& title, const std::string& message) { showAlert(title, message); });
    // A page that a process ended in the middle of making is offered for recovery below.
    ImageLoader::adoptCreationMarker();
    ImageLoader::resumeCreationMarkers();
    initialize();
    // Launch phases start at 3; initApp walks 3 and 4.
    initAppPhase_ = 3;
    watchForFirstScreen();
    initApp();
    return true;
}

void KorvaneAppDelegate::watchForFirstScreen() {
    // Crash recovery asks before any screen: the shelf then comes as it always did.
    bookFirst_ = launchOptions_.count(ui::kLaunchOptionsURLKey) && !needRecover();
    // The shelf learns whether a book is expected first and holds back its contents until
    // firstScreenShown.
    if (bookshelf_) bookshelf_->holdUntilFirstScreen(bookFirst_);
    std::weak_ptr<int> alive = alive_;
    // Called every frame: the first call's time starts the wait, and the watch ends when the first
    // screen shows or kFirstScreenWait seconds have passed, whichever comes first.
    firstScreenWatch_ = ui::FrameClock::shared().addClient(ui::FrameClock::kDisplayLinkOrder, [this, alive](double time) {
        if (alive.expired()) return;
        if (!firstScreenWatchStart_) firstScreenWatchStart_ = time;
        if (!showsFirstScreen() && time - *firstScreenWatchStart_ < kFirstScreenWait) return;
        // std::exchange zeroes firstScreenWatch_ so that the destructor does not remove the client
        // a second time.
        ui::FrameClock::shared().removeClient(std::exchange(firstScreenWatch_, 0));
        firstScreenShown_ = true;
        // This frame shows it once drawn; what was held comes on a later turn.
        fnd::RunLoop::main().performAfterDelay(this, "firstScreenShown", 0, [this, alive] {
            if (!alive.expired() && bookshelf_) bookshelf_->firstScreenShown();
        });
    });
}

bool KorvaneAppDelegate::showsFirstScreen() const {
    // True unless a book was asked to come first and its reader is open; then the reader must
    // already show pages, and without the showsPagesInView hook an open reader counts as showing.
    if (!bookFirst_ || !isReaderOpen()) return true;
    const auto& shows = hooks().reader.showsPagesInView;
    return !shows || shows();
}

void KorvaneAppDelegate::initialize() {
    // The count is raised before it is read, so a value of 1 means this is the first launch these
    // settings recorded.
    Preferences::setInteger("count_application_launched", Preferences::getInteger("count_application_launched") + 1);
    // Only a home no build has run in: settings that could not be read lost the count, not the
    // runs before, and a version stored beside a spoilt count says a build ran.
    firstLaunch_ = Preferences::getInteger("count_application_launched") == 1 &&
                   Preferences::getInteger("app_version_ID") == 0 && !Preferences::settingsKeptAsideAs();
    // The FTP server never starts by itself.
    Preferences::setBool("ftp_enabled", false);

    fnd::URLCache::setSharedURLCache(
        std::make_shared<fnd::URLCache>(kURLCacheMemoryCapacity, kURLCacheDiskCapacity, kURLCacheFolder));

    // The app's own scratch folder starts empty at every launch.
    const std::string scratch = homePath(kScratchFolder);
    if (fnd::fileExists(scratch)) fnd::removeItem(scratch);
    fnd::createDirectory(getCachesPath(), true);

    // initVersion reads firstLaunch_, which has to be set just above.
    initVersion();

    ui::Application::shared().setStatusBarStyle(ui::StatusBarStyle::BlackOpaque);

    // Sessions, screen makers and reader menus are registered here, before phase 4 gives the
    // window its root.
    CloudSession::setSharedSession(CloudSession::initWithApplicationConsumer());
    ContentsSourceCloud::registerContentsSourceMaker();
    OnlineTransferStarter::install();
    installBrowsingListScreens();
    installFolderTreeTab();
    installReaderMenuScreens();

    // Creates the shared ad manager before its network settings are handed out.
    AdManager::sharedInstance();
    AdNetworkSettings::handToNetworks();

    // A downloader set elsewhere beforehand is kept; this one is only a fallback.
    if (!WebServicesViewController::websitesListDownloader())
        WebServicesViewController::setWebsitesListDownloader(downloadWebsitesList);
    WebServicesViewController::requestWebsitesList();
}

bool KorvaneAppDelegate::isFirstLaunch() const { return firstLaunch_; }

void KorvaneAppDelegate::initVersion() {
    // settingsKeptAsideAs has a value when the settings file could not be read and was set aside.
    const bool settingsLost = Preferences::settingsKeptAsideAs().has_value();
    // Runs for lost settings, a first launch, or a stored version ID at or below kOlderVersionID;
    // otherwise the stored version ID is left as it is.
    if (settingsLost || isFirstLaunch() || Preferences::getInteger("app_version_ID") <= kOlderVersionID) {
        // Lost settings tell nothing of the build that ran before; the library has had its
        // starter document already (or the user removed it).
        if (!settingsLost) installDocument();
        Preferences::setInteger("app_version_ID", kVersionID);
        Preferences::synchronize();
    }
    // Each cache family's version file is checked at every launch, not only after an upgrade.
    for (const auto& cache : kCacheVersions) checkCacheVersionFile(homePath(cache.file), cache.version);
}

void KorvaneAppDelegate::checkCacheVersionFile(const std::string& path, const std::string& latestVersion) {
    // A missing or unreadable file falls through and is written afresh.
    if (auto data = fnd::readFile(path, nullptr, 64)) {
        const std::string text(data->begin(), data->end());
        // Versions compare as floats: a stored "1.3" against "1.4" rewrites the file, and text
        // that does not parse reads as 0 and is rewritten too.
        const float stored = std::strtof(fnd::trim(text).c_str(), nullptr);
        if (stored >= std::strtof(latestVersion.c_str(), nullptr)) return;
    }
    createCacheVersionFile(path, latestVersion);
}

bool KorvaneAppDelegate::createCacheVersionFile(const std::string& path, const std::string& versionString) {
    // The parent folder is created first so that the atomic write has somewhere to go.
    fnd::createDirectory(fnd::deletingLastPathComponent(path), true);
    return fnd::writeFileAtomically(path, std::string_view(versionString));
}

void KorvaneAppDelegate::installDocument() {
    // The bundled resource is looked up by the name and extension split from kStarterDocument; no
    // such resource installs nothing.
    auto source = fnd::Bundle::main().pathForResource(fnd::deletingPathExtension(kStarterDocument),
                                                      fnd::pathExtension(kStarterDocument));
    if (!source) return;
    // One starter document is enough: an update never adds a second beside the first (or beside
    // the user's own edition under that name).
    const std::string target = fnd::appendingPathComponent(getDocumentsPath(), kStarterDocument);
    // Any existing item at the target, file or folder, stops the copy.
    if (fnd::attributesOfItem(target)) return;
    copyFileToUniquePath(*source, target);
}

void KorvaneAppDelegate::initApp() {
    // Phase 3 either stops on the recovery alert, whose answer advances the phase and re-enters,
    // or falls through to 4; phase 4 starts the app and stops.
    for (;;) {
        switch (initAppPhase_) {
            case 3:
                if (needRecover()) {
                    recoverError();
                    return;
                }
                ++initAppPhase_;
                continue;
            case 4:
                initApplicationPhaseStartApp();
                // An activation that came while launching is replayed one turn later, unless the
                // launch ad takes over; its finished handler then runs the phases.
                if (passedEnterForeground_) {
                    enterForegroundPhase_ = 0;
                    ++foregroundRun_;
                    fnd::RunLoop::main().performAfterDelay(this, "appEnterForeground", 0, inRun([this] {
                        if (!startLaunchAd()) appEnterForeground();
                    }));
                }
                return;
            default:
                return;
        }
    }
}

bool KorvaneAppDelegate::needRecover() const {
    // A non-empty marker means an earlier run stopped while making a page of that file;
    // willResignActive clears it on every normal leave.
    return !Preferences::getString("pdf_path_in_process").value_or("").empty();
}

void KorvaneAppDelegate::recoverError() {
    const std::string path = Preferences::getString("pdf_path_in_process").value_or("");
    const int page = Preferences::getInteger("pdf_page_in_process");
    // Shown relative to Documents when the file lies inside it, else in full.
    const std::string shown = getPathRelativeToDocuments(path).value_or(path);
    const std::string message = fnd::format(
        fnd::LF("There is not enough memory to open the file '%@' at page %d. Rebooting your device might fix the "
                "memory problem. If this error occurs every time, move the file to the temporary directory '%@' "
                "which isn't loaded by the cache generator. Do you want to move the file?")
            .c_str(),
        shown.c_str(), page + 1, kErrorFilesFolder);
    auto alert = std::make_shared<ui::AlertView>(fnd::L("Not Enough Memory"), message, this, std::nullopt,
                                                 std::vector<std::string>{fnd::L("Yes"), fnd::L("No")});
    // The tag tells the recovery alert apart in alertViewClickedButtonAtIndex.
    alert->setTag(kRecoverAlertTag);
    alert->show();
}

// Every alert answered here advances the launch phase, whatever its tag.
void KorvaneAppDelegate::alertViewClickedButtonAtIndex(ui::AlertView& alert, int index) {
    if (alert.tag() == kRecoverAlertTag) {
        const std::string path = Preferences::getString("pdf_path_in_process").value_or("");
        // Only a document of the library is moved; a marker naming anything else moves nothing.
        const auto relative = getPathRelativeToDocuments(path);
        // Button 0 is Yes; an empty relative path would be Documents itself, which is never moved.
        if (index == 0 && relative && !relative->empty() && fnd::fileExists(path)) {
            const std::string errorFiles = fnd::appendingPathComponent(getDocumentsPath(), kErrorFilesFolder);
            fnd::createDirectory(errorFiles, true);
            FileUtil::moveFileAndDirectoryWithCache(path, errorFiles);
        }
        // The marker is cleared on either answer, so the question is not asked again at the next
        // launch.
        Preferences::setString("pdf_path_in_process", std::string());
        Preferences::setInteger("pdf_page_in_process", 0);
        Preferences::synchronize();
    }
    ++initAppPhase_;
    initApp();
}

void KorvaneAppDelegate::initApplicationPhaseStartApp() {
    window_->setRootViewController(navigation_.get());
    window_->makeKeyAndVisible();
    window_->setIdleTimeInterval(kWindowIdleInterval);
    // The brightness layer is made once the window is visible and becomes its frontmost subview.
    createBrightnessLayer();
    // instance() returns null until here.
    gInstance = this;
    setAppWindow(window_);
    showSettingsKeptAside();
    showWhatsNew();
    // From here on didBecomeActive runs the foreground phases itself.
    launchingPhase_ = false;
}

void KorvaneAppDelegate::showSettingsKeptAside() {
    auto aside = Preferences::takeSettingsKeptAsideNotice();
    if (!aside) return;
    showAlert(fnd::L("Settings Reset"),
              fnd::format(fnd::LF("The settings could not be read, so they start again from their defaults. The "
                                  "damaged file was kept as '%@'.")
                              .c_str(),
                          aside->c_str()));
}

void KorvaneAppDelegate::showWhatsNew() {
    // Already shown for this build: nothing to do.
    if (Preferences::getInteger("showed_updates_version_id") == kVersionID) return;
    // Lost settings forgot which version was last shown, not that it was: one alert says enough.
    if (!isFirstLaunch() && !Preferences::settingsKeptAsideAs()) {
        if (auto path = fnd::Bundle::main().pathForResource(kWhatsNewResource, "txt")) {
            // A missing or blank notes resource shows nothing but still marks the version as
            // shown.
            if (auto data = fnd::readFile(*path, nullptr, 1 << 20)) {
                const std::string text(data->begin(), data->end());
                if (!fnd::trim(text).empty()) showAlert(fnd::L("What's New"), text);
            }
        }
    }
    // Recorded even on a first launch or after lost settings, so the notes never come later for
    // this build.
    Preferences::setInteger("showed_updates_version_id", kVersionID);
    Preferences::synchronize();
}

// ---- documents handed over ----

bool KorvaneAppDelegate::openURL(ui::Application& /*app*/, const std::string& url,
                                 const std::string& /*sourceApplication*/, const fnd::Value& /*annotation*/) {
    auto parsed = fnd::URL::parse(url);
    // Only file URLs with a path are taken; anything else returns false without opening.
    const bool taken = parsed && parsed->isFileURL() && !parsed->path().empty();
    if (taken) openDocument(parsed->path());
    // A book handed over at launch that did not open leaves the shelf as the first screen.
    if (bookFirst_ && !isReaderOpen() && bookshelf_) bookshelf_->makeHeldContents();
    return taken;
}

void KorvaneAppDelegate::openDocument(const std::string& path) {
    // The splash has taken the screens out of the window: a reader presented now would never
    // show when they come back.
    if (launchAdShowing_) {
        documentsBehindLaunchAd_.push_back(path);
        return;
    }
    // The live shelf, or null when there is none.
    BookshelfViewController* shelf = BookshelfViewController::get();
    if (!hooks().reader.openContent && shelf && shelf->isViewLoaded()) {
        // No reader yet: the shelf shows the new arrival.
        shelf->setCurrentItem(path);
    }
    // The content goes to the reader hook through openContent; without a hook only the shelf
    // selection changes and the open is logged.
    openContent(shelf, ContentInfo::initWithPath(path));
}

void KorvaneAppDelegate::openContent(BookshelfViewController* presenting, std::shared_ptr<ContentInfo> content,
                                     std::optional<int> page) {
    if (!content) return;
    // The reader opens the book on this check alone, at its lexical path: the folder asked for
    // is the one it opens from.
    const std::string path = std::filesystem::path(content->path()).lexically_normal().string();
    // The callback may come after a password prompt; any result other than allowed opens nothing.
    SecurityManager::requireAccessingAtPath(
        folderOf(path), [presenting, content, page](const std::string&, int result, const std::any&) {
            if (result != SecurityManager::kResultAllowed) return;
            // The screen may have gone while the password was asked.
            if (presenting && BookshelfViewController::get() != presenting) return;
            const ReaderOperations& reader = hooks().reader;
            // A page asked for without the page hook falls back to a plain open.
            if (page && reader.openContentAtPage)
                reader.openContentAtPage(presenting, content, *page);
            else if (reader.openContent)
                reader.openContent(presenting, content);
            else
                fnd::logLine("No reader to open " + fnd::lastPathComponent(content->path()));
        });
}

void KorvaneAppDelegate::willTerminate(ui::Application& /*app*/) {
    // Background cache generation and the page-creation markers stop before the process goes.
    if (bookshelf_) bookshelf_->stopAutoGenerationCache();
    ImageLoader::stopCreationMarkers();
}

void KorvaneAppDelegate::closeReader() {
    if (const auto& close = hooks().reader.close) close();
}

// ---- brightness and the busy overlay ----

void KorvaneAppDelegate::createBrightnessLayer() {
    // Made once; later calls keep the first layer.
    if (brightnessLayer_) return;
    brightnessLayer_ = std::make_shared<TouchDetectionView>(window_->bounds());
    brightnessLayer_->setAutoresizingMask(ui::kAutoresizingFlexibleWidth | ui::kAutoresizingFlexibleHeight);
    // The layer lets touches through and only dims.
    brightnessLayer_->setUserInteractionEnabled(false);
    brightnessLayer_->setBackgroundColor(gfx::Color::black());
    window_->addSubview(brightnessLayer_);
    // Screens, popovers and alerts come later and must be dimmed too.
    window_->setFrontmostSubview(brightnessLayer_);
    // A brightness of 0.8 gives the black layer alpha 0.2, which brightness() reads back as 1 -
    // 0.2.
    setBrightness(Preferences::getFloat("brightness"));
}

float KorvaneAppDelegate::brightness() const {
    return brightnessLayer_ ? float(1.0 - brightnessLayer_->alpha()) : 1.0f;
}

void KorvaneAppDelegate::setBrightness(float brightness) {
    // Before the layer exists setBrightness does nothing and brightness() reports 1.
    if (brightnessLayer_) brightnessLayer_->setAlpha(1.0 - brightness);
}

void KorvaneAppDelegate::openIndicator(ui::View& view, const std::string& message) {
    closeIndicator();
    const gfx::Rect bounds = view.bounds();
    auto overlay = std::make_shared<ui::View>(bounds);
    overlay->setBackgroundColor(gfx::Color::rgba(0, 0, 0, 0.4));
    overlay->setAutoresizingMask(ui::kAutoresizingFlexibleWidth | ui::kAutoresizingFlexibleHeight);

    auto wheel = std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorViewStyle::WhiteLarge);
    // The wheel is framed to the whole overlay, with all margins flexible so it keeps its place on
    // resize.
    wheel->setFrame(gfx::Rect(0, 0, bounds.size.width, bounds.size.height));
    wheel->setAutoresizingMask(ui::kAutoresizingFlexibleLeftMargin | ui::kAutoresizingFlexibleRightMargin |
                               ui::kAutoresizingFlexibleTopMargin | ui::kAutoresizingFlexibleBottomMargin);
    overlay->addSubview(wheel);

    auto label = std::make_shared<ui::Label>();
    label->setTextColor(gfx::Color::whiteColor());
    label->setTextAlignment(gfx::TextAlignment::Center);
    label->setBackgroundColor(gfx::Color::clear());
    label->setNumberOfLines(3);
    label->setText(message);
    // Width from a one-line measure of the whole message, height for three lines, placed 30 points
    // below the centre.
    const double width = gfx::measureLine(message, label->font()).width;
    const double height = label->font().lineHeight() * 3;
    // Example: bounds of 320x480 and a 200-wide message give x 60 and y 270.
    label->setFrame(gfx::Rect((bounds.size.width - width) / 2, bounds.size.height / 2 + 30, width, height));
    label->setAutoresizingMask(ui::kAutoresizingFlexibleLeftMargin | ui::kAutoresizingFlexibleRightMargin |
                               ui::kAutoresizingFlexibleTopMargin | ui::kAutoresizingFlexibleBottomMargin);
    overlay->addSubview(label);

    view.addSubview(overlay);
    wheel->startAnimating();
    // Kept in the file-level pointer so closeIndicator and indicatorView reach it from any caller.
    gIndicator = std::move(overlay);
}

void KorvaneAppDelegate::closeIndicator() {
    if (!gIndicator) return;
    gIndicator->removeFromSuperview();
    gIndicator.reset();
}

ui::View* KorvaneAppDelegate::indicatorView() { return gIndicator.get(); }

// ---- activation ----

void KorvaneAppDelegate::didBecomeActive(ui::Application& /*app*/) {
    // Cleared so that closeSecurityLockedView may remove the lock view again.
    willResignActive_ = false;
    // Every activation sends the analytics request afresh, dropping any earlier one.
    logNumberOfRuns();
    if (!launchingPhase_) {
        enterForegroundPhase_ = 0;
        // A new run makes any prompt, alert or reopen still pending from the previous activation a
        // no-op (see inRun).
        ++foregroundRun_;
        // Behind the interstitial's splash the phases wait: a lock, a prompt or a reopened book
        // would otherwise come up beneath it.
        if (launchAdShowing_ || startLaunchAd()) return;
        appEnterForeground();
    } else {
        // initApp replays this activation once phase 4 has run.
        passedEnterForeground_ = true;
    }
}

void KorvaneAppDelegate::appEnterForeground() {
    // Each phase returns true to move on at once or false to wait; a waiting phase's callback
    // advances enterForegroundPhase_ itself and re-enters. After phase 2 the loop ends at the
    // default.
    for (;;) {
        bool goOn = false;
        switch (enterForegroundPhase_) {
            case 0:
                goOn = enterForegroundPhaseRequireStartupPassword();
                break;
            case 1:
                goOn = enterForegroundPhaseRequireFolderPassword();
                break;
            case 2:
                goOn = enterForegroundPhaseEnd();
                break;
            default:
                return;
        }
        if (!goOn) return;
        ++enterForegroundPhase_;
    }
}

bool KorvaneAppDelegate::expiredPassword() const {
    // No recorded use gives the distant past, so the elapsed time is huge and counts as expired.
    const fnd::Date last = Preferences::getDate("last_time_app_was_used").value_or(fnd::Date::distantPast());
    const double elapsed = fnd::Date::now().timeIntervalSince(last);
    // A clock that went backwards proves nothing about the time away.
    if (elapsed < 0) return true;
    // Example: last use 100 seconds ago with an expiration time of 60 counts as expired; exactly
    // 60 does not.
    return elapsed > Preferences::getInteger("password_expiration_time");
}

bool KorvaneAppDelegate::shouldAskStartupPassword() const {
    // A start-up lock without a stored password could never be opened: it asks nothing.
    return Preferences::getBool("ask_startup_password") &&
           !Preferences::getString(SecurityManager::kStartupPasswordKey).value_or("").empty() && expiredPassword();
}

bool KorvaneAppDelegate::enterForegroundPhaseRequireStartupPassword() {
    // An expired session forgets every folder unlocked so far, even when no startup password is
    // asked.
    if (expiredPassword()) SecurityManager::clearAllowedPathList();
    if (shouldAskStartupPassword()) {
        requireStartupPassword();
        return false;
    }
    return true;
}

void KorvaneAppDelegate::requireStartupPassword() {
    showSecurityLockedView();
    // A prompt from an earlier activation is cancelled before the new one.
    if (auto old = std::move(startupPrompt_)) old->cancel();
    const std::string identifier = SecurityManager::kIdentifierStartupPassword;
    auto answered = [this, identifier](PasswordPromptAnswer answer) {
        switch (answer) {
            case PasswordPromptAnswer::Successed:
                passwordPromptViewSuccessed(identifier);
                break;
            case PasswordPromptAnswer::Failed:
                passwordPromptViewFailed(identifier);
                break;
            case PasswordPromptAnswer::Canceled:
                passwordPromptViewCanceled(identifier);
                break;
        }
    };
    // The run and alive token captured here make a late answer from an older activation do
    // nothing.
    const std::uint64_t run = foregroundRun_;
    std::weak_ptr<int> alive = alive_;
    startupPrompt_ = showPasswordPrompt(
        {fnd::L("Enter startup password"), SecurityManager::kStartupPasswordKey, identifier},
        [this, run, alive, answered](PasswordPromptAnswer answer) {
            if (!alive.expired() && run == foregroundRun_) answered(answer);
        });
}

void KorvaneAppDelegate::passwordPromptViewSuccessed(const std::string& /*identifier*/) {
    startupPrompt_.reset();
    successedPassword();
}

void KorvaneAppDelegate::passwordPromptViewFailed(const std::string& identifier) {
    startupPrompt_.reset();
    if (identifier == SecurityManager::kIdentifierStartupPassword) {
        // The failure path runs only once the alert is dismissed, and only within the same run.
        showAlertWithTarget(fnd::L("Error"), fnd::L("Wrong password entered."), inRun([this] { failedStartupPassword(); }));
    } else {
        showAlertWithTarget(fnd::L("Error"), fnd::L("Wrong password entered."), inRun([this] { failedFolderPassword(); }));
    }
}

void KorvaneAppDelegate::passwordPromptViewCanceled(const std::string& identifier) {
    startupPrompt_.reset();
    if (identifier == SecurityManager::kIdentifierStartupPassword) {
        failedStartupPassword();
    } else {
        failedFolderPassword();
    }
}

void KorvaneAppDelegate::successedPassword() {
    // Success moves past the phase that asked and resumes the loop.
    ++enterForegroundPhase_;
    appEnterForeground();
}

void KorvaneAppDelegate::failedStartupPassword() {
    // An installed exit hook is called instead of ending the process here.
    if (const auto& exitProcess = hooks().exitProcess) {
        exitProcess(0);
        return;
    }
    // Everything the user changed was written at resign-active; the settings once more, then
    // out at once (background transfers are not waited for).
    Preferences::synchronize();
    std::fflush(nullptr);
    // _Exit skips atexit handlers and static destructors, so the flush above is what writes
    // buffered output.
    std::_Exit(0);
}

bool KorvaneAppDelegate::shouldAskFolderPassword(std::vector<std::string>* paths) const {
    // paths receives the locked shelf folder and the open book's path when they are locked; it
    // stays empty while the session has not expired.
    paths->clear();
    if (!expiredPassword()) return false;
    if (bookshelf_ && bookshelf_->isSecurityLocked()) {
        paths->push_back(bookshelf_->getCurrentDir());
    }
    if (isReaderOpen()) {
        const std::string open = Preferences::getString("file_path_opening").value_or("");
        // The book's own path goes in, while the lock is checked on its folder.
        if (!open.empty() && SecurityManager::isSecurityLockedFolder(folderOf(open))) paths->push_back(open);
    }
    return !paths->empty();
}

bool KorvaneAppDelegate::enterForegroundPhaseRequireFolderPassword() {
    std::vector<std::string> paths;
    if (!shouldAskFolderPassword(&paths)) return true;
    requireFolderPassword(paths);
    return false;
}

void KorvaneAppDelegate::requireFolderPassword(const std::vector<std::string>& paths) {
    showSecurityLockedView();
    const std::uint64_t run = foregroundRun_;
    std::weak_ptr<int> alive = alive_;
    // All gathered paths go into one request, and its single result settles the phase.
    SecurityManager::requireAccessingForPathList(
        paths, [this, run, alive](const std::vector<std::string>& list, int result, const std::any&) {
            if (!alive.expired() && run == foregroundRun_) securityManagerCallbackForFolderPassword(list, result);
        });
}

void KorvaneAppDelegate::securityManagerCallbackForFolderPassword(const std::vector<std::string>& /*paths*/,
                                                                   int result) {
    // A wrong password goes straight to the failure path; any other result that is not allowed
    // shows the error alert first.
    switch (result) {
        case SecurityManager::kResultAllowed:
            successedPassword();
            break;
        case SecurityManager::kResultWrongPassword:
            failedFolderPassword();
            break;
        default:
            showAlertWithTarget(fnd::L("Error"), fnd::L("Wrong password entered."),
                                inRun([this] { failedFolderPassword(); }));
            break;
    }
}

void KorvaneAppDelegate::failedFolderPassword() {
    // The shelf leaves the locked folder, then the phases go on as if passed.
    if (bookshelf_) bookshelf_->resetForSecurity();
    ++enterForegroundPhase_;
    appEnterForeground();
}

bool KorvaneAppDelegate::enterForegroundPhaseEnd() {
    // closeSecurityLockedView keeps the view while willResignActive_ is set.
    closeSecurityLockedView();
    resumeLastFile();
    return true;
}

void KorvaneAppDelegate::showSecurityLockedView() {
    // Shown once; later calls keep the first view, and without a window nothing is shown.
    if (securityLockedView_ || !window_) return;
    securityLockedView_ = std::make_shared<SecurityLockedView>();
    window_->addSubview(securityLockedView_);
}

void KorvaneAppDelegate::closeSecurityLockedView() {
    if (willResignActive_ || !securityLockedView_) return;
    securityLockedView_->removeFromSuperview();
    securityLockedView_.reset();
}

void KorvaneAppDelegate::resumeLastFile() {
    if (isReaderOpen()) return;
    const std::string path = Preferences::getString("file_path_opening").value_or("");
    // Cleared whether or not the book reopens, so a reopen that fails is not tried again next
    // time.
    Preferences::setString("file_path_opening", std::string());
    Preferences::synchronize();
    if (!Preferences::getBool("resume_last_file") || path.empty() || !fnd::fileExists(path)) return;
    std::weak_ptr<int> alive = alive_;
    // Opened on a later turn, after the lock view has gone.
    fnd::RunLoop::main().performAfterDelay(this, "openDocument", 0, [this, alive, path] {
        if (!alive.expired()) openDocument(path);
    });
}

bool KorvaneAppDelegate::startLaunchAd() {
    // Only the first call may start the ad, whatever becomes of it.
    if (launchAdStarted_) return false;
    launchAdStarted_ = true;
    // Ads off, or no ad unit to ask for: no ad object, so no web view and no request.
    const TealAdSettings& teal = TealAdSettings::shared();
    if (!teal.adsEnabled() || teal.launchAdUnit().empty() || !window_) return false;
    auto interstitial = std::make_shared<TealInterstitial>();
    interstitial->setAdUnitID(teal.launchAdUnit());
    // The splash takes over the main window; a null or finished splash means there is nothing to
    // wait for.
    std::shared_ptr<TealInterstitialAppController> splash =
        interstitial->loadAndDisplayRequest(nullptr, window_.get(), nullptr);
    // Over already (an ad that failed at once): nothing to wait for.
    if (!splash || !splash->isShowingSplash()) return false;
    launchInterstitial_ = interstitial;
    launchSplash_ = splash;
    launchAdShowing_ = true;
    std::weak_ptr<int> alive = alive_;
    // The handler restarts the phases only when the app is still active, then opens the documents
    // handed over meanwhile in the order they came.
    splash->setFinishedHandler([this, alive] {
        if (alive.expired()) return;
        launchAdShowing_ = false;
        // Away meanwhile: the next activation runs the phases.
        if (!willResignActive_) {
            enterForegroundPhase_ = 0;
            ++foregroundRun_;
            appEnterForeground();
        }
        for (const std::string& path : std::exchange(documentsBehindLaunchAd_, {})) openDocument(path);
    });
    return true;
}

void KorvaneAppDelegate::logNumberOfRuns() {
    releaseWebView();
    const auto& provider = hooks().analyticsURL;
    // The hook decides the address when it is set, else the preference; no address or one that
    // does not parse sends nothing.
    const auto address = provider ? provider() : Preferences::getAnalyticsURL();
    if (!address) return;
    auto url = fnd::URL::parse(*address);
    if (!url) return;
    // The load holds alive_ so that its delayed release does nothing once this delegate is gone.
    analyticsDelegate_ = std::make_shared<AnalyticsLoad>(this, alive_);
    analytics_ = fnd::URLConnection::make(
        fnd::URLRequest(*url, fnd::URLRequestCachePolicy::ReloadIgnoringLocalCacheData, kAnalyticsTimeout),
        analyticsDelegate_);
}

void KorvaneAppDelegate::releaseWebView() {
    // Any pending delayed release is cancelled first, so it cannot drop a newer load.
    fnd::RunLoop::main().cancelPerformRequests(this, "releaseWebView");
    if (analytics_) analytics_->cancel();
    analytics_.reset();
    analyticsDelegate_.reset();
}

// ---- resign-active ----

void KorvaneAppDelegate::willResignActive(ui::Application& /*app*/) {
    willResignActive_ = true;
    // The FTP server stops at every resign and is recorded as off.
    FTPServerManager::defaultManager().stopServer();
    Preferences::setBool("ftp_enabled", false);
    Preferences::setDate("last_time_app_was_used", fnd::Date::now());
    // Clearing the in-process marker here means a normal leave never triggers recovery at the next
    // launch.
    Preferences::setString("pdf_path_in_process", std::string());
    Preferences::setInteger("pdf_page_in_process", 0);
    Preferences::synchronize();
    ImageLoader::clearCreationMarker();
    RecentsData::getDefaultRecentsData().save();

    const std::string open = Preferences::getString("file_path_opening").value_or("");
    // The lock view is put up before the app leaves whenever a startup or folder lock could apply,
    // so it is already there on return.
    if (Preferences::getBool("ask_startup_password") || (bookshelf_ && bookshelf_->isSecurityLocked()) ||
        (!open.empty() && SecurityManager::isSecurityLockedFolder(folderOf(open))))
        showSecurityLockedView();
}

}  // namespace korvane
