/*
 * Holds the state shared by the parser, the writer and the facade. This is an optional error trace
 * that grows as failures are added, an optional observer called around every trace change, and a
 * depth counter checked against the limit and a fixed ceiling.
 */
#include "json/TreeJsonBase.h"

namespace korvane {

const char* const TreeJSONErrorDomain = "com.korvane.JSON.ErrorDomain";

TreeJsonBase::TreeJsonBase() = default;
TreeJsonBase::~TreeJsonBase() = default;

void TreeJsonBase::clearErrorTrace() {
    if (observer_) observer_(true);
    errorTrace_.reset();
    if (observer_) observer_(false);
}

void TreeJsonBase::setErrorTrace(std::optional<std::vector<fnd::Error>> trace) {
    if (observer_) observer_(true);
    errorTrace_ = std::move(trace);
    if (observer_) observer_(false);
}

// An earlier error, if any, becomes this one's underlying error with its own underlying key
// removed, so each entry links one step back.
void TreeJsonBase::addErrorWithCode(unsigned code, const std::string& description) {
    fnd::Dictionary info;
    info[fnd::kLocalizedDescriptionKey] = description;
    if (errorTrace_ && !errorTrace_->empty()) {
        const fnd::Error& last = errorTrace_->back();
        fnd::Error cause = last;
        cause.userInfo.erase(fnd::kUnderlyingErrorKey);
        info[fnd::kUnderlyingErrorKey] = fnd::Error::causeRecord(std::move(cause));
    }
    if (observer_) observer_(true);
    if (!errorTrace_) errorTrace_.emplace();
    errorTrace_->emplace_back(TreeJSONErrorDomain, code, std::move(info));
    if (observer_) observer_(false);
}

std::optional<fnd::Error> TreeJsonBase::underlyingError(const fnd::Error& error) { return error.underlyingError(); }

// With maxDepth_ 512 the 513th nested call fails; with 0 only the ceiling applies, failing at
// 2049. depth_ stays raised even on failure.
bool TreeJsonBase::enterNesting() {
    ++depth_;
    const bool tooDeep = (maxDepth_ != 0 && depth_ > maxDepth_) || depth_ > kNestingCeiling;
    if (tooDeep) addErrorWithCode(7, "Nested too deep");
    return !tooDeep;
}

}  // namespace korvane
