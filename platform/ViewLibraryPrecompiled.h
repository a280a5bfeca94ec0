// The headers nearly every unit of the view-level libraries (the app, the ad SDKs, ui) starts
// with: the standard library makes up about nine tenths of each unit's source, and under clang
// a precompiled header is loaded lazily, so a unit pays only for what it uses.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "fnd/Log.h"
#include "fnd/Strings.h"
#include "ui/View.h"
