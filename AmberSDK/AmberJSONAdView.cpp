/*
 * Loads a JSON ad answer into one of two child views and keeps the engine informed.
 * loadWithAdContents and playVideoAdWithCache install a new AmberJSONAd in both children, start
 * the image download or the video, then fade. crossfade picks the visible child from the ad kind;
 * when its animation stops, the showing and hidden pointers swap and the engine fades this view
 * in. The children's delegate events map to the engine's success, failure, timer and overlay
 * calls, and video events become log pixels built from the ad's metadata.
 */
#include "AmberJSONAdView.h"

#include "AmberGenericAdView.h"
#include "AmberLog.h"
#include "AmberVideoCache.h"
#include "fnd/Log.h"
#include "ui/Animation.h"

namespace korvane {

AmberJSONAdView::AmberJSONAdView(AmberGenericAdView* engine) : AmberBasicAdView(engine) {}

std::shared_ptr<AmberJSONAdView> AmberJSONAdView::make(AmberGenericAdView* engine) {
    auto view = std::make_shared<AmberJSONAdView>(engine);
    view->setUp();
    return view;
}

// The image view starts as the showing child and the video view as the hidden one; both raw
// pointers point into views this object owns.
void AmberJSONAdView::setUp() {
    imageAdView_ = std::make_shared<AmberJSONImageAdView>(this);
    imageAdView_->setUp();
    imageAdView_->setDelegate(this);
    addSubview(imageAdView_);
    showingAdView_ = imageAdView_.get();
    setAutoresizingMask(ui::kAutoresizingFlexibleWidth);
    videoAdView_ = std::make_shared<AmberJSONVideoAdView>(this);
    videoAdView_->setHidden(true);
    videoAdView_->setDelegate(this);
    addSubview(videoAdView_);
    hiddenAdView_ = videoAdView_.get();
    umberWebView_ = std::make_shared<ui::View>(gfx::Rect(0, 0, frame().size.width, frame().size.height));
    umberWebView_->setHidden(true);
    addSubview(umberWebView_);
}

// The children may still be held elsewhere after this view goes, so their links back to it are
// cleared.
AmberJSONAdView::~AmberJSONAdView() {
    imageAdView_->setDelegate(nullptr);
    imageAdView_->setAdView(nullptr);
    videoAdView_->setDelegate(nullptr);
    videoAdView_->setAdView(nullptr);
}

void AmberJSONAdView::loadWithAdContents(const fnd::Data& data) {
    int previousType = jsonAd_ ? jsonAd_->adType() : 0;
    auto ad = std::make_shared<AmberJSONAd>(data, this);
    // Only image ads with a content URL and video ads with both an id and a URL are loaded; kinds
    // 3 and 4 always fail here.
    bool loadable = ad->isValid() && ((ad->adType() == 1 && ad->imageContentURL()) ||
                                      (ad->adType() == 2 && ad->videoId() && ad->videoContentURL()));
    if (!loadable) {
        // Not an ad this client can show: the shown one stays.
        fnd::logLine("AmberSDK: the JSON answer is not an ad that can be shown");
        if (auto* engine = adView()) engine->contentFailed();
        return;
    }
    jsonAd_ = ad;
    imageAdView_->setAd(ad.get());
    videoAdView_->setAd(ad.get());
    auto* engine = adView();
    // Holds the engine alive until return, since the loads below can call back into it.
    auto keep = engine ? engine->sharedFromThis() : nullptr;
    if (ad->adType() == 1) {
        imageAdView_->loadWithURL(*ad->imageContentURL());
    } else {
        // The refresh timer stays off during a video; a cache result or a finished video restarts
        // it.
        if (engine) engine->stopTimer();
        videoAdView_->loadFullScreenVideoFromURL(ad->videoContentURL());
    }
    // A load can call back before it returns; if the engine is gone or another ad has replaced
    // this one meanwhile, nothing more is done.
    if (!adView() || jsonAd_ != ad) return;
    // For the same kind as before, such as image after image, the engine fades the whole view; a
    // change of kind, such as image to video, cross-fades between the children.
    if (ad->adType() == previousType)
        adView()->fadeAdView(*this);
    else
        crossfade();
}

void AmberJSONAdView::playVideoAdWithCache(const std::shared_ptr<AmberVideoCache>& record) {
    if (!record || !record->ad()) return;
    // An ad rebuilt from a record has no view, so it is reattached here before the children
    // receive it.
    jsonAd_ = record->ad();
    jsonAd_->setAdView(this);
    imageAdView_->setAd(jsonAd_.get());
    videoAdView_->setAd(jsonAd_.get());
    auto* engine = adView();
    auto keep = engine ? engine->sharedFromThis() : nullptr;
    if (engine) engine->stopTimer();
    videoAdView_->loadFullScreenVideoFromURL(record->url());
    // The play count is raised and saved as soon as playback starts, not when the video finishes.
    record->incrementNumPlaysBy(1);
    record->save();
    crossfade();
}

void AmberJSONAdView::crossfade() {
    auto fade = ui::Transition::make(ui::Transition::Type::Fade);
    fade->duration = jsonAd_ ? jsonAd_->transitionDuration() : 0.6;
    fade->timingFunction = ui::TimingFunction(ui::TimingFunction::Name::EaseInEaseOut);
    // The stop handler holds only a weak pointer, so a view destroyed mid-fade is not called.
    std::weak_ptr<ui::View> self = weak_from_this();
    fade->onStop = [self](ui::Animation&, bool) {
        if (auto view = std::static_pointer_cast<AmberJSONAdView>(self.lock())) view->animationDidStop();
    };
    layer().addAnimation(fade, "crossfade");
    // The hidden flags change right after the transition is added, so the fade animates the
    // switch; no ad counts as kind 0 and takes the default branch.
    switch (jsonAd_ ? jsonAd_->adType() : 0) {
        case 2:
            videoAdView_->setHidden(false);
            imageAdView_->setHidden(true);
            umberWebView_->setHidden(true);
            break;
        case 3:
            videoAdView_->setHidden(true);
            imageAdView_->setHidden(true);
            umberWebView_->setHidden(false);
            break;
        case 1:
            videoAdView_->setHidden(true);
            imageAdView_->setHidden(false);
            umberWebView_->setHidden(true);
            break;
        default:
            umberWebView_->setHidden(false);
            showingAdView_->setHidden(false);
            hiddenAdView_->setHidden(true);
            break;
    }
}

void AmberJSONAdView::animationDidStop() {
    // Swaps which child counts as showing, which decides what setFrame brings to the front, then
    // lets the engine fade this view.
    std::swap(showingAdView_, hiddenAdView_);
    if (auto* engine = adView()) engine->fadeAdView(*this);
}

void AmberJSONAdView::setFrame(const gfx::Rect& frame) {
    // Children are laid out in this view's own coordinates, so they sit at the origin wherever
    // this view is placed.
    gfx::Rect inner(0, 0, frame.size.width, frame.size.height);
    if (showingAdView_) {
        showingAdView_->setFrame(inner);
        bringSubviewToFront(showingAdView_);
    }
    if (umberWebView_) umberWebView_->setFrame(inner);
    if (hiddenAdView_) hiddenAdView_->setFrame(inner);
    AmberBasicAdView::setFrame(frame);
}

// ---- image and video events ----

void AmberJSONAdView::imageAdViewFailed(AmberJSONImageAdView&) {
    if (auto* engine = adView()) engine->contentFailed();
}

void AmberJSONAdView::imageAdViewSucceeded(AmberJSONImageAdView&) {
    if (auto* engine = adView()) engine->contentSucceeded();
}

void AmberJSONAdView::imageAdViewWasTapped(AmberJSONImageAdView&) {
    auto* engine = adView();
    if (!engine || !jsonAd_ || !jsonAd_->imageTapThroughURL()) return;
    engine->showOverlayForOpenURL(fnd::URLRequest(*jsonAd_->imageTapThroughURL()), *this);
}

void AmberJSONAdView::videoAdFailed(AmberJSONVideoAdView&) {
    if (auto* engine = adView()) engine->contentFailed();
}

void AmberJSONAdView::videoAdSucceeded(AmberJSONVideoAdView&) {
    if (auto* engine = adView()) engine->contentSucceeded();
}

void AmberJSONAdView::videoCacheFailed(AmberJSONVideoAdView&) {
    // Caching ending either way posts the same notification and restarts the timer stopped when
    // the video began.
    fnd::NotificationCenter::defaultCenter().post(kAmberCachingEndedNotification);
    if (auto* engine = adView()) engine->startTimer();
}

void AmberJSONAdView::videoCacheSucceeded(AmberJSONVideoAdView&) {
    fnd::NotificationCenter::defaultCenter().post(kAmberCachingEndedNotification);
    if (auto* engine = adView()) engine->startTimer();
}

void AmberJSONAdView::logVideoEvent(const std::string& component, const std::optional<std::string>& activity) {
    auto* engine = adView();
    if (!engine || !jsonAd_) return;
    fnd::Dictionary values = jsonAd_->logMetaData();
    values["component"] = component;
    values["auid"] = AmberGenericAdView::deviceID();
    // An apid in the ad's metadata wins over the engine's.
    if (values.find("apid") == values.end()) values["apid"] = engine->getApid();
    std::string acid = engine->getValueFromRequestParameters("acid");
    // A named activity is logged by name; without one, the number 5 is passed instead.
    if (activity)
        AmberLog::log(values, *activity, acid);
    else
        AmberLog::log(values, 5, acid);
}

void AmberJSONAdView::videoAdStarted(AmberJSONVideoAdView&, media::MoviePlayer*) {
    logVideoEvent("video_play", jsonAd_ ? jsonAd_->startActivity() : std::nullopt);
}

void AmberJSONAdView::videoAdFinished(AmberJSONVideoAdView&, media::MoviePlayer*, bool enableAdRefresh) {
    logVideoEvent("video_ended", jsonAd_ ? jsonAd_->endActivity() : std::nullopt);
    // The timer restarts only when the video view allows refresh.
    if (enableAdRefresh)
        if (auto* engine = adView()) engine->startTimer();
}

void AmberJSONAdView::videoButtonWasPressed(AmberJSONVideoAdView& view, AmberJSONVideoButton& button) {
    logVideoEvent(button.component(), button.activity());
    view.pauseVideo();
    // This exact URL ends the video instead of opening an overlay; a button with no URL leaves the
    // video paused.
    if (button.tapURL() && button.tapURL()->absoluteString() == "ambersdk://endVideo") {
        view.endMovieAndRemoveWithNotification(true);
        return;
    }
    auto* engine = adView();
    if (!engine || !button.tapURL()) return;
    engine->showOverlayForVideoAd(videoAdView_, fnd::URLRequest(*button.tapURL()), *this);
}

void AmberJSONAdView::videoAdLoadOnCompletion(AmberJSONVideoAdView&, const fnd::URLRequest& request) {
    if (auto* engine = adView()) engine->showOverlayForVideoAd(videoAdView_, request, *this);
}

void AmberJSONAdView::videoAdLoadOnCompletion(AmberJSONVideoAdView&, const std::string& html) {
    if (auto* engine = adView()) engine->showOverlayForVideoAd(videoAdView_, html, *this);
}

}  // namespace korvane
