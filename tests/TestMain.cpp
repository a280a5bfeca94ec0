// The main of every test program: GoogleTest's own, except that a run in which tests skipped and
// none failed ends with the code given by --kv_skipped_exit_code=N (cmake/TestSuites.cmake gives
// CTest's SKIP_RETURN_CODE), so CTest reports such a suite as skipped, not as passed. Without the
// flag (a run by hand) it ends with 0, as GoogleTest's main does.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    constexpr std::string_view kFlag = "--kv_skipped_exit_code=";
    int skippedExitCode = 0;
    for (int i = 1; i < argc; ++i)
        if (std::string_view arg = argv[i]; arg.starts_with(kFlag))
            skippedExitCode = std::atoi(arg.substr(kFlag.size()).data());
    const int result = RUN_ALL_TESTS();
    if (result == 0 && skippedExitCode != 0 && ::testing::UnitTest::GetInstance()->skipped_test_count() > 0)
        return skippedExitCode;
    return result;
}
