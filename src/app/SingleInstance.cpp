#include "app/SingleInstance.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <thread>

#include "common/AppLog.h"
#include "common/LogFile.h"
#include "common/XDisplayName.h"
#include "common/XdgPaths.h"
#include "platform/Clock.h"

namespace ovistra {

namespace {

constexpr const char* kRequest = "raise\n";
// The answers, each one line: "ok" with the holder's display, or "ending".
constexpr const char* kBroughtForward = "ok";
constexpr const char* kEnding = "ending";
// A request is one short line; a peer that sends more is dropped.
constexpr qint64 kMaxRequestBytes = 64;
// Between two tries of the lock and the socket while the holder cannot answer yet.
constexpr auto kRetryPause = std::chrono::milliseconds(100);
// The longest a wait for the holder goes without looking at the quit signals.
constexpr int kWaitSliceMs = 100;

QString qPath(const std::filesystem::path& p) {
    return QString::fromStdString(p.string());
}

int remainingMs(std::chrono::steady_clock::time_point end) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    return static_cast<int>(std::max<std::int64_t>(left.count(), 1));
}

std::string lockErrorText(QLockFile::LockError error) {
    switch (error) {
        case QLockFile::NoError:
            return "no error";
        case QLockFile::LockFailedError:
            return "held by another process";
        case QLockFile::PermissionError:
            return "permission denied";
        case QLockFile::UnknownError:
            break;
    }
    return "file system error";
}

// The name Qt gives $TMPDIR/runtime-<user>: the login name, else the user id.
std::string userName() {
    if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_name && *pw->pw_name) {
        return pw->pw_name;
    }
    return std::to_string(::geteuid());
}

// The last-resort runtime folder Qt makes when it is asked for the runtime folder: its temporary
// folder followed by "/runtime-<user>" (/tmp/runtime-<user> without TMPDIR). With TMPDIR naming a
// missing folder Qt's temporary folder is empty, and this is /runtime-<user> in the root folder,
// which only root may make.
std::filesystem::path qtLastResortFolder() {
    return QDir::tempPath().toStdString() + "/runtime-" + userName();
}

// Qt's last resort as a folder that may keep the lock: only under an existing temporary folder.
// With TMPDIR naming a missing folder Qt's temporary folder is empty, and the folder under it was
// the relative "runtime-<user>": a launch kept its lock in whatever folder it was started from,
// where launches started elsewhere did not meet it, and left that folder behind.
std::filesystem::path lastResortFolder() {
    const std::filesystem::path temp = QDir::tempPath().toStdString();
    struct stat st {};
    if (!temp.is_absolute() || ::stat(temp.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        return {};
    }
    return qtLastResortFolder();
}

// Qt's runtime folder: $XDG_RUNTIME_DIR when it is a folder of the user's own with mode 0700,
// else the last resort. Qt makes the folder it names when it is missing: a launch that only
// brought the instance forward left a new /tmp/runtime-<user> behind, which anyone could have
// made first. Named here, it is made only by a launch that keeps its lock in it.
std::filesystem::path runtimeFolder(const std::filesystem::path& lastResort) {
    const QByteArray variable = qgetenv("XDG_RUNTIME_DIR");
    struct stat st {};
    if (!variable.isEmpty() && variable.startsWith('/') &&
        ::lstat(variable.constData(), &st) == 0 && S_ISDIR(st.st_mode) &&
        st.st_uid == ::geteuid() && (st.st_mode & 0777) == 0700) {
        return variable.toStdString();
    }
    return lastResort;
}

// Takes `folder` away when it is an empty folder of this user's own, not a link. In a shared
// temporary folder that is not sticky, another user may have made a folder of that name since
// this launch started; that one is not this launch's to take. Judged and removed through the
// parent opened once, not through a link, so that a link put into the path meanwhile cannot send
// the removal elsewhere.
void removeOwnEmptyFolder(const std::filesystem::path& folder) {
    if (!folder.is_absolute() || !folder.has_filename()) {
        return;
    }
    const int parent =
        ::open(folder.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (parent < 0) {
        return;
    }
    const std::string name = folder.filename().string();
    struct stat st {};
    if (::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode) &&
        st.st_uid == ::geteuid()) {
        // Fails, as it should, when something is in it by now.
        ::unlinkat(parent, name.c_str(), AT_REMOVEDIR);
    }
    ::close(parent);
}

}  // namespace

