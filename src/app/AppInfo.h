#pragma once

#include <QPixmap>
#include <optional>

namespace ovistra {

// Application-wide constants.
struct AppInfo {
    AppInfo() = delete;

    // The application image "logo.png" from the resources (beside the executable in the build
    // tree, <prefix>/share/ovistra when installed); absent when missing or not an image.
    // Loaded once, on first use.
    static const std::optional<QPixmap>& logo();
};

}  // namespace ovistra
