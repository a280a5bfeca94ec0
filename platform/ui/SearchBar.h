#pragma once
#include <memory>
#include <optional>
#include <string>

#include "gfx/Color.h"
#include "ui/BarButtonItem.h"
#include "ui/KeyInput.h"
#include "ui/View.h"

namespace ui {

class Button;
class SearchBar;
class TextField;

// Asked and told about a search bar's editing. All optional. Not owned.
class SearchBarDelegate {
public:
    virtual ~SearchBarDelegate() = default;
    virtual bool searchBarShouldBeginEditing(SearchBar& /*bar*/) { return true; }
    virtual void searchBarTextDidBeginEditing(SearchBar& /*bar*/) {}
    virtual bool searchBarShouldEndEditing(SearchBar& /*bar*/) { return true; }
    virtual void searchBarTextDidEndEditing(SearchBar& /*bar*/) {}
    // Before each change the user makes (UTF-16 range of the text, and what takes its place).
    virtual bool searchBarShouldChangeTextInRange(SearchBar& /*bar*/, TextRange /*range*/,
                                                  const std::string& /*replacement*/) {
        return true;
    }
    // After each change the user makes, the clear button included.
    virtual void searchBarTextDidChange(SearchBar& /*bar*/, const std::string& /*searchText*/) {}
    // The keyboard's search (return) key.
    virtual void searchBarSearchButtonClicked(SearchBar& /*bar*/) {}
    virtual void searchBarCancelButtonClicked(SearchBar& /*bar*/) {}
};

// A bar with a search field and, when asked, a cancel button on its right. The field is a
// TextField with the search return key and a clear button while editing; the bar forwards its
// editing to the delegate and never ends the editing by itself (the delegate resigns the bar
// when it is done). The bar's background (a gradient in the tint colour, or dark for the black
// style) is all that drawRect draws: a subclass whose drawRect draws nothing shows what lies
// behind the bar. Main thread only.
class SearchBar : public View {
public:
    explicit SearchBar(const gfx::Rect& frame = gfx::Rect());
    ~SearchBar() override;

    static constexpr double kHeight = 44;

    const std::string& text() const;
    void setText(const std::string& text);
    std::optional<std::string> placeholder() const;
    void setPlaceholder(std::optional<std::string> placeholder);

    bool showsCancelButton() const { return showsCancel_; }
    void setShowsCancelButton(bool shows, bool animated = false);
    BarStyle barStyle() const { return barStyle_; }
    void setBarStyle(BarStyle style);
    const std::optional<gfx::Color>& tintColor() const { return tint_; }
    void setTintColor(std::optional<gfx::Color> color);

    SearchBarDelegate* delegate() const { return delegate_; }
    void setDelegate(SearchBarDelegate* delegate) { delegate_ = delegate; }

    // The search field (keyboard traits, font) and the cancel button while there is one.
    TextField& textField() const { return *field_; }
    Button* cancelButton() const { return cancel_.get(); }

    // The search field takes and gives up the focus.
    bool canBecomeFirstResponder() const override { return true; }
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;
    bool isEditing() const;

    void layoutSubviews() override;
    gfx::Size sizeThatFits(const gfx::Size& size) const override;
    void drawRect(gfx::Context& context, const gfx::Rect& rect) override;

private:
    class FieldDelegate;
    std::unique_ptr<FieldDelegate> fieldDelegate_;
    std::shared_ptr<TextField> field_;
    std::shared_ptr<Button> cancel_;
    bool showsCancel_ = false;
    BarStyle barStyle_ = BarStyle::Default;
    std::optional<gfx::Color> tint_;
    SearchBarDelegate* delegate_ = nullptr;
};

}  // namespace ui
