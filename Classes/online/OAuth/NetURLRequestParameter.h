#pragma once
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

class NetURLRequestParameter;
using NetURLRequestParameterArray = std::vector<NetURLRequestParameter>;
// Parameter name to value.
using NetURLParameterDictionary = std::map<std::string, std::string>;

// One name and value of a request that is signed: a query pair or a form field.
class NetURLRequestParameter {
public:
    NetURLRequestParameter() = default;
    NetURLRequestParameter(std::string name, std::optional<std::string> value)
        : name_(std::move(name)), value_(std::move(value)) {}
    virtual ~NetURLRequestParameter() = default;

    // Query text "a=1&b=2" to parameters in text order. Names are taken as written, values are
    // percent-decoded (a value that does not decode to UTF-8 is nil; so is the value of a pair
    // without "="). Empty pairs are skipped.
    static NetURLRequestParameterArray parametersFromString(std::string_view text);
    // One parameter per entry, in the dictionary's (sorted) key order.
    static NetURLRequestParameterArray parametersFromDictionary(const NetURLParameterDictionary& dictionary);
    // The same scan into a dictionary; a later pair replaces an earlier one of the same name and
    // pairs without a value are left out. Empty for no text.
    static NetURLParameterDictionary parameterDictionaryFromString(std::optional<std::string_view> text);
    // The encoded form of each parameter in order, joined with "&".
    static std::string parameterStringForParameters(const NetURLRequestParameterArray& parameters);
    static std::string parameterStringForDictionary(const NetURLParameterDictionary& dictionary);

    const std::string& name() const { return name_; }
    void setName(std::string name) { name_ = std::move(name); }
    const std::optional<std::string>& value() const { return value_; }
    void setValue(std::optional<std::string> value) { value_ = std::move(value); }

    // "name=value", both escaped; a nil value gives nothing after "=".
    std::string URLEncodedParameterString() const;

    // The order of signing: by escaped name, then by escaped value, byte by byte. Escaped forms
    // are compared (not the raw text) because that is what a server that checks the signature
    // sorts: raw "c2" sorts before "c@", escaped "c%40" before "c2". Negative, 0 or positive.
    int compare(const NetURLRequestParameter& other) const;
    bool operator<(const NetURLRequestParameter& other) const { return compare(other) < 0; }
    bool operator==(const NetURLRequestParameter& other) const {
        return name_ == other.name_ && value_ == other.value_;
    }

    // "<NetURLRequestParameter: 0x... name=value>" (with the class name of the object) for logs;
    // never log a parameter that carries a secret.
    std::string description() const;
    virtual const char* className() const { return "NetURLRequestParameter"; }

private:
    std::string name_;
    std::optional<std::string> value_;
};

}  // namespace korvane
