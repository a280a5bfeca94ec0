#pragma once
#include <memory>
#include <vector>

#include "AmberJSONBasicAdView.h"
#include "AmberURLDownload.h"
#include "fnd/NotificationCenter.h"
#include "fnd/URLRequest.h"
#include "media/MoviePlayer.h"
#include "ui/Button.h"

namespace korvane {

class AmberJSONVideoAdView;
class AmberJSONVideoButton;
class AmberVideoCache;

class AmberJSONVideoAdViewDelegate {
public:
    virtual ~AmberJSONVideoAdViewDelegate() = default;
    virtual void videoAdFailed(AmberJSONVideoAdView& view) = 0;
    virtual void videoAdSucceeded(AmberJSONVideoAdView& view) = 0;
    virtual void videoAdFinished(AmberJSONVideoAdView& view, media::MoviePlayer* player, bool enableAdRefresh) = 0;
    virtual void videoAdStarted(AmberJSONVideoAdView& view, media::MoviePlayer* player) = 0;
    virtual void videoButtonWasPressed(AmberJSONVideoAdView& view, AmberJSONVideoButton& button) = 0;
    virtual void videoAdLoadOnCompletion(AmberJSONVideoAdView& view, const fnd::URLRequest& request) = 0;
    virtual void videoAdLoadOnCompletion(AmberJSONVideoAdView& view, const std::string& html) = 0;
    virtual void videoCacheFailed(AmberJSONVideoAdView& view) = 0;
    virtual void videoCacheSucceeded(AmberJSONVideoAdView& view) = 0;
    virtual void videoAdPaused(AmberJSONVideoAdView& /*view*/, media::MoviePlayer* /*player*/) {}
    virtual void videoAdLoaded(AmberJSONVideoAdView& /*view*/, media::MoviePlayer* /*player*/) {}
};

// Plays a video ad over the key window with the movie player, but only from the cache: a video
// not cached yet is downloaded (AmberVideoCache) while the request counts as failed, and plays on
// a later ad. While it plays it carries the ad's buttons, reports its start once, and at its end
// may show the ad's on-completion page. Main thread only.
class AmberJSONVideoAdView : public AmberJSONBasicAdView, public AmberURLDownloadDelegate {
public:
    explicit AmberJSONVideoAdView(AmberJSONAdView* jsonAdView);
    ~AmberJSONVideoAdView() override;

    AmberJSONVideoAdViewDelegate* delegate() const { return delegate_; }
    void setDelegate(AmberJSONVideoAdViewDelegate* d) { delegate_ = d; }

    // The current ad's video: plays it when cached, else starts caching it and fails.
    void loadFullScreenVideoFromURL(const std::optional<fnd::URL>& url);
    void pauseVideo();
    void playVideo();
    void overlayWasClosed() { playVideo(); }
    void endMovieAndRemoveWithNotification(bool notify, bool enableAdRefresh = true);
    void showOnCompletionView();
    void placeButtons();

    void downloadDidFinish(AmberURLDownload& download) override;
    void downloadDidFail(AmberURLDownload& download, const fnd::Error& error) override;

    const std::shared_ptr<media::MoviePlayer>& player() const { return player_; }
    const std::shared_ptr<AmberVideoCache>& cache() const { return cache_; }
    const std::vector<std::shared_ptr<ui::Button>>& buttons() const { return buttons_; }
    bool firstPlay() const { return firstPlay_; }

private:
    void observePlayer();
    void stopObserving();
    void moviePlayBackDidFinish(const fnd::Notification& n);
    void stopAndRemove();

    std::shared_ptr<media::MoviePlayer> player_;
    AmberJSONVideoAdViewDelegate* delegate_ = nullptr;
    std::vector<std::shared_ptr<ui::Button>> buttons_;
    bool firstPlay_ = false;
    std::shared_ptr<AmberVideoCache> cache_;
    std::vector<fnd::NotificationCenter::Token> observers_;
};

}  // namespace korvane