SingleInstance::Options SingleInstance::forThisSession() {
    Options options;
    // The state folder's lock (userFolder) is what launches from other environments meet, so the
    // last resort follows Qt's temporary folder like Qt does.
    const std::filesystem::path lastResort = lastResortFolder();
    const std::filesystem::path candidates[] = {
        runtimeFolder(lastResort),
        stateHome() / "Ovistra",
        lastResort,
    };
    for (const auto& c : candidates) {
        if (c.is_absolute() && std::find(options.directories.begin(), options.directories.end(),
                                         c) == options.directories.end()) {
            options.directories.push_back(c);
        }
    }
    // A relative HOME gives a relative state folder: none then.
    if (candidates[1].is_absolute()) {
        options.userFolder = candidates[1];
    }
    options.display = thisDisplayName();
    // Appended without rotation: the running instance holds the log open and rotates it
    // itself; a rotation from here would leave it writing into the renamed older generation,
    // which its own next rotation then deletes.
    options.log = [](std::string_view line) {
        static LogFile unrotated(LogFile::Options{
            .directory = AppLog::directory(),
            .rotateAbove = std::numeric_limits<std::uint64_t>::max(),
        });
        unrotated.write(line);
    };
    return options;
}

std::filesystem::path SingleInstance::missingQtRuntimeFolder() {
    const std::filesystem::path qtFolder = qtLastResortFolder();
    struct stat st {};
    if (runtimeFolder(qtFolder) == qtFolder && ::lstat(qtFolder.c_str(), &st) != 0 &&
        errno == ENOENT) {
        return qtFolder;
    }
    return {};
}

std::filesystem::path SingleInstance::lockPath(const std::filesystem::path& directory) {
    return directory / (std::string(kBaseName) + ".lock");
}

std::filesystem::path SingleInstance::socketPath(const std::filesystem::path& directory) {
    return directory / (std::string(kBaseName) + ".socket");
}

std::string SingleInstance::unfitFolder(const std::filesystem::path& directory) {
    if (directory.empty()) {
        return "no folder";
    }
    // A relative path names a folder under whatever folder the launch was started from.
    if (!directory.is_absolute()) {
        return "not an absolute path";
    }
    struct stat st {};
    if (::lstat(directory.c_str(), &st) != 0) {
        return errno == ENOENT ? std::string() : std::strerror(errno);
    }
    if (S_ISLNK(st.st_mode)) {
        return "a link";
    }
    if (!S_ISDIR(st.st_mode)) {
        return "not a folder";
    }
    if (st.st_uid != ::geteuid()) {
        return "owned by another user";
    }
    // Whoever may write the folder may replace the lock or the socket with one of their own.
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return "others may write it";
    }
    return {};
}

std::string SingleInstance::makeFolder(const std::filesystem::path& directory, bool& made) {
    if (std::string why = unfitFolder(directory); !why.empty()) {
        return why;
    }
    if (struct stat st{}; ::lstat(directory.c_str(), &st) == 0) {
        return {};
    }
    std::error_code ec;
    std::filesystem::create_directories(directory.parent_path(), ec);
    if (::mkdir(directory.c_str(), 0700) == 0) {
        made = true;
        return {};
    }
    // Made by someone else meanwhile: it is judged like any folder that was there.
    return errno == EEXIST ? unfitFolder(directory) : std::strerror(errno);
}

void SingleInstance::passOver(const std::filesystem::path& directory, const std::string& why) {
    if (passedOver_.insert(directory).second) {
        log("launch: the one-instance lock cannot be kept in " + directory.string() + " (" + why +
            ")");
    }
}

SingleInstance::SingleInstance(Options options, QObject* parent)
    : QObject(parent), options_(std::move(options)) {}

SingleInstance::~SingleInstance() {
    for (const auto& server : servers_) {
        if (server) {
            server->close();
        }
    }
}

bool SingleInstance::quitRequested() const {
    return options_.quitRequested && options_.quitRequested();
}

void SingleInstance::log(const std::string& line) const {
    if (options_.log) {
        options_.log(line);
    }
}

void SingleInstance::setBringForward(std::function<bool()> bringForward) {
    bringForward_ = std::move(bringForward);
}

std::optional<int> SingleInstance::claimForLaunch() {
    switch (claim()) {
        case Outcome::handedOver:
        case Outcome::quitRequested:
            return 0;
        case Outcome::holderSilent:
        case Outcome::refused:
            return 1;
        case Outcome::first:
            break;
    }
    return std::nullopt;
}

