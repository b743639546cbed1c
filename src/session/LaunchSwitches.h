#pragma once

#include <optional>
#include <string>
#include <vector>

namespace ovistra {

// The diagnostic switches of the command line; there are no others.
struct LaunchSwitches {
    struct Size {
        int width = 0;
        int height = 0;
        bool operator==(const Size&) const = default;
    };
    struct UpdatePackage {
        std::string url;
        std::string sha256;
        // Base64 Ed25519 signature of the digest; empty: unsigned (the updater refuses it).
        std::string sig;
        bool operator==(const UpdatePackage&) const = default;
    };

    // "--avctest": the Remote Screen parameter-set self-test, then exit; nothing else starts.
    bool avcTest = false;
    // "--test-vscreen=WxH": the working-screen test.
    std::optional<Size> testVScreen;
    // The "--test-vscreen=" argument when its value is not WxH (the launch says so, then goes
    // on without the test).
    std::optional<std::string> ignoredVScreen;
    // "--test-osd=<folder>": write the on-screen-display samples there, then exit.
    std::optional<std::string> testOSDFolder;
    // "--test-update=<url>|<sha256>[|<sig>]": run the updater on that package (test builds only).
    std::optional<UpdatePackage> testUpdate;

    // A run of a self-test or a test switch, which ends by itself: not an instance of the
    // application (it may run beside one).
    bool diagnosticRun() const { return avcTest || testVScreen || testOSDFolder || testUpdate; }

    bool operator==(const LaunchSwitches&) const = default;
};

// `args` without the program name. For each switch the first argument with its prefix counts
// and later ones are ignored; a malformed value leaves the switch off. "--test-update=" is
// honoured only when `allowTestUpdate` (builds made for tests).
LaunchSwitches parseLaunchSwitches(const std::vector<std::string>& args, bool allowTestUpdate);

}  // namespace ovistra
