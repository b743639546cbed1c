#include "platform/ResourcePaths.h"

#include <system_error>

namespace ovistra::platform {

namespace {

std::filesystem::path executableDirectory() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : exe.parent_path();
}

bool isDirectory(const std::filesystem::path& p) {
    std::error_code ec;
    return !p.empty() && std::filesystem::is_directory(p, ec);
}

}  // namespace

std::optional<std::filesystem::path> resourceDirectory() {
    const auto exeDir = executableDirectory();
    if (auto beside = exeDir / "resources"; isDirectory(beside)) {
        return beside;
    }
    if (auto installed = exeDir.parent_path() / "share" / "ovistra"; isDirectory(installed)) {
        return installed;
    }
#ifdef OVISTRA_BUILD_RESOURCE_DIR
    if (std::filesystem::path build = OVISTRA_BUILD_RESOURCE_DIR; isDirectory(build)) {
        return build;
    }
#endif
    return std::nullopt;
}

std::optional<std::filesystem::path> findResource(std::string_view relativePath) {
    auto dir = resourceDirectory();
    if (!dir) {
        return std::nullopt;
    }
    auto p = *dir / relativePath;
    std::error_code ec;
    if (!std::filesystem::exists(p, ec)) {
        return std::nullopt;
    }
    return p;
}

}  // namespace ovistra::platform
