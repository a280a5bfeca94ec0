/*
 * Measures one span on the shared monotonic clock, with string values attached, and converts it to
 * and from a dictionary for the user defaults. A start or end of 0 means not set: start records
 * now and clears end, end records only when started, and a missing end reads as now.
 */
#include "TealTiming.h"

#include "fnd/Clock.h"
#include "fnd/Log.h"

namespace korvane {

std::optional<TealTiming> TealTiming::withCategory(std::string category) {
    if (category.empty()) return std::nullopt;
    return TealTiming(std::move(category));
}

std::optional<TealTiming> TealTiming::fromDictionaryRepresentation(const fnd::Dictionary& dict) {
    auto it = dict.find("category");
    if (it == dict.end() || !it->second.string()) return std::nullopt;
    std::optional<TealTiming> t = withCategory(*it->second.string());
    if (!t) return std::nullopt;
    // start and end take whatever toReal gives; only string entries of the user data are kept.
    if (auto s = dict.find("start"); s != dict.end()) t->startSeconds_ = s->second.toReal();
    if (auto e = dict.find("end"); e != dict.end()) t->endSeconds_ = e->second.toReal();
    if (auto u = dict.find("userData"); u != dict.end() && u->second.dictionary()) {
        for (const auto& [k, v] : *u->second.dictionary())
            if (v.string()) t->userData_[k] = *v.string();
    }
    return t;
}

fnd::Dictionary TealTiming::dictionaryRepresentation() const {
    fnd::Dictionary d{{"category", fnd::Value(category_)},
                      {"start", fnd::Value(startSeconds_)},
                      {"end", fnd::Value(endSeconds_)}};
    if (!userData_.empty()) {
        fnd::Dictionary user;
        for (const auto& [k, v] : userData_) user.emplace(k, fnd::Value(v));
        d.emplace("userData", fnd::Value(std::move(user)));
    }
    return d;
}

double TealTiming::counter() { return fnd::sharedClock()->now(); }

void TealTiming::start() {
    startSeconds_ = counter();
    endSeconds_ = 0;
}

void TealTiming::end() {
    // A second call moves the end forward; an unstarted timing keeps end 0.
    if (startSeconds_ > 0) endSeconds_ = counter();
}

void TealTiming::reset() { startSeconds_ = endSeconds_ = 0; }

unsigned TealTiming::elapsedMilliseconds() const {
    // For example, start 10.0 and end 10.25 give 250 ms; with end 0 the span runs to the current
    // counter.
    double endAt = endSeconds_ == 0 ? counter() : endSeconds_;
    double ms = (endAt - startSeconds_) * 1000.0;
    // A timing that never started, or a clock that went back, reads 0 rather than wrapping.
    if (startSeconds_ <= 0 || !(ms > 0)) return 0;
    // Longer spans are capped at 4294967295 instead of overflowing the unsigned cast.
    if (ms >= 4294967295.0) return 4294967295u;
    return static_cast<unsigned>(ms);
}

std::string TealTiming::elapsedMillisecondsString() const { return fnd::format("%u", elapsedMilliseconds()); }

void TealTiming::setValue(const std::optional<std::string>& value, const std::string& key) {
    if (value) userData_[key] = *value;
}

std::optional<std::string> TealTiming::valueForKey(const std::string& key) const {
    auto it = userData_.find(key);
    if (it == userData_.end()) return std::nullopt;
    return it->second;
}

void TealTiming::removeValueForKey(const std::string& key) { userData_.erase(key); }

std::string TealTiming::description() const {
    return fnd::format("TealTiming (%p): %s", static_cast<const void*>(this),
                       fnd::Value(dictionaryRepresentation()).debugDescription().c_str());
}

}  // namespace korvane
