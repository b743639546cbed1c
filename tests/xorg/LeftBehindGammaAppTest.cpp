// The application itself on the dummy Xorg with a display record whose "original" gamma is black:
// it once put that black on both outputs at launch, logged it as restored and deleted the record,
// so that the screens stayed dark after the quit and no later launch lit them. (A recorded ramp
// that can be shown is still put back: FullDiskApp's killed run.) A screenshot would not show
// it: the dummy driver's framebuffer is read before the gamma.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "displays/DisplaysLeftBehind.h"
#include "support/AppRun.h"
#include "support/TestSupport.h"
#include "xorg/DummyDesk.h"
#include "xorg/TrayMenu.h"

namespace ovistra {
namespace {

namespace fs = std::filesystem;
using test::DummyDesk;

constexpr const char* kSettings =
    R"({"guideDialogEnabled": false, "launchReminderSuppressed": true})";

// The ramps of the output's CRTC as the record holds them, with every level set to `level`.
platform::GammaRamps rampsOf(DummyDesk& desk, const std::string& output, std::uint16_t level) {
    const std::size_t n = desk.gammaRamp(output).size() / 3;
    const std::vector<std::uint16_t> channel(n, level);
    return {desk.crtcId(output), channel, channel, channel};
}

void lightTwoOutputs(DummyDesk& desk) {
    ASSERT_TRUE(desk.ok());
    ASSERT_TRUE(desk.light("DUMMY0", 1920, 1080, 0, 0));
    ASSERT_TRUE(desk.light("DUMMY1", 1920, 1080, 1920, 0));
    desk.setPrimary("DUMMY0");
    desk.fitFramebuffer();
}

// A display record of these "original" gamma ramps; its path.
fs::path recordGamma(const test::AppUser& user, const std::vector<platform::GammaRamps>& ramps) {
    const fs::path record = user.stateFolder() / "display-changes.json";
    fs::create_directories(record.parent_path());
    test::writeFile(record,
                    QJsonDocument(QJsonObject{{"gamma", DisplaysLeftBehind::gammaJson(ramps)}})
                        .toJson(QJsonDocument::Compact)
                        .toStdString());
    return record;
}

// A display record whose "original" gamma of both outputs is black; its path.
fs::path recordBlackGamma(const test::AppUser& user, DummyDesk& desk) {
    return recordGamma(user, {rampsOf(desk, "DUMMY0", 0), rampsOf(desk, "DUMMY1", 0)});
}

// An output as a crashed blank-out left it: black. Its ramp is put back when the case ends,
// whatever the application did.
class LeftBlack {
public:
    LeftBlack(DummyDesk& desk, std::string output)
        : desk_(desk), output_(std::move(output)), ramp_(desk.gammaRamp(output_)) {
        black_ = !ramp_.empty() && !test::allZero(ramp_) &&
                 desk_.setGammaRamp(output_, std::vector<std::uint16_t>(ramp_.size(), 0)) &&
                 test::allZero(desk_.gammaRamp(output_));
    }
    ~LeftBlack() { desk_.setGammaRamp(output_, ramp_); }
    LeftBlack(const LeftBlack&) = delete;
    LeftBlack& operator=(const LeftBlack&) = delete;

