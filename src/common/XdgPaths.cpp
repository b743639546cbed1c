/*
 * Finds the user's base directories, preferring the environment and otherwise building on the home
 * directory; nothing is created or cached here.
 */
#include "common/XdgPaths.h"

#include <cstdlib>

#include <pwd.h>
#include <unistd.h>

namespace ovistra {

namespace {

std::filesystem::path fromEnv(const char* name, const char* fallbackUnderHome) {
    // Unset, empty and relative values all fail this test and take the fallback.
    if (const char* value = std::getenv(name); value && value[0] == '/') {
        return value;
    }
    return homeDirectory() / fallbackUnderHome;
}

}  // namespace

std::filesystem::path homeDirectory() {
    if (const char* home = std::getenv("HOME"); home && home[0] != '\0') {
        return home;
    }
    // The password database answers when HOME is unset or empty, with /tmp as last resort.
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) {
        return pw->pw_dir;
    }
    return "/tmp";
}

std::filesystem::path configHome() {
    return fromEnv("XDG_CONFIG_HOME", ".config");
}
std::filesystem::path stateHome() {
    return fromEnv("XDG_STATE_HOME", ".local/state");
}
std::filesystem::path dataHome() {
    return fromEnv("XDG_DATA_HOME", ".local/share");
}

}  // namespace ovistra
