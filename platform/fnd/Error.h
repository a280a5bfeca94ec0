#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "fnd/Value.h"

namespace fnd {

inline constexpr const char* kLocalizedDescriptionKey = "NSLocalizedDescription";
inline constexpr const char* kUnderlyingErrorKey = "NSUnderlyingError";
inline constexpr const char* kFilePathErrorKey = "NSFilePath";

// The POSIX domain (code = errno), the Cocoa file domain and the URL-loading domain.
inline constexpr const char* kPOSIXErrorDomain = "NSPOSIXErrorDomain";
inline constexpr const char* kCocoaErrorDomain = "NSCocoaErrorDomain";
inline constexpr const char* kURLErrorDomain = "NSURLErrorDomain";

// An error object: domain, code, user info and a localized description.
struct Error {
    std::string domain;
    std::int64_t code = 0;
    Dictionary userInfo;

    Error() = default;
    Error(std::string d, std::int64_t c, Dictionary info = {})
        : domain(std::move(d)), code(c), userInfo(std::move(info)) {}

    // The user info's description when it has one, else a generic text naming domain and code.
    std::string localizedDescription() const;

    static Error posix(int err, const std::string& path = {});

    // Errors that keep their cause as a plain value: the cause as the dictionary stored under
    // kUnderlyingErrorKey ("domain", "code", "userInfo"), and that cause read back.
    static Value causeRecord(Error cause);
    std::optional<Error> underlyingError() const;

    bool operator==(const Error& o) const {
        return domain == o.domain && code == o.code && userInfo == o.userInfo;
    }
};

}  // namespace fnd
