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

// A display record whose "original" gamma of both outputs is black; its path.
fs::path recordBlackGamma(const test::AppUser& user, DummyDesk& desk) {
    const fs::path record = user.stateFolder() / "display-changes.json";
    fs::create_directories(record.parent_path());
    const auto gamma =
        DisplaysLeftBehind::gammaJson({rampsOf(desk, "DUMMY0", 0), rampsOf(desk, "DUMMY1", 0)});
    test::writeFile(
        record,
        QJsonDocument(QJsonObject{{"gamma", gamma}}).toJson(QJsonDocument::Compact).toStdString());
    return record;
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
    EXPECT_EQ(desk.gammaRamp("DUMMY0"), before0) << "lit after the quit";
    EXPECT_EQ(desk.gammaRamp("DUMMY1"), before1);
}

// A crash in a blank-out whose record was damaged left the output black: the launch cannot put
// back what was there, but it does not leave the screen dark either.
TEST(LeftBehindGammaApp, ADamagedRecordOverABlackOutputLightsItWithAPlainRamp) {
    OVISTRA_NEED_DUMMY_XORG();
    DummyDesk desk;
    ASSERT_NO_FATAL_FAILURE(lightTwoOutputs(desk));
    const auto before0 = desk.gammaRamp("DUMMY0");
    const auto before1 = desk.gammaRamp("DUMMY1");
    ASSERT_FALSE(test::allZero(before0));
    struct Relight {
        DummyDesk& desk;
        std::vector<std::uint16_t> ramp;
        ~Relight() { desk.setGammaRamp("DUMMY0", ramp); }
    } relight{desk, before0};
    ASSERT_TRUE(desk.setGammaRamp("DUMMY0", std::vector<std::uint16_t>(before0.size(), 0)));
    ASSERT_TRUE(test::allZero(desk.gammaRamp("DUMMY0")));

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
    ASSERT_EQ(relit.size(), before0.size());
    const std::size_t n = relit.size() / 3;
    for (std::size_t channel = 0; channel < 3; ++channel) {
        const auto first = relit.begin() + static_cast<std::ptrdiff_t>(channel * n);
        EXPECT_TRUE(std::is_sorted(first, first + static_cast<std::ptrdiff_t>(n)));
        EXPECT_EQ(*first, 0);
        EXPECT_EQ(*(first + static_cast<std::ptrdiff_t>(n - 1)), 0xffff) << "lit to full white";
    }
    EXPECT_EQ(desk.gammaRamp("DUMMY1"), before1) << "a lit output keeps its ramp";
    EXPECT_FALSE(fs::exists(record));
    ASSERT_TRUE(app.quit()) << app.output();
    EXPECT_EQ(desk.gammaRamp("DUMMY0"), relit) << "still lit after the quit";
}

}  // namespace
}  // namespace ovistra
