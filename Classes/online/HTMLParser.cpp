/*
 * Answers questions about one HTML page by passing XPath expressions to an HtmlQuery that shares
 * the parser's bytes. It also reads a character set out of a content-type string, folding case for
 * ASCII letters only, so the result does not depend on the locale.
 */
#include "online/HTMLParser.h"

#include <algorithm>
#include <array>
#include <utility>

namespace korvane {

namespace {

char lowerASCII(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// True when s starts with prefix, with letters compared case-blind; an s shorter than the prefix
// never matches.
bool hasPrefixIgnoringASCIICase(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (lowerASCII(s[i]) != lowerASCII(prefix[i])) return false;
    return true;
}

}  // namespace

// The page bytes go into one shared buffer that the HtmlQuery reads without a copy, and they are
// parsed as HTML, not XML.
HTMLParser::HTMLParser(fnd::Data htmlData)
    : htmlData_(std::make_shared<const fnd::Data>(std::move(htmlData))),
      doc_(std::make_shared<HtmlQuery>(htmlData_, false)) {}

fnd::Data HTMLParser::htmlData() const { return htmlData_ ? *htmlData_ : fnd::Data(); }

void HTMLParser::setHtmlData(fnd::Data data) { htmlData_ = std::make_shared<const fnd::Data>(std::move(data)); }

std::optional<std::string> HTMLParser::getTitle() const {
    if (!doc_) return std::nullopt;
    const auto title = doc_->at("//title");
    if (!title) return std::nullopt;
    return title->content();
}

std::optional<std::string> HTMLParser::getURLOfFavicon() const {
    if (!doc_) return std::nullopt;
    const auto link = doc_->at("//link[@rel='shortcut icon']");
    if (!link) return std::nullopt;
    return link->objectForKey("href");
}

// The first "charset=" found, in any case, decides, and its value is matched by prefix against the
// known names. "text/html; Charset=shift_jis" finds the key at 11, reads "shift_jis" and gives
// ShiftJIS, while "utf8" without the hyphen gives ASCII.
fnd::StringEncoding HTMLParser::parseEncoding(std::string_view contentType) {
    constexpr std::string_view kCharset = "charset=";
    std::size_t at = std::string_view::npos;
    for (std::size_t i = 0; i + kCharset.size() <= contentType.size(); ++i) {
        if (hasPrefixIgnoringASCIICase(contentType.substr(i), kCharset)) {
            at = i;
            break;
        }
    }
    if (at == std::string_view::npos) return fnd::StringEncoding::ASCII;
    const std::string_view value = contentType.substr(at + kCharset.size(), 20);
    static const std::array<std::pair<std::string_view, fnd::StringEncoding>, 4> kKnown{{
        {"UTF-8", fnd::StringEncoding::UTF8},
        {"EUC-JP", fnd::StringEncoding::JapaneseEUC},
        {"Shift_JIS", fnd::StringEncoding::ShiftJIS},
        {"ISO-2022-JP", fnd::StringEncoding::ISO2022JP},
    }};
    for (const auto& [name, encoding] : kKnown)
        if (hasPrefixIgnoringASCIICase(value, name)) return encoding;
    return fnd::StringEncoding::ASCII;
}

}  // namespace korvane
