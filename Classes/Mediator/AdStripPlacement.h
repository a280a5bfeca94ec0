#pragma once
#include <array>
#include <memory>
#include <string_view>

namespace ui {
class View;
class ViewController;
}  // namespace ui

namespace korvane {

class AdView;

// The screens that carry an ad strip.
enum class AdStripHost { Reader, ReaderMenu, Shelf, FileList, Browser };

// Where a strip goes in its parent when it is placed.
enum class AdStripAnchor {
    // At its own size in the parent's bottom-right corner, which it keeps as it takes its
    // banner's size (at the origin a banner would land above and left of the screen).
    BottomRight,
    // The parent's width and no height, on its bottom edge: showing it raises it into view.
    BelowBottom,
    // Where the host has put it (the reader menu's banner sits on the menu panel).
    Host,
};

// A host's row of the placement table.
struct AdStripPlacement {
    AdStripHost host;
    std::array<const char*, 3> keys;  // the settings that switch the strip on, any one; unused are null
    bool tabletOnly;
    int phoneType;  // AdView::Type
    int tabletType;
    unsigned autoresizingMask;
    int networks;  // AdView::Network bits
    AdStripAnchor anchor;
};

const AdStripPlacement& adStripPlacement(AdStripHost host);

// A host's strip by its row: the settings read once per strip and kept for the host's later
// questions, the strip made, placed and released the same way on every screen. Main thread only.
class AdStripSlot {
public:
    explicit AdStripSlot(AdStripHost host) : placement_(&adStripPlacement(host)) {}

    // Reads the row's settings: true when one is on, on a device of the row. The next make()
    // and isOn() go by this read.
    bool readSettings();
    // The setting as the last read found it.
    bool isOn(std::string_view key) const;
    // The strip's type on this device.
    int type() const;

    // Makes the strip in place of an earlier one, hidden and asking for nothing until the host
    // shows it; none when the last read found the strip off. A strip released while its ad
    // request was under way, or while its ad's page was open over the screen, is taken up again
    // instead: showing it waits for that answer (or its time-out) rather than asking anew, and
    // shows the banner that opened the page. Full-screen ads show over presenter.
    bool make(ui::ViewController* presenter);
    // Adds the strip to parent at the row's anchor.
    void place(ui::View& parent);
    // Cancels its pending show or hide and takes it off the screen. A strip whose ad request is
    // under way, or whose ad's page is open, is kept, hidden and paused, for the next make().
    void release();

    const std::shared_ptr<AdView>& view() const { return view_; }
    const AdStripPlacement& placement() const { return *placement_; }

private:
    const AdStripPlacement* placement_;
    std::array<bool, 3> on_{};
    bool enabled_ = false;
    std::shared_ptr<AdView> view_;
    std::shared_ptr<AdView> waiting_;  // released with its request under way or its page open
};

}  // namespace korvane
