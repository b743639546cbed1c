#include "remote/RemoteHostInfo.h"

#include <QNetworkInterface>
#include <QSysInfo>

#include "common/BoundedFile.h"

namespace ovistra::RemoteHostInfo {

QString computerName(const QString& machineInfoFile) {
    const BoundedRead read =
        readFileBounded(std::filesystem::path(machineInfoFile.toStdString()), FileCap::systemText);
    if (read.ok()) {
        const QStringList lines = QString::fromStdString(read.bytes).split(QLatin1Char('\n'));
        for (const QString& text : lines) {
            const QString line = text.trimmed();
            if (!line.startsWith(QLatin1String("PRETTY_HOSTNAME="))) {
                continue;
            }
            QString value = line.mid(16);
            if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
                value.back() == value.front()) {
                value = value.mid(1, value.size() - 2);
            }
            value.replace(QLatin1String("\\\""), QLatin1String("\""));
            value.replace(QLatin1String("\\\\"), QLatin1String("\\"));
            if (!value.trimmed().isEmpty()) {
                return value.trimmed();
            }
        }
    }
    return QSysInfo::machineHostName();
}

QString serviceName(const QString& computer) {
    QString name = QStringLiteral("Ovistra ") + computer;
    while (name.toUtf8().size() > 63) {
        name.chop(name.size() >= 2 && name.at(name.size() - 1).isLowSurrogate() ? 2 : 1);
    }
    return name;
}

QStringList usableIPv4s(const std::vector<Interface>& interfaces) {
    auto startsWithAny = [](const QString& name, std::initializer_list<const char*> prefixes) {
        for (const char* p : prefixes) {
            if (name.startsWith(QLatin1String(p))) {
                return true;
            }
        }
        return false;
    };
    QStringList physical, other;
    for (const auto& i : interfaces) {
        if (!i.up || i.loopback || i.name == QLatin1String("lo") ||
            startsWithAny(i.name, {"docker", "veth", "virbr", "br-"})) {
            continue;
        }
        QStringList& into = startsWithAny(i.name, {"en", "eth", "wl"}) ? physical : other;
        for (const auto& a : i.ipv4) {
            if (!a.startsWith(QLatin1String("169.254")) && !a.startsWith(QLatin1String("127."))) {
                into.append(a);
            }
        }
    }
    return physical + other;
}

QStringList localIPv4s() {
    std::vector<Interface> interfaces;
    for (const QNetworkInterface& ni : QNetworkInterface::allInterfaces()) {
        Interface i;
        i.name = ni.name();
        i.up = ni.flags().testFlag(QNetworkInterface::IsUp) &&
               ni.flags().testFlag(QNetworkInterface::IsRunning);
        i.loopback = ni.flags().testFlag(QNetworkInterface::IsLoopBack);
        for (const QNetworkAddressEntry& e : ni.addressEntries()) {
            if (e.ip().protocol() == QAbstractSocket::IPv4Protocol) {
                i.ipv4.append(e.ip().toString());
            }
        }
        interfaces.push_back(std::move(i));
    }
    return usableIPv4s(interfaces);
}

}  // namespace ovistra::RemoteHostInfo
