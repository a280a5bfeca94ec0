#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fnd {

// The user's locale, as the platform names it.
struct Locale {
    std::string identifier;    // "en_US"
    std::string languageCode;  // "en"
    std::string regionCode;    // "US"; empty when the locale names no region

    bool operator==(const Locale&) const = default;

    // "ja_JP.UTF-8", "pt-BR", "de_DE@euro" -> {"ja_JP","ja","JP"}, {"pt_BR","pt","BR"}, {"de_DE","de","DE"}.
    // Encoding and modifier are dropped; "C", "POSIX" and "" give en_US.
    static Locale fromPosixName(std::string_view name);
};

// From LC_ALL, else LC_MESSAGES, else LANG (the first that is set and not empty). Read on every
// call, so it follows the environment; the testing override wins when set.
Locale currentLocale();

// Language codes in order of preference without duplicates: the entries of LANGUAGE (a colon-
// separated list, ignored under the "C" locale), then the current locale's language.
// With the testing override set, just that locale's language.
std::vector<std::string> preferredLanguages();

// Pins currentLocale() (and preferredLanguages()) for tests; nullopt returns to the environment.
void setCurrentLocaleForTesting(std::optional<Locale> locale);
// Changes whenever the current locale may have changed, so callers can cache what they derive.
unsigned currentLocaleGeneration();

}  // namespace fnd
