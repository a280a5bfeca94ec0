/*
 * Checks platform facts against the system: freeMemoryBytes against the physical memory size from
 * sysconf and the MemFree line of /proc/meminfo, machineName against the output of uname -m, and
 * the process-wide DeviceFacts record. The DeviceFacts tests save the current record first and
 * restore it at the end, because every test in the process shares it.
 */
#include "fnd/Process.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

#include "fnd/DeviceFacts.h"
#include "support/TestSupport.h"

using namespace fnd;

TEST(Process, FreeMemoryIsTheKernelsFreeCount) {
    auto free = freeMemoryBytes();
    ASSERT_TRUE(free);
    // Physical memory is page count times page size, an upper bound for free memory.
    std::uint64_t total = static_cast<std::uint64_t>(sysconf(_SC_PHYS_PAGES)) * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
    EXPECT_GT(*free, 0u);
    EXPECT_LE(*free, total);

    // The same figure as the kernel's MemFree (free pages, not "available" memory), within
    // what other processes can change between the two readings.
    std::ifstream meminfo("/proc/meminfo");
    std::string line;
    std::uint64_t memFreeKB = 0;
    while (std::getline(meminfo, line))
        if (line.rfind("MemFree:", 0) == 0) std::istringstream(line.substr(8)) >> memFreeKB;
    if (memFreeKB == 0) GTEST_SKIP() << "no /proc/meminfo";
    // Converted to bytes; e.g. 4000000 kB is 4096000000 bytes, and a reading between 0.8 and 1.25
    // times that passes.
    double ratio = static_cast<double>(*free) / static_cast<double>(memFreeKB * 1024);
    EXPECT_GT(ratio, 0.8);
    EXPECT_LT(ratio, 1.25);
}

TEST(Process, MachineNameIsUnamesMachineField) {
    std::string out;
    ASSERT_EQ(kvtest::runCommand("uname -m", &out), 0);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    EXPECT_EQ(machineName(), out);
    EXPECT_FALSE(out.empty());
}

TEST(DeviceFactsTest, DefaultsThenSetValuesAndOldReferencesStayValid) {
    const DeviceFacts& initial = deviceFacts();
    DeviceFacts saved = initial;

    DeviceFacts pad;
    pad.idiom = DeviceFacts::Idiom::Pad;
    pad.model = "iPad";
    pad.hardwareIdentifier = "iPad1,1";
    pad.screenScale = 2.0;
    pad.multitaskingSupported = false;
    setDeviceFacts(pad);
    EXPECT_EQ(deviceFacts().model, "iPad");
    EXPECT_EQ(deviceFacts().idiom, DeviceFacts::Idiom::Pad);
    EXPECT_EQ(deviceFacts().screenScale, 2.0);
    // setDeviceFacts does not overwrite the record in place: a reference taken before the call
    // still reads the earlier values.
    EXPECT_EQ(initial.model, saved.model) << "a reference taken earlier still reads the old facts";

    // A default-constructed DeviceFacts carries the defaults checked below, not empty fields.
    setDeviceFacts(DeviceFacts{});
    const DeviceFacts& d = deviceFacts();
    EXPECT_EQ(d.idiom, DeviceFacts::Idiom::Phone);
    EXPECT_EQ(d.screenScale, 1.0);
    EXPECT_EQ(d.model, "iPhone");
    EXPECT_EQ(d.hardwareIdentifier, "");
    EXPECT_TRUE(d.multitaskingSupported);
    EXPECT_EQ(d.systemVersion, "4.3");
    setDeviceFacts(saved);
}

TEST(DeviceFactsTest, ReadersSeeWholeVersionsWhileAWriterSets) {
    DeviceFacts saved = deviceFacts();
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 4; ++r) {
        readers.emplace_back([&] {
            while (!stop.load()) {
                const DeviceFacts& f = deviceFacts();
                // Each version set below keeps model and identifier in step.
                if (f.model.rfind("model-", 0) == 0 && f.model.substr(6) != f.hardwareIdentifier) ++torn;
            }
        });
    }
    for (int i = 0; i < 200; ++i) {
        DeviceFacts f;
        f.model = "model-" + std::to_string(i);
        f.hardwareIdentifier = std::to_string(i);
        setDeviceFacts(f);
    }
    stop = true;
    for (auto& t : readers) t.join();
    EXPECT_EQ(torn.load(), 0);
    // The last of the 200 versions set is the one left in place.
    EXPECT_EQ(deviceFacts().model, "model-199");
    setDeviceFacts(saved);
}
