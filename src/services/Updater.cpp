#include "services/Updater.h"

#include <unistd.h>

#include <QLockFile>
#include <QProcess>
#include <QUrl>
#include <QUuid>
#include <atomic>

#include "platform/ArchiveReader.h"
#include "platform/ChildEnvironment.h"
#include "services/ArchiveExtractor.h"
#include "services/PackageDownload.h"
#include "services/PackageVerifier.h"

namespace ovistra {

namespace fs = std::filesystem;

namespace {

std::atomic<bool> gRunning{false};

constexpr const char* kStagingPrefix = ".ovistra-update-";

struct RunningFlag {
    RunningFlag() = default;
    ~RunningFlag() { gRunning = false; }
};

// Inside each staging folder, held by its run from the folder's making to its removal: a
// launch's clean-up (of an instance on another display, or a test run) removes only staging
// folders whose lock it can take, so never the folder of a run that is going on.
constexpr const char* kStagingLock = "run.lock";

QString qPath(const fs::path& p) {
    return QString::fromStdString(p.string());
}

// One run's staging folder, locked while the run lives and removed on every way out of it.
class StagingFolder {
public:
    explicit StagingFolder(fs::path path)
        : path_(std::move(path)), lock_(qPath(path_ / kStagingLock)) {}
    ~StagingFolder() { remove(); }
    StagingFolder(const StagingFolder&) = delete;
    StagingFolder& operator=(const StagingFolder&) = delete;

    const fs::path& path() const { return path_; }
    // Makes the folder and takes its lock; false when either fails.
    bool create() {
        std::error_code ec;
        fs::create_directories(path_, ec);
        return lock_.tryLock(0);
    }
    void remove() {
        if (lock_.isLocked()) {
            lock_.unlock();
        }
        std::error_code ec;
        fs::remove_all(path_, ec);
    }

private:
    fs::path path_;
    QLockFile lock_;
};

std::string str(const QString& s) {
    return s.toStdString();
}

bool acceptableScheme(const QUrl& url, bool allowLoopbackHttp) {
    if (url.scheme() == QLatin1String("https")) {
        return true;
    }
    return allowLoopbackHttp && url.scheme() == QLatin1String("http") &&
           url.host() == QLatin1String("127.0.0.1");
}

bool isExecutableFile(const fs::path& p) {
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(p, ec);
    return !ec && fs::is_regular_file(st) &&
           (st.permissions() & fs::perms::owner_exec) != fs::perms::none;
}

// The application folder the package brought: the first top-level folder (by name) ending in
// ".app"; empty when there is none.
fs::path unpackedBundle(const fs::path& unpacked) {
    std::vector<fs::path> apps;
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator(unpacked, ec)) {
        if (e.path().extension() == ".app" && e.is_directory(ec) && !e.is_symlink(ec)) {
            apps.push_back(e.path());
        }
    }
    std::sort(apps.begin(), apps.end());
    return apps.empty() ? fs::path() : apps.front();
}

// The smaller of the fixed cap and `maxExpansion` times the package (0: the fixed cap alone).
std::uint64_t unpackedCap(const UpdaterConfig& config, std::uint64_t packageBytes) {
    if (config.maxExpansion == 0 || packageBytes > config.maxUnpackedBytes / config.maxExpansion) {
        return config.maxUnpackedBytes;
    }
    return packageBytes * config.maxExpansion;
}

}  // namespace

const char* description(UpdaterError error) {
    switch (error) {
        case UpdaterError::download:
            return "download failed";
        case UpdaterError::checksum:
            return "checksum mismatch";
        case UpdaterError::signature:
            return "signature check failed";
        case UpdaterError::unzip:
            return "unzip failed";
        case UpdaterError::notWritable:
            return "app location not writable";
        case UpdaterError::swap:
            return "could not replace the app";
        case UpdaterError::notInstalled:
            return "not an installed application folder";
        case UpdaterError::runningPrevious:
            return "running from the previous version's folder";
        case UpdaterError::busy:
            return "an update is already running";
        case UpdaterError::libraryCheck:
            return "the new version does not start on this system";
    }
    return "update failed";
}

fs::path AppBundle::containing(const fs::path& executable) {
    std::error_code ec;
    const fs::path exe = fs::weakly_canonical(executable, ec);
    if (ec || exe.parent_path().filename() != "bin") {
        return {};
    }
    fs::path bundle = exe.parent_path().parent_path();
    return isBundle(bundle) ? bundle : fs::path();
}

bool AppBundle::isBundle(const fs::path& folder) {
    std::error_code ec;
    return !folder.empty() && fs::is_regular_file(folder / kMarker, ec) &&
           fs::is_regular_file(folder / kExecutable, ec);
}