SingleInstance::Search SingleInstance::search() {
    // The one place every launch of the user meets: a holder there is the instance, whatever
    // runtime folder this launch was given.
    if (!options_.userFolder.empty() && heldByAnother(options_.userFolder)) {
        return {.taken = std::nullopt, .held = options_.userFolder};
    }
    for (std::size_t i = 0; i < options_.directories.size(); ++i) {
        const auto& directory = options_.directories[i];
        bool made = false;
        std::string why = makeFolder(directory, made);
        if (why.empty()) {
            lock_ = std::make_unique<QLockFile>(qPath(lockPath(directory)));
            lock_->setStaleLockTime(static_cast<int>(options_.staleAge.count()));
            // A holder that died is taken over here (its process is gone, its file lock with it).
            std::optional<std::filesystem::path> held;
            if (lock_->tryLock(0)) {
                if (const auto later = holderFrom(i + 1)) {
                    held = options_.directories[*later];
                } else if (!takeUserFolder(directory)) {
                    held = options_.userFolder;
                } else {
                    return {.taken = i, .held = std::nullopt};
                }
            } else if (lock_->error() == QLockFile::LockFailedError) {
                held = directory;
            } else {
                why = lockErrorText(lock_->error());
            }
            // Giving the lock back removes its file; a folder made for it goes too (a launch
            // that did not keep the lock leaves nothing behind), unless something else is in it
            // by now.
            lock_.reset();
            if (made) {
                ::rmdir(directory.c_str());
            }
            if (held) {
                return {.taken = std::nullopt, .held = held};
            }
        }
        passOver(directory, why);
    }
    return {};
}

bool SingleInstance::takeUserFolder(const std::filesystem::path& taken) {
    const auto& folder = options_.userFolder;
    if (folder.empty() || folder == taken) {
        return true;
    }
    // Launches from this same environment still meet the lock where it was taken.
    bool made = false;
    if (const std::string why = makeFolder(folder, made); !why.empty()) {
        passOver(folder, why);
        return true;
    }
    userLock_ = std::make_unique<QLockFile>(qPath(lockPath(folder)));
    userLock_->setStaleLockTime(static_cast<int>(options_.staleAge.count()));
    if (userLock_->tryLock(0)) {
        return true;
    }
    const bool held = userLock_->error() == QLockFile::LockFailedError;
    userLock_.reset();
    // A full or read-only state folder is not said here: the log in it says so once, and a line
    // from here would repeat that notice on standard error.
    return !held;
}

bool SingleInstance::heldElsewhere() {
    return (!options_.userFolder.empty() && heldByAnother(options_.userFolder)) ||
           holderFrom(0).has_value();
}

bool SingleInstance::heldByAnother(const std::filesystem::path& directory) {
    // Whoever made or may write the folder may have put a lock there, held by a process of theirs,
    // and a socket that answers: another user's lock in /tmp/runtime-<user> made this launch
    // send its request to that user's socket and end.
    if (const std::string why = unfitFolder(directory); !why.empty()) {
        passOver(directory, why);
        return false;
    }
    const auto path = lockPath(directory);
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
        return false;
    }
    // A probe that gets the lock found a dead holder's file: giving it back removes it.
    QLockFile probe(qPath(path));
    probe.setStaleLockTime(static_cast<int>(options_.staleAge.count()));
    return !probe.tryLock(0) && probe.error() == QLockFile::LockFailedError;
}

std::optional<std::size_t> SingleInstance::holderFrom(std::size_t first) {
    for (std::size_t j = first; j < options_.directories.size(); ++j) {
        if (heldByAnother(options_.directories[j])) {
            return j;
        }
    }
    return std::nullopt;
}

SingleInstance::Outcome SingleInstance::claim() {
    const Outcome outcome = settle();
    if (!options_.missingAtStart.empty() && held_ != options_.missingAtStart) {
        removeOwnEmptyFolder(options_.missingAtStart);
    }
    return outcome;
}

