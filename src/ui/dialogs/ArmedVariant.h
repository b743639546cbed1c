#pragma once

#include <QString>

namespace ovistra {

// Which text the armed start dialog shows; chosen by the start checks of single-glasses mode.
struct ArmedVariant {
    enum class Kind {
        noWide,   // the output is neither recognised nor marked as glasses and lists no wide mode
        glasses,  // the output is glasses that list no wide mode yet (3D not switched on)
        half,     // single-glasses mode with Half-SBS
    };

    Kind kind = Kind::glasses;
    QString displayName;  // noWide only: the output display's name

    static ArmedVariant noWide(const QString& displayName) { return {Kind::noWide, displayName}; }
    static ArmedVariant glasses() { return {Kind::glasses, {}}; }
    static ArmedVariant half() { return {Kind::half, {}}; }

    friend bool operator==(const ArmedVariant& a, const ArmedVariant& b) {
        return a.kind == b.kind && (a.kind != Kind::noWide || a.displayName == b.displayName);
    }
};

}  // namespace ovistra
