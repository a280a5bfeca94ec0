#pragma once
#include <functional>

namespace korvane {

// Owner-counted switches of the status bar's network activity indicator and the idle timer:
// the indicator shows while any owner holds it; the idle timer is off while any owner holds it.
void showNetworkActivityIndicatorVisibleWithOwner(const void* owner);
void hideNetworkActivityIndicatorVisibleWithOwner(const void* owner);
void disableIdleTimer(const void* owner);
void enableIdleTimer(const void* owner);

bool isNetworkActivityIndicatorVisible();
bool isIdleTimerDisabled();

// Where the switches land: the application object installs these once it exists.
void setNetworkActivityIndicatorHandler(std::function<void(bool visible)> handler);
void setIdleTimerHandler(std::function<void(bool disabled)> handler);

}  // namespace korvane
