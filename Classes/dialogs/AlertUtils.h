#pragma once
#include <any>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace korvane {

// The system alert with a few buttons, for messages, confirmations and simple choices. The
// callback object behind each alert forwards the answer to the operations given and then lets
// go of itself; callers keep nothing. An empty operation is skipped. "OK" and "Cancel" are
// localized. Main thread only.

// One "OK" button; nothing is called.
void showAlert(const std::string& title, const std::string& message);

// One "OK" button (index 0) that calls onOK.
void showAlertWithTarget(const std::string& title, const std::string& message, std::function<void()> onOK);

// The confirm button (index 0; "OK" when no title is given) and "Cancel" (index 1). The confirm
// button calls onOK; the other button, or a cancel by the system, calls onCancel.
void showConfirmAlert(const std::string& title, const std::string& message,
                      const std::optional<std::string>& confirmButtonTitle, std::function<void()> onOK,
                      std::function<void()> onCancel);

// One button per title, in order, then "Cancel" last. A title's button calls onSelect with its
// index and the object; "Cancel", or a cancel by the system, calls onCancel.
void showChoiceAlert(const std::string& title, const std::string& message, const std::vector<std::string>& buttonTitles,
                     std::function<void(int index, const std::any& object)> onSelect, std::function<void()> onCancel,
                     std::any object = {});

// Receiver-and-operation forms: the operations are members of the receiver (null: none).
template <typename T>
void showAlertWithTarget(const std::string& title, const std::string& message, T* target, void (T::*operation)()) {
    showAlertWithTarget(title, message,
                        target && operation ? std::function<void()>([target, operation] { (target->*operation)(); })
                                            : std::function<void()>());
}

template <typename T>
void showConfirmAlert(const std::string& title, const std::string& message,
                      const std::optional<std::string>& confirmButtonTitle, T* target, void (T::*onOK)(),
                      void (T::*onCancel)()) {
    auto bind = [target](void (T::*op)()) {
        return target && op ? std::function<void()>([target, op] { (target->*op)(); }) : std::function<void()>();
    };
    showConfirmAlert(title, message, confirmButtonTitle, bind(onOK), bind(onCancel));
}

template <typename T>
void showChoiceAlert(const std::string& title, const std::string& message, const std::vector<std::string>& buttonTitles,
                     T* target, void (T::*onSelect)(int, const std::any&), void (T::*onCancel)(), std::any object = {}) {
    std::function<void(int, const std::any&)> select;
    if (target && onSelect) select = [target, onSelect](int i, const std::any& o) { (target->*onSelect)(i, o); };
    std::function<void()> cancel;
    if (target && onCancel) cancel = [target, onCancel] { (target->*onCancel)(); };
    showChoiceAlert(title, message, buttonTitles, std::move(select), std::move(cancel), std::move(object));
}

}  // namespace korvane
