#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ovistra {

// The process-wide application log: "ovistra.log" and its previous generation "ovistra.sub.log"
// under $XDG_STATE_HOME/Ovistra, rotated above 5,242,880 bytes. Usable from every thread; the
// folder and the file are made by the first write.
struct AppLog {
    AppLog() = delete;

    static void write(std::string_view message);
    static std::optional<std::string> tail(std::uint64_t maxBytes);
    static std::optional<std::string> gzippedTail(std::uint64_t maxBytes);

    static std::filesystem::path directory();
    static std::filesystem::path fileURL();
    static std::filesystem::path rotatedURL();
};

}  // namespace ovistra
