#pragma once

#include <QString>
#include <QStringList>
#include <vector>

namespace ovistra {

// What the pairing link says about this computer: its name and its addresses.
namespace RemoteHostInfo {

// The pretty host name (PRETTY_HOSTNAME of the machine-info file, which hostnamed keeps), else
// the host name; empty when neither is known.
QString computerName(const QString& machineInfoFile = QStringLiteral("/etc/machine-info"));

// The DNS-SD service name: "Ovistra " and the computer's name, cut to the 63 bytes a DNS label
// holds (at a character boundary).
QString serviceName(const QString& computer);

struct Interface {
    QString name;
    bool up = false;
    bool loopback = false;
    QStringList ipv4;
};

// The usable IPv4 addresses, physical interfaces first (en*, eth*, wl*, in the system's order),
// then the others; never loopback, link-local (169.254.*), docker, veth, virbr or br- bridges.
QStringList usableIPv4s(const std::vector<Interface>& interfaces);
// The same over this computer's interfaces.
QStringList localIPv4s();

}  // namespace RemoteHostInfo

}  // namespace ovistra
