#pragma once
// The editing state shared by text fields and text views.
#include <cstddef>
#include <string>

#include "ui/KeyInput.h"

namespace ui::detail {

// Text being edited: the committed text in UTF-16 (as the platform counts characters, so
// delegate ranges come straight from it), the caret in it, and an input method's marked text
// at the caret. The caret never splits a surrogate pair.
class TextBuffer {
public:
    const std::u16string& text16() const { return text16_; }
    const std::string& text() const { return text_; }
    // Invalid UTF-8 is kept with U+FFFD in place of the bad bytes. Caret to the end, composition
    // dropped.
    void setText(const std::string& text);

    std::size_t caret() const { return caret_; }
    // Moves the caret; the selection goes.
    void setCaret(std::size_t caret);

    // The selected text, from an anchor to the caret (empty: none, only the caret). Typing and
    // backspace replace it; moving the caret ends it (left and right at its two ends).
    TextRange selection() const;
    void selectAll();

    bool hasMarkedText() const { return !marked_.empty(); }
    const std::u16string& marked16() const { return marked_; }
    std::string markedText() const;
    TextRange markedSelection() const { return markedSelection_; }
    // Empty text drops the composition.
    void setMarkedText(const std::string& text, TextRange selection);
    void clearMarkedText();

    // Puts the replacement in place of the range (clamped to the text) and the caret after it.
    void replace(TextRange range, const std::u16string& replacement);
    // The character before the caret (a surrogate pair counts as one); empty at the start.
    TextRange characterBeforeCaret() const;
    // Left and right by a character; home and end to the start and end of the caret's line.
    void moveCaret(CaretMovement movement);

    // What is drawn: the committed text with the marked text at the caret, or a bullet for each
    // of their characters when secure. Byte indexes into that text: the caret (at the end of the
    // marked selection while composing) and the marked part.
    struct Display {
        std::string text;
        std::size_t caretByte = 0;
        std::size_t markedBegin = 0, markedEnd = 0;      // equal: nothing marked
        std::size_t selectedBegin = 0, selectedEnd = 0;  // equal: nothing selected
    };
    Display display(bool secure) const;
    // The caret position in the committed text for a byte index of display(secure).text while
    // nothing is marked.
    std::size_t caretForDisplayIndex(std::size_t byteIndex, bool secure) const;

private:
    void syncText();

    std::u16string text16_;
    std::string text_;
    std::size_t caret_ = 0;
    std::size_t anchor_ = 0;  // the selection's other end; the caret's place when none
    std::u16string marked_;
    TextRange markedSelection_;
};

}  // namespace ui::detail