SingleInstance::Outcome SingleInstance::settle() {
    const auto end = std::chrono::steady_clock::now() + options_.patience;
    for (;;) {
        const Search found = search();
        if (found.taken) {
            held_ = options_.directories[*found.taken];
            if (*found.taken != 0) {
                log("launch: the one-instance lock is kept in " + held_.string());
            }
            servers_.push_back(listen(held_));
            if (userLock_) {
                servers_.push_back(listen(options_.userFolder));
            }
            return Outcome::first;
        }
        if (!found.held) {
            log("launch: no private folder can hold the one-instance lock \u2014 this launch ends "
                "rather than run beside another");
            return Outcome::refused;
        }
        const std::filesystem::path directory = *found.held;
        const Reply reply = ask(directory, end);
        if (reply.answer == Answer::broughtForward) {
            log(reply.display.empty() || reply.display == options_.display
                    ? std::string("launch: Ovistra is already running \u2014 brought it forward")
                    : "launch: Ovistra is already running on display " + reply.display +
                          " \u2014 brought it forward");
            return Outcome::handedOver;
        }
        if (quitRequested()) {
            return Outcome::quitRequested;
        }
        if (std::chrono::steady_clock::now() >= end) {
            qint64 pid = 0;
            QString host;
            QString app;
            QLockFile(qPath(lockPath(directory))).getLockInfo(&pid, &host, &app);
            log("launch: Ovistra is already running (process " + std::to_string(pid) +
                ") but did not answer \u2014 this launch ends");
            return Outcome::holderSilent;
        }
        std::this_thread::sleep_for(kRetryPause);
    }
}

SingleInstance::Reply SingleInstance::ask(const std::filesystem::path& directory,
                                          std::chrono::steady_clock::time_point end) const {
    QLocalSocket socket;
    socket.connectToServer(qPath(socketPath(directory)));
    if (!socket.waitForConnected(remainingMs(end))) {
        return {};
    }
    socket.write(kRequest);
    socket.flush();
    // A holder still in its launch answers when its event loop runs: wait for it up to the end,
    // in short slices so that a quit signal ends the wait.
    while (!socket.canReadLine() && std::chrono::steady_clock::now() < end && !quitRequested() &&
           socket.state() == QLocalSocket::ConnectedState) {
        socket.waitForReadyRead(std::min(remainingMs(end), kWaitSliceMs));
    }
    if (!socket.canReadLine()) {
        return {};
    }
    const QByteArray reply = socket.readLine(kMaxRequestBytes).trimmed();
    if (reply == kEnding) {
        return {.answer = Answer::ending, .display = {}};
    }
    // "ok" and the holder's display.
    if (reply == kBroughtForward || reply.startsWith(QByteArray(kBroughtForward) + ' ')) {
        return {.answer = Answer::broughtForward,
                .display = reply.mid(static_cast<qsizetype>(std::strlen(kBroughtForward)))
                               .trimmed()
                               .toStdString()};
    }
    return {};
}

QPointer<QLocalServer> SingleInstance::listen(const std::filesystem::path& directory) {
    QPointer<QLocalServer> server = new QLocalServer(this);
    // Only this user may connect, also where the folder is one others may read (the state folder).
    server->setSocketOptions(QLocalServer::UserAccessOption);
    const QString path = qPath(socketPath(directory));
    if (!server->listen(path)) {
        // A socket file left by a run that was killed: holding the lock, nobody else uses it.
        QLocalServer::removeServer(path);
        if (!server->listen(path)) {
            log("launch: later launches cannot reach this one (" +
                server->errorString().toStdString() + ")");
            return server;
        }
    }
    connect(server, &QLocalServer::newConnection, this, [this, server] {
        while (QLocalSocket* socket = server->nextPendingConnection()) {
            serve(socket);
        }
    });
    return server;
}

void SingleInstance::serve(QLocalSocket* socket) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    platform::Clock& clock = options_.clock ? *options_.clock : platform::Clock::system();
    std::shared_ptr<platform::Timer> bound = clock.createTimer();
    bound->setCallback([socket = QPointer<QLocalSocket>(socket)] {
        if (socket) {
            socket->abort();
        }
    });
    bound->start(kPeerBound, false);
    // The bound lives as long as the socket.
    connect(socket, &QObject::destroyed, this, [bound] { bound->stop(); });
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
        if (!socket->canReadLine()) {
            if (socket->bytesAvailable() > kMaxRequestBytes) {
                socket->abort();
            }
            return;
        }
        const QByteArray request = socket->readLine(kMaxRequestBytes);
        if (request != kRequest) {
            socket->abort();
            return;
        }
        const bool broughtForward = bringForward_ ? bringForward_() : true;
        socket->write(broughtForward ? QByteArray(kBroughtForward) + ' ' +
                                           QByteArray::fromStdString(options_.display) + '\n'
                                     : QByteArray(kEnding) + '\n');
        // Leaves once the answer is written.
        socket->disconnectFromServer();
    });
}

}  // namespace ovistra
