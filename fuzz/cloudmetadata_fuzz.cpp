// Outside bytes as a Cloud reply: a metadata listing (with its checks on paths), an account
// record and the service's date text. A record that is accepted must keep its promises: its path
// and every entry's path stay inside the folder, and it reads back from its archive form unchanged.
#include <cstddef>
#include <cstdint>
#include <string>

#include "json/TreeJSONAdditions.h"
#include "online/Cloud/CloudAccountInfo.h"
#include "online/Cloud/CloudMetadata.h"
#include "online/Cloud/CloudPathUtils.h"
#include "online/Cloud/CloudRestClient.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    std::optional<fnd::Value> json;
    if (auto parsed = korvane::JSONValue(text)) json = parsed->toValue();

    fnd::Error error;
    auto metadata = korvane::CloudRestClient::metadataFromReply(json, {{"path", "/x"}}, &error);
    if (metadata) {
        if (!metadata->path() || !korvane::isConfinedCloudPath(*metadata->path())) __builtin_trap();
        if (metadata->contents())
            for (const auto& entry : *metadata->contents())
                if (!entry.path() || !korvane::isDirectChildCloudPath(*metadata->path(), *entry.path())) __builtin_trap();
        fnd::Dictionary coder;
        metadata->encodeWithCoder(coder);
        if (!(korvane::CloudMetadata::initWithCoder(coder) == *metadata)) __builtin_trap();
    } else if (error.code != korvane::kCloudErrorInvalidReply) {
        __builtin_trap();
    }

    if (json && json->dictionary()) {
        korvane::CloudAccountInfo info(*json->dictionary());
        fnd::Dictionary coder;
        info.encodeWithCoder(coder);
        if (!(korvane::CloudAccountInfo::initWithCoder(coder) == info)) __builtin_trap();
    }
    (void)korvane::CloudMetadata::dateFormatter().dateFromString(text);
    (void)korvane::normalizedCloudPath(text);
    return 0;
}
