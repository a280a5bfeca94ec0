#pragma once
#include <string>

namespace korvane {

class TextPromptView;

// The answer to a text prompt. The defaults do nothing.
class TextPromptViewDelegate {
public:
    virtual ~TextPromptViewDelegate() = default;
    // "OK" or the return key, with the text exactly as typed (possibly empty).
    virtual void textPromptViewOK(TextPromptView& prompt, const std::string& text) { (void)prompt, (void)text; }
    // "Cancel", the owner's cancel, or the application resigning active.
    virtual void textPromptViewCancel(TextPromptView& prompt) { (void)prompt; }
};

}  // namespace korvane
