#pragma once
#include <memory>
#include <optional>
#include <string>

#include "json/JsonTree.h"

namespace korvane {

class TreeJsonObject;

// What the JSON library's trees may carry besides the JSON kinds: objects of the program that
// give a proxy to write in their place.
struct TreeJsonTraits {
    using Object = TreeJsonObject;
    static std::optional<JsonTreeValue<TreeJsonTraits>> standIn(const TreeJsonObject& object);
    // Data and dates: objects (classes "NSData" and "NSDate") without a JSON form, which the
    // writer refuses.
    static std::shared_ptr<const TreeJsonObject> foreign(const fnd::Value& value);
};

using TreeJsonNumber = JsonNumber;
using TreeJsonValue = JsonTreeValue<TreeJsonTraits>;
using TreeJsonDictionary = JsonTreeDictionary<TreeJsonTraits>;

// An object of the program that is not one of the JSON kinds (data, dates, records). The
// writer writes its proxy in its place when it gives one, and refuses it otherwise.
class TreeJsonObject {
public:
    virtual ~TreeJsonObject() = default;
    virtual std::string className() const = 0;
    virtual std::optional<TreeJsonValue> proxyForJson() const;
};

extern const TreeJsonValue kTreeJsonNull;

}  // namespace korvane