    bool black() const { return black_; }
    const std::vector<std::uint16_t>& before() const { return ramp_; }

private:
    DummyDesk& desk_;
    std::string output_;
    std::vector<std::uint16_t> ramp_;
    bool black_ = false;
};

// A plain ramp of `levels` on every channel (red, then green, then blue): from black up to full
// white, never falling.
void expectPlain(const std::vector<std::uint16_t>& ramp, std::size_t levels) {
    ASSERT_EQ(ramp.size(), 3 * levels);
    for (std::size_t channel = 0; channel < 3; ++channel) {
        const auto first = ramp.begin() + static_cast<std::ptrdiff_t>(channel * levels);
        const auto last = first + static_cast<std::ptrdiff_t>(levels);
        EXPECT_TRUE(std::is_sorted(first, last)) << "channel " << channel;
        EXPECT_EQ(*first, 0) << "channel " << channel;
        EXPECT_EQ(*(last - 1), 0xffff) << "channel " << channel << " lit to full white";
    }
}

TEST(LeftBehindGammaApp, ABlackGammaRecordLeavesTheOutputsLit) {
    OVISTRA_NEED_DUMMY_XORG();
    DummyDesk desk;
    ASSERT_NO_FATAL_FAILURE(lightTwoOutputs(desk));
    const auto before0 = desk.gammaRamp("DUMMY0");
    const auto before1 = desk.gammaRamp("DUMMY1");
    ASSERT_FALSE(before0.empty());
    ASSERT_FALSE(test::allZero(before0));
    ASSERT_FALSE(test::allZero(before1));

    test::AppUser user(kSettings);
    const fs::path record = recordBlackGamma(user, desk);

    test::AppRun app(user, DummyDesk::appLaunch());
    ASSERT_TRUE(app.waitForOutput("hw: ")) << app.output();
    test::writeFile(test::outputDir() / "left-behind-black-gamma.txt", app.output());
    for (const std::string output : {"DUMMY0", "DUMMY1"}) {
        EXPECT_EQ(
            app.occurrencesInOutput("launch: the recorded gamma of scan-out " +
                                    std::to_string(desk.crtcId(output)) +
                                    " is damaged (black or falling) \u2014 cleared, the output "
                                    "left as it is"),
            1)
            << app.output();
    }
    EXPECT_EQ(app.occurrencesInOutput("launch: restored the gamma"), 0);
    EXPECT_EQ(desk.gammaRamp("DUMMY0"), before0) << "lit at launch";
    EXPECT_EQ(desk.gammaRamp("DUMMY1"), before1);
    EXPECT_FALSE(fs::exists(record)) << "the damaged record is cleared";

    ASSERT_TRUE(app.quit()) << app.output();
    EXPECT_TRUE(test::serverShows([&] { return desk.gammaRamp("DUMMY0"); }, before0))
        << "lit after the quit";
    EXPECT_TRUE(test::serverShows([&] { return desk.gammaRamp("DUMMY1"); }, before1));
}

// A crash in a blank-out whose record was damaged left the output black: the launch cannot put
// back what was there, but it does not leave the screen dark either.
TEST(LeftBehindGammaApp, ADamagedRecordOverABlackOutputLightsItWithAPlainRamp) {
    OVISTRA_NEED_DUMMY_XORG();
    DummyDesk desk;
    ASSERT_NO_FATAL_FAILURE(lightTwoOutputs(desk));
    const auto before1 = desk.gammaRamp("DUMMY1");
    const LeftBlack black0(desk, "DUMMY0");
    ASSERT_TRUE(black0.black());

    test::AppUser user(kSettings);
    const fs::path record = recordBlackGamma(user, desk);

    test::AppRun app(user, DummyDesk::appLaunch());
    ASSERT_TRUE(app.waitForOutput("hw: ")) << app.output();
    EXPECT_EQ(app.occurrencesInOutput("launch: the recorded gamma of scan-out " +
                                      std::to_string(desk.crtcId("DUMMY0")) +
                                      " is damaged (black or falling) and the output is black "
                                      "\u2014 cleared, a plain ramp put back"),
              1)
        << app.output();
    const auto relit = desk.gammaRamp("DUMMY0");
    expectPlain(relit, black0.before().size() / 3);
    EXPECT_EQ(desk.gammaRamp("DUMMY1"), before1) << "a lit output keeps its ramp";
    EXPECT_FALSE(fs::exists(record));
    ASSERT_TRUE(app.quit()) << app.output();
    EXPECT_TRUE(test::serverShows([&] { return desk.gammaRamp("DUMMY0"); }, relit))
        << "still lit after the quit";
}

// A crashed blank-out left both outputs black, and the record cannot light them: one that rises
// but stays near black (all 0, the last level 1) was "restored" and one of the wrong length (16
// levels) failed to restore; either way the record was cleared and the screens stayed dark for
// good. Whatever the record, the outputs are lit after the launch, and stay lit after the quit.
TEST(LeftBehindGammaApp, ARecordThatCannotLightABlackOutputLeavesItPlain) {
    OVISTRA_NEED_DUMMY_XORG();
    const struct {
        const char* what;
        std::size_t levels;  // of the recorded ramp; 0 for the CRTC's own
        bool nearBlack;      // else a plain rise
        // The line for each output, by its CRTC and the CRTC's levels.
        std::string (*line)(const std::string& crtc, std::size_t levels);
        std::string once;  // a line for both outputs; none when empty
    } cases[] = {
        {"near-black", 0, true,
         [](const std::string& crtc, std::size_t) {
             return "launch: the restored gamma of scan-out " + crtc +
                    " leaves the output black or near black \u2014 a plain ramp put back";
         },
         "launch: restored the gamma of 2 scan-out(s) a previous run left black"},
        {"16-levels", 16, false,
         [](const std::string& crtc, std::size_t levels) {
             return "launch: the recorded gamma of scan-out " + crtc +
                    " is damaged (16 levels where the scan-out has " + std::to_string(levels) +
                    ") and the output is black \u2014 cleared, a plain ramp put back";
         },
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DummyDesk desk;
        ASSERT_NO_FATAL_FAILURE(lightTwoOutputs(desk));
        const std::size_t levels = desk.gammaRamp("DUMMY0").size() / 3;
        ASSERT_GT(levels, 16u);
        const LeftBlack black0(desk, "DUMMY0");
        const LeftBlack black1(desk, "DUMMY1");
        ASSERT_TRUE(black0.black() && black1.black());

        std::vector<std::uint16_t> channel(c.levels == 0 ? levels : c.levels, 0);
        for (std::size_t i = 0; i < channel.size(); ++i) {
            channel[i] = c.nearBlack
                             ? (i + 1 == channel.size() ? 1 : 0)
                             : static_cast<std::uint16_t>(i * 0xffff / (channel.size() - 1));
        }
        test::AppUser user(kSettings);
        std::vector<platform::GammaRamps> recorded;
        for (const std::string output : {"DUMMY0", "DUMMY1"}) {
            recorded.push_back({desk.crtcId(output), channel, channel, channel});
        }
        const fs::path record = recordGamma(user, recorded);

        test::AppRun app(user, DummyDesk::appLaunch());
        ASSERT_TRUE(app.waitForOutput("hw: ")) << app.output();
        test::writeFile(test::outputDir() / ("left-behind-gamma-" + std::string(c.what) + ".txt"),
                        app.output());
        std::map<std::string, std::vector<std::uint16_t>> atLaunch;
        for (const std::string output : {"DUMMY0", "DUMMY1"}) {
            SCOPED_TRACE(output);
            EXPECT_EQ(app.occurrencesInOutput(c.line(std::to_string(desk.crtcId(output)), levels)),
                      1)
                << app.output();
            atLaunch[output] = desk.gammaRamp(output);
            expectPlain(atLaunch[output], levels);
        }
        EXPECT_EQ(app.occurrencesInOutput("launch: restored the gamma"), c.once.empty() ? 0 : 1);
        if (!c.once.empty()) {
            EXPECT_EQ(app.occurrencesInOutput(c.once), 1) << app.output();
        }
        EXPECT_EQ(app.occurrencesInOutput("gamma restore FAILED"), 0) << app.output();
        EXPECT_FALSE(fs::exists(record));

        ASSERT_TRUE(app.quit()) << app.output();
        for (const std::string output : {"DUMMY0", "DUMMY1"}) {
            EXPECT_TRUE(test::serverShows([&] { return desk.gammaRamp(output); }, atLaunch[output]))
                << output << " still lit after the quit";
        }
    }
}

}  // namespace
}  // namespace ovistra
