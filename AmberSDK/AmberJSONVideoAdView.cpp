/*
 * Runs one video ad through a fixed cycle. loadFullScreenVideoFromURL first tears down any earlier
 * player, then looks up the current ad's video in the cache. If the file is already on disk it
 * builds a movie player for it; otherwise it starts or keeps the download and reports failure.
 * Once a player exists, observePlayer subscribes to that player's notifications and to the
 * application's background and foreground notifications. Those handlers report the first play,
 * place the ad's buttons once the movie is playable, and send the end of playback to
 * moviePlayBackDidFinish. Download results come in through the AmberURLDownloadDelegate methods
 * and reach the delegate first, then the cache.
 */
#include "AmberJSONVideoAdView.h"

#include "AmberJSONAd.h"
#include "AmberJSONAdView.h"
#include "AmberJSONVideoButton.h"
#include "AmberGenericAdView.h"
#include "AmberVideoCache.h"
#include "fnd/Log.h"
#include "ui/Application.h"
#include "ui/Device.h"
#include "ui/Window.h"

namespace korvane {

AmberJSONVideoAdView::AmberJSONVideoAdView(AmberJSONAdView* jsonAdView) : AmberJSONBasicAdView(jsonAdView) {}

// Observers go first because their lambdas capture this. The download's delegate is cleared only
// while it still points at this view, so any other delegate stays in place.
AmberJSONVideoAdView::~AmberJSONVideoAdView() {
    stopObserving();
    if (cache_ && cache_->download() && cache_->download()->delegate() == this) cache_->download()->setDelegate(nullptr);
    if (player_) {
        player_->stop();
        player_->view()->removeFromSuperview();
    }
}

void AmberJSONVideoAdView::loadFullScreenVideoFromURL(const std::optional<fnd::URL>&) {
    // Cleared so the next player reports its start once more.
    firstPlay_ = false;
    // Observers are dropped before the old player is stopped, so stopping it runs none of the
    // handlers registered below.
    stopObserving();
    if (player_) {
        player_->stop();
        player_->view()->removeFromSuperview();
    }
    player_.reset();
    std::shared_ptr<AmberJSONAd> ad = adView() ? adView()->jsonAd() : nullptr;
    // The old cache is kept aside, not dropped, so a download it is running can be taken over
    // below instead of starting a second one.
    std::shared_ptr<AmberVideoCache> previous = std::move(cache_);
    cache_.reset();
    // With no ad or no video id the load fails at once and cache_ stays empty.
    if (!ad || !ad->videoId()) {
        if (delegate_) delegate_->videoAdFailed(*this);
        return;
    }
    // Only an archived record whose download is complete yields a player on its local file. The
    // record is refreshed with the current ad first.
    cache_ = AmberVideoCache::loadFromArchive(*ad->videoId());
    if (cache_) {
        cache_->updateWithNewAd(ad);
        if (cache_->isDownloadComplete()) player_ = media::MoviePlayer::create(fnd::URL::fileURL(cache_->localPath()));
    }
    if (!player_) {
        // A download of the same video already running goes on.
        if (!cache_ && previous && previous->vid() == AmberVideoCache::sanitizedId(*ad->videoId()) && previous->isDownloading())
            cache_ = previous;
        // A fresh cache is made only when neither the archive nor the previous cache gave one. A
        // download starts, and the caching-began notification is posted, only when one is not
        // already running, so a running transfer is never restarted.
        if (!cache_) cache_ = AmberVideoCache::make(ad);
        if (cache_ && !cache_->isDownloading()) {
            cache_->startOrFinishDownloadWithDelegate(this);
            fnd::NotificationCenter::defaultCenter().post(kAmberCachingBeganNotification);
        }
        if (delegate_) delegate_->videoAdFailed(*this);
        return;
    }
    // The player starts by itself and shows no controls. It is not put into fullscreen; its view
    // is sized to the key window instead.
    player_->setShouldAutoplay(true);
    player_->setControlStyle(media::ControlStyle::None);
    player_->setFullscreen(false);
    // Observers are in place before playVideo, so the first change to the Playing state already
    // counts as the start.
    observePlayer();
    // Without a key window the view is added nowhere, yet playVideo still runs and success is
    // still reported.
    ui::Window* window = ui::Application::shared().keyWindow();
    if (window) {
        player_->view()->setFrame(window->bounds());
        window->addSubview(player_->view());
    }
    playVideo();
    if (delegate_) delegate_->videoAdSucceeded(*this);
}

void AmberJSONVideoAdView::observePlayer() {
    auto& center = fnd::NotificationCenter::defaultCenter();
    // Player notifications are filtered by this player as sender, so another player's events never
    // reach this view. The application notifications use no sender.
    const void* p = player_.get();
    observers_.push_back(center.addObserver(media::kMoviePlayerPlaybackDidFinishNotification, p,
                                            [this](const fnd::Notification& n) { moviePlayBackDidFinish(n); }));
    observers_.push_back(center.addObserver(media::kMoviePlayerPlaybackStateDidChangeNotification, p,
                                            [this](const fnd::Notification&) {
                                                // firstPlay_ makes videoAdStarted fire once per
                                                // load, even when the state returns to Playing after
                                                // a pause.
                                                if (player_ && player_->playbackState() == media::PlaybackState::Playing &&
                                                    !firstPlay_) {
                                                    firstPlay_ = true;
                                                    if (delegate_) delegate_->videoAdStarted(*this, player_.get());
                                                }
                                            }));
    observers_.push_back(center.addObserver(media::kMoviePlayerLoadStateDidChangeNotification, p,
                                            [this](const fnd::Notification&) {
                                                // Every playable load-state change runs placeButtons
                                                // again. Because placeButtons removes and rebuilds
                                                // the list each time, buttons are never doubled.
                                                if (player_ && (player_->loadState() & (media::kLoadStatePlayable |
                                                                                        media::kLoadStatePlaythroughOK)))
                                                    placeButtons();
                                            }));
    observers_.push_back(center.addObserver(media::kMoviePlayerDidExitFullscreenNotification, p,
                                            [this](const fnd::Notification&) {
                                                if (!player_) return;
                                                // The existing buttons are put back on the player's
                                                // view after fullscreen ends.
                                                for (auto& b : buttons_) player_->view()->addSubview(b);
                                            }));
    if (ui::Device::currentDevice().isMultitaskingSupported()) {
        observers_.push_back(center.addObserver(ui::kApplicationDidEnterBackgroundNotification, nullptr,
                                                [this](const fnd::Notification&) { pauseVideo(); }));
        observers_.push_back(center.addObserver(ui::kApplicationWillEnterForegroundNotification, nullptr,
                                                [this](const fnd::Notification&) { playVideo(); }));
    }
}

void AmberJSONVideoAdView::stopObserving() {
    // Calling this again finds an empty list and does nothing.
    for (auto token : observers_) fnd::NotificationCenter::defaultCenter().removeObserver(token);
    observers_.clear();
}

void AmberJSONVideoAdView::placeButtons() {
    for (auto& b : buttons_) b->removeFromSuperview();
    buttons_.clear();
    if (!player_) return;
    // The cached ad's buttons are preferred; the view's current ad is the fallback. With neither,
    // no buttons are shown.
    std::shared_ptr<AmberJSONAd> ad = cache_ && cache_->ad() ? cache_->ad() : (adView() ? adView()->jsonAd() : nullptr);
    if (!ad) return;
    // sharedFromThis needs this view to be owned by a shared_ptr. Each button keeps it only as a
    // weak_ptr, so its taps reach this view's delegate without keeping the view alive.
    auto self = std::static_pointer_cast<AmberJSONVideoAdView>(sharedFromThis());
    for (const auto& button : ad->videoButtons()) {
        button->setVideoAdView(self);
        // button() builds its control once and then returns the same one, so placing the buttons
        // again reuses the existing controls.
        if (auto control = button->button()) {
            buttons_.push_back(control);
            player_->view()->addSubview(control);
        }
    }
}

void AmberJSONVideoAdView::moviePlayBackDidFinish(const fnd::Notification& n) {
    // Holds this view alive through the delegate calls below.
    auto keep = sharedFromThis();
    // A reason missing from userInfo reads as 0.
    int reason = 0;
    if (auto it = n.userInfo.find(media::kMoviePlayerPlaybackDidFinishReasonUserInfoKey); it != n.userInfo.end())
        reason = int(it->second.toInteger());
    // A playback error ends the movie without telling the delegate. Only the cannot-play-file code
    // also restarts the cache's download, with this view as its delegate.
    if (reason == int(media::FinishReason::PlaybackError)) {
        std::int64_t code = 0;
        if (auto it = n.userInfo.find(media::kMoviePlayerErrorUserInfoKey); it != n.userInfo.end())
            if (auto* d = it->second.dictionary())
                if (auto c = d->find("code"); c != d->end()) code = c->second.toInteger();
        endMovieAndRemoveWithNotification(false);
        if (code == media::kMediaPlayerErrorCannotPlayFile && cache_) cache_->restartDownloadWithDelegate(this);
        return;
    }
    // When the user leaves, the movie ends with a report and ad refresh enabled.
    if (reason == int(media::FinishReason::UserExited)) {
        endMovieAndRemoveWithNotification(true);
        return;
    }
    // On any other reason, the ad's on-completion entry decides whether a page follows.
    std::shared_ptr<AmberJSONAd> ad = adView() ? adView()->jsonAd() : nullptr;
    if (ad && ad->onCompletion())
        showOnCompletionView();
    else
        endMovieAndRemoveWithNotification(true);
}

void AmberJSONVideoAdView::showOnCompletionView() {
    std::shared_ptr<AmberJSONAd> ad = adView() ? adView()->jsonAd() : nullptr;
    // A "url" that parses wins over "html". When "url" is absent or does not parse, the html
    // string is passed instead. With neither, or with no delegate, nothing loads, but the movie
    // still ends.
    if (ad && ad->onCompletion() && delegate_) {
        const fnd::Dictionary& c = *ad->onCompletion();
        auto url = c.find("url");
        auto html = c.find("html");
        std::optional<fnd::URL> target;
        if (url != c.end() && url->second.string()) target = fnd::URL::parse(*url->second.string());
        if (target)
            delegate_->videoAdLoadOnCompletion(*this, fnd::URLRequest(*target));
        else if (html != c.end() && html->second.string())
            delegate_->videoAdLoadOnCompletion(*this, *html->second.string());
    }
    // The finish report always turns ad refresh off here, even when no page was loaded.
    endMovieAndRemoveWithNotification(true, false);
}

void AmberJSONVideoAdView::endMovieAndRemoveWithNotification(bool notify, bool enableAdRefresh) {
    // Observers go before the player is stopped, so stopping it reports nothing back here.
    stopObserving();
    stopAndRemove();
    if (notify && delegate_) delegate_->videoAdFinished(*this, nullptr, enableAdRefresh);
}

void AmberJSONVideoAdView::stopAndRemove() {
    for (auto& b : buttons_) b->removeFromSuperview();
    buttons_.clear();
    if (!player_) return;
    // player_ is emptied before stop(), so any code reached during stop sees no player.
    auto player = std::move(player_);
    player->stop();
    player->view()->removeFromSuperview();
}

void AmberJSONVideoAdView::pauseVideo() {
    if (player_) player_->pause();
}

void AmberJSONVideoAdView::playVideo() {
    if (player_) player_->play();
}

void AmberJSONVideoAdView::downloadDidFinish(AmberURLDownload& download) {
    // The local copy keeps the cache alive even if the delegate's callback replaces or resets
    // cache_, for example by loading again.
    auto keep = cache_;
    if (delegate_) delegate_->videoCacheSucceeded(*this);
    if (keep) keep->downloadDidFinish(download);
}

void AmberJSONVideoAdView::downloadDidFail(AmberURLDownload& download, const fnd::Error& error) {
    // Same order as on success: delegate first, then the kept cache.
    auto keep = cache_;
    if (delegate_) delegate_->videoCacheFailed(*this);
    if (keep) keep->downloadDidFail(download, error);
}

}  // namespace korvane
