/*
 * Finds the running executable through /proc/self/exe and returns the first candidate folder that
 * exists.
 */
#include "platform/ResourcePaths.h"

#include <system_error>

namespace ovistra::platform {

std::filesystem::path resourceDirectory() {
    std::error_code error;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        return {};
    }
    const std::filesystem::path dir = exe.parent_path();
    // For /opt/b/tests/run this tries /opt/b/tests/resources, /opt/b/resources, /opt/resources,
    // then /opt/b/share/ovistra; the earliest match wins.
    for (const auto& candidate : {dir / "resources", dir.parent_path() / "resources",
                                  dir.parent_path().parent_path() / "resources",
                                  dir.parent_path() / "share" / "ovistra"}) {
        if (std::filesystem::is_directory(candidate, error)) {
            return candidate;
        }
    }
    return {};
}

}  // namespace ovistra::platform
