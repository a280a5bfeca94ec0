/*
 * Turns JSON text into a value by handing it to the shared text reader. A Host routes the reader's
 * nesting checks and failures into this parser's depth counter and error trace. objectWithString
 * runs the fragment parse, then rejects any result that is neither a dictionary nor an array.
 */
#include "json/TreeJsonParser.h"

#include "fnd/Strings.h"
#include "json/JsonText.h"

namespace korvane {

// Every failure is added to the trace, a cause and its consequence alike.
struct TreeJsonParser::Host {
    TreeJsonParser& parser;
    bool enterNesting() { return parser.enterNesting(); }
    void leaveNesting() { parser.leaveNesting(); }
    unsigned depth() const { return parser.depth_; }
    void fail(int code, const std::string& message) { parser.addErrorWithCode(static_cast<unsigned>(code), message); }
    void wrap(int code, const std::string& message) { fail(code, message); }
};

std::optional<TreeJsonValue> TreeJsonParser::objectWithString(std::optional<std::string_view> text) {
    auto value = fragmentWithString(text);
    if (!value) return std::nullopt;
    if (!value->isDictionary() && !value->isArray()) {
        // Appended after a successful fragment parse, whose call cleared the trace when it began.
        addErrorWithCode(4, "Valid fragment, but not JSON");
        return std::nullopt;
    }
    return value;
}

std::optional<TreeJsonValue> TreeJsonParser::fragmentWithString(std::optional<std::string_view> text) {
    clearErrorTrace();
    if (!text || !fnd::isValidUTF8(*text)) {
        addErrorWithCode(12, "Input was 'nil'");
        return std::nullopt;
    }
    // Reset so each read counts depth from zero, whatever an earlier call left behind.
    depth_ = 0;
    Host host{*this};
    JsonReadRules rules;
    rules.endBeforeWhitespace = true;
    rules.cutStringIsControl = true;
    TreeJsonValue value;
    if (!JsonTextReader<TreeJsonValue, Host>(host, rules).read(*text, value)) return std::nullopt;
    return value;
}

}  // namespace korvane
