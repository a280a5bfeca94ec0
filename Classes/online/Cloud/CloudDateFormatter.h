#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "fnd/Date.h"

namespace korvane {

// Reads and writes the service's dates: "EEE, dd MMM yyyy HH:mm:ss Z" in the "en_US_POSIX"
// locale, such as "Sat, 21 Aug 2010 22:31:20 +0000". Strict: text in any other form, or with
// anything after the date, gives nullopt. One object is not safe across threads; use one per
// thread (CloudMetadata::dateFormatter()).
class CloudDateFormatter {
public:
    static constexpr const char* kFormat = "EEE, dd MMM yyyy HH:mm:ss Z";
    static constexpr const char* kLocale = "en_US_POSIX";

    CloudDateFormatter();
    ~CloudDateFormatter();
    CloudDateFormatter(const CloudDateFormatter&) = delete;
    CloudDateFormatter& operator=(const CloudDateFormatter&) = delete;

    std::optional<fnd::Date> dateFromString(std::string_view text) const;
    // In UTC ("+0000").
    std::string stringFromDate(fnd::Date date) const;

private:
    void* format_ = nullptr;  // the ICU date format
};

}  // namespace korvane
