#pragma once

namespace ui {
class View;
class ViewController;
}  // namespace ui

// The view controller that owns a view, found along the responder chain.
namespace korvane {

// The first view controller on the way up from the view (the view's own, else its
// superview's, ...); nullptr when the chain leaves the views without meeting one.
ui::ViewController* traverseResponderChainForUIViewController(const ui::View& view);
ui::ViewController* firstAvailableUIViewController(const ui::View& view);

}  // namespace korvane
