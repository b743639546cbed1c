#pragma once

#include <QObject>
#include <QPointer>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/LogSink.h"

class QLocalServer;
class QLocalSocket;
class QLockFile;

namespace ovistra {

namespace platform {
class Clock;
}

// One Ovistra per user, whatever X display it runs on: the records of display and sound changes
// are the user's, and the undo at launch would otherwise act on a running instance's changes.
// The first launch holds a lock file in a private folder and answers on a local socket beside it;
// a later launch asks it to bring its control panel forward and ends, before it has touched a
// display, the settings, a hotkey or a file other than the log. The runtime folder depends on the
// environment (cron, ssh, `sudo -u` and `su` start a launch without the session's or with
// another user's), so the instance also holds a lock and answers in the user's folder, which
// every launch of the user meets. A lock or a socket counts only in a folder fit to keep one
// (`unfitFolder`): a folder that someone else made or may write proves nothing, and nothing is
// sent to a socket there. Main thread only.
class SingleInstance final : public QObject {
    Q_OBJECT

public:
    struct Options {
        // The private folders that may keep the lock and the socket, in the order they are tried:
        // a later one is used only when those before it cannot hold the lock (read-only, full,
        // not to be made, not the user's own). A later launch looks for the holder in the same
        // order. Only a launch that keeps the lock in one makes it when it is missing.
        std::vector<std::filesystem::path> directories;
        // The private folder every launch of the user meets whatever its environment (the state
        // folder, under the home like the records the lock guards; it may also be one of
        // `directories`). A launch looks for a holder there first; the instance holds the lock
        // there too, besides the first of `directories` that can hold it, and answers there.
        // Empty: none.
        std::filesystem::path userFolder;
        // The display this launch runs on; the holder tells its own to a later launch, which
        // names it when it is another one.
        std::string display;
        // How long a later launch keeps asking a holder that cannot answer yet before it gives
        // up. A holder answers once its launch has reached the event loop, which under load
        // takes seconds (the step from its banner to its hardware line alone took 2.5 to 2.9 s
        // at load 23 to 31 here), more when two launches start at once; then the holder's own
        // 3 s quit bound, plus its exit.
        std::chrono::milliseconds patience{30'000};
        // A lock file this old whose holder cannot be told alive is taken over. A live holder
        // keeps a lock on the open file that must be free before a lock file is replaced, so
        // this age matters only for a file that names no readable holder (a crash between
        // making the file and writing it) or names a reused process id.
        std::chrono::milliseconds staleAge{30'000};
        // Whether a quit signal came: a later launch that waits for the holder stops waiting.
        std::function<bool()> quitRequested;
        // The bound on a later launch's request (null: the system clock).
        platform::Clock* clock = nullptr;
        // Where the launch lines go (written before the application log may rotate).
        LogSink log;
        // A folder that was missing when this launch started and that Qt may have made since
        // (`missingQtRuntimeFolder()`): unless this launch keeps its lock in it, `claim()` takes
        // it away again when it is an empty folder of the user's own, not a link. Empty: none.
        std::filesystem::path missingAtStart;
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
        // No private folder could hold the lock: this launch ends with 1 rather than run
        // unguarded beside another.
        refused,
        // A quit signal came while this launch waited for the holder; it ends with 0.
        quitRequested,
    };

    // The runtime folder ($XDG_RUNTIME_DIR when it is the user's own with mode 0700, else Qt's
    // $TMPDIR/runtime-<user>), then the application's state folder, then $TMPDIR/runtime-<user>
    // (/tmp without TMPDIR; only where that temporary folder exists, and no folder by a relative
    // path); the state folder as the user's folder; the X display of this session; the lines go
    // to the log file without rotating it, since the running instance owns its rotation. No
    // folder is made.
    static Options forThisSession();
    // Qt's last-resort runtime folder when XDG_RUNTIME_DIR is not usable and the folder is
    // missing, else empty; asked before QApplication exists, which makes it.
    static std::filesystem::path missingQtRuntimeFolder();

    // "ovistra": the lock is "ovistra.lock", the socket "ovistra.socket".
    static constexpr const char* kBaseName = "ovistra";
    // A request that sends no full line within this time is dropped: a client that connects and
    // stays silent must not keep a socket of the instance forever.
    static constexpr std::chrono::milliseconds kPeerBound{2000};

    explicit SingleInstance(Options options, QObject* parent = nullptr);
    ~SingleInstance() override;

    Outcome claim();
    // Whether another process holds the lock in one of the folders (without asking it anything):
    // for a run of a test switch, which is no instance.
    bool heldElsewhere();
    // `claim()` for the program entry: the exit code when this launch must end now.
    std::optional<int> claimForLaunch();

    // What a later launch's request runs; false while this instance is ending (the later launch
    // then waits for it to go). Until it is set, a request is answered at once: the launch shows
    // and raises the panel itself.
    void setBringForward(std::function<bool()> bringForward);

    // Where the lock is held; empty before `claim()` made this launch the instance.
    std::filesystem::path directory() const { return held_; }
    static std::filesystem::path lockPath(const std::filesystem::path& directory);
    static std::filesystem::path socketPath(const std::filesystem::path& directory);

    // Why `directory` may neither keep the lock nor be believed about one (empty when it may): it
    // must be a folder of the user's own by an absolute path, not a link, that nobody else may
    // write. A missing one may (it holds nothing; a launch that keeps the lock there makes it);
    // nothing is made here.
    static std::string unfitFolder(const std::filesystem::path& directory);

private:
    enum class Answer { broughtForward, ending, none };
    struct Reply {
        Answer answer = Answer::none;
        // The holder's display, as it told it.
        std::string display;
    };
    // Where the lock stands: this launch took it in `taken`, or another holds it in `held`.
    struct Search {
        std::optional<std::size_t> taken;
        std::optional<std::filesystem::path> held;
    };
    // `claim()` but for taking away `missingAtStart`.
    Outcome settle();
    Search search();
    // After this launch took the lock in `taken`: the lock in the user's folder too. False when
    // another process holds that one (this launch is then a later one); true also when the
    // folder cannot hold it, which leaves the lock where it was taken.
    bool takeUserFolder(const std::filesystem::path& taken);
    // `unfitFolder`, then the folder made with mode 0700 when it is missing (`made` says so).
    static std::string makeFolder(const std::filesystem::path& directory, bool& made);
    // Says once in a launch why `directory` was passed over, not on each try while it waits.
    void passOver(const std::filesystem::path& directory, const std::string& why);
    bool heldByAnother(const std::filesystem::path& directory);
    // The first folder from `first` on whose lock another process holds (after the folder this
    // launch took: it was taken there while the earlier folders could not hold it, and one of
    // them can again now).
    std::optional<std::size_t> holderFrom(std::size_t first);
    // One request to the holder in `directory`, waiting for its answer until `end` at most.
    Reply ask(const std::filesystem::path& directory,
              std::chrono::steady_clock::time_point end) const;
    // Answers later launches on the socket in `directory`.
    QPointer<QLocalServer> listen(const std::filesystem::path& directory);
    void serve(QLocalSocket* socket);
    bool quitRequested() const;
    void log(const std::string& line) const;

    Options options_;
    std::unique_ptr<QLockFile> lock_;
    // The lock in the user's folder, when it is not the folder of `lock_`.
    std::unique_ptr<QLockFile> userLock_;
    std::filesystem::path held_;
    std::vector<QPointer<QLocalServer>> servers_;
    std::function<bool()> bringForward_;
    // The folders this launch passed over and has said so.
    std::set<std::filesystem::path> passedOver_;
};

}  // namespace ovistra
