#pragma once
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "fnd/Strings.h"
#include "fnd/Value.h"
#include "online/HtmlQuery.h"

namespace korvane {

// Reads the two facts the browser wants of a web page: its title and the address of its site
// icon. Each question parses the page again; no parsed document is kept.
class HTMLParser {
public:
    explicit HTMLParser(fnd::Data htmlData);

    // The trimmed text of the first title element; nullopt without one.
    std::optional<std::string> getTitle() const;
    // The "href" of the first link whose rel is exactly "shortcut icon", as written (the caller
    // resolves it); nullopt without one.
    std::optional<std::string> getURLOfFavicon() const;

    // The character set named by "charset=" in a content type: UTF-8, EUC-JP, Shift_JIS or
    // ISO-2022-JP (case ignored), anything else ASCII.
    static fnd::StringEncoding parseEncoding(std::string_view contentType);

    fnd::Data htmlData() const;
    void setHtmlData(fnd::Data data);
    const std::shared_ptr<HtmlQuery>& doc() const { return doc_; }
    void setDoc(std::shared_ptr<HtmlQuery> doc) { doc_ = std::move(doc); }

private:
    std::shared_ptr<const fnd::Data> htmlData_;
    std::shared_ptr<HtmlQuery> doc_;
};

}  // namespace korvane
