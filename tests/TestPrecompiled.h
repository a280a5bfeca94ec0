// What nearly every test unit includes, precompiled once for all the test programs
// (tests/CMakeLists.txt): parsing GoogleTest and the standard library again in each unit was
// a large part of the tests' build time.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>
