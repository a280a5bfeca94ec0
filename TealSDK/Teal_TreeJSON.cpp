#include "Teal_TreeJSON.h"

#include <vector>

#include "fnd/Strings.h"
#include "json/JsonText.h"

namespace korvane {

const char* const TealJSONErrorDomain = "org.quillomer.JSON.ErrorDomain";

namespace {

// An error of this domain; the cause, when given, is moved in underneath.
fnd::Error makeError(int code, std::string message, fnd::Error* cause = nullptr) {
    fnd::Dictionary info;
    info[fnd::kLocalizedDescriptionKey] = std::move(message);
    if (cause) info[fnd::kUnderlyingErrorKey] = fnd::Error::causeRecord(std::move(*cause));
    return fnd::Error(TealJSONErrorDomain, code, std::move(info));
}

// Replaces the error by one that has it as its cause; kept out of line so that the recursive
// scanners' frames do not hold the temporaries.
//
// Chains stop growing at kMaxErrorChain errors: beyond that the new error takes the place of
// the outermost one, keeping its causes, so a chain holds the outermost error and the
// innermost causes. Unbounded chains from deep input would be as deep to copy and destroy.
constexpr int kMaxErrorChain = 256;

int chainLength(const fnd::Error& error) {
    int n = 1;
    const fnd::Dictionary* info = &error.userInfo;
    for (;;) {
        auto it = info->find(fnd::kUnderlyingErrorKey);
        if (it == info->end() || !it->second.isDictionary()) return n;
        ++n;
        info = it->second["userInfo"].dictionary();
        if (!info || n >= kMaxErrorChain) return n;
    }
}

[[gnu::noinline]] void wrap(fnd::Error& error, int code, std::string message) {
    if (chainLength(error) < kMaxErrorChain) {
        error = makeError(code, std::move(message), &error);
        return;
    }
    fnd::Error replaced = makeError(code, std::move(message));
    auto it = error.userInfo.find(fnd::kUnderlyingErrorKey);
    if (it != error.userInfo.end()) replaced.userInfo[fnd::kUnderlyingErrorKey] = std::move(it->second);
    error = std::move(replaced);
}

}  // namespace

std::optional<fnd::Error> Teal_TreeJSON::underlyingError(const fnd::Error& error) { return error.underlyingError(); }

std::vector<fnd::Error> Teal_TreeJSON::errorChain(const fnd::Error& error) {
    std::vector<fnd::Error> out;
    auto strip = [](const fnd::Dictionary& info) {
        fnd::Dictionary copy;
        for (const auto& [k, v] : info) {
            if (k != fnd::kUnderlyingErrorKey) copy.emplace(k, v);
        }
        return copy;
    };
    out.emplace_back(error.domain, error.code, strip(error.userInfo));
    const fnd::Dictionary* info = &error.userInfo;
    for (;;) {
        auto it = info->find(fnd::kUnderlyingErrorKey);
        if (it == info->end() || !it->second.isDictionary()) break;
        const fnd::Value& u = it->second;
        const fnd::Dictionary* inner = u["userInfo"].dictionary();
        static const fnd::Dictionary kEmpty;
        out.emplace_back(u["domain"].toString().value_or(""), u["code"].toInteger(), strip(inner ? *inner : kEmpty));
        if (!inner) break;
        info = inner;
    }
    return out;
}

// What the shared reader and writer ask of the SDK: a failure replaces the error so far, a
// consequence chains it as its cause; nesting counts against maxDepth in reading and only
// against the ceiling in writing.
struct Teal_TreeJSON::Host {
    using Writer = JsonTextWriter<TealJsonValue, Host>;
    Teal_TreeJSON& json;
    fnd::Error& error;
    bool writing = false;

    bool enterNesting() {
        ++json.depth_;
        const bool tooDeep = (!writing && json.depth_ > json.maxDepth_) || json.depth_ > kNestingCeiling;
        if (tooDeep) fail(7, "Nested too deep");
        return !tooDeep;
    }
    void leaveNesting() { --json.depth_; }
    unsigned depth() const { return json.depth_; }
    void fail(int code, std::string message) { error = makeError(code, std::move(message)); }
    void wrap(int code, std::string message) { korvane::wrap(error, code, std::move(message)); }
    std::optional<bool> writeObject(const TealJsonValue& value, std::string& into, Writer&) {
        const auto& obj = *value.object();
        if (!obj) return std::nullopt;
        auto text = obj->stringValue();
        if (!text) text = obj->description();
        if (!text || !jsontext::appendString(*text, into)) return std::nullopt;
        return true;
    }
};

// ---- reading ----

std::optional<TealJsonValue> Teal_TreeJSON::objectWithString(std::optional<std::string_view> text,
                                                             fnd::Error* error) {
    return objectWithString(text, false, error);
}

std::optional<TealJsonValue> Teal_TreeJSON::fragmentWithString(std::optional<std::string_view> text,
                                                               fnd::Error* error) {
    return objectWithString(text, true, error);
}

std::optional<TealJsonValue> Teal_TreeJSON::objectWithString(std::optional<std::string_view> text,
                                                             bool allowScalar, fnd::Error* error) {
    fnd::Error failure;
    TealJsonValue value;
    bool ok = false;
    if (!text || !fnd::isValidUTF8(*text)) {
        failure = makeError(12, "Input was 'nil'");
    } else {
        depth_ = 0;
        Host host{*this, failure};
        ok = JsonTextReader<TealJsonValue, Host>(host, JsonReadRules{}).read(*text, value);
        if (ok && !allowScalar && !value.isDictionary() && !value.isArray()) {
            failure = makeError(4, "Valid fragment, but not JSON");
            ok = false;
        }
    }
    if (!ok) {
        if (error) *error = std::move(failure);
        return std::nullopt;
    }
    return value;
}

// ---- writing ----

std::optional<std::string> Teal_TreeJSON::stringWithObject(const TealJsonValue& value, fnd::Error* error) {
    return stringWithObject(value, false, error);
}

std::optional<std::string> Teal_TreeJSON::stringWithFragment(const TealJsonValue& value, fnd::Error* error) {
    return stringWithObject(value, true, error);
}

std::optional<std::string> Teal_TreeJSON::stringWithObject(const TealJsonValue& value, bool allowScalar,
                                                           fnd::Error* error) {
    depth_ = 0;
    fnd::Error failure;
    std::string out;
    bool ok = false;
    if (!allowScalar && !value.isDictionary() && !value.isArray()) {
        failure = makeError(4, "Not valid type for JSON");
    } else {
        Host host{*this, failure, true};
        ok = JsonTextWriter<TealJsonValue, Host>(host, humanReadable_, sortKeys_).appendValue(value, out);
    }
    if (!ok) {
        if (error) *error = std::move(failure);
        return std::nullopt;
    }
    return out;
}

}  // namespace korvane
