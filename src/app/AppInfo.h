#pragma once

#include <QIcon>
#include <QPixmap>
#include <optional>

namespace ovistra {

// Application-wide constants.
struct AppInfo {
    AppInfo() = delete;

    // The application image: the icon drawn at 512 × 512 ("icons/app/ovistra-512.png" of the
    // resources, beside the executable in the build tree, <prefix>/share/ovistra when
    // installed); absent when missing or not an image. Loaded once, on first use.
    static const std::optional<QPixmap>& logo();

    // The application icon with every size drawn for it (16 to 512), for the windows and the
    // tray; empty when the resources lack them. Loaded once, on first use.
    static const QIcon& icon();
};

}  // namespace ovistra
