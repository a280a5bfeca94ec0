#include "Mediator/MediatorError.h"

namespace korvane {

const char* const MediatorErrorDomain = "app.korvane.mediator";

namespace {

// An error as a dictionary, so it can sit inside another error's user info.
fnd::Value errorAsValue(const fnd::Error& error) {
    fnd::Dictionary d;
    d["domain"] = error.domain;
    d["code"] = static_cast<long long>(error.code);
    d["userInfo"] = error.userInfo;
    return fnd::Value(std::move(d));
}

}  // namespace

fnd::Error MediatorError::errorWithCode(int code, fnd::Dictionary userInfo) {
    return fnd::Error(MediatorErrorDomain, code, std::move(userInfo));
}

fnd::Error MediatorError::errorWithCode(int code, const std::string& description) {
    fnd::Dictionary info;
    info[fnd::kLocalizedDescriptionKey] = description;
    return errorWithCode(code, std::move(info));
}

fnd::Error MediatorError::errorWithCode(int code, const std::string& description,
                                        const fnd::Error& underlying) {
    fnd::Dictionary info;
    info[fnd::kLocalizedDescriptionKey] = description;
    info[fnd::kUnderlyingErrorKey] = errorAsValue(underlying);
    return errorWithCode(code, std::move(info));
}

std::optional<fnd::Error> MediatorError::underlyingError(const fnd::Error& error) {
    auto it = error.userInfo.find(fnd::kUnderlyingErrorKey);
    if (it == error.userInfo.end() || !it->second.isDictionary()) return std::nullopt;
    const fnd::Value& v = it->second;
    const fnd::Value* info = v.find("userInfo");
    fnd::Error out(v["domain"].toString().value_or(""), v["code"].toInteger(),
                   info && info->dictionary() ? *info->dictionary() : fnd::Dictionary{});
    return out;
}

}  // namespace korvane
