#include "dialogs/AlertViewDelegate.h"

#include <algorithm>
#include <vector>

namespace korvane {

namespace {

// The delegates keep themselves here until they release themselves. Main thread only.
std::vector<std::unique_ptr<AlertViewDelegate>>& live() {
    static std::vector<std::unique_ptr<AlertViewDelegate>> list;
    return list;
}

}  // namespace

AlertViewDelegate* AlertViewDelegate::create(SelectOperation selectorOnSelect, Operation selectorOnOK,
                                             Operation selectorOnCancel, std::any object) {
    live().push_back(std::make_unique<AlertViewDelegate>(std::move(selectorOnSelect), std::move(selectorOnOK),
                                                         std::move(selectorOnCancel), std::move(object)));
    return live().back().get();
}

std::size_t AlertViewDelegate::liveCount() { return live().size(); }

AlertViewDelegate::AlertViewDelegate(SelectOperation selectorOnSelect, Operation selectorOnOK,
                                     Operation selectorOnCancel, std::any object)
    : selectorOnSelect_(std::move(selectorOnSelect)),
      selectorOnOK_(std::move(selectorOnOK)),
      selectorOnCancel_(std::move(selectorOnCancel)),
      object_(std::move(object)) {}

AlertViewDelegate::~AlertViewDelegate() = default;

void AlertViewDelegate::alertViewClickedButtonAtIndex(ui::AlertView& alert, int index) {
    // Copies: an operation may show another alert or otherwise run for a while.
    if (selectorOnSelect_) {
        // A choice alert: every button but the last is a choice; the last one is "Cancel".
        if (index != alert.numberOfButtons() - 1) {
            SelectOperation select = selectorOnSelect_;
            std::any object = object_;
            select(index, object);
        } else if (selectorOnCancel_) {
            Operation cancel = selectorOnCancel_;
            cancel();
        }
    } else if (index == 0) {
        if (Operation ok = selectorOnOK_) ok();
    } else {
        if (Operation cancel = selectorOnCancel_) cancel();
    }
    release(alert);
}

void AlertViewDelegate::alertViewCancel(ui::AlertView& alert) {
    if (Operation cancel = selectorOnCancel_) cancel();
    release(alert);
}

void AlertViewDelegate::release(ui::AlertView& alert) {
    if (alert.delegate() == this) alert.setDelegate(nullptr);
    auto& list = live();
    auto it = std::find_if(list.begin(), list.end(), [this](const auto& d) { return d.get() == this; });
    if (it == list.end()) return;
    std::unique_ptr<AlertViewDelegate> self = std::move(*it);
    list.erase(it);
    // `self` goes out of scope here: nothing of this object is touched after this line.
}

}  // namespace korvane
