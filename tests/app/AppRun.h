#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/LogMark.h"
#include "support/TestSupport.h"

namespace ovistra::test {

// One user of the real application: settings, logs, caches and the runtime folder (where the
// one-instance lock lives) of its own, so that runs of other tests never meet it.
class AppUser {
public:
    explicit AppUser(const std::string& settingsJson) {
        const auto settings = settingsFile();
        std::filesystem::create_directories(settings.parent_path());
        writeFile(settings, settingsJson);
        std::filesystem::create_directories(runtime());
        ::chmod(runtime().c_str(), 0700);
    }

    // From now on the application runs as the user `uid` (and group `gid`), who owns every
    // folder of this one; as root that is the only way a mode of 000 stops a read. Without root
    // the test's own user stays the user: a mode of 000 stops it already. False when the
    // folders could not be handed over.
    bool runAsAnotherUserWhenRoot(uid_t uid, gid_t gid) {
        if (::geteuid() != 0) {
            return true;
        }
        namespace fs = std::filesystem;
        std::error_code ec;
        bool ok = ::chown(home_.path().c_str(), uid, gid) == 0;
        for (auto it = fs::recursive_directory_iterator(home_.path(), ec);
             ok && !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            ok = ::lchown(it->path().c_str(), uid, gid) == 0;
        }
        if (ok && !ec) {
            runAs_ = {uid, gid};
        }
        return ok && !ec;
    }
    // setpriv's arguments that make the run another user's, before the program; empty when the
    // test's own user runs it.
    QStringList runAsArguments() const {
        if (!runAs_) {
            return {};
        }
        return {QStringLiteral("--reuid=%1").arg(runAs_->first),
                QStringLiteral("--regid=%1").arg(runAs_->second), QStringLiteral("--clear-groups"),
                QStringLiteral("--")};
    }

    std::filesystem::path settingsFile() const {
        return home_.path() / "config" / "Ovistra" / "settings.json";
    }
    std::filesystem::path runtime() const { return home_.path() / "runtime"; }
    std::filesystem::path logFile() const { return stateFolder() / "ovistra.log"; }
    std::filesystem::path stateFolder() const { return home_.path() / "state" / "Ovistra"; }
    // XDG_DATA_HOME.
    std::filesystem::path dataHome() const { return home_.path() / "data"; }

    QProcessEnvironment environment() const {
        auto env = QProcessEnvironment::systemEnvironment();
        const auto dir = [&](const char* name) {
            return QString::fromStdString((home_.path() / name).string());
        };
        env.insert("XDG_CONFIG_HOME", dir("config"));
        env.insert("XDG_STATE_HOME", dir("state"));
        env.insert("XDG_DATA_HOME", QString::fromStdString(dataHome().string()));
        env.insert("XDG_RUNTIME_DIR", dir("runtime"));
        if (runAs_) {
            // Caches of libraries (Mesa's shaders) go where that user may write.
            env.insert("HOME", QString::fromStdString(home_.path().string()));
        }
        return env;
    }

    std::vector<std::string> logLines() const { return logLinesOf(logFile()); }
    // Lines that begin with `prefix`.
    int count(const std::string& prefix) const {
        int n = 0;
        for (const auto& l : logLines()) n += l.rfind(prefix, 0) == 0 ? 1 : 0;
        return n;
    }
    std::string tail(std::size_t n = 12) const {
        const auto lines = logLines();
        std::string out;
        for (std::size_t i = lines.size() > n ? lines.size() - n : 0; i < lines.size(); ++i) {
            out += lines[i] + "\n";
        }
        return out;
    }

private:
    TempDir home_;
    std::optional<std::pair<uid_t, gid_t>> runAs_;
};

// One launch of the application binary as `user`.
class AppRun {
public:
    // `environment`: variables set for this run on top of the user's (DISPLAY for another X
    // server, PATH for a stand-in program). `standardError`: a file that takes what the run
    // writes to standard error, instead of the test's own.
    explicit AppRun(const AppUser& user, const QStringList& arguments = {},
                    const QProcessEnvironment& environment = {},
                    const std::filesystem::path& standardError = {})
        : user_(user) {
        auto env = user.environment();
        env.insert(environment);
        process_.setProcessEnvironment(env);
        if (const QStringList runAs = user.runAsArguments(); runAs.isEmpty()) {
            process_.setProgram(QStringLiteral(OVISTRA_APP_BINARY));
            process_.setArguments(arguments);
        } else {
            process_.setProgram(QStringLiteral("setpriv"));
            process_.setArguments(runAs + QStringList{QStringLiteral(OVISTRA_APP_BINARY)} +
                                  arguments);
        }
        if (standardError.empty()) {
            process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        } else {
            process_.setStandardErrorFile(QString::fromStdString(standardError.string()));
        }
        process_.setStandardOutputFile(QProcess::nullDevice());
        process_.start();
    }
    ~AppRun() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
    AppRun(const AppRun&) = delete;
    AppRun& operator=(const AppRun&) = delete;

    // Whether `line`'s prefix is in the log `times` times within `bound`, while this runs.
    bool waitForLine(const std::string& line, int times, std::chrono::milliseconds bound) {
        const auto end = std::chrono::steady_clock::now() + bound;
        while (std::chrono::steady_clock::now() < end && process_.state() != QProcess::NotRunning) {
            if (user_.count(line) >= times) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return user_.count(line) >= times;
    }
    void signal(int signo) { ::kill(static_cast<pid_t>(process_.processId()), signo); }
    qint64 pid() const { return process_.processId(); }
    bool running() const { return process_.state() != QProcess::NotRunning; }
    bool waitForExit(int ms) { return process_.waitForFinished(ms); }
    QProcess::ExitStatus exitStatus() const { return process_.exitStatus(); }
    int exitCode() const { return process_.exitCode(); }

private:
    const AppUser& user_;
    QProcess process_;
};

}  // namespace ovistra::test
