#pragma once
#include <optional>
#include <string>

#include "gfx/Color.h"
#include "gfx/Font.h"
#include "ui/Control.h"
#include "ui/KeyInput.h"
#include "ui/TextInputTraits.h"
#include "ui/detail/TextBuffer.h"

namespace ui {

class TextField;

// The platform's numbering for both.
enum class TextBorderStyle { None = 0, Line = 1, Bezel = 2, RoundedRect = 3 };
enum class TextFieldViewMode { Never = 0, WhileEditing = 1, UnlessEditing = 2, Always = 3 };

// Asked and told about a field's editing. All optional: without an answer the field goes ahead.
// Not owned.
class TextFieldDelegate {
public:
    virtual ~TextFieldDelegate() = default;
    virtual bool textFieldShouldBeginEditing(TextField& /*field*/) { return true; }
    virtual void textFieldDidBeginEditing(TextField& /*field*/) {}
    virtual bool textFieldShouldEndEditing(TextField& /*field*/) { return true; }
    virtual void textFieldDidEndEditing(TextField& /*field*/) {}
    // Before each change the user makes: the range of the text (UTF-16 units) and what takes
    // its place ("" for a deletion). False keeps the text as it is.
    virtual bool textFieldShouldChangeCharactersInRange(TextField& /*field*/, TextRange /*range*/,
                                                        const std::string& /*replacement*/) {
        return true;
    }
    virtual bool textFieldShouldClear(TextField& /*field*/) { return true; }
    virtual bool textFieldShouldReturn(TextField& /*field*/) { return true; }
};

// One line of editable text. A tap makes it the first responder (editing begins: the keyboard
// comes up and typed text goes in at the caret); a tap while editing moves the caret. The
// delegate is asked before editing begins, before each change the user makes and before
// editing ends; control events tell targets of the same steps (editing-did-begin,
// editing-changed, editing-did-end, and editing-did-end-on-exit for the return key, after
// which the field resigns when a target listens for that event). The return key never goes
// into the text. Changes made through setText are not asked about and send no event.
//
// text() is the committed text: while an input method composes, its marked text shows at the
// caret, underlined, and joins the text when committed (asked about like typing). A secure
// field draws a bullet for each character, never the characters. Main thread only.
class TextField : public Control, public KeyInput, public TextInputTraits {
public:
    explicit TextField(const gfx::Rect& frame = gfx::Rect());
    ~TextField() override;

    const std::string& text() const { return buffer_.text(); }
    void setText(const std::string& text);
    const std::optional<std::string>& placeholder() const { return placeholder_; }
    void setPlaceholder(std::optional<std::string> placeholder);
    const gfx::Font& font() const { return font_; }
    void setFont(const gfx::Font& font);
    const gfx::Color& textColor() const { return textColor_; }
    void setTextColor(const gfx::Color& color);
    gfx::TextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(gfx::TextAlignment alignment);
    TextBorderStyle borderStyle() const { return borderStyle_; }
    void setBorderStyle(TextBorderStyle style);
    TextFieldViewMode clearButtonMode() const { return clearButtonMode_; }
    void setClearButtonMode(TextFieldViewMode mode);
    // A text too wide for the field shrinks its font, down to the minimum size.
    bool adjustsFontSizeToFitWidth() const { return adjustsFontSize_; }
    void setAdjustsFontSizeToFitWidth(bool adjusts);
    double minimumFontSize() const { return minimumFontSize_; }
    void setMinimumFontSize(double size);
    void setSecureTextEntry(bool secure) override;

    TextFieldDelegate* delegate() const { return delegate_; }
    void setDelegate(TextFieldDelegate* delegate) { delegate_ = delegate; }

    bool isEditing() const { return editing_; }
    // The caret in the text, UTF-16 units.
    std::size_t caretPosition() const { return buffer_.caret(); }
    void setCaretPosition(std::size_t position);
    TextRange markedSelection() const { return buffer_.markedSelection(); }

    // ---- geometry (bounds coordinates) ----
    virtual gfx::Rect borderRectForBounds(const gfx::Rect& bounds) const;
    // Where the text goes: inside the border, left of the clear button when it shows.
    virtual gfx::Rect textRectForBounds(const gfx::Rect& bounds) const;
    virtual gfx::Rect clearButtonRectForBounds(const gfx::Rect& bounds) const;
    bool isClearButtonShown() const;
    // The caret in bounds coordinates while editing, else the null rectangle.
    gfx::Rect caretRect() const;
    // The font the text is drawn in: the field's, or a smaller one when it shrinks to fit.
    gfx::Font fontForLayout() const;

    // ---- first responder ----
    bool canBecomeFirstResponder() const override;
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;

    // ---- KeyInput ----
    bool hasText() const override { return !buffer_.text16().empty(); }
    void insertText(const std::string& text) override;
    void deleteBackward() override;
    void selectAll() override;
    void setMarkedText(const std::string& text, TextRange selection) override;
    std::string markedText() const override { return buffer_.markedText(); }
    void unmarkText() override;
    void moveCaret(CaretMovement movement) override;
    gfx::Rect caretRectOnScreen() const override;
    void paste() override;

    // The clear button's press: asks the delegate, empties the text (editing-changed).
    void clearText();

    void drawRect(gfx::Context& context, const gfx::Rect& rect) override;
    gfx::Size sizeThatFits(const gfx::Size& size) const override;
    void endTracking(const Touch* touch, Event* event) override;
    void didMoveToWindow() override;

private:
    // The user's change: asked about, then made (editing-changed). False when refused.
    bool edit(TextRange range, const std::u16string& replacement);
    void insertTyped(const std::string& text);
    void endEditing();
    void pressReturn();
    // Where the text goes in the bounds, with what is drawn.
    struct TextLayout {
        gfx::Rect textRect;
        gfx::Font font;
        detail::TextBuffer::Display display;
        gfx::Point origin;  // of the display text's line (scrolled)
        double lineHeight = 0;
        gfx::Rect caret;  // in bounds coordinates
    };
    TextLayout layoutText() const;

    detail::TextBuffer buffer_;
    std::optional<std::string> placeholder_;
    gfx::Font font_ = gfx::Font::systemFont(12);
    gfx::Color textColor_ = gfx::Color::black();
    gfx::TextAlignment alignment_ = gfx::TextAlignment::Left;
    TextBorderStyle borderStyle_ = TextBorderStyle::None;
    TextFieldViewMode clearButtonMode_ = TextFieldViewMode::Never;
    bool adjustsFontSize_ = false;
    double minimumFontSize_ = 0;
    TextFieldDelegate* delegate_ = nullptr;
    bool editing_ = false;
    // Keeps the caret in view when the text is wider than the field (points scrolled left).
    mutable double scroll_ = 0;
};

}  // namespace ui
