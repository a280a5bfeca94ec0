/*
 * Wraps one parser and one writer behind a single object. Each conversion call forwards to the
 * matching component. On failure it copies that component's error trace onto this object and hands
 * the newest error to the caller. The depth limit is pushed into both components.
 */
#include "json/TreeJSON.h"

namespace korvane {

// Goes through the overriding setMaxDepth, so the facade, the parser and the writer all start from
// the same limit of 512.
TreeJSON::TreeJSON() { setMaxDepth(512); }

void TreeJSON::setMaxDepth(unsigned maxDepth) {
    TreeJsonBase::setMaxDepth(maxDepth);
    jsonParser_.setMaxDepth(maxDepth);
    jsonWriter_.setMaxDepth(maxDepth);
}

// The trace is taken by value, so the component keeps its own copy. The caller's error gets the
// newest entry, which is the outermost failure. An empty or absent trace leaves the caller's error
// untouched but still replaces this object's trace.
void TreeJSON::takeTrace(const TreeJsonBase& from, fnd::Error* error) {
    auto trace = from.errorTrace();
    if (error && trace && !trace->empty()) *error = trace->back();
    setErrorTrace(std::move(trace));
}

std::optional<TreeJsonValue> TreeJSON::objectWithString(std::optional<std::string_view> text, fnd::Error* error) {
    return objectWithString(text, false, error);
}

std::optional<TreeJsonValue> TreeJSON::fragmentWithString(std::optional<std::string_view> text, fnd::Error* error) {
    return objectWithString(text, true, error);
}

std::optional<TreeJsonValue> TreeJSON::objectWithString(std::optional<std::string_view> text, bool allowScalar,
                                                        fnd::Error* error) {
    auto value = allowScalar ? jsonParser_.fragmentWithString(text) : jsonParser_.objectWithString(text);
    // Only failures touch this object's trace; after a success it still holds the trace of the
    // last failed call.
    if (!value) takeTrace(jsonParser_, error);
    return value;
}

// The protocol's overload has no error pointer and always demands a dictionary or an array.
std::optional<TreeJsonValue> TreeJSON::objectWithString(std::optional<std::string_view> text) {
    auto value = jsonParser_.objectWithString(text);
    if (!value) takeTrace(jsonParser_, nullptr);
    return value;
}

std::optional<std::string> TreeJSON::stringWithObject(const TreeJsonValue& value, fnd::Error* error) {
    return stringWithObject(value, false, error);
}

std::optional<std::string> TreeJSON::stringWithFragment(const TreeJsonValue& value, fnd::Error* error) {
    return stringWithObject(value, true, error);
}

std::optional<std::string> TreeJSON::stringWithObject(const TreeJsonValue& value, bool allowScalar,
                                                      fnd::Error* error) {
    auto text = allowScalar ? jsonWriter_.stringWithFragment(value) : jsonWriter_.stringWithObject(value);
    if (!text) takeTrace(jsonWriter_, error);
    return text;
}

std::optional<std::string> TreeJSON::stringWithObject(const TreeJsonValue& value) {
    auto text = jsonWriter_.stringWithObject(value);
    if (!text) takeTrace(jsonWriter_, nullptr);
    return text;
}

}  // namespace korvane
