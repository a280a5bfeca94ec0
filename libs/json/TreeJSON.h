#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "fnd/Error.h"
#include "json/TreeJsonBase.h"
#include "json/TreeJsonParser.h"
#include "json/TreeJsonParserProtocol.h"
#include "json/TreeJsonValue.h"
#include "json/TreeJsonWriter.h"
#include "json/TreeJsonWriterProtocol.h"

namespace korvane {

// One parser and one writer behind one object, with errors handed out as the last error of
// the failing call (its underlying error the one before it).
class TreeJSON : public TreeJsonBase, public TreeJsonParserProtocol, public TreeJsonWriterProtocol {
public:
    TreeJSON();

    void setSortKeys(bool sortKeys) override { jsonWriter_.setSortKeys(sortKeys); }
    bool sortKeys() const override { return jsonWriter_.sortKeys(); }
    void setHumanReadable(bool humanReadable) override { jsonWriter_.setHumanReadable(humanReadable); }
    bool humanReadable() const override { return jsonWriter_.humanReadable(); }
    // The limit of both parser and writer.
    void setMaxDepth(unsigned maxDepth) override;

    // Text to a dictionary or an array / to any value. nullopt on failure, with the error.
    std::optional<TreeJsonValue> objectWithString(std::optional<std::string_view> text, fnd::Error* error);
    std::optional<TreeJsonValue> fragmentWithString(std::optional<std::string_view> text, fnd::Error* error);
    std::optional<TreeJsonValue> objectWithString(std::optional<std::string_view> text, bool allowScalar,
                                                  fnd::Error* error);
    std::optional<TreeJsonValue> objectWithString(std::optional<std::string_view> text) override;

    // A dictionary or an array / any value to text. nullopt on failure, with the error.
    std::optional<std::string> stringWithObject(const TreeJsonValue& value, fnd::Error* error);
    std::optional<std::string> stringWithFragment(const TreeJsonValue& value, fnd::Error* error);
    std::optional<std::string> stringWithObject(const TreeJsonValue& value, bool allowScalar, fnd::Error* error);
    std::optional<std::string> stringWithObject(const TreeJsonValue& value) override;

    TreeJsonParser& jsonParser() { return jsonParser_; }
    TreeJsonWriter& jsonWriter() { return jsonWriter_; }

private:
    void takeTrace(const TreeJsonBase& from, fnd::Error* error);

    TreeJsonParser jsonParser_;
    TreeJsonWriter jsonWriter_;
};

}  // namespace korvane
