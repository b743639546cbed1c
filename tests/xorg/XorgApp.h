/*
 * Runs the built application as a child process on the dummy X server and lets a test steer it and
 * read what it wrote. The constructor puts the settings file under the home directory, launch()
 * points the child's XDG directories into the same tree, and the log and output readers look for
 * their files there. The waiting methods read the file afresh at each check and keep no position
 * between calls. kill() and pid() also work before launch(); the other methods that touch the
 * process need it to have been called.
 */
#pragma once

#include <QProcess>
#include <QProcessEnvironment>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "support/TestSupport.h"
#include "xorg/DummyDesk.h"

namespace ovistra::test {

// The application itself, launched on the dummy Xorg with the given settings and a log of its own.
class XorgApp {
public:
    XorgApp(const std::filesystem::path& home, const std::string& settingsJson) : home_(home) {
        std::filesystem::create_directories(home_ / "config" / "Ovistra");
        // The temporary stream ends with this statement, which flushes and closes the file, so the
        // settings are complete before launch() can start the application.
        std::ofstream(home_ / "config" / "Ovistra" / "settings.json") << settingsJson;
    }
    ~XorgApp() { kill(); }
    XorgApp(const XorgApp&) = delete;
    XorgApp& operator=(const XorgApp&) = delete;

    bool launch() {
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", DummyDesk::display());
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("XDG_CONFIG_HOME", QString::fromStdString((home_ / "config").string()));
        env.insert("XDG_STATE_HOME", QString::fromStdString((home_ / "state").string()));
        env.insert("XDG_DATA_HOME", QString::fromStdString((home_ / "data").string()));
        // The one-instance lock of its own: another test's run never counts as running here.
        std::filesystem::create_directories(home_ / "runtime");
        // Replaces the mode with 0700, as the XDG specification wants a runtime directory that
        // belongs to its owner alone.
        std::filesystem::permissions(home_ / "runtime", std::filesystem::perms::owner_all);
        env.insert("XDG_RUNTIME_DIR", QString::fromStdString((home_ / "runtime").string()));
        process_ = std::make_unique<QProcess>();
        process_->setProcessEnvironment(env);
        process_->setProcessChannelMode(QProcess::MergedChannels);
        // The file is truncated at each start, so output() covers the latest launch only.
        process_->setStandardOutputFile(QString::fromStdString((home_ / "stdout.txt").string()));
        process_->start(OVISTRA_BINARY, {});
        return process_->waitForStarted(10000);
    }
    void kill() {
        // Does nothing before launch() or after the process has ended, so the destructor may
        // follow an explicit kill() or quit().
        if (process_ && process_->state() != QProcess::NotRunning) {
            process_->kill();
            process_->waitForFinished(10000);
        }
    }
    std::int64_t pid() const { return process_ ? process_->processId() : 0; }
    // SIGTERM: the application's own quit.
    bool quit() {
        ::kill(static_cast<pid_t>(process_->processId()), SIGTERM);
        // False on a timeout and also when the signal itself ended the process, which Qt reports
        // as CrashExit. The exit code plays no part.
        return process_->waitForFinished(20000) && process_->exitStatus() == QProcess::NormalExit;
    }
    bool waitForExit(int ms) { return process_->waitForFinished(ms); }
    bool exitedNormally() const {
        return process_->state() == QProcess::NotRunning &&
               process_->exitStatus() == QProcess::NormalExit;
    }
    int exitCode() const { return process_->exitCode(); }
    std::string log() const { return readFile(home_ / "state" / "Ovistra" / "ovistra.log"); }
    int count(const std::string& text) const { return occurrences(log(), text); }
    bool waitFor(const std::string& text, int times = 1) const {
        // Counts from the start of the log, so a line written before the call already satisfies
        // it; to wait for a repeat, pass a higher count.
        return processEventsUntil([&] { return count(text) >= times; }, std::chrono::seconds(60));
    }
    // What this run wrote to standard output and standard error: every log line is echoed there,
    // also while the log file cannot be written.
    std::string output() const { return readFile(home_ / "stdout.txt"); }
    int countInOutput(const std::string& text) const { return occurrences(output(), text); }
    bool waitForOutput(const std::string& text, int times = 1) const {
        return processEventsUntil([&] { return countInOutput(text) >= times; },
                                  std::chrono::seconds(60));
    }

private:
    static int occurrences(const std::string& all, const std::string& text) {
        int n = 0;
        // The search resumes one character after each match, so overlapping matches count: "aa" is
        // found twice in "aaa".
        for (auto at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++n;
        return n;
    }

    std::filesystem::path home_;
    std::unique_ptr<QProcess> process_;
};

}  // namespace ovistra::test
