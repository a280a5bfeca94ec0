/*
 * Creates a uniquely named empty file in the temporary folder by trying the millisecond stem, then
 * numbered variants, until an exclusive create succeeds.
 */
#include "online/Cloud/CloudTempFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>

#include "fnd/Date.h"
#include "fnd/Files.h"
#include "fnd/Log.h"

namespace korvane {

std::optional<CloudTempFile> createCloudTempFile(std::string_view suffix, fnd::Error* error) {
    std::string folder = fnd::temporaryDirectory();
    fnd::createDirectory(folder, true);
    std::string stem = fnd::format("%.0f", std::floor(fnd::Date::now().timeIntervalSinceReferenceDate() * 1000.0));
    for (int attempt = 0; attempt < 1000; ++attempt) {
        std::string name = attempt == 0 ? stem : stem + "-" + std::to_string(attempt);
        std::string path = folder + "/" + name + std::string(suffix);
        // O_EXCL makes an existing name fail with EEXIST instead of opening it, which sends the
        // loop to the next variant; any other error ends the search.
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) return CloudTempFile{path, fd};
        if (errno != EEXIST) {
            if (error) *error = fnd::Error::posix(errno, path);
            return std::nullopt;
        }
    }
    // Reached only when all 1000 names, the stem through stem-999, were taken.
    if (error) *error = fnd::Error::posix(EEXIST, folder);
    return std::nullopt;
}

}  // namespace korvane
