#pragma once
#include <string>
#include <vector>

#include "gfx/Font.h"
#include "gfx/Geometry.h"
#include "ui/Application.h"

namespace korvane {

// The drawn alert's arithmetic: where the title, the message, the text field and the buttons go
// on a panel of a given width, and how high the panel is. The same computation sizes the alert
// and places its parts.

inline constexpr double kDrawnAlertDefaultWidth = 284;
inline constexpr double kDrawnAlertDefaultMaxHeight = 358;
inline gfx::Font drawnAlertTitleFont() { return gfx::Font::boldSystemFont(18); }
inline gfx::Font drawnAlertMessageFont() { return gfx::Font::systemFont(16); }

struct DrawnAlertLayoutInput {
    double width = kDrawnAlertDefaultWidth;
    double maxHeight = kDrawnAlertDefaultMaxHeight;
    std::string title;    // empty: no title
    std::string message;  // empty: no message
    bool hasTextField = false;
    double textFieldHeight = 0;  // the field's fitting height
    int buttonCount = 0;
    double buttonHeight = 0;  // the first button's fitting height
    bool stackButtons = false;  // the stacked button layout was asked for
};

struct DrawnAlertLayout {
    gfx::Size size;
    gfx::Rect titleFrame;      // empty without a title
    gfx::Rect messageFrame;    // empty without a message
    gfx::Rect textFieldFrame;  // empty without a text field
    std::vector<gfx::Rect> buttonFrames;
    bool buttonsStacked = false;
    // The message did not fit the largest height and was cut to fit: it scrolls.
    bool messageScrolls = false;
};

// Texts are measured in the alert's fonts, wrapped by words to width - 20. Buttons stand side by
// side only when there are exactly two and stacking was not asked for.
DrawnAlertLayout layoutDrawnAlert(const DrawnAlertLayoutInput& in);

// Where the alert's centre goes while the keyboard is up: the middle of the part of the screen
// the keyboard leaves free, in the window's portrait coordinates, for the status-bar orientation
// (the keyboard lies along the interface's bottom edge).
gfx::Point drawnAlertCenterAboveKeyboard(gfx::Size screen, const gfx::Rect& keyboard, ui::InterfaceOrientation orientation);

}  // namespace korvane
