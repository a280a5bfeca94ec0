#pragma once
#include <memory>
#include <optional>
#include <string>

#include "json/JsonTree.h"

namespace korvane {

class TealJsonObject;

// What the Teal SDK's JSON trees may carry besides the JSON kinds: objects of the program that
// are written as strings.
struct TealJsonTraits {
    using Object = TealJsonObject;
    // The string the writer would write for the object, if it has one.
    static std::optional<JsonTreeValue<TealJsonTraits>> standIn(const TealJsonObject& object);
    // Data and dates: objects described as the platform prints them ("<0102a0ff>",
    // "2001-01-01 00:00:00 +0000").
    static std::shared_ptr<const TealJsonObject> foreign(const fnd::Value& value);
};

using TealJsonNumber = JsonNumber;
using TealJsonValue = JsonTreeValue<TealJsonTraits>;
using TealJsonDictionary = JsonTreeDictionary<TealJsonTraits>;

// An object of the program that is not one of the JSON kinds (data, dates, URLs). The writer
// writes it as a string: its string value when it has one, else its description; an object
// with neither is refused.
class TealJsonObject {
public:
    virtual ~TealJsonObject() = default;
    virtual std::string className() const = 0;
    virtual std::optional<std::string> stringValue() const { return std::nullopt; }
    virtual std::optional<std::string> description() const { return std::nullopt; }
};

extern const TealJsonValue kTealJsonNull;

}  // namespace korvane
