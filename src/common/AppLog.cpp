#include "common/AppLog.h"

#include "common/LogFile.h"
#include "common/XdgPaths.h"

namespace ovistra {

namespace {

LogFile& shared() {
    // Made once on first use (thread-safe static initialisation); the folder is read from the
    // environment at that moment.
    static LogFile log(LogFile::Options{.directory = stateHome() / "Ovistra"});
    return log;
}

}  // namespace

void AppLog::write(std::string_view message) {
    shared().write(message);
}
std::optional<std::string> AppLog::tail(std::uint64_t maxBytes) {
    return shared().tail(maxBytes);
}
std::optional<std::string> AppLog::gzippedTail(std::uint64_t maxBytes) {
    return shared().gzippedTail(maxBytes);
}
std::filesystem::path AppLog::directory() {
    return shared().directory();
}
std::filesystem::path AppLog::fileURL() {
    return shared().fileURL();
}
std::filesystem::path AppLog::rotatedURL() {
    return shared().rotatedURL();
}

}  // namespace ovistra
