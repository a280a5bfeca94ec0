/*
 * Reads the user's locale from POSIX environment variables, with a process-wide testing override
 * that wins when set. The override sits behind a mutex; changing it bumps an atomic generation
 * counter that callers can compare to cache derived values. fromPosixName turns a name into
 * identifier, language and region, and both currentLocale and preferredLanguages build on it,
 * reading the environment afresh each call.
 */
#include "fnd/Locale.h"

#include <atomic>

#include <algorithm>
#include <cstdlib>
#include <mutex>

namespace fnd {

namespace {

// gGeneration changes only in setCurrentLocaleForTesting, never when the environment changes.
std::mutex gOverrideMutex;
std::optional<Locale> gOverride;
std::atomic<unsigned> gGeneration{0};

bool allAlpha(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    });
}

bool allDigits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return out;
}

std::string upper(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    return out;
}

// An unset and an empty variable are treated alike.
const char* env(const char* name) {
    const char* v = std::getenv(name);
    return v && *v ? v : nullptr;
}

// No variable set gives "", which fromPosixName maps to en_US.
std::string posixLocaleName() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        if (const char* v = env(name)) return v;
    }
    return "";
}

bool isCLocale(std::string_view name) {
    // "C.UTF-8", "POSIX@x" and "" all count as the C locale.
    name = name.substr(0, name.find_first_of(".@"));
    return name.empty() || name == "C" || name == "POSIX";
}

}  // namespace

Locale Locale::fromPosixName(std::string_view name) {
    name = name.substr(0, name.find_first_of(".@"));
    std::vector<std::string_view> parts;
    size_t i = 0;
    // The <= keeps a trailing empty part, and an empty name still yields one empty part, which the
    // check below rejects.
    while (i <= name.size()) {
        size_t j = name.find_first_of("_-", i);
        if (j == std::string_view::npos) j = name.size();
        parts.push_back(name.substr(i, j - i));
        i = j + 1;
    }
    // The language must be 2 or 3 letters, so "C" and "POSIX" fall back to en_US.
    if (parts.empty() || !allAlpha(parts[0]) || parts[0].size() < 2 || parts[0].size() > 3) {
        return Locale{"en_US", "en", "US"};  // "C", "POSIX", empty or unreadable
    }
    Locale l;
    l.languageCode = lower(parts[0]);
    std::string script;
    for (size_t k = 1; k < parts.size(); ++k) {
        std::string_view p = parts[k];
        // A script counts only before any region; "zh-Hant-TW" gives zh_Hant_TW with region TW,
        // and "es_419" gives region 419. Parts after the region are ignored.
        if (script.empty() && l.regionCode.empty() && p.size() == 4 && allAlpha(p)) {
            script = upper(p.substr(0, 1)) + lower(p.substr(1));
        } else if (l.regionCode.empty() && ((p.size() == 2 && allAlpha(p)) || (p.size() == 3 && allDigits(p)))) {
            l.regionCode = upper(p);
        }
    }
    l.identifier = l.languageCode;
    if (!script.empty()) l.identifier += "_" + script;
    if (!l.regionCode.empty()) l.identifier += "_" + l.regionCode;
    return l;
}

Locale currentLocale() {
    {
        std::lock_guard<std::mutex> lock(gOverrideMutex);
        // The lock is released before the environment is read.
        if (gOverride) return *gOverride;
    }
    return Locale::fromPosixName(posixLocaleName());
}

unsigned currentLocaleGeneration() { return gGeneration.load(); }

std::vector<std::string> preferredLanguages() {
    std::vector<std::string> out;
    auto add = [&out](std::string lang) {
        if (!lang.empty() && std::find(out.begin(), out.end(), lang) == out.end()) out.push_back(std::move(lang));
    };
    {
        std::lock_guard<std::mutex> lock(gOverrideMutex);
        if (gOverride) {
            add(gOverride->languageCode);
            return out;
        }
    }
    std::string posix = posixLocaleName();
    // LANGUAGE=fr:de:en with LANG=de_DE.UTF-8 gives fr, de, en; the locale's own de is then a
    // duplicate.
    if (!isCLocale(posix)) {
        if (const char* list = env("LANGUAGE")) {
            std::string_view rest = list;
            while (!rest.empty()) {
                size_t colon = rest.find(':');
                std::string_view item = rest.substr(0, colon);
                if (!item.empty() && !isCLocale(item)) add(Locale::fromPosixName(item).languageCode);
                if (colon == std::string_view::npos) break;
                rest.remove_prefix(colon + 1);
            }
        }
    }
    // Under the C locale this adds "en" alone.
    add(Locale::fromPosixName(posix).languageCode);
    return out;
}

void setCurrentLocaleForTesting(std::optional<Locale> locale) {
    std::lock_guard<std::mutex> lock(gOverrideMutex);
    gOverride = std::move(locale);
    // Bumped on every call, even when the locale set equals the previous one.
    gGeneration.fetch_add(1);
}

}  // namespace fnd
