// The real application starting a conversion: its output window, which takes no focus, is shown
// full screen over the glasses without asking to be activated. It was shown with the toolkit's
// full-screen call, which also asks for the activation; the toolkit refused it and wrote
// "requestActivate() called for QWindow(...) which has Qt::WindowDoesNotAcceptFocus set." to
// standard error at every conversion start.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "platform_x11/PrivateXServer.h"
#include "support/AppRun.h"
#include "support/TestSupport.h"

namespace ovistra {
namespace {

using namespace std::chrono_literals;

// A desk and wide glasses side by side; a session starts by itself at the launch.
constexpr const char* kSettings =
    R"({"autoStartEnabled": true, "guideDialogEnabled": false, "launchReminderSuppressed": true,
        "sourceKey": "0-0-0-Desk", "outputKey": "0-0-0-XREAL-One", "depthQuality": "fast"})";

TEST(OutputWindowApp, AConversionStartAsksNoActivationOfTheWindowThatTakesNoFocus) {
    PrivateXServer server{"5760x1080x24"};
    ASSERT_TRUE(server.ok());
    ASSERT_TRUE(server.xrandr({"--setmonitor", "Desk", "1920/508x1080/286+0+0", "screen"}));
    ASSERT_TRUE(server.xrandr({"--setmonitor", "XREAL-One", "3840/1016x1080/286+1920+0", "none"}));

    test::AppUser user(kSettings);
    test::Launch launch;
    launch.environment.insert("DISPLAY", server.display());
    test::AppRun app(user, launch);
    ASSERT_TRUE(app.waitForLine("status: running", 1, 60s)) << app.failureReport();
    // Pictures reach the output window: it has been shown by then.
    ASSERT_TRUE(app.waitForLine("fps capture=", 1, 30s)) << app.failureReport();
    EXPECT_EQ(app.occurrencesInOutput("Qt::WindowDoesNotAcceptFocus"), 0) << app.output();
    EXPECT_EQ(app.occurrencesInOutput("requestActivate()"), 0) << app.output();
    ASSERT_TRUE(app.running()) << app.failureReport();
    EXPECT_TRUE(app.quit()) << app.tail();
}

}  // namespace
}  // namespace ovistra
