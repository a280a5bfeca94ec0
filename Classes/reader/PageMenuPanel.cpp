/*
 * Keeps the first- and last-page menu popup's buttons tappable while it fades, and fills its
 * content view with a titled column of buttons. The hit test changes behaviour only while the
 * fading flag is set; the builder lays the panel out in fixed points inside the popup's content
 * view.
 */
#include "reader/PageMenuPanel.h"

#include <cmath>

#include "core/ButtonUtils.h"
#include "dialogs/PopupView.h"
#include "fnd/Localization.h"
#include "gfx/NamedImages.h"
#include "ui/Button.h"
#include "ui/Control.h"
#include "ui/Label.h"

namespace korvane {

ui::View* PageMenuPopup::hitTest(const gfx::Point& point, ui::Event* event) {
    // Outside a fade the popup hit-tests as usual.
    if (!fading_) return PopupView::hitTest(point, event);
    const std::shared_ptr<ui::View>& panel = contentView();
    if (isHidden() || !isUserInteractionEnabled() || !panel) return nullptr;
    ui::View* hit = panel->hitTest(panel->convertPointFrom(point, this), event);
    // Walks from the hit view up to the panel, not including it: a hit inside a control returns
    // that deepest view, while a hit on the panel's background, its title or outside it gives
    // nullptr, so the touch goes to the page.
    for (ui::View* v = hit; v && v != panel.get(); v = v->superview())
        if (dynamic_cast<ui::Control*>(v)) return hit;
    return nullptr;
}

void buildPageMenuPanel(PopupView& popup, const std::string& title, const std::vector<PageMenuButton>& buttons) {
    ui::View& content = *popup.contentView();
    content.setFrame(gfx::Rect(0, 0, 280, 210));
    const gfx::Size size = popup.bounds().size;
    content.setCenter(gfx::Point(std::trunc(size.width * 0.5), std::trunc(size.height * 0.5)));

    auto label = std::make_shared<ui::Label>(gfx::Rect(8, 4, 264, 40));
    label->setText(fnd::L(title));
    label->setFont(gfx::Font::boldSystemFont(17));
    label->setTextColor(gfx::Color::whiteColor());
    label->setBackgroundColor(gfx::Color::clear());
    label->setTextAlignment(gfx::TextAlignment::Center);
    label->setAutoresizingMask(ui::kAutoresizingFlexibleWidth | ui::kAutoresizingFlexibleHeight);
    content.addSubview(label);

    const gfx::ImagePtr background = gfx::imageNamed("btn_bg_gray.png");
    // Buttons start 12 points under the title: y = 44 + 12 = 56, then each is 46 tall with a
    // 4-point gap, so three buttons end at 202, inside the 210-point panel.
    double y = label->frame().maxY() + 12;
    for (const PageMenuButton& entry : buttons) {
        auto button = buttonWithBackgroundImage(background);
        button->setTitle(fnd::L(entry.title), ui::kControlStateNormal);
        button->setFrame(gfx::Rect(8, y, 264, 46));
        // The action is copied into the handler; an empty one makes the button do nothing.
        button->addTarget(nullptr, [action = entry.action](ui::Control&, ui::Event*) { if (action) action(); },
                          ui::kControlEventTouchUpInside);
        content.addSubview(button);
        y = button->frame().maxY() + 4;
    }
}

}  // namespace korvane
