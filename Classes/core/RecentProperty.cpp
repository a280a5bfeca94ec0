/*
 * Builds history entries of two kinds, a book at a page or a visited web page, and turns one into
 * the dictionary the history file stores. The type is written as a string, and only the fields of
 * that kind are written.
 */
#include "core/RecentProperty.h"

namespace korvane {

std::shared_ptr<RecentProperty> RecentProperty::initWithPath(std::string path, int page, fnd::Date date) {
    auto entry = std::make_shared<RecentProperty>();
    entry->recentType_ = RecentTypeBook;
    entry->path_ = std::move(path);
    entry->page_ = page;
    entry->date_ = date;
    return entry;
}

std::shared_ptr<RecentProperty> RecentProperty::initWithURL(std::string url, std::optional<std::string> name,
                                                            fnd::Date date) {
    auto entry = std::make_shared<RecentProperty>();
    entry->recentType_ = RecentTypeWeb;
    // The name is set before the URL is moved. Without a name it copies the URL, and swapping the
    // two lines would copy an emptied string.
    entry->name_ = name ? std::move(*name) : url;
    entry->url_ = std::move(url);
    entry->date_ = date;
    return entry;
}

fnd::Value RecentProperty::dict() const {
    fnd::Value d = fnd::Value::makeDictionary();
    if (recentType_ == RecentTypeWeb) {
        d["type"] = "RecentTypeWeb";
        d["url"] = url_;
        d["name"] = name_;
    } else {
        // Any type other than web is written as a book, with the same type strings
        // RecentsData::load matches.
        d["type"] = "RecentTypeBook";
        d["path"] = path_;
        d["page"] = page_;
    }
    d["date"] = date_;
    return d;
}

}  // namespace korvane
