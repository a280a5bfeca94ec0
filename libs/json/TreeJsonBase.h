#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "fnd/Error.h"

namespace korvane {

// The error domain of the JSON library's errors (codes 1 to 12).
extern const char* const TreeJSONErrorDomain;

// What the parser, the writer and the facade share: the error trace of the last call, the
// nesting depth while working and the nesting limit.
//
// Each error of the trace carries the code, the message under the localized-description key
// and, when an error came before it, that error under the underlying-error key as a
// dictionary ("domain", "code", "userInfo"; see underlyingError). That copy holds the earlier
// error's own fields but not its underlying error in turn: the trace keeps the whole chain in
// order, and copying every chain into every error would grow with the square of its length.
class TreeJsonBase {
public:
    // The deepest nesting worked at all, also with the limit 0 ("no limit") or above it:
    // deeper input would exhaust the stack.
    static constexpr unsigned kNestingCeiling = 2048;

    TreeJsonBase();
    virtual ~TreeJsonBase();
    TreeJsonBase(const TreeJsonBase&) = default;
    TreeJsonBase& operator=(const TreeJsonBase&) = default;

    unsigned maxDepth() const { return maxDepth_; }
    virtual void setMaxDepth(unsigned maxDepth) { maxDepth_ = maxDepth; }

    // Oldest first; nullopt when nothing failed since the last clear.
    const std::optional<std::vector<fnd::Error>>& errorTrace() const { return errorTrace_; }
    void clearErrorTrace();
    void addErrorWithCode(unsigned code, const std::string& description);

    // Told before (prior true) and after (prior false) every change of the trace.
    void setErrorTraceObserver(std::function<void(bool prior)> observer) { observer_ = std::move(observer); }

    // The underlying error stored in an error of this library, if it has one.
    static std::optional<fnd::Error> underlyingError(const fnd::Error& error);

protected:
    // The nesting rule shared by parser and writer: one level deeper, and whether that is
    // still allowed (error 7 "Nested too deep" is added when it is not).
    bool enterNesting();
    void leaveNesting() { --depth_; }
    void setErrorTrace(std::optional<std::vector<fnd::Error>> trace);

    unsigned depth_ = 0;
    unsigned maxDepth_ = 512;

private:
    std::optional<std::vector<fnd::Error>> errorTrace_;
    std::function<void(bool)> observer_;
};

}  // namespace korvane
