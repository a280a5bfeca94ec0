#pragma once
#include <map>
#include <optional>
#include <string>

#include "fnd/Value.h"

namespace korvane {

// One measured stretch of time on the monotonic clock, with a few string values attached.
class TealTiming {
public:
    // nullopt without a category.
    static std::optional<TealTiming> withCategory(std::string category);
    // nullopt when the dictionary has no category string.
    static std::optional<TealTiming> fromDictionaryRepresentation(const fnd::Dictionary& dict);
    // "category", "start", "end" and "userData" (only when there is user data).
    fnd::Dictionary dictionaryRepresentation() const;

    // Seconds on the monotonic clock (the shared run-loop clock).
    static double counter();

    void start();  // start = now, end = 0
    void end();    // end = now, only when started
    void reset();
    bool isActive() const { return startSeconds_ > 0 && endSeconds_ == 0; }
    // End minus start in whole milliseconds; a running timing counts up to now.
    unsigned elapsedMilliseconds() const;
    std::string elapsedMillisecondsString() const;

    void setValue(const std::optional<std::string>& value, const std::string& key);  // nullopt ignored
    std::optional<std::string> valueForKey(const std::string& key) const;
    void removeValueForKey(const std::string& key);
    const std::map<std::string, std::string>& keysAndValues() const { return userData_; }

    const std::string& category() const { return category_; }
    double startSeconds() const { return startSeconds_; }
    double endSeconds() const { return endSeconds_; }
    std::string description() const;

private:
    explicit TealTiming(std::string category) : category_(std::move(category)) {}

    std::string category_;
    double startSeconds_ = 0;
    double endSeconds_ = 0;
    std::map<std::string, std::string> userData_;
};

}  // namespace korvane
