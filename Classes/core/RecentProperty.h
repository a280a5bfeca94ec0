#pragma once
#include <memory>
#include <optional>
#include <string>

#include "fnd/Date.h"
#include "fnd/Value.h"

namespace korvane {

// One history entry: a book read at a page, or a web page visited in the browser.
class RecentProperty {
public:
    enum RecentType : int { RecentTypeBook = 0, RecentTypeWeb = 1 };

    // A book entry; the path is relative to Documents and begins with "/".
    static std::shared_ptr<RecentProperty> initWithPath(std::string path, int page, fnd::Date date);
    // A web entry; without a title the URL's text stands in for it.
    static std::shared_ptr<RecentProperty> initWithURL(std::string url, std::optional<std::string> name, fnd::Date date);

    // The entry as the list file keeps it.
    fnd::Value dict() const;

    int recentType() const { return recentType_; }
    const std::string& path() const { return path_; }
    void setPath(std::string v) { path_ = std::move(v); }
    int page() const { return page_; }
    void setPage(int v) { page_ = v; }
    // The URL's text as it was given, not resolved against a base.
    const std::string& url() const { return url_; }
    void setUrl(std::string v) { url_ = std::move(v); }
    const std::string& name() const { return name_; }
    void setName(std::string v) { name_ = std::move(v); }
    fnd::Date date() const { return date_; }
    void setDate(fnd::Date v) { date_ = v; }

private:
    int recentType_ = RecentTypeBook;
    std::string path_;
    int page_ = 0;
    std::string url_;
    std::string name_;
    fnd::Date date_;
};

}  // namespace korvane
