/*
 * Launches an AppDelegate over a scripted machine and checks the log lines it writes, the hooks it
 * runs and the value it returns. FakeSystemInfo and FakeClock go into the delegate together with
 * LaunchHooks, and the tests change the fake's fields afterwards to see what the delegate makes of
 * the new state. A launch that goes on returns nullopt, while a test switch that ends it returns a
 * number. Each LogMark is set just before the launch, so that only the lines of that launch are
 * compared.
 */
#include <gtest/gtest.h>

#include "common/AppLog.h"
#include "fakes/FakeClock.h"
#include "session/AppDelegate.h"
#include "session/SessionTestSupport.h"

namespace ovistra {
namespace {

using namespace std::chrono_literals;

// Starts as a machine that knows nothing but its memory size: the optional facts are empty until a
// test fills them in. The getters read the public fields at the time of the call, so a change made
// after the delegate was built is seen by its next query.
class FakeSystemInfo final : public platform::SystemInfo {
public:
    std::string osNameAndVersion() const override { return "Debian GNU/Linux 12 (bookworm)"; }
    std::optional<std::string> machineModel() const override { return model; }
    std::optional<std::string> gpuName() const override { return gpu; }
    std::uint64_t physicalMemoryBytes() const override { return memory; }
    std::optional<platform::ThermalState> thermalState() const override { return thermal; }
    std::optional<bool> lowPowerMode() const override { return lowPower; }

