#include <gtest/gtest.h>

#include "platform/DesktopSettings.h"

namespace ovistra::platform {
namespace {

TEST(DesktopSettings, RunningDesktopFirstThenFirstInstalled) {
    struct Case {
        DesktopSettingsPane pane;
        std::string desktop;
        std::vector<std::string> installed;
        std::optional<DesktopSettingsCommand> launched;
    };
    // The first two cases install the same two programs, so only the desktop name can decide
    // between them. KDE with systemsettings still gives no command for screenCapture: having a
    // program is not enough.
    const Case cases[] = {
        {DesktopSettingsPane::displays,
         "KDE",
         {"gnome-control-center", "systemsettings"},
         DesktopSettingsCommand{"systemsettings", {"kcm_kscreen"}}},
        {DesktopSettingsPane::displays,
         "ubuntu:GNOME",
         {"gnome-control-center", "systemsettings"},
         DesktopSettingsCommand{"gnome-control-center", {"display"}}},
        {DesktopSettingsPane::displays, "", {"arandr"}, DesktopSettingsCommand{"arandr", {}}},
        {DesktopSettingsPane::accessibility, "XFCE", {}, std::nullopt},
        {DesktopSettingsPane::screenCapture, "KDE", {"systemsettings"}, std::nullopt},
    };
    for (const auto& c : cases) {
        // Stays empty unless the launch callback runs, so a false result must also mean nothing
        // was started.
        std::optional<DesktopSettingsCommand> launched;
        bool opened = openDesktopSettings(
            c.pane, c.desktop,
            [&](const std::string& p) {
                return std::find(c.installed.begin(), c.installed.end(), p) != c.installed.end();
            },
            [&](const DesktopSettingsCommand& cmd) {
                launched = cmd;
                return true;
            });
        EXPECT_EQ(opened, c.launched.has_value()) << c.desktop;
        EXPECT_EQ(launched, c.launched) << c.desktop;
    }
}

}  // namespace
}  // namespace ovistra::platform
