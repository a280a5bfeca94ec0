#pragma once
#include <cstddef>
#include <string>

#include "gfx/Geometry.h"
#include "ui/Responder.h"

namespace ui {

// A range of text in UTF-16 code units, as the platform counts characters.
struct TextRange {
    std::size_t location = 0;
    std::size_t length = 0;
    std::size_t end() const { return location + length; }
    bool operator==(const TextRange&) const = default;
};

// Keys that move the caret.
enum class CaretMovement { Left, Right, Home, End };

// What a first responder that takes typed text implements (text fields, text views). The host
// hands keys and an input method's compositions to the current first responder when it is one
// of these (current()). All on the main thread.
class KeyInput {
public:
    virtual ~KeyInput() = default;

    virtual bool hasText() const = 0;
    // Typed text, UTF-8: goes in at the caret, in place of the marked text when there is some
    // (an input method commits its composition this way). "\n" is the return key.
    virtual void insertText(const std::string& text) = 0;
    // The backspace key. While text is marked the input method edits its own composition, so
    // nothing happens.
    virtual void deleteBackward() = 0;

    // ---- composition by an input method (Japanese, Chinese, dead keys) ----
    // Provisional text shown at the caret, underlined, and not yet part of the text; the
    // selection is in UTF-16 units within it. Empty text ends the composition without
    // committing anything.
    virtual void setMarkedText(const std::string& text, TextRange selection) {
        (void)text;
        (void)selection;
    }
    virtual std::string markedText() const { return {}; }
    // Commits the marked text as it stands.
    virtual void unmarkText() {}

    // ---- caret ----
    virtual void moveCaret(CaretMovement movement) { (void)movement; }
    // Where the caret is, in screen points (the input method's window goes beside it); the null
    // rectangle when no caret shows.
    virtual gfx::Rect caretRectOnScreen() const { return gfx::Rect::null(); }

    // Inserts the general pasteboard's string at the caret as typing would; nothing without one.
    virtual void paste() {}
    // Selects the whole text, so that what is typed next replaces it.
    virtual void selectAll() {}

    // The first responder when it takes keys, else null.
    static KeyInput* current() { return dynamic_cast<KeyInput*>(Responder::current()); }
};

}  // namespace ui
