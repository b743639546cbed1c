#include "platform/ResourcePaths.h"

#include <system_error>

namespace ovistra::platform {

namespace {

std::filesystem::path installedDir() {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    auto dir = exe.parent_path().parent_path() / "share" / "ovistra";
    return std::filesystem::is_directory(dir, ec) ? dir : std::filesystem::path{};
}

}  // namespace

std::filesystem::path resourceDir() {
    static const std::filesystem::path dir = [] {
        auto installed = installedDir();
        return installed.empty() ? std::filesystem::path(OVISTRA_BUILD_RESOURCE_DIR) : installed;
    }();
    return dir;
}

std::filesystem::path resourcePath(std::string_view relative) {
    return resourceDir() / std::filesystem::path(relative);
}

}  // namespace ovistra::platform
