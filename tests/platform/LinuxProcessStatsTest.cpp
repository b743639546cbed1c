/*
 * Checks the Linux memory figures against made-up proc files: the ProcFiles tests write text under
 * a temporary root and hand that root to LinuxProcessStats, which looks for proc/ beneath it. They
 * cover kB values turned into bytes, absent files and the pressure levels. The last test passes no
 * root and reads the running process itself.
 */
#include "platform/qt/LinuxProcessStats.h"

#include <gtest/gtest.h>

#include "support/TestSupport.h"

namespace ovistra::platform {
namespace {

struct ProcFiles : ::testing::Test {
    test::TempDir root;
    void file(const std::string& path, const std::string& text) {
        std::filesystem::create_directories((root.path() / path).parent_path());
        test::writeFile(root.path() / path, text);
    }
};

TEST_F(ProcFiles, ResidentSizeAndSwapFromProc) {
    file("proc/self/status",
         "Name:\tovistra\nVmPeak:\t  900000 kB\nVmRSS:\t  262144 kB\nThreads:\t12\n");
    file("proc/meminfo",
         "MemTotal:       16000000 kB\nSwapTotal:       4194304 kB\nSwapFree:        3145728 kB\n");
    LinuxProcessStats stats(root.path());
    EXPECT_EQ(stats.residentBytes(), std::uint64_t{262144} * 1024);
    ASSERT_TRUE(stats.swapUsage());
    EXPECT_EQ(stats.swapUsage()->totalBytes, std::uint64_t{4194304} * 1024);
    // Used swap is total less free: 4194304 - 3145728 = 1048576 kB.
    EXPECT_EQ(stats.swapUsage()->usedBytes, std::uint64_t{1048576} * 1024);
}

TEST_F(ProcFiles, MissingFilesAreUnknownNotZero) {
    LinuxProcessStats stats(root.path());
    EXPECT_FALSE(stats.residentBytes());
    EXPECT_FALSE(stats.swapUsage());
    EXPECT_FALSE(stats.memoryPressure());
}

TEST_F(ProcFiles, MemoryPressureFromStallShares) {
    struct Case {
        const char* text;
        std::optional<ProcessStats::MemoryPressure> expected;
    };
    // The warn and critical texts differ only in their avg10 shares (12.50 and 2.00 against 40.00
    // and 15.00), so the ten-second figures alone must tell them apart.
    const Case cases[] = {
        {"some avg10=0.00 avg60=0.00 avg300=0.00 total=0\nfull avg10=0.00 avg60=0.00 avg300=0.00 "
         "total=0\n",
         ProcessStats::MemoryPressure::normal},
        {"some avg10=12.50 avg60=3.00 avg300=1.00 total=99\nfull avg10=2.00 avg60=0.00 avg300=0.00 "
         "total=9\n",
         ProcessStats::MemoryPressure::warn},
        {"some avg10=40.00 avg60=3.00 avg300=1.00 total=99\nfull avg10=15.00 avg60=0.00 "
         "avg300=0.00 total=9\n",
         ProcessStats::MemoryPressure::critical},
        // Kernels before 5.2 had no "full" line for memory.
        {"some avg10=1.00 avg60=0.00 avg300=0.00 total=1\n", ProcessStats::MemoryPressure::normal},
        {"garbage\n", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        file("proc/pressure/memory", c.text);
        EXPECT_EQ(LinuxProcessStats(root.path()).memoryPressure(), c.expected);
    }
}

TEST(LinuxProcessStatsLive, ThisProcessHasAResidentSize) {
    const auto bytes = LinuxProcessStats().residentBytes();
    ASSERT_TRUE(bytes);
    // A kB figure left unscaled would fail here unless the test held more than 1 GiB.
    EXPECT_GT(*bytes, 1024u * 1024u);
}

}  // namespace
}  // namespace ovistra::platform