QString Updater::loggableURL(const QUrl& url) {
    return url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo).toString();
}

void Updater::perform(const AppUpdatePayload& update, const UpdaterConfig& config,
                      const std::function<void(const Phase&)>& onPhase) {
    const auto log = [&](const std::string& line) {
        if (config.log) {
            config.log(line);
        }
    };
    const auto report = [&](const Phase& phase) {
        if (onPhase) {
            onPhase(phase);
        }
    };
    const auto failWith = [&](UpdaterError error, const std::string& line) {
        if (!line.empty()) {
            log("update: FAILED — " + line);
        }
        throw UpdaterFailure{error};
    };

    if (gRunning.exchange(true)) {
        failWith(UpdaterError::busy, "another update is running");
    }
    RunningFlag running;

    // 1. The address.
    const QUrl url(update.url, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) {
        failWith(UpdaterError::download, "");
    }
    if (!acceptableScheme(url, config.allowLoopbackHttp)) {
        failWith(UpdaterError::download, "download error: not an https address");
    }

    // 2. Where the application lives.
    if (!AppBundle::isBundle(config.bundle)) {
        failWith(UpdaterError::notInstalled,
                 config.bundle.string() + " is not an installed application folder");
    }
    if (config.bundle.filename() == AppBundle::kPreviousName) {
        failWith(UpdaterError::runningPrevious,
                 "running from " + config.bundle.string() + ", the previous version's folder");
    }
    const fs::path folder = config.bundle.parent_path();
    if (::access(folder.c_str(), W_OK) != 0) {
        failWith(UpdaterError::notWritable, folder.string() + " not writable");
    }

    // 3. The staging folder, beside the application so that the swap is a rename.
    StagingFolder staging(folder /
                          (std::string(kStagingPrefix) +
                           str(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper())));
    if (!staging.create()) {
        failWith(UpdaterError::notWritable,
                 staging.path().string() + " could not be made and locked");
    }
    const fs::path archive = staging.path() / "update.zip";
    const fs::path unpacked = staging.path() / "unzipped";

    // 4–5. The download, streamed to disk.
    log("update: downloading " + str(loggableURL(url)));
    report({Phase::Kind::downloading, 0});
    PackageDownload::Options options;
    options.maxBytes = config.maxPackageBytes;
    options.idleTimeout = config.idleTimeout;
    options.extraCaCertificates = config.extraCaCertificates;
    auto lastReport = std::chrono::steady_clock::time_point::min();
    const QString downloadError = PackageDownload::run(
        url, archive, options, [&](std::int64_t received, std::int64_t expected) {
            const auto now = std::chrono::steady_clock::now();
            if (lastReport != std::chrono::steady_clock::time_point::min() &&
                now - lastReport <= config.progressInterval) {
                return;
            }
            lastReport = now;
            report({Phase::Kind::downloading,
                    expected >= 1 ? double(received) / double(expected) : -1.0});
        });
    if (!downloadError.isEmpty()) {
        failWith(UpdaterError::download, "download error: " + str(downloadError));
    }

    // 6–7. The digest, from the bytes on disk.
    const auto digest = PackageVerifier::sha256OfFile(archive);
    if (!digest) {
        failWith(UpdaterError::download, "download error: the package cannot be read back");
    }
    const QString got = PackageVerifier::hex(*digest);
    const QString want = update.sha256.toLower();
    if (got != want) {
        failWith(UpdaterError::checksum, "sha256 mismatch (got " + str(got.left(12)) + "…, want " +
                                             str(want.left(12)) + "…)");
    }
    log("update: sha256 ok");

    // The digest is what the publisher signed: without a valid signature nothing of the package
    // is unpacked, let alone run.
    if (config.publicKeyBase64.isEmpty()) {
        failWith(UpdaterError::signature, "signature check: this build has no update key");
    }
    if (!update.sig || update.sig->isEmpty()) {
        failWith(UpdaterError::signature, "signature check: the package is not signed");
    }
    if (!PackageVerifier::verifyDigestSignature(*digest, *update.sig, config.publicKeyBase64)) {
        failWith(UpdaterError::signature, "signature check: bad signature");
    }
    log("update: signature ok");
    report({Phase::Kind::installing, 0});

    // 9–10. Unpacking, every entry checked.
    try {
        fs::create_directory(unpacked);
        if (!config.openArchive) {
            throw platform::ArchiveError("no archive reader");
        }
        auto reader = config.openArchive(archive);
        ExtractLimits limits;
        limits.maxTotalBytes = unpackedCap(config, fs::file_size(archive));
        extractArchive(*reader, unpacked, limits);
    } catch (const ExtractRefused& e) {
        failWith(UpdaterError::unzip, std::string("unsafe archive entry: ") + e.what());
    } catch (const std::exception& e) {
        failWith(UpdaterError::unzip, std::string("zip could not be unpacked: ") + e.what());
    }
    const fs::path fresh = unpackedBundle(unpacked);
    if (fresh.empty()) {
        failWith(UpdaterError::unzip, "zip did not contain an .app");
    }
    if (!isExecutableFile(fresh / AppBundle::kExecutable) || !AppBundle::isBundle(fresh)) {
        failWith(UpdaterError::unzip, fresh.filename().string() + " has no " +
                                          AppBundle::kExecutable + " or no " + AppBundle::kMarker);
    }

    // The new executable must load its libraries here before it replaces a working one.
    const int checkStatus =
        config.libraryCheck ? config.libraryCheck(fresh / AppBundle::kExecutable) : -1;
    if (checkStatus != 0) {
        failWith(UpdaterError::libraryCheck, "the new version failed its library check (exit " +
                                                 std::to_string(checkStatus) + ")");
    }

    // 11. The swap; the running folder is back in place when the second move fails.
    const fs::path previous = folder / AppBundle::kPreviousName;
    std::error_code ec;
    fs::remove_all(previous, ec);
    fs::rename(config.bundle, previous, ec);
    if (ec) {
        failWith(UpdaterError::swap, "could not move the running bundle aside: " + ec.message());
    }
    fs::rename(fresh, config.bundle, ec);
    if (ec) {
        std::error_code back;
        fs::rename(previous, config.bundle, back);
        failWith(UpdaterError::swap,
                 "could not move the new bundle in (rolled back): " + ec.message());
    }

    // 12–14.
    log("update: installed — relaunching");
    staging.remove();
    if (config.relaunch) {
        config.relaunch(config.bundle / AppBundle::kExecutable, static_cast<qint64>(::getpid()));
    }
    if (config.requestQuit) {
        config.requestQuit();
    }
}

