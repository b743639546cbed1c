#include "platform/ResourcePaths.h"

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

std::filesystem::path resourceDir() {
    static const std::filesystem::path dir = [] {
        if (auto found = resourceDirectory()) {
            return *found;
        }
#ifdef OVISTRA_BUILD_RESOURCE_DIR
        return std::filesystem::path(OVISTRA_BUILD_RESOURCE_DIR);
#else
        return std::filesystem::path();
#endif
    }();
    return dir;
}

std::filesystem::path resourcePath(std::string_view relative) {
    return resourceDir() / std::filesystem::path(relative);
}

}  // namespace ovistra::platform
