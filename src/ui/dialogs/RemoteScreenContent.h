#pragma once

#include <QString>
#include <QStringList>
#include <chrono>

#include "common/SettingsEnums.h"
#include "session/RemotePhase.h"
#include "ui/kit/Animation.h"

namespace ovistra {

// What the Remote Screen window and the Half-SBS notice show, as pure functions of the facts;
// the widgets only lay these texts out.

// The screen of the Remote Screen window that a phase of the phone's link shows.
enum class RemoteScreen { pairing, confirm, connected, noGlasses };
RemoteScreen remoteScreenFor(const RemotePhase& phase);
// The window content's width in points (insets included): the pairing screen is wide.
double remoteContentWidth(RemoteScreen screen);

// "Show download QR" unfolds the download page's QR code, "Hide QR" folds it back.
inline constexpr ui::Animation kDownloadQrAnimation{180, ui::Curve::easeInOut};

// How long a pairing code is offered.
inline constexpr std::chrono::seconds kPairingCodeLifetime{120};
// Whole seconds left of a code `elapsed` old (never below 0).
int remoteCodeSecondsLeft(std::chrono::steady_clock::duration elapsed);
// "QR valid for 119s", or "QR expired" when `secondsLeft` is 0 (the line is orange then).
QString remoteCountdownText(AppLanguage lang, int secondsLeft);
// "IP: 192.168.1.20  ·  PIN: 123456": the first address ("-" when none); a PIN that cannot pair
// any more is shown as "-" too.
QString remoteManualLine(const QStringList& addresses, const QString& pin);
// "Glasses detected: 3840×1080 (Full-SBS) — …".
QString remoteGlassesLine(AppLanguage lang, int width, int height);
// An address as the user types it: without "https://" or any other scheme.
QString withoutScheme(const QString& url);

// The fixed texts of the Remote Screen window.
struct RemoteScreenTexts {
    QString title;
    QString steps[3];
    QString newQR;
    QString showDownloadQR;
    QString hideDownloadQR;
    QString troubleTitle;
    QString remedies[5];
    QString connectionLost;
    QString close;
    QString confirmQuestion;
    QString confirmWarning;
    QString deny;
    QString allow;
    QString underGlassesLine;
    QString glassesNotSeen;
    QString done;
};
// `appName` and `downloadURL` are the phone app's (build settings).
RemoteScreenTexts remoteScreenTexts(AppLanguage lang, const QString& appName,
                                    const QString& downloadURL);

// The Half-SBS notice.
struct RemoteHalfNoticeTexts {
    QString title;
    QString message;
    QString checkbox;
    QString button;
};
RemoteHalfNoticeTexts remoteHalfNoticeTexts(AppLanguage lang);

// The phone app's name and its download page, from the build settings.
QString phoneAppName();
QString phoneAppDownloadURL();

}  // namespace ovistra
