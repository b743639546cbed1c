#pragma once

#include <QList>
#include <QSslCertificate>
#include <QString>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/LogSink.h"
#include "services/BackendTypes.h"

namespace ovistra {

namespace platform {
class ArchiveReader;
}

// Why an update run ended without installing; `description()` is the text of the log's
// "update: TEST run failed: " line.
enum class UpdaterError {
    download,
    checksum,
    signature,
    unzip,
    notWritable,
    swap,
    notInstalled,
    runningPrevious,
    busy,
    libraryCheck,
};
const char* description(UpdaterError error);

struct UpdaterFailure {
    UpdaterError error;
};

// The installed application folder ("Ovistra.app": bin/ovistra, share/ovistra/ and the
// marker), as `make install` lays it out.
namespace AppBundle {
inline constexpr const char* kMarker = "ovistra-app.marker";
inline constexpr const char* kPreviousName = "Ovistra.previous.app";
inline constexpr const char* kExecutable = "bin/ovistra";
// The folder that holds `executable` as its bin/ovistra, when that folder carries the marker;
// empty otherwise (a build tree, a copied binary).
std::filesystem::path containing(const std::filesystem::path& executable);
bool isBundle(const std::filesystem::path& folder);
}  // namespace AppBundle

// Everything a run needs from outside; the application fills it in (AppUpdates), tests put
// their own server's authority, key, library check and relaunch in.
struct UpdaterConfig {
    // Deflate packs the installed application folder to 41 % of its size (111 MiB in a 46 MiB
    // zip: 2.4 times); 16 times leaves room for far more compressible content (text packs 5 to
    // 10 times), while a package of zeros stops within 16 times its own size.
    static constexpr std::uint64_t kMaxExpansion = 16;

    // The running application folder; must carry the marker.
    std::filesystem::path bundle;
    // Base64 of the Ed25519 public key the packages are signed with (empty: nothing installs).
    QString publicKeyBase64;
    QList<QSslCertificate> extraCaCertificates;
    // Test builds only: http://127.0.0.1 for black-box runs.
    bool allowLoopbackHttp = false;
    std::int64_t maxPackageBytes = std::int64_t(1) << 30;
    // What a package may unpack to: the smaller of this (about 9 times the 111 MiB application
    // folder) and `maxExpansion` times the package's own size (0: this alone), so that a
    // package that inflates far beyond what an application compresses to is refused early.
    std::uint64_t maxUnpackedBytes = std::uint64_t(1) << 30;
    std::uint64_t maxExpansion = kMaxExpansion;
    std::chrono::milliseconds idleTimeout{60'000};
    std::chrono::milliseconds progressInterval{100};
    // Opens the downloaded zip.
    std::function<std::unique_ptr<platform::ArchiveReader>(const std::filesystem::path&)>
        openArchive;
    // Runs the new executable's self-test; returns its exit status (0: it loads on this system).
    std::function<int(const std::filesystem::path& executable)> libraryCheck;
    // Starts the new executable once this process (`pid`) has ended; false when it cannot.
    std::function<bool(const std::filesystem::path& executable, qint64 pid)> relaunch;
    // Asks the application to quit through its normal teardown (from any thread).
    std::function<void()> requestQuit;
    LogSink log;
};

// The self-updater: download, check, unpack, try, swap, relaunch.
class Updater {
public:
    struct Phase {
        enum class Kind { downloading, installing };
        Kind kind = Kind::downloading;
        double fraction = 0;  // downloading: received ÷ announced, or -1 without a length
    };

    Updater() = delete;

    // Runs in the calling thread (never the GUI thread: it blocks) and reports each phase there.
    // Throws UpdaterFailure; on success the new version is in place, its start is arranged and
    // the application was asked to quit.
    static void perform(const AppUpdatePayload& update, const UpdaterConfig& config,
                        const std::function<void(const Phase&)>& onPhase);

    // At launch: removes "Ovistra.previous.app" beside `bundle`, unless `bundle` is not an
    // installed application folder or is that previous folder itself.
    static void cleanupPreviousVersion(const std::filesystem::path& bundle, const LogSink& log);

    // The executable's self-test: `executable --avctest`, bounded.
    static int runSelfTest(const std::filesystem::path& executable, const QStringList& arguments,
                           std::chrono::milliseconds bound);
    // Starts `/bin/sh -c <script> ovistra-relaunch <executable> <pid>`: the script waits (bounded)
    // for `pid` to end, then execs the executable. The path is an argument, never script text.
    static bool relaunchAfterExit(const std::filesystem::path& executable, qint64 pid);
    static const char* relaunchScript();

    // The package address as the log shows it: without query, fragment and user info.
    static QString loggableURL(const QUrl& url);
};

}  // namespace ovistra
