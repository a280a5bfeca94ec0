#pragma once
#include <memory>

#include "ui/Label.h"

namespace fnd {
class Timer;
}

namespace korvane {

// A developer's panel over the main window showing the free memory, refreshed every second.
// It ignores touches. Main thread only.
class DebugInfoView : public ui::Label {
public:
    // Adds the one panel (500 x 500 at (30, 30)) to the main window; the first figures come after
    // 0.2 s. Nothing happens while it is open or without a main window.
    static void openDebugInfo();
    static void closeDebugInfo();
    // The open panel, or null.
    static std::shared_ptr<DebugInfoView> current();

    // The panel's text for an amount of free memory in bytes.
    static std::string debugText(std::uint64_t freeBytes);

    DebugInfoView();
    ~DebugInfoView() override;

private:
    void update();

    std::shared_ptr<fnd::Timer> firstTimer_;
    std::shared_ptr<fnd::Timer> timer_;
};

}  // namespace korvane
