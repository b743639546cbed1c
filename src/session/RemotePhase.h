#pragma once

#include <QString>
#include <utility>

namespace ovistra {

// The Remote Screen link as the user sees it (RemoteHost::Phase): what the window, the panel's
// row and the menu show, and what the session follows.
struct RemotePhase {
    enum class Kind { confirm, connected, noGlasses, off, waiting, dropped };
    Kind kind = Kind::off;
    QString description;  // confirm, connected, noGlasses: the phone's description

    static RemotePhase off() { return {Kind::off, {}}; }
    static RemotePhase connected(QString d) { return {Kind::connected, std::move(d)}; }
    static RemotePhase noGlasses(QString d) { return {Kind::noGlasses, std::move(d)}; }
    static RemotePhase waiting() { return {Kind::waiting, {}}; }
    static RemotePhase dropped() { return {Kind::dropped, {}}; }
    static RemotePhase confirm(QString d) { return {Kind::confirm, std::move(d)}; }
    bool operator==(const RemotePhase&) const = default;
};

}  // namespace ovistra
