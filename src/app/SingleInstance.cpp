#include "app/SingleInstance.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QTimer>

#include <cctype>
#include <cstdlib>
#include <limits>
#include <thread>

#include "common/AppLog.h"
#include "common/LogFile.h"

namespace ovistra {

namespace {

constexpr const char* kRequest = "raise\n";
constexpr const char* kBroughtForward = "ok\n";
constexpr const char* kEnding = "ending\n";
// A request is one short line; a peer that sends more, or nothing for this long, is dropped.
constexpr qint64 kMaxRequestBytes = 64;
constexpr int kPeerBoundMs = 2000;
// Between two tries of the lock and the socket while the holder cannot answer yet.
constexpr auto kRetryPause = std::chrono::milliseconds(100);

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

}  // namespace

SingleInstance::Options SingleInstance::forThisSession() {
    Options options;
    // Qt's runtime folder is $XDG_RUNTIME_DIR when it is the user's own with mode 0700, else
    // /tmp/runtime-<user>, made and checked the same way; empty when neither can be had.
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (!runtime.isEmpty()) {
        options.directory = runtime.toStdString();
    }
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        display = std::getenv("WAYLAND_DISPLAY");
    }
    options.display = display ? display : "";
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

std::string SingleInstance::baseName(std::string_view display) {
    std::string key(display);
    // [host]:number[.screen]: the screen is part of the same server.
    if (const std::size_t colon = key.rfind(':'); colon != std::string::npos) {
        std::string host = key.substr(0, colon);
        std::string number = key.substr(colon + 1);
        if (const std::size_t dot = number.find('.'); dot != std::string::npos) {
            number.resize(dot);
        }
        if (host == "unix") {
            host.clear();
        }
        key = host + ":" + number;
    }
    if (key.empty()) {
        key = "none";
    }
    for (char& c : key) {
        const auto u = static_cast<unsigned char>(c);
        if (!std::isalnum(u) && c != '.' && c != '-' && c != '_' && c != ':') {
            c = '_';
        }
    }
    return "ovistra-" + key;
}

SingleInstance::SingleInstance(Options options, QObject* parent)
    : QObject(parent), options_(std::move(options)) {}

SingleInstance::~SingleInstance() {
    if (server_) {
        server_->close();
    }
}

std::filesystem::path SingleInstance::lockPath() const {
    return options_.directory / (baseName(options_.display) + ".lock");
}

std::filesystem::path SingleInstance::socketPath() const {
    return options_.directory / (baseName(options_.display) + ".socket");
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
            return 0;
        case Outcome::holderSilent:
            return 1;
        case Outcome::first:
        case Outcome::unguarded:
            break;
    }
    return std::nullopt;
}

SingleInstance::Outcome SingleInstance::claim() {
    if (options_.directory.empty()) {
        log("launch: no private runtime folder for the one-instance lock — running without it");
        return Outcome::unguarded;
    }
    lock_ = std::make_unique<QLockFile>(qPath(lockPath()));
    lock_->setStaleLockTime(static_cast<int>(options_.staleAge.count()));
    const auto end = std::chrono::steady_clock::now() + options_.patience;
    for (;;) {
        // A holder that died is taken over here (its process is gone, its file lock with it).
        if (lock_->tryLock(0)) {
            listen();
            return Outcome::first;
        }
        if (lock_->error() != QLockFile::LockFailedError) {
            log("launch: the one-instance lock " + lockPath().string() + " could not be taken (" +
                lockErrorText(lock_->error()) + ") — running without it");
            lock_.reset();
            return Outcome::unguarded;
        }
        switch (ask(end)) {
            case Answer::broughtForward:
                log("launch: Ovistra is already running — brought it forward");
                return Outcome::handedOver;
            case Answer::ending:
            case Answer::none:
                break;
        }
        if (std::chrono::steady_clock::now() >= end) {
            qint64 pid = 0;
            QString host;
            QString app;
            lock_->getLockInfo(&pid, &host, &app);
            log("launch: Ovistra is already running (process " + std::to_string(pid) +
                ") but did not answer — this launch ends");
            return Outcome::holderSilent;
        }
        std::this_thread::sleep_for(kRetryPause);
    }
}

SingleInstance::Answer SingleInstance::ask(std::chrono::steady_clock::time_point end) const {
    QLocalSocket socket;
    socket.connectToServer(qPath(socketPath()));
    if (!socket.waitForConnected(remainingMs(end))) {
        return Answer::none;
    }
    socket.write(kRequest);
    socket.flush();
    // A holder still in its launch answers when its event loop runs: wait for it up to the end.
    while (!socket.canReadLine() && std::chrono::steady_clock::now() < end &&
           socket.waitForReadyRead(remainingMs(end))) {
    }
    if (!socket.canReadLine()) {
        return Answer::none;
    }
    const QByteArray reply = socket.readLine(kMaxRequestBytes);
    if (reply == kBroughtForward) {
        return Answer::broughtForward;
    }
    return reply == kEnding ? Answer::ending : Answer::none;
}

bool SingleInstance::listen() {
    // The runtime folder is the user's own (mode 0700), so the socket needs no access option.
    server_ = new QLocalServer(this);
    const QString path = qPath(socketPath());
    if (!server_->listen(path)) {
        // A socket file left by a run that was killed: holding the lock, nobody else uses it.
        QLocalServer::removeServer(path);
        if (!server_->listen(path)) {
            log("launch: later launches cannot reach this one (" +
                server_->errorString().toStdString() + ")");
            return false;
        }
    }
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_->nextPendingConnection()) {
            serve(socket);
        }
    });
    return true;
}

void SingleInstance::serve(QLocalSocket* socket) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    QTimer::singleShot(kPeerBoundMs, socket, [socket] { socket->abort(); });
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
        socket->write(broughtForward ? kBroughtForward : kEnding);
        // Leaves once the answer is written.
        socket->disconnectFromServer();
    });
}

}  // namespace ovistra
