#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/CoreTestSupport.h"
#include "support/TestSupport.h"

namespace kvtest {

// A fresh app home (phone, scale 1) whose thread is the main thread, with an empty resource
// cache before and after.
class CacheTest : public HomeTest {
protected:
    void SetUp() override;
    void TearDown() override;
};

// A CBZ of `pages` JPEG pages of width x height; page i is a different colour each.
void writeComicBook(const std::string& path, int pages, int width = 60, int height = 90);
// A PDF of `pages` pages, page i showing the text "Page <i+1>" in Helvetica over a coloured box.
void writeTextPdf(const std::string& path, int pages);

// Runs the main run loop until `done` holds; false (and a test failure) only on a hang.
bool runMainUntil(const std::function<bool()>& done);

// Seconds since 2001 of a file's modification date (NaN when it is missing).
double modificationTime(const std::string& path);

}  // namespace kvtest
