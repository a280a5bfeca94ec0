#pragma once
#include <memory>
#include <string>

#include "gfx/Color.h"
#include "gfx/Font.h"
#include "ui/KeyInput.h"
#include "ui/ScrollView.h"
#include "ui/TextInputTraits.h"
#include "ui/detail/TextBuffer.h"

namespace ui {

class TextView;

// Asked and told about a text view's editing, and, as a scroll view's delegate, of its
// scrolling. All optional: without an answer the text view goes ahead. Not owned.
class TextViewDelegate : public ScrollViewDelegate {
public:
    virtual bool textViewShouldBeginEditing(TextView& /*view*/) { return true; }
    virtual void textViewDidBeginEditing(TextView& /*view*/) {}
    virtual bool textViewShouldEndEditing(TextView& /*view*/) { return true; }
    virtual void textViewDidEndEditing(TextView& /*view*/) {}
    // Before each change the user makes: the range of the text (UTF-16 units) and what takes its
    // place ("" for a deletion, "\n" for the return key). False keeps the text as it is.
    virtual bool textViewShouldChangeTextInRange(TextView& /*view*/, TextRange /*range*/,
                                                 const std::string& /*replacement*/) {
        return true;
    }
    // After each change the user makes.
    virtual void textViewDidChange(TextView& /*view*/) {}
};

// Text in lines broken at word boundaries to the view's width, inset by 8 points, scrolling
// when it is taller than the view. An editable text view takes the focus on a tap (the caret
// goes where the tap was) and edits like a text field, except that the return key puts a line
// break into the text; the caret is kept in view as the text changes. A text view that is not
// editable only shows and scrolls its text. Marked text and secure entry as in TextField.
// Main thread only.
class TextView : public ScrollView, public KeyInput, public TextInputTraits {
public:
    static constexpr double kTextInset = 8;

    explicit TextView(const gfx::Rect& frame = gfx::Rect());
    ~TextView() override;

    const std::string& text() const { return buffer_.text(); }
    void setText(const std::string& text);
    const gfx::Font& font() const { return font_; }
    void setFont(const gfx::Font& font);
    const gfx::Color& textColor() const { return textColor_; }
    void setTextColor(const gfx::Color& color);
    gfx::TextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(gfx::TextAlignment alignment);
    bool isEditable() const { return editable_; }
    // Made not editable while editing, the view gives up the focus.
    void setEditable(bool editable);
    void setSecureTextEntry(bool secure) override;

    TextViewDelegate* delegate() const { return delegate_; }
    void setDelegate(TextViewDelegate* delegate);

    bool isEditing() const { return editing_; }
    std::size_t caretPosition() const { return buffer_.caret(); }
    void setCaretPosition(std::size_t position);
    TextRange markedSelection() const { return buffer_.markedSelection(); }
    // The caret in the content (the view's bounds coordinates) while editing, else null.
    gfx::Rect caretRect() const;
    // Scrolls the least distance that shows the range's start.
    void scrollRangeToVisible(TextRange range);

    // ---- first responder ----
    bool canBecomeFirstResponder() const override { return editable_; }
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;

    // ---- KeyInput ----
    bool hasText() const override { return !buffer_.text16().empty(); }
    void insertText(const std::string& text) override;
    void deleteBackward() override;
    void setMarkedText(const std::string& text, TextRange selection) override;
    std::string markedText() const override { return buffer_.markedText(); }
    void unmarkText() override;
    void moveCaret(CaretMovement movement) override;
    gfx::Rect caretRectOnScreen() const override;
    void paste() override;

    void layoutSubviews() override;
    void touchesBegan(const TouchSet& touches, Event* event) override;
    void touchesMoved(const TouchSet& touches, Event* event) override;
    void touchesEnded(const TouchSet& touches, Event* event) override;
    void touchesCancelled(const TouchSet& touches, Event* event) override;
    void didMoveToWindow() override;

private:
    class Content;
    friend class Content;

    bool edit(TextRange range, const std::u16string& replacement);
    void insertTyped(const std::string& text);
    void endEditing();
    void textChanged();
    void keepCaretInView();
    double textWidth() const;
    void drawText(gfx::Context& context);
    gfx::Rect caretInText(std::size_t displayByte) const;

    std::shared_ptr<Content> content_;
    detail::TextBuffer buffer_;
    gfx::Font font_ = gfx::Font::systemFont(12);
    gfx::Color textColor_ = gfx::Color::black();
    gfx::TextAlignment alignment_ = gfx::TextAlignment::Left;
    bool editable_ = true;
    bool editing_ = false;
    TextViewDelegate* delegate_ = nullptr;
    const Touch* tap_ = nullptr;  // a touch that may still end as a tap
};

}  // namespace ui
