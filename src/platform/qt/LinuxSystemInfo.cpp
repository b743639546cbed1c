/*
 * Gathers facts about the machine from sysfs, the device tree, sysconf, Qt, an OpenGL context and
 * the system bus. Only the machine model and the thermal state are read below root_; the other
 * queries ask the running system whatever the root is. Each query reads afresh and caches nothing.
 * The optional facts come back as nullopt when their source is missing or unusable, and the memory
 * size as 0.
 */
#include "platform/qt/LinuxSystemInfo.h"

#include <unistd.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QSysInfo>
#include <fstream>
#include <sstream>

namespace ovistra::platform {

namespace {

// A file that holds nothing but trailing filler counts as missing, so callers need no check for an
// empty string.
std::optional<std::string> readTrimmed(const std::filesystem::path& p) {
    std::ifstream in(p);
    if (!in) {
        return std::nullopt;
    }
    std::stringstream ss;
    ss << in.rdbuf();
    std::string s = ss.str();
    // Device-tree strings end in NUL; sysfs lines in a newline.
    while (!s.empty() && (s.back() == '\n' || s.back() == '\0' || s.back() == ' ')) {
        s.pop_back();
    }
    if (s.empty()) {
        return std::nullopt;
    }
    return s;
}

// std::stol throws on text that does not start with a number and on overflow; both become nullopt.
// Text after the number is ignored.
std::optional<long> readNumber(const std::filesystem::path& p) {
    auto s = readTrimmed(p);
    if (!s) {
        return std::nullopt;
    }
    try {
        return std::stol(*s);
    } catch (...) {
        return std::nullopt;
    }
}

// Ranks a trip type so that the worst one reached can be kept with std::max; thermalState() maps
// the ranks back to states. An unknown type ranks 0 and so never raises the result.
int severity(const std::string& tripType) {
    if (tripType == "critical" || tripType == "hot") return 3;
    if (tripType == "passive") return 2;
    if (tripType == "active") return 1;
    return 0;
}

// How long the main thread may wait for power-profiles-daemon before the fact is left out.
constexpr int kDBusTimeoutMs = 300;

}  // namespace

LinuxSystemInfo::LinuxSystemInfo(std::filesystem::path sysRoot) : root_(std::move(sysRoot)) {}

std::string LinuxSystemInfo::osNameAndVersion() const {
    return QSysInfo::prettyProductName().toStdString();
}

std::optional<std::string> LinuxSystemInfo::machineModel() const {
    auto product = readTrimmed(root_ / "sys/class/dmi/id/product_name");
    if (product) {
        auto vendor = readTrimmed(root_ / "sys/class/dmi/id/sys_vendor");
        // The vendor is put in front only if the product name does not already start with it:
        // "Acme" and "Book 5" give "Acme Book 5", while "Acme Book 5" stays as it is. The
        // comparison is case-sensitive.
        return vendor && product->rfind(*vendor, 0) != 0 ? *vendor + " " + *product : *product;
    }
    return readTrimmed(root_ / "proc/device-tree/model");
}

std::optional<std::string> LinuxSystemInfo::gpuName() const {
    if (QGuiApplication::instance() == nullptr) {
        return std::nullopt;
    }
    QOffscreenSurface surface;
    surface.create();
    QOpenGLContext context;
    // glGetString needs a current context, hence the offscreen surface, which spares opening a
    // window.
    if (!context.create() || !context.makeCurrent(&surface)) {
        return std::nullopt;
    }
    const auto* renderer =
        reinterpret_cast<const char*>(context.functions()->glGetString(GL_RENDERER));
    std::optional<std::string> name;
    if (renderer != nullptr && *renderer != '\0') {
        // Copies the text while the context is still current, since the pointer belongs to the GL
        // implementation.
        name = renderer;
    }
    context.doneCurrent();
    return name;
}

std::uint64_t LinuxSystemInfo::physicalMemoryBytes() const {
    long pages = sysconf(_SC_PHYS_PAGES);
    long pageSize = sysconf(_SC_PAGESIZE);
    // sysconf gives -1 for a value it cannot determine. Both factors are widened before
    // multiplying, so the product does not overflow a 32-bit long.
    return pages > 0 && pageSize > 0
               ? static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize)
               : 0;
}

std::optional<ThermalState> LinuxSystemInfo::thermalState() const {
    std::error_code ec;
    const auto base = root_ / "sys/class/thermal";
    bool anyZone = false;
    int worst = 0;
    // With the error code a missing folder gives an empty loop instead of an exception, and
    // anyZone then stays false.
    for (const auto& entry : std::filesystem::directory_iterator(base, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("thermal_zone", 0) != 0) {
            continue;
        }
        auto temp = readNumber(entry.path() / "temp");
        if (!temp) {
            continue;
        }
        // A readable temperature is enough to count: a zone without trip points reports nominal,
        // not nullopt.
        anyZone = true;
        for (int i = 0; i < 32; ++i) {
            auto tripTemp =
                readNumber(entry.path() / ("trip_point_" + std::to_string(i) + "_temp"));
            auto tripType =
                readTrimmed(entry.path() / ("trip_point_" + std::to_string(i) + "_type"));
            // Trip points are numbered from 0 without gaps, so the first incomplete pair ends the
            // zone's list.
            if (!tripTemp || !tripType) {
                break;
            }
            // Trip temperatures of 0 or below are ignored, as any normal reading would exceed
            // them. At 86000 with a passive trip at 85000 and a critical one at 100000, only the
            // passive one is reached: worst becomes 2, which is serious.
            if (*tripTemp > 0 && *temp >= *tripTemp) {
                worst = std::max(worst, severity(*tripType));
            }
        }
    }
    if (!anyZone) {
        return std::nullopt;
    }
    switch (worst) {
        case 3:
            return ThermalState::critical;
        case 2:
            return ThermalState::serious;
        case 1:
            return ThermalState::fair;
        default:
            return ThermalState::nominal;
    }
}

std::optional<bool> LinuxSystemInfo::lowPowerMode() const {
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        return std::nullopt;
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall("net.hadess.PowerProfiles", "/net/hadess/PowerProfiles",
                                       "org.freedesktop.DBus.Properties", "Get");
    call << QString("net.hadess.PowerProfiles") << QString("ActiveProfile");
    QDBusMessage reply = bus.call(call, QDBus::Block, kDBusTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return std::nullopt;
    }
    // Properties.Get wraps its result in a variant, so it is unwrapped before the text is read. A
    // value of another shape ends up as an empty string and is treated as unknown.
    const QString profile = reply.arguments().first().value<QDBusVariant>().variant().toString();
    if (profile.isEmpty()) {
        return std::nullopt;
    }
    return profile == "power-saver";
}

}  // namespace ovistra::platform
