/*
 * Keeps the screen from blanking by way of the session bus's screensaver service. begin() returns
 * the number from the Inhibit reply as the token, and end() hands that token to UnInhibit. Nothing
 * is stored here between the two calls, so the caller has to keep the token.
 */
#include "platform/qt/DBusActivityAssertion.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>

namespace ovistra::platform {

namespace {

constexpr const char* kService = "org.freedesktop.ScreenSaver";
constexpr const char* kPath = "/org/freedesktop/ScreenSaver";
constexpr const char* kInterface = "org.freedesktop.ScreenSaver";

}  // namespace

DBusActivityAssertion::DBusActivityAssertion(LogSink log) : log_(std::move(log)) {}

std::optional<ActivityAssertion::Token> DBusActivityAssertion::begin(const std::string& reason) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        if (log_) log_("activity: no session bus — the screen may blank during conversion");
        return std::nullopt;
    }
    QDBusInterface screensaver(kService, kPath, kInterface, bus);
    const QString app = QCoreApplication::applicationName().isEmpty()
                            ? QStringLiteral("Ovistra")
                            : QCoreApplication::applicationName();
    // Blocks the calling thread until the service answers, because the token is in the reply. An
    // error reply, or one that does not carry a quint32, is invalid and leads to nullopt.
    QDBusReply<quint32> reply =
        screensaver.call(QStringLiteral("Inhibit"), app, QString::fromStdString(reason));
    if (!reply.isValid()) {
        if (log_) {
            log_("activity: screensaver inhibit unavailable (" +
                 reply.error().message().toStdString() + ")");
        }
        return std::nullopt;
    }
    return reply.value();
}

void DBusActivityAssertion::end(Token token) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return;
    }
    QDBusInterface screensaver(kService, kPath, kInterface, bus);
    // Does not wait: the reply is discarded, so a failed release is neither noticed nor logged.
    screensaver.call(QDBus::NoBlock, QStringLiteral("UnInhibit"), token);
}

}  // namespace ovistra::platform
