#pragma once

namespace korvane {

class AdView;

// The screens that embed an ad strip: told when an ad opens and closes full-screen content.
// Both optional.
class AdViewDelegate {
public:
    virtual ~AdViewDelegate() = default;
    virtual void adViewWillOpenContent(AdView& /*adView*/) {}
    virtual void adViewDidCloseContent(AdView& /*adView*/) {}
};

}  // namespace korvane
