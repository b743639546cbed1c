/*
 * Drives a HotkeyManager over a fake hotkey backend and checks registration, its log lines,
 * teardown and the delivery of presses. The manager takes over the fake, while the fixture keeps a
 * raw pointer to it for planting failures, simulating presses and reading what was registered.
 * Failures have to be planted before registerAll() runs. A press reaches onPress, and through it
 * the two recording vectors, only when Qt events are processed.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "fakes/FakeGlobalHotkeys.h"
#include "session/HotkeyManager.h"
#include "session/SessionTestSupport.h"

namespace ovistra {
namespace {

using platform::PhysicalKey;

struct Manager : ::testing::Test {
    fakes::FakeGlobalHotkeys* keys = nullptr;
    std::unique_ptr<HotkeyManager> manager;
    std::vector<HotkeyAction> presses;
    // Runs parallel to presses: both grow by one entry per callback.
    std::vector<platform::ServerTime> pressTimes;

    void SetUp() override {
        auto fake = std::make_unique<fakes::FakeGlobalHotkeys>();
        // Taken before the move below, which leaves the local pointer null.
        keys = fake.get();
        manager = std::make_unique<HotkeyManager>(std::move(fake));
        manager->onPress = [this](HotkeyAction a, platform::ServerTime at) {
            presses.push_back(a);
            pressTimes.push_back(at);
        };
    }
};

TEST_F(Manager, RegistersTheSixCombinationsUnderTheirIds) {
    test::LogMark mark;
    EXPECT_TRUE(manager->registerAll().empty());
    struct Expect {
        HotkeyAction action;
        PhysicalKey key;
        std::uint32_t id;
    };
    // The ids are spelled out rather than taken from hotkeyID(), so a renumbering in the manager
    // makes the test fail.
    const Expect table[] = {
        {HotkeyAction::startStop, PhysicalKey::s, 1},
        {HotkeyAction::depthUp, PhysicalKey::rightBracket, 2},
        {HotkeyAction::depthDown, PhysicalKey::leftBracket, 3},
        {HotkeyAction::depthReset, PhysicalKey::digit0, 4},
        {HotkeyAction::pinOnTop, PhysicalKey::p, 5},
        {HotkeyAction::showWindow, PhysicalKey::w, 6},
    };
    ASSERT_EQ(keys->registered.size(), 6u);
    for (const auto& e : table) {
        SCOPED_TRACE(e.id);
        const auto& entry = keys->registered.at(e.id);
        EXPECT_EQ(entry.key, e.key);
        EXPECT_EQ(entry.identity.signature, HotkeyManager::hotkeySignature);
        EXPECT_EQ(HotkeyManager::hotkeyID(e.action), e.id);
    }
    EXPECT_EQ(mark.lines(),
              std::vector<std::string>{"hotkey: registered 6/6 (Ctrl+Alt + S ] [ 0 P W)"});
}

TEST_F(Manager, FailuresAreReportedPerActionWithTheirStatus) {
    keys->failures[PhysicalKey::rightBracket] = platform::GlobalHotkeys::kHeldByAnotherClient;
    keys->failures[PhysicalKey::w] = 11;  // BadAlloc: any other refusal
    test::LogMark mark;
    // The returned set names only the refused actions, so an empty set means that every key was
    // granted.
    EXPECT_EQ(manager->registerAll(), (std::set{HotkeyAction::depthUp, HotkeyAction::showWindow}));
    EXPECT_EQ(
        mark.lines(),
        (std::vector<std::string>{
            "hotkey: register Ctrl+Alt+] (depthUp) FAILED status=10 \u2014 taken by another app",
            "hotkey: register Ctrl+Alt+W (showWindow) FAILED status=11",
            "hotkey: registered 4/6 (Ctrl+Alt + S ] [ 0 P W)",
        }));
    // One refusal does not stop the rest: 6 minus 2 leaves 4.
    EXPECT_EQ(manager->registered().size(), 4u);
}

TEST_F(Manager, ReRegistrationKeepsTheHandlerAndUnregisterDropsIt) {
    manager->registerAll();
    test::LogMark mark;
    // The second call releases the first set before registering again, hence the single
    // "unregistered all" line and still six entries.
    manager->registerAll();
    EXPECT_EQ(keys->installs, 1) << "an installed handler is kept";
    EXPECT_EQ(keys->registered.size(), 6u);
    EXPECT_EQ(mark.count("hotkey: unregistered all"), 1);

    // With true only the keys go and the handler stays; the call with false further down drops the
    // handler too.
    manager->unregister(true);
    EXPECT_TRUE(keys->registered.empty());
    EXPECT_TRUE(keys->handlerInstalled());
    test::LogMark quiet;
    manager->unregister(false);
    EXPECT_FALSE(keys->handlerInstalled());
    EXPECT_TRUE(quiet.lines().empty()) << "nothing was registered any more";
}

TEST_F(Manager, AFailedHandlerIsLoggedAndRegistrationGoesOn) {
    keys->installStatus = 1;
    test::LogMark mark;
    // The result speaks for the keys alone, so a handler that failed to install shows up only in
    // the log.
    EXPECT_TRUE(manager->registerAll().empty());
    EXPECT_TRUE(mark.contains("hotkey: xcb_connect FAILED status=1"));
    EXPECT_EQ(keys->registered.size(), 6u);
}

TEST_F(Manager, APressArrivesOnALaterTurnWithItsTimeAndForeignOnesAreIgnored) {
    manager->registerAll();
    // This time is above 0x7FFFFFFF, so it checks that the upper half of the 32-bit range arrives
    // unchanged. The next press gives no time and arrives as 0.
    ASSERT_TRUE(keys->press(PhysicalKey::leftBracket, 0x80001234u));
    ASSERT_TRUE(keys->press(PhysicalKey::w));
    EXPECT_TRUE(presses.empty()) << "never inside the key event's handling";
    QCoreApplication::processEvents();
    EXPECT_EQ(presses, (std::vector{HotkeyAction::depthDown, HotkeyAction::showWindow}));
    EXPECT_EQ(pressTimes, (std::vector<platform::ServerTime>{0x80001234u, 0}));

    presses.clear();
    // A valid id under another signature, then the manager's own signature with 0 and 7, the ids
    // just outside 1 to 6.
    keys->pressIdentity({0x12345678, 1});
    keys->pressIdentity({HotkeyManager::hotkeySignature, 0});
    keys->pressIdentity({HotkeyManager::hotkeySignature, 7});
    // Without this turn the list would be empty even if the presses had been accepted.
    QCoreApplication::processEvents();
    EXPECT_TRUE(presses.empty());
}

}  // namespace
}  // namespace ovistra
