/*
 * Converts between query or form text and parameters. scanPairs does one scan that both the array
 * form and the dictionary form build on. Encoding escapes names and values with
 * stringByAddingURIPercentEscapes and joins the pairs with "&". compare gives the signing order
 * that NetOAuthURLRequest sorts by.
 */
#include "online/OAuth/NetURLRequestParameter.h"

#include "fnd/Log.h"
#include "fnd/Strings.h"
#include "online/OAuth/NetURLEscapingAdditions.h"

namespace korvane {

namespace {

// The value is optional because a pair written without "=" has none.
struct Pair {
    std::string name;
    std::optional<std::string> value;
};

std::vector<Pair> scanPairs(std::string_view text) {
    std::vector<Pair> pairs;
    // Parts are split on "&" and empty parts are skipped, so "a=1&&b" gives two pairs.
    for (const auto& part : fnd::split(text, "&")) {
        if (part.empty()) continue;
        size_t eq = part.find('=');
        if (eq == std::string::npos) {
            pairs.push_back({part, std::nullopt});
            continue;
        }
        // The text is split at the first "=", so "a=b=c" gives the value "b=c". Only the value is
        // unescaped; the name is kept as written.
        pairs.push_back({part.substr(0, eq), fnd::percentUnescape(std::string_view(part).substr(eq + 1))});
    }
    return pairs;
}

}  // namespace

NetURLRequestParameterArray NetURLRequestParameter::parametersFromString(std::string_view text) {
    NetURLRequestParameterArray parameters;
    for (auto& pair : scanPairs(text)) parameters.emplace_back(std::move(pair.name), std::move(pair.value));
    return parameters;
}

NetURLRequestParameterArray NetURLRequestParameter::parametersFromDictionary(
    const NetURLParameterDictionary& dictionary) {
    NetURLRequestParameterArray parameters;
    parameters.reserve(dictionary.size());
    for (const auto& [name, value] : dictionary) parameters.emplace_back(name, value);
    return parameters;
}

NetURLParameterDictionary NetURLRequestParameter::parameterDictionaryFromString(std::optional<std::string_view> text) {
    NetURLParameterDictionary dictionary;
    if (!text) return dictionary;
    for (auto& pair : scanPairs(*text))
        if (pair.value) dictionary[pair.name] = std::move(*pair.value);
    return dictionary;
}

std::string NetURLRequestParameter::parameterStringForParameters(const NetURLRequestParameterArray& parameters) {
    std::string text;
    for (size_t i = 0; i < parameters.size(); ++i) {
        // The "&" goes before every item except the first, so an empty array gives "".
        if (i) text += '&';
        text += parameters[i].URLEncodedParameterString();
    }
    return text;
}

std::string NetURLRequestParameter::parameterStringForDictionary(const NetURLParameterDictionary& dictionary) {
    return parameterStringForParameters(parametersFromDictionary(dictionary));
}

std::string NetURLRequestParameter::URLEncodedParameterString() const {
    // A nil value and an empty value encode alike, as "name=".
    return stringByAddingURIPercentEscapes(name_) + "=" + (value_ ? stringByAddingURIPercentEscapes(*value_) : "");
}

int NetURLRequestParameter::compare(const NetURLRequestParameter& other) const {
    // Both names are escaped again on every comparison, so sorting costs one escape per side per
    // comparison.
    int c = stringByAddingURIPercentEscapes(name_).compare(stringByAddingURIPercentEscapes(other.name_));
    if (c != 0) return c;
    std::string mine = value_ ? stringByAddingURIPercentEscapes(*value_) : std::string();
    std::string theirs = other.value_ ? stringByAddingURIPercentEscapes(*other.value_) : std::string();
    // A nil value sorts like an empty one and compares equal to it here, while operator== tells
    // the two apart.
    return mine.compare(theirs);
}

std::string NetURLRequestParameter::description() const {
    // The object's address makes separate parameters with equal text distinguishable in logs.
    return fnd::format("<%s: %p %s>", className(), static_cast<const void*>(this),
                       URLEncodedParameterString().c_str());
}

}  // namespace korvane