    std::optional<std::string> model;
    std::optional<std::string> gpu;
    // The ULL suffix makes the shift 64-bit; 16 << 30 would not fit a 32-bit int. The result,
    // 17179869184 bytes, is what the hardware line prints as "RAM 16 GB".
    std::uint64_t memory = 16ULL << 30;
    std::optional<platform::ThermalState> thermal;
    std::optional<bool> lowPower;
};

// Sets the crash logger hook and leaves the others as LaunchHooks has them. The lambda keeps the
// bare pointer, so the counter must outlive the delegate; the tests declare it first for that
// reason.
LaunchHooks quietHooks(int* crashLoggersInstalled) {
    LaunchHooks hooks;
    hooks.installCrashLoggers = [crashLoggersInstalled] { ++*crashLoggersInstalled; };
    return hooks;
}

TEST(AppDelegate, LaunchLines) {
    FakeSystemInfo system;
    system.model = "LENOVO ThinkPad X1";
    system.gpu = "llvmpipe (LLVM 15.0.6, 256 bits)";
    system.thermal = platform::ThermalState::nominal;
    system.lowPower = false;
    fakes::FakeClock clock;
    int installed = 0;
    AppDelegate delegate(system, clock, quietHooks(&installed));
    test::LogMark log;
    EXPECT_EQ(delegate.applicationDidFinishLaunching({}), std::nullopt);
    EXPECT_EQ(log.lines(),
              (std::vector<std::string>{
                  "=== Ovistra 1.3.0 launch (Linux Debian GNU/Linux 12 (bookworm)) ===",
                  "hw: LENOVO ThinkPad X1 · GPU llvmpipe (LLVM 15.0.6, 256 bits) · RAM 16 GB",
                  "power: thermal=nominal lowPowerMode=false",
              }));
    EXPECT_EQ(installed, 1);
    delegate.applicationWillTerminate();
    EXPECT_TRUE(log.contains("=== app exit (clean) ==="));
}

TEST(AppDelegate, WhatAPreviousRunLeftBehindIsUndoneBeforeTheHardwareLines) {
    FakeSystemInfo system;
    fakes::FakeClock clock;
    int installed = 0;
    std::vector<std::string> order;
    auto hooks = quietHooks(&installed);
    hooks.restoreDisplaysLeftBehind = [&] { order.push_back("displays"); };
    hooks.restoreSoundLeftBehind = [&] {
        order.push_back("sound");
        // Writing to the log from inside the hook makes its moment visible there: the line must
        // land at index 1, after the launch banner and before the "hw:" line.
        AppLog::write("launch: sound put back");
    };
    AppDelegate delegate(system, clock, std::move(hooks));
    test::LogMark log;
    EXPECT_EQ(delegate.applicationDidFinishLaunching({}), std::nullopt);
    EXPECT_EQ(order, (std::vector<std::string>{"displays", "sound"}));
    // A fatal check, because the next line indexes into the list and would read past its end if
    // the launch had logged too little.
    ASSERT_GE(log.lines().size(), 3u);
    EXPECT_EQ(log.lines()[1], "launch: sound put back");
}

TEST(AppDelegate, MissingFactsReadAsUnknownOrOff) {
    struct Case {
        std::optional<platform::ThermalState> thermal;
        std::optional<bool> lowPower;
        std::string line;
    };
    // Only serious and critical carry a remark in brackets. A missing thermal state reads as
    // "unknown", but a missing low-power flag reads as false.
    const Case cases[] = {
        {platform::ThermalState::fair, std::nullopt, "power: thermal=fair lowPowerMode=false"},
        {platform::ThermalState::serious, true,
         "power: thermal=serious (throttling) lowPowerMode=true"},
        {platform::ThermalState::critical, false,
         "power: thermal=critical (heavy throttling) lowPowerMode=false"},
        {std::nullopt, true, "power: thermal=unknown lowPowerMode=true"},
        {std::nullopt, std::nullopt, "power: thermal=unknown lowPowerMode=false"},
    };
    FakeSystemInfo system;
    fakes::FakeClock clock;
    int installed = 0;
    AppDelegate delegate(system, clock, quietHooks(&installed));
    EXPECT_EQ(delegate.hardwareLine(), "hw: unknown · GPU no OpenGL GPU · RAM 16 GB");
    // One delegate serves all the cases, which works because powerLine() asks the system anew on
    // each call.
    for (const auto& c : cases) {
        system.thermal = c.thermal;
        system.lowPower = c.lowPower;
        EXPECT_EQ(delegate.powerLine(), c.line);
    }
}

TEST(AppDelegate, PowerLineOnlyOnChange) {
    FakeSystemInfo system;
    system.thermal = platform::ThermalState::nominal;
    system.lowPower = false;
    fakes::FakeClock clock;
    int installed = 0;
    AppDelegate delegate(system, clock, quietHooks(&installed));
    test::LogMark log;
    delegate.applicationDidFinishLaunching({});
    // Half a minute without a change must leave the count at the one line written by the launch.
    clock.advance(30s);
    EXPECT_EQ(log.count("power: thermal=nominal lowPowerMode=false"), 1);
    system.thermal = platform::ThermalState::serious;
    // The new state has to be logged within these 20 s. Advancing in two steps gives a later check
    // the chance to repeat the line, which the count of 1 rules out.
    clock.advance(10s);
    clock.advance(10s);
    EXPECT_EQ(log.count("power: thermal=serious (throttling) lowPowerMode=false"), 1);
}

TEST(AppDelegate, TestSwitchWithoutItsPieceExitsWithTwo) {
    FakeSystemInfo system;
    fakes::FakeClock clock;
    int installed = 0;
    AppDelegate delegate(system, clock, quietHooks(&installed));
    LaunchSwitches osd;
    osd.testOSDFolder = "/tmp/x";
    EXPECT_EQ(delegate.applicationDidFinishLaunching(osd), 2);
    LaunchSwitches vscreen;
    vscreen.testVScreen = LaunchSwitches::Size{800, 600};
    EXPECT_EQ(delegate.applicationDidFinishLaunching(vscreen), 2);
    // Both launches ended before the crash loggers were installed, so the exit with 2 comes ahead
    // of that step.
    EXPECT_EQ(installed, 0);
}

TEST(AppDelegate, OSDTestEndsTheLaunchBeforeTheHardwareLine) {
    FakeSystemInfo system;
    fakes::FakeClock clock;
    int installed = 0;
    LaunchHooks hooks = quietHooks(&installed);
    std::string folder;
    // The hook's return value becomes the result of the launch, here 0.
    hooks.dumpOSDSamples = [&](const std::string& f) {
        folder = f;
        return 0;
    };
    AppDelegate delegate(system, clock, hooks);
    LaunchSwitches osd;
    osd.testOSDFolder = "/tmp/osd";
    test::LogMark log;
    EXPECT_EQ(delegate.applicationDidFinishLaunching(osd), 0);
    EXPECT_EQ(folder, "/tmp/osd");
    // A single line means that neither the hardware nor the power line was written.
    EXPECT_EQ(log.lines().size(), 1u);
}

TEST(AppDelegate, AMalformedWorkingScreenSizeIsSaidAndTheLaunchGoesOn) {
    FakeSystemInfo system;
    fakes::FakeClock clock;
    int installed = 0;
    LaunchHooks hooks = quietHooks(&installed);
    int ran = 0;
    hooks.runWorkingScreenTest = [&](int, int) { ++ran; };
    AppDelegate delegate(system, clock, hooks);
    test::LogMark log;
    EXPECT_EQ(
        delegate.applicationDidFinishLaunching(parseLaunchSwitches({"--test-vscreen=abc"}, false)),
        std::nullopt);
    EXPECT_EQ(ran, 0);
    EXPECT_TRUE(log.contains(
        "vscreen TEST: --test-vscreen=abc ignored (expected the size as WxH, e.g. 2560x1440)"));
    // The crash loggers were installed, which shows that the launch took its normal course after
    // ignoring the bad size.
    EXPECT_EQ(installed, 1);
}

}  // namespace
}  // namespace ovistra
