/*
 * Keeps the text in UTF-16, as the source of truth, and a UTF-8 copy that syncText refreshes after
 * every change. The caret and the anchor index UTF-16 units. display() renders the text before the
 * caret, the marked text and the text after it, either as UTF-8 or as one bullet per code point.
 * It finds each byte offset by rendering the prefix before it. caretForDisplayIndex maps such a
 * byte offset back to a UTF-16 index.
 */
#include "ui/detail/TextBuffer.h"

#include <algorithm>

#include "fnd/Strings.h"

namespace ui::detail {

namespace {

bool isHigh(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLow(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Code points in UTF-16 text (an unpaired surrogate counts as one).
std::size_t characterCount(std::u16string_view s) {
    // Example: "a" followed by a surrogate pair is three units but two characters.
    std::size_t n = 0;
    for (std::size_t i = 0; i < s.size(); ++i, ++n)
        if (isHigh(s[i]) && i + 1 < s.size() && isLow(s[i + 1])) ++i;
    return n;
}

constexpr std::string_view kBullet = "\u2022";

std::string bullets(std::size_t n) {
    std::string s;
    s.reserve(n * kBullet.size());
    // One bullet per character, so the drawn length does not depend on the characters' encodings.
    for (std::size_t i = 0; i < n; ++i) s += kBullet;
    return s;
}

}  // namespace

// Must follow each change to text16_, so that text() and caretForDisplayIndex stay in step.
void TextBuffer::syncText() { text_ = fnd::utf16ToUtf8(text16_); }

void TextBuffer::setText(const std::string& text) {
    text16_ = fnd::utf8ToUtf16(text);
    syncText();
    caret_ = anchor_ = text16_.size();
    clearMarkedText();
}

void TextBuffer::setCaret(std::size_t caret) {
    caret_ = std::min(caret, text16_.size());
    // A caret between a high and a low surrogate steps back before the pair. Example: for "a" plus
    // a pair (size 3), setCaret(2) gives 1.
    if (caret_ > 0 && caret_ < text16_.size() && isLow(text16_[caret_]) && isHigh(text16_[caret_ - 1])) --caret_;
    anchor_ = caret_;
}

TextRange TextBuffer::selection() const {
    const std::size_t from = std::min(anchor_, caret_);
    return TextRange{from, std::max(anchor_, caret_) - from};
}

void TextBuffer::selectAll() {
    anchor_ = 0;
    caret_ = text16_.size();
}

std::string TextBuffer::markedText() const { return fnd::utf16ToUtf8(marked_); }

void TextBuffer::setMarkedText(const std::string& text, TextRange selection) {
    marked_ = fnd::utf8ToUtf16(text);
    std::size_t location = std::min(selection.location, marked_.size());
    // Example: with marked text of size 4, the selection {6, 3} becomes {4, 0}.
    markedSelection_ = TextRange{location, std::min(selection.length, marked_.size() - location)};
}

void TextBuffer::clearMarkedText() {
    marked_.clear();
    markedSelection_ = {};
}

void TextBuffer::replace(TextRange range, const std::u16string& replacement) {
    std::size_t location = std::min(range.location, text16_.size());
    // Both ends are clamped to the text, so replace never reaches past its end.
    std::size_t length = std::min(range.length, text16_.size() - location);
    text16_.replace(location, length, replacement);
    syncText();
    // setCaret also drops the selection and keeps the caret off the middle of a pair.
    setCaret(location + replacement.size());
}

TextRange TextBuffer::characterBeforeCaret() const {
    if (caret_ == 0) return TextRange{0, 0};
    // Two units when a whole surrogate pair precedes the caret.
    std::size_t length = caret_ >= 2 && isLow(text16_[caret_ - 1]) && isHigh(text16_[caret_ - 2]) ? 2 : 1;
    return TextRange{caret_ - length, length};
}

void TextBuffer::moveCaret(CaretMovement movement) {
    const TextRange selected = selection();
    // With a selection, left and right only collapse it to its start or its end.
    if (selected.length > 0 && (movement == CaretMovement::Left || movement == CaretMovement::Right)) {
        setCaret(movement == CaretMovement::Left ? selected.location : selected.end());
        return;
    }
    anchor_ = caret_;
    switch (movement) {
        case CaretMovement::Left: caret_ = characterBeforeCaret().location; break;
        case CaretMovement::Right:
            if (caret_ < text16_.size()) setCaret(caret_ + (isHigh(text16_[caret_]) ? 2 : 1));
            break;
        case CaretMovement::Home: {
            // Searching from caret - 1 finds a newline just before the caret, so Home leaves the
            // caret at that line's start.
            std::size_t nl = caret_ == 0 ? std::u16string::npos : text16_.rfind(u'\n', caret_ - 1);
            caret_ = nl == std::u16string::npos ? 0 : nl + 1;
            break;
        }
        case CaretMovement::End: {
            std::size_t nl = text16_.find(u'\n', caret_);
            caret_ = nl == std::u16string::npos ? text16_.size() : nl;
            break;
        }
    }
    // Left, Home and End set caret_ directly, so the anchor has to follow it here.
    anchor_ = caret_;
}

TextBuffer::Display TextBuffer::display(bool secure) const {
    std::u16string_view all(text16_);
    std::u16string_view before = all.substr(0, caret_), after = all.substr(caret_);
    std::u16string_view marked(marked_);
    // The caret is drawn at the end of the marked selection.
    std::u16string_view markedToCaret = marked.substr(0, markedSelection_.end());
    auto render = [&](std::u16string_view s) { return secure ? bullets(characterCount(s)) : fnd::utf16ToUtf8(s); };
    Display d;
    d.text = render(before);
    d.markedBegin = d.text.size();
    std::string m = render(marked);
    // Rendering the marked prefix gives the caret's byte offset in both modes.
    d.caretByte = d.markedBegin + render(markedToCaret).size();
    d.text += m;
    d.markedEnd = d.text.size();
    d.text += render(after);
    const TextRange selected = selection();
    // While text is marked, the selection offsets stay equal, meaning nothing is shown selected.
    if (selected.length > 0 && marked_.empty()) {
        d.selectedBegin = render(all.substr(0, selected.location)).size();
        d.selectedEnd = render(all.substr(0, selected.end())).size();
    }
    return d;
}

std::size_t TextBuffer::caretForDisplayIndex(std::size_t byteIndex, bool secure) const {
    if (secure) {
        // One bullet per character: count whole bullets, then walk that many characters.
        std::size_t chars = std::min(byteIndex / kBullet.size(), characterCount(text16_)), i = 0;
        for (std::size_t n = 0; n < chars && i < text16_.size(); ++n)
            i += isHigh(text16_[i]) && i + 1 < text16_.size() && isLow(text16_[i + 1]) ? 2 : 1;
        return i;
    }
    std::size_t byte = std::min(byteIndex, text_.size());
    // The length of the UTF-16 conversion of the first `byte` bytes is the caret index.
    return fnd::utf8ToUtf16(std::string_view(text_).substr(0, byte)).size();
}

}  // namespace ui::detail
