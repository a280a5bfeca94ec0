#pragma once
#include <optional>
#include <string>

#include "json/TreeJsonBase.h"
#include "json/TreeJsonValue.h"
#include "json/TreeJsonWriterProtocol.h"

namespace korvane {

// Values to JSON text: compact, or with line breaks and two spaces per level; dictionary keys
// in the dictionary's own order or sorted. On failure the result is nullopt and the reasons
// are in the error trace.
//
// Values without a JSON form are refused with error 1: objects without a proxy, NaN and the
// infinities, and strings that are not valid UTF-8.
class TreeJsonWriter : public TreeJsonBase, public TreeJsonWriterProtocol {
public:
    TreeJsonWriter() = default;

    bool humanReadable() const override { return humanReadable_; }
    void setHumanReadable(bool humanReadable) override { humanReadable_ = humanReadable; }
    bool sortKeys() const override { return sortKeys_; }
    void setSortKeys(bool sortKeys) override { sortKeys_ = sortKeys; }

    // A dictionary or an array (or an object whose proxy is one); anything else adds error 4
    // "Not valid type for JSON".
    std::optional<std::string> stringWithObject(const TreeJsonValue& value) override;
    // Any value.
    std::optional<std::string> stringWithFragment(const TreeJsonValue& value);

private:
    struct Host;  // what the shared writer asks of this writer

    bool sortKeys_ = false;
    bool humanReadable_ = false;
    unsigned proxyChain_ = 0;  // proxies standing in for proxies, on the way down
};

}  // namespace korvane
