#pragma once
#include <fstream>
#include <string>

#include "core/BookmarksData.h"
#include "core/CoreTestSupport.h"
#include "core/RecentsData.h"
#include "fnd/Date.h"

namespace kvtest {

// A fresh home with "now" pinned and the shared history and bookmark tree loaded from it.
class RecordsTest : public HomeTest {
protected:
    static constexpr double kNow = 800000000.0;  // 2026-05-09, seconds since 2001
    static constexpr double kDay = 86400.0;

    void SetUp() override {
        HomeTest::SetUp();
        pinNow(kNow);
        korvane::RecentsData::resetDefaultRecentsDataForTesting();
        korvane::BookmarksData::resetDefaultBookmarksDataForTesting();
    }
    void TearDown() override { fnd::Date::setNowFunctionForTesting(nullptr); }

    static void pinNow(double secondsSince2001) {
        pinned() = secondsSince2001;
        fnd::Date::setNowFunctionForTesting([] { return pinned(); });
    }

    // Runs a Python 3 script (plistlib is in its standard library) and returns what it printed.
    // HOME_DIR in the script is replaced by the test's home folder.
    std::string python(std::string script) {
        for (size_t at; (at = script.find("HOME_DIR")) != std::string::npos;)
            script.replace(at, 8, "r'" + home.str() + "'");
        const std::string file = (home / "check.py").string();
        std::ofstream(file) << "import plistlib, datetime, os, sys\n" << script;
        std::string out;
        const int status = runCommand(python3() + " '" + file + "' 2>&1", &out);
        EXPECT_EQ(status, 0) << out;
        return out;
    }

private:
    static double& pinned() {
        static double t = kNow;
        return t;
    }
};

}  // namespace kvtest
