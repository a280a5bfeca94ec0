// A fresh home for a benchmark that drives the app's own code: a folder of its own under /tmp
// holding Documents and Library/Caches, the app's global paths set to it and its settings at
// their defaults. The benchmark removes the folder when it is done.
#pragma once

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/PathUtils.h"
#include "core/Preferences.h"
#include "fnd/Files.h"
#include "fnd/UserDefaults.h"

namespace kvbench {

inline std::string makeAppHome(const std::string& name) {
    std::string pattern = "/tmp/kvbench-" + name + "-XXXXXX";
    const char* made = mkdtemp(pattern.data());
    if (!made) {
        std::perror("kvbench: mkdtemp");
        std::abort();
    }
    const std::string home = made;
    fnd::setHomeDirectory(home);
    std::filesystem::create_directories(home + "/Documents");
    std::filesystem::create_directories(home + "/Library/Caches");
    korvane::initGlobalPaths();
    fnd::UserDefaults::standard().resetForTesting();
    korvane::Preferences::reloadDefaultValues();
    return home;
}

}  // namespace kvbench
