#pragma once
#include <functional>

#include "ui/Animation.h"

namespace ui {

// Groups layer changes. Inside a transaction whose actions are disabled, changes to layers
// take effect at once instead of animating. Transactions nest; settings are inherited by the
// inner ones. Outside any begin/commit the settings are the defaults (actions on, 0.25 s).
class Transaction {
public:
    static void begin();
    static void commit();  // unbalanced commits are ignored

    static bool disableActions();
    static void setDisableActions(bool disable);
    static double animationDuration();
    static void setAnimationDuration(double seconds);
    static TimingFunction animationTimingFunction();
    static void setAnimationTimingFunction(const TimingFunction& f);

    // Runs `changes` inside a transaction with actions disabled.
    static void withoutActions(const std::function<void()>& changes) {
        begin();
        setDisableActions(true);
        changes();
        commit();
    }

    // Drops every open transaction (the host's reset between runs).
    static void reset();
};

}  // namespace ui
