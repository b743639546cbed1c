#pragma once

#include <QString>

namespace ovistra {

// The link to the phone as the user sees it. The first three carry the phone's description;
// two phases are equal when their case and, for those three, their description are.
class RemotePhase {
public:
    enum class Kind { confirm, connected, noGlasses, off, waiting, dropped };

    static RemotePhase confirm(QString desc) { return RemotePhase(Kind::confirm, std::move(desc)); }
    static RemotePhase connected(QString desc) {
        return RemotePhase(Kind::connected, std::move(desc));
    }
    static RemotePhase noGlasses(QString desc) {
        return RemotePhase(Kind::noGlasses, std::move(desc));
    }
    static RemotePhase off() { return RemotePhase(Kind::off); }
    static RemotePhase waiting() { return RemotePhase(Kind::waiting); }
    static RemotePhase dropped() { return RemotePhase(Kind::dropped); }

    Kind kind() const { return kind_; }
    const QString& description() const { return description_; }

    bool operator==(const RemotePhase&) const = default;

private:
    explicit RemotePhase(Kind kind, QString desc = {})
        : kind_(kind), description_(std::move(desc)) {}

    Kind kind_;
    QString description_;
};

}  // namespace ovistra
