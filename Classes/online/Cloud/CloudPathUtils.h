#pragma once
#include <optional>
#include <string>
#include <string_view>

// Remote paths of the Cloud service: "/" first, "/" between components, relative to the root.
namespace korvane {

// "/" gives ""; any other path is lower-cased and put into precomposed form (NFC), the form in
// which the service compares paths.
std::string normalizedCloudPath(std::string_view path);
// The normalized forms are equal: "/Books/ABC" and "/books/abc" are the same Cloud path.
bool isEqualToCloudPath(std::string_view path, std::string_view other);

// A path the client may map onto the device: it begins with "/", holds no zero byte and no
// component "." or "..", so joined to a local folder it stays inside that folder.
bool isConfinedCloudPath(std::string_view path);
// The local place of a remote path below a local base folder; nullopt when the path is not
// confined.
std::optional<std::string> localPathForCloudPath(std::string_view baseDirectory, std::string_view cloudPath);
// The entry lies directly inside the folder (one more component, compared as Cloud paths) and is
// confined.
bool isDirectChildCloudPath(std::string_view folder, std::string_view entry);

}  // namespace korvane
