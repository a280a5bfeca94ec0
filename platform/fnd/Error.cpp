/*
 * Builds and reads fnd::Error values: a description that falls back to generic text, an Error made
 * from an errno, and a round trip that stores a cause as a plain dictionary under
 * kUnderlyingErrorKey and rebuilds it. causeRecord and underlyingError must use the same three
 * keys, "domain", "code" and "userInfo".
 */
#include "fnd/Error.h"

#include <cstring>

#include "fnd/Log.h"

namespace fnd {

std::string Error::localizedDescription() const {
    auto it = userInfo.find(kLocalizedDescriptionKey);
    // Only a string value counts, so a description of another type gives the generic text.
    if (it != userInfo.end() && it->second.isString()) return *it->second.string();
    return format("The operation couldn\u2019t be completed. (%s error %lld.)", domain.c_str(),
                  static_cast<long long>(code));
}

Error Error::posix(int err, const std::string& path) {
    Dictionary info;
    info[kLocalizedDescriptionKey] = std::string(std::strerror(err));
    // An empty path adds no kFilePathErrorKey entry.
    if (!path.empty()) info[kFilePathErrorKey] = path;
    return Error(kPOSIXErrorDomain, err, std::move(info));
}

Value Error::causeRecord(Error cause) {
    Dictionary record;
    record["domain"] = std::move(cause.domain);
    record["code"] = static_cast<long long>(cause.code);
    record["userInfo"] = Value(std::move(cause.userInfo));
    return Value(std::move(record));
}

std::optional<Error> Error::underlyingError() const {
    auto it = userInfo.find(kUnderlyingErrorKey);
    // A missing entry, or one that is not a dictionary, counts as no cause.
    if (it == userInfo.end() || !it->second.isDictionary()) return std::nullopt;
    const Value& record = it->second;
    const Dictionary* info = record["userInfo"].dictionary();
    // A missing domain becomes "", and a userInfo that is not a dictionary becomes an empty one.
    return Error(record["domain"].toString().value_or(""), record["code"].toInteger(), info ? *info : Dictionary{});
}

}  // namespace fnd
