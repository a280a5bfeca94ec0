#pragma once
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "fnd/Date.h"
#include "gfx/Color.h"
#include "gfx/Font.h"

namespace ui {
class Label;
}

namespace korvane {

// Helpers shared by the history and bookmark lists.

// A book path as the history and the bookmark tree keep it (relative to Documents, beginning
// with "/"), with repeated and trailing slashes dropped. nullopt for a path that could lead
// outside Documents (no leading "/", a "." or ".." component, a NUL or other control
// character) and for Documents itself, which is no book.
std::optional<std::string> normalizedStoredBookPath(std::string_view relativePath);
// The book's file under Documents for such a path; nullopt when the path is refused.
std::optional<std::string> documentsPathOfStoredBook(std::string_view relativePath);

// A date as the user's locale writes it: medium date, with the short time or without a time.
std::string formatListDate(const fnd::Date& date, bool withTime);

// The last path component without its extension ("/a/Book 1.cbz" -> "Book 1").
std::string titleOfStoredPath(std::string_view path);

// A label of a list row: that font and colour on a clear background.
std::shared_ptr<ui::Label> makeListLabel(const gfx::Font& font, const gfx::Color& colour);

}  // namespace korvane
