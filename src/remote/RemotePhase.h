#pragma once

#include <QString>

namespace ovistra {

// The link to the phone as the user sees it. The Remote Screen host reports it on the GUI
// thread; AppState mirrors it for the views. `confirm`, `connected` and `noGlasses` carry the
// phone's description (outside text: shown as plain text only).
class RemotePhase {
public:
    enum class Kind { confirm, connected, noGlasses, off, waiting, dropped };

    static RemotePhase confirm(QString device) {
        return RemotePhase(Kind::confirm, std::move(device));
    }
    static RemotePhase connected(QString device) {
        return RemotePhase(Kind::connected, std::move(device));
    }
    static RemotePhase noGlasses(QString device) {
        return RemotePhase(Kind::noGlasses, std::move(device));
    }
    static RemotePhase off() { return RemotePhase(Kind::off); }
    static RemotePhase waiting() { return RemotePhase(Kind::waiting); }
    static RemotePhase dropped() { return RemotePhase(Kind::dropped); }

    Kind kind() const { return kind_; }
    // The phone's description; empty for `off`, `waiting` and `dropped`.
    const QString& device() const { return device_; }

    bool operator==(const RemotePhase&) const = default;

private:
    explicit RemotePhase(Kind kind, QString device = {})
        : kind_(kind), device_(std::move(device)) {}

    Kind kind_;
    QString device_;
};

}  // namespace ovistra
