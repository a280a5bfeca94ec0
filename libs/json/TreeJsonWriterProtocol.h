#pragma once
#include <optional>
#include <string>

#include "json/TreeJsonValue.h"

namespace korvane {

// The writer's role: a dictionary or an array to JSON text, with its two output switches.
class TreeJsonWriterProtocol {
public:
    virtual ~TreeJsonWriterProtocol() = default;
    virtual void setHumanReadable(bool humanReadable) = 0;
    virtual bool humanReadable() const = 0;
    virtual void setSortKeys(bool sortKeys) = 0;
    virtual bool sortKeys() const = 0;
    virtual std::optional<std::string> stringWithObject(const TreeJsonValue& value) = 0;
};

}  // namespace korvane
