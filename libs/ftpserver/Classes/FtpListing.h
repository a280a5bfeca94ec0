#pragma once
#include <cstdint>
#include <string>

// The ls -l style directory listing of the FTP server.
namespace korvane {

// "total N" (CR LF), then one LF-ended line per entry not beginning with "." in the folder's own
// order: type and permissions, item count, owner, group, size, "MMM dd HH:mm", name. A path that
// is not a folder lists as "total 0". With confineTo set, symbolic links are described by their
// target only when it lies inside that folder (otherwise as the link itself).
std::string createList(const std::string& dirPath, const std::string& confineTo = {});

// NLST's answer: the names of the folder's entries not beginning with ".", in the folder's own
// order, one per CR LF-ended line; nothing for a path that is not a folder.
std::string createNameList(const std::string& dirPath);

// Entries directly inside the folder; 0 when the path is not a folder.
int filesinDirectory(const std::string& path);

std::string byte2String(std::uint8_t value);  // 8 characters of "0"/"1", highest bit first
std::string int2BinString(int value);         // the low 16 bits: 16 characters
// One letter per character: r, w or x by its place in its group of three for "1", "-" for "0".
std::string bin2perms(const std::string& bits);

// True when path is folder itself or lies below it (whole components, no string prefix tricks).
bool isPathInside(const std::string& path, const std::string& folder);

}  // namespace korvane
