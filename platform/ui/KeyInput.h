#pragma once
#include <string>

namespace ui {

// What a first responder that takes typed text implements (text fields, text views): the host
// hands keys to the current first responder when it is one of these.
class KeyInput {
public:
    virtual ~KeyInput() = default;
    virtual bool hasText() const = 0;
    virtual void insertText(const std::string& text) = 0;  // UTF-8; "\n" for the return key
    virtual void deleteBackward() = 0;
};

}  // namespace ui
