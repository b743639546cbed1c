#pragma once

#include <QString>

namespace ovistra {

// What the session is doing. The five statuses from `starting` to `waitingRemote` are active:
// a session is wanted and on its way or live, and Start while active means Stop.
class AppStatus {
public:
    enum class Kind {
        error,
        idle,
        needsPermission,
        starting,
        running,
        waitingOutput,
        waitingSource,
        waitingRemote,
        needsGlasses3D,
    };

    static AppStatus error(QString message) { return AppStatus(Kind::error, std::move(message)); }
    static AppStatus idle() { return AppStatus(Kind::idle); }
    static AppStatus needsPermission() { return AppStatus(Kind::needsPermission); }
    static AppStatus starting() { return AppStatus(Kind::starting); }
    static AppStatus running() { return AppStatus(Kind::running); }
    static AppStatus waitingOutput() { return AppStatus(Kind::waitingOutput); }
    static AppStatus waitingSource() { return AppStatus(Kind::waitingSource); }
    static AppStatus waitingRemote() { return AppStatus(Kind::waitingRemote); }
    static AppStatus needsGlasses3D() { return AppStatus(Kind::needsGlasses3D); }

    Kind kind() const { return kind_; }
    // The message shown for `error`; empty for every other status.
    const QString& message() const { return message_; }

    bool isActive() const {
        switch (kind_) {
            case Kind::starting:
            case Kind::running:
            case Kind::waitingOutput:
            case Kind::waitingSource:
            case Kind::waitingRemote:
                return true;
            default:
                return false;
        }
    }

    // The same case and, for `error`, equal messages.
    bool operator==(const AppStatus&) const = default;

private:
    explicit AppStatus(Kind kind, QString message = {})
        : kind_(kind), message_(std::move(message)) {}

    Kind kind_;
    QString message_;
};

}  // namespace ovistra
