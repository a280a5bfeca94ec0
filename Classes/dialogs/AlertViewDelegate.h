#pragma once
#include <any>
#include <cstddef>
#include <functional>
#include <memory>

#include "ui/AlertView.h"

namespace korvane {

// The small callback object behind the alert functions: it takes the alert's button press (or
// the system's cancel), passes it on to the caller's operations and then lets go of itself, so
// callers never keep track of their alerts. The operations stand for the receiver and its
// selectors: an empty one is an operation the receiver does not answer, and is skipped.
class AlertViewDelegate : public ui::AlertViewDelegate {
public:
    using Operation = std::function<void()>;
    using SelectOperation = std::function<void(int index, const std::any& object)>;

    // A new delegate that stays alive until it has handled the alert's answer.
    static AlertViewDelegate* create(SelectOperation selectorOnSelect, Operation selectorOnOK, Operation selectorOnCancel,
                                     std::any object = {});
    // Delegates waiting for an answer (for tests).
    static std::size_t liveCount();

    void alertViewClickedButtonAtIndex(ui::AlertView& alert, int index) override;
    void alertViewCancel(ui::AlertView& alert) override;

    const std::any& object() const { return object_; }

    AlertViewDelegate(SelectOperation selectorOnSelect, Operation selectorOnOK, Operation selectorOnCancel,
                      std::any object);
    ~AlertViewDelegate() override;

private:
    // Stops being the alert's delegate and destroys itself: the last thing it does.
    void release(ui::AlertView& alert);

    SelectOperation selectorOnSelect_;
    Operation selectorOnOK_;
    Operation selectorOnCancel_;
    std::any object_;
};

}  // namespace korvane
