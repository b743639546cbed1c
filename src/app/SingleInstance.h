#pragma once

#include <QObject>
#include <QPointer>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/LogSink.h"

class QLocalServer;
class QLocalSocket;
class QLockFile;

namespace ovistra {

// One Ovistra per user and X display. The first launch holds a lock file in the user's runtime
// folder and answers on a local socket beside it; a later launch asks it to bring its control
// panel forward and ends, before it has touched a display, the settings, a hotkey or a file
// other than the log. Main thread only.
class SingleInstance final : public QObject {
    Q_OBJECT

public:
    struct Options {
        // Where the lock and the socket live; empty: there is no private folder to keep them in.
        std::filesystem::path directory;
        // The display this instance belongs to (a part of both names).
        std::string display;
        // How long a later launch keeps asking a holder that cannot answer yet (just starting,
        // or in its bounded quit) before it gives up: the quit's 3 s bound plus the exit.
        std::chrono::milliseconds patience{10'000};
        // A lock file this old whose holder cannot be told alive is taken over. A live holder
        // keeps a lock on the open file that must be free before a lock file is replaced, so
        // this age matters only for a file that names no readable holder (a crash between
        // making the file and writing it) or names a reused process id.
        std::chrono::milliseconds staleAge{30'000};
        // Where the launch lines go (written before the application log may rotate).
        LogSink log;
    };

    // What `claim()` found.
    enum class Outcome {
        // This launch holds the lock: it is the instance.
        first,
        // The running instance brought its panel forward; this launch ends with 0.
        handedOver,
        // The lock is held but its holder did not answer within `patience`; this launch ends
        // with 1.
        holderSilent,
        // No lock could be taken at all (no runtime folder, a file system error): this launch
        // runs without the guard.
        unguarded,
    };

    // The user's runtime folder ($XDG_RUNTIME_DIR, else Qt's private fallback under the
    // temporary folder) and the X display of this session; the lines go to the log file without
    // rotating it, since the running instance owns its rotation.
    static Options forThisSession();

    // "ovistra-<display>": ":0", ":0.0" and "unix:0" are one display; a host stays part of it.
    static std::string baseName(std::string_view display);

    explicit SingleInstance(Options options, QObject* parent = nullptr);
    ~SingleInstance() override;

    Outcome claim();
    // `claim()` for the program entry: the exit code when this launch must end now.
    std::optional<int> claimForLaunch();

    // What a later launch's request runs; false while this instance is ending (the later launch
    // then waits for it to go). Until it is set, a request is answered at once: the launch shows
    // and raises the panel itself.
    void setBringForward(std::function<bool()> bringForward);

    std::filesystem::path lockPath() const;
    std::filesystem::path socketPath() const;

private:
    enum class Answer { broughtForward, ending, none };
    // One request to the holder, waiting for its answer until `end` at most.
    Answer ask(std::chrono::steady_clock::time_point end) const;
    bool listen();
    void serve(QLocalSocket* socket);
    void log(const std::string& line) const;

    Options options_;
    std::unique_ptr<QLockFile> lock_;
    QPointer<QLocalServer> server_;
    std::function<bool()> bringForward_;
};

}  // namespace ovistra
