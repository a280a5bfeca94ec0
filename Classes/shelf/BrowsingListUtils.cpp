/*
 * Turns stored book paths into paths under the documents folder, refusing any path that could
 * climb out of it. It also formats list dates in the user's locale through ICU, takes a title from
 * a file name, and makes list labels with a clear background. documentsPathOfStoredBook depends on
 * normalizedStoredBookPath for its check.
 */
#include "shelf/BrowsingListUtils.h"

#include <memory>

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "core/PathUtils.h"
#include "fnd/Locale.h"
#include "ui/Label.h"

namespace korvane {

std::optional<std::string> normalizedStoredBookPath(std::string_view relativePath) {
    // The path must be absolute. Empty segments collapse, so "/a//b/" gives "/a/b". Any "." or
    // ".." segment, or any control character, refuses the whole path, and so does "/" because
    // nothing is left.
    if (relativePath.empty() || relativePath.front() != '/') return std::nullopt;
    std::string out;
    std::string part;
    auto flush = [&]() -> bool {
        if (part.empty()) return true;
        if (part == "." || part == "..") return false;
        out += '/';
        out += part;
        part.clear();
        return true;
    };
    for (char c : relativePath) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return std::nullopt;
        if (c == '/') {
            if (!flush()) return std::nullopt;
        } else {
            part += c;
        }
    }
    if (!flush() || out.empty()) return std::nullopt;
    return out;
}

std::optional<std::string> documentsPathOfStoredBook(std::string_view relativePath) {
    auto normal = normalizedStoredBookPath(relativePath);
    if (!normal) return std::nullopt;
    // Only a path that normalizes is joined to the documents folder, so the result cannot leave
    // that folder through "..".
    return getDocumentsPath() + *normal;
}

std::string formatListDate(const fnd::Date& date, bool withTime) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale(fnd::currentLocale().identifier.c_str());
    // Dates use the medium style, with a short time when asked for. A formatter that cannot be
    // made, or a failed format, gives an empty string.
    std::unique_ptr<icu::DateFormat> format(
        withTime ? icu::DateFormat::createDateTimeInstance(icu::DateFormat::kMedium, icu::DateFormat::kShort, locale)
                 : icu::DateFormat::createDateInstance(icu::DateFormat::kMedium, locale));
    if (!format) return {};
    icu::UnicodeString text;
    // ICU takes milliseconds since 1970, hence the factor of 1000.
    format->format(date.timeIntervalSince1970() * 1000.0, text, status);
    std::string out;
    if (U_SUCCESS(status)) text.toUTF8String(out);
    return out;
}

std::string titleOfStoredPath(std::string_view path) {
    std::string_view name = path;
    // Only the last extension is dropped, so "/x/My.Book.pdf" gives "My.Book". A name whose only
    // dot is its first character, such as ".notes", is kept whole.
    if (auto slash = name.rfind('/'); slash != std::string_view::npos) name = name.substr(slash + 1);
    if (auto dot = name.rfind('.'); dot != std::string_view::npos && dot > 0) name = name.substr(0, dot);
    return std::string(name);
}

std::shared_ptr<ui::Label> makeListLabel(const gfx::Font& font, const gfx::Color& colour) {
    auto label = std::make_shared<ui::Label>();
    label->setFont(font);
    label->setTextColor(colour);
    label->setBackgroundColor(gfx::Color::clear());
    return label;
}

}  // namespace korvane
