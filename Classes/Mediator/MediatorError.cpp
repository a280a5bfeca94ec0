/*
 * Builds the mediation layer's errors in its one domain. The description and underlying-error
 * overloads each fill a user-info dictionary and pass it to the dictionary overload, which makes
 * the error. The underlying error is stored as a cause record and read back through the error's
 * own underlyingError.
 */
#include "Mediator/MediatorError.h"

namespace korvane {

const char* const MediatorErrorDomain = "app.korvane.mediator";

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
    info[fnd::kUnderlyingErrorKey] = fnd::Error::causeRecord(underlying);
    return errorWithCode(code, std::move(info));
}

std::optional<fnd::Error> MediatorError::underlyingError(const fnd::Error& error) {
    return error.underlyingError();
}

}  // namespace korvane
