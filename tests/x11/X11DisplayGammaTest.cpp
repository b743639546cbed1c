#include <cerrno>
#include <chrono>
#include <csignal>
#include <thread>

#include <gtest/gtest.h>

#include "common/AppLog.h"
#include "engine/BlankoutWindow.h"
#include "platform/x11/X11DisplayGamma.h"
#include "x11/X11TestDisplay.h"

namespace ovistra {
namespace {

std::vector<std::uint16_t> identityRamp(std::size_t n) {
    std::vector<std::uint16_t> r(n);
    for (std::size_t i = 0; i < n; ++i) {
        r[i] = static_cast<std::uint16_t>(i * 65535 / (n - 1));
    }
    return r;
}

// Gamma ramps of the one Xvfb CRTC; the test's own ramp is set first and the server's is put
// back at the end, whatever happened in between.
class X11DisplayGammaTest : public ::testing::Test {
protected:
    void SetUp() override {
        crtc = x.firstCrtc();
        ASSERT_NE(crtc, 0u);
        original = x.redRamp(crtc);
        ASSERT_FALSE(original.empty());
        identity = identityRamp(original.size());
        x.setRamp(crtc, identity);
    }
    void TearDown() override { x.setRamp(crtc, original); }

    bool isBlack() {
        const auto r = x.redRamp(crtc);
        return std::all_of(r.begin(), r.end(), [](std::uint16_t v) { return v == 0; });
    }

    test::TestX x;
    test::TestMonitors monitors{{{"OVT-SRC", 0, 0, 1920, 1080}, {"OVT-OUT", 1920, 0, 3840, 1080}}};
    xcb_randr_crtc_t crtc = 0;
    std::vector<std::uint16_t> original;
    std::vector<std::uint16_t> identity;
};

TEST_F(X11DisplayGammaTest, BlankoutBlacksTheSourceCrtcAndRestoresItOnce) {
    auto gamma = platform::x11::makeX11DisplayGamma();
    BlankoutWindow blankout(*gamma);
    const auto src = monitors.id("OVT-SRC");

    blankout.show(src);
    EXPECT_TRUE(blankout.gammaBlacked());
    EXPECT_TRUE(isBlack());
    blankout.show(src);  // a second show keeps one blacked table, and the original to restore
    EXPECT_TRUE(isBlack());
    blankout.close();
    EXPECT_EQ(x.redRamp(crtc), identity);
    // A second close restores nothing more: a ramp set in between stays.
    std::vector<std::uint16_t> other(identity.size(), 1234);
    x.setRamp(crtc, other);
    blankout.close();
    EXPECT_EQ(x.redRamp(crtc), other);
}

// The source and the output carved out of one CRTC: darkening it would black out the 3D picture
// with the source, so it stays lit and the log says why.
TEST_F(X11DisplayGammaTest, ACrtcThatAlsoShowsTheOutputStaysLitAndIsLogged) {
    auto gamma = platform::x11::makeX11DisplayGamma();
    BlankoutWindow blankout(*gamma);
    const auto src = monitors.id("OVT-SRC");
    const auto out = monitors.id("OVT-OUT");

    blankout.show(src, out);
    EXPECT_FALSE(blankout.gammaBlacked());
    EXPECT_EQ(x.redRamp(crtc), identity);
    const std::string log = AppLog::tail(8192).value_or("");
    EXPECT_NE(log.find("blankout: gamma change refused on display " + std::to_string(src) +
                       ": CRTC " + std::to_string(crtc) + " also shows the output display " +
                       std::to_string(out) + ": left alone"),
              std::string::npos)
        << log;
    blankout.close();
    EXPECT_EQ(x.redRamp(crtc), identity);

    // Without an output display on it (a Remote Screen session) the same CRTC goes dark.
    blankout.show(src);
    EXPECT_TRUE(isBlack());
}

TEST_F(X11DisplayGammaTest, UnknownDisplayIsRefusedAndLeavesTheRampAlone) {
    auto gamma = platform::x11::makeX11DisplayGamma();
    BlankoutWindow blankout(*gamma);
    blankout.show(0xdeadbeef);
    EXPECT_FALSE(blankout.gammaBlacked());
    EXPECT_EQ(x.redRamp(crtc), identity);
}

// The record of a blacked table is what brings the display back after a crash: it is written
// before the table goes black, and without it the display stays lit.
TEST_F(X11DisplayGammaTest, TheOriginalIsRecordedFirstAndNoRecordMeansNoBlankout) {
    for (const bool writable : {true, false}) {
        auto gamma = platform::x11::makeX11DisplayGamma();
        std::vector<std::vector<platform::GammaRamps>> records;
        std::vector<bool> blackWhenRecorded;
        gamma->setRecorder([&](const std::vector<platform::GammaRamps>& ramps) {
            records.push_back(ramps);
            blackWhenRecorded.push_back(isBlack());
            return writable || ramps.empty() ? FileWriteResult{}
                                             : FileWriteResult{"No space left on device", ENOSPC};
        });
        BlankoutWindow blankout(*gamma);
        blankout.show(monitors.id("OVT-SRC"));
        ASSERT_FALSE(records.empty());
        ASSERT_EQ(records.front().size(), 1u);
        EXPECT_EQ(records.front().front().red, identity);
        EXPECT_FALSE(blackWhenRecorded.front());
        if (writable) {
            EXPECT_TRUE(blankout.gammaBlacked());
            EXPECT_TRUE(isBlack());
            blankout.close();
            EXPECT_TRUE(records.back().empty());
        } else {
            EXPECT_FALSE(blankout.gammaBlacked());
            EXPECT_EQ(x.redRamp(crtc), identity);
            EXPECT_TRUE(records.back().empty());  // the attempted record is withdrawn
            EXPECT_NE(AppLog::tail(4096).value_or("").find(
                          "could not be recorded in the state folder (No space left on device), "
                          "so the display is left lit"),
                      std::string::npos);
        }
    }
}

TEST_F(X11DisplayGammaTest, DestroyingTheOwnerRestoresTheRamp) {
    {
        auto gamma = platform::x11::makeX11DisplayGamma();
        BlankoutWindow blankout(*gamma);
        blankout.show(monitors.id("OVT-SRC"));
        EXPECT_TRUE(isBlack());
    }
    EXPECT_EQ(x.redRamp(crtc), identity);
}

TEST_F(X11DisplayGammaTest, ACrashRestoresTheRampFromTheSignalHandler) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto src = monitors.id("OVT-SRC");
    EXPECT_EXIT(
        {
            auto gamma = platform::x11::makeX11DisplayGamma();
            std::string error;
            if (!gamma->blacken(src, std::nullopt, &error)) {
                std::_Exit(3);
            }
            std::abort();
        },
        ::testing::KilledBySignal(SIGABRT), "");
    // The dead client's last requests reach the server on its own connection, which the server
    // may read after ours on a loaded machine: give it a bounded moment.
    for (int i = 0; i < 100 && x.redRamp(crtc) != identity; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(x.redRamp(crtc), identity);
}

}  // namespace
}  // namespace ovistra