void Updater::cleanupPreviousVersion(const fs::path& bundle, const LogSink& log) {
    // A copy started from the previous folder (or a build tree) never removes anything.
    if (!AppBundle::isBundle(bundle) || bundle.filename() == AppBundle::kPreviousName) {
        return;
    }
    std::error_code ec;
    // A run that was killed leaves its staging folder behind; a run going on in another process
    // (an instance on another display, a test run) holds its folder's lock and keeps it.
    for (const fs::directory_entry& e : fs::directory_iterator(bundle.parent_path(), ec)) {
        if (e.path().filename().string().rfind(kStagingPrefix, 0) != 0) {
            continue;
        }
        std::error_code ignored;
        if (fs::is_directory(fs::symlink_status(e.path(), ignored))) {
            QLockFile lock(qPath(e.path() / kStagingLock));
            if (!lock.tryLock(0)) {
                continue;
            }
            lock.unlock();
        }
        fs::remove_all(e.path(), ignored);
    }
    const fs::path previous = bundle.parent_path() / AppBundle::kPreviousName;
    if (!fs::exists(fs::symlink_status(previous, ec))) {
        return;
    }
    fs::remove_all(previous, ec);
    if (!ec && log) {
        log("update: removed previous version leftover");
    }
}

int Updater::runSelfTest(const fs::path& executable, const QStringList& arguments,
                         std::chrono::milliseconds bound) {
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setProcessEnvironment(platform::ChildEnvironment::get());
    process.start(QString::fromStdString(executable.string()), arguments);
    if (!process.waitForStarted(static_cast<int>(bound.count()))) {
        return -1;
    }
    if (!process.waitForFinished(static_cast<int>(bound.count()))) {
        process.kill();
        process.waitForFinished(1000);
        return -1;
    }
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

const char* Updater::relaunchScript() {
    // Waits for the old process (its teardown restores the displays, bounded at 3 s) for at
    // most 10 s, then becomes the new version.
    return "i=0; while kill -0 \"$2\" 2>/dev/null && [ \"$i\" -lt 100 ]; do sleep 0.1; i=$((i+1)); "
           "done; "
           "exec \"$1\"";
}

bool Updater::relaunchAfterExit(const fs::path& executable, qint64 pid) {
    return platform::ChildEnvironment::startDetached(
        "/bin/sh", {"-c", QString::fromUtf8(relaunchScript()), "ovistra-relaunch",
                    QString::fromStdString(executable.string()), QString::number(pid)});
}

}  // namespace ovistra
