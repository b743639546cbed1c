#pragma once

#include <QColor>
#include <QString>
#include <vector>

#include "common/SettingsEnums.h"
#include "platform/InputInjector.h"
#include "session/AppStatus.h"

namespace ovistra::panel {

// What the session is doing, as one sentence and one colour; the panel's status box and the
// compact sidebar share them.

// The tones of the status dot and box.
enum class StatusTone { red, gray, gold, green, orange };

struct StatusFacts {
    AppStatus status = AppStatus::idle();
    // The Screen Recording check of the platform; false turns an idle status into the
    // permission sentence.
    bool screenRecordingGranted = true;
    bool autoStartWaiting = false;
    bool autoStartEffective = false;
    bool remoteNoGlasses = false;  // the phone reports no glasses
};

QString statusText(const StatusFacts& facts, AppLanguage lang);
StatusTone statusTone(const StatusFacts& facts);
QColor toneColor(StatusTone tone);

// The warning banners above the status box, top to bottom.
enum class BannerKind {
    permission,
    mirroring,
    glassesMain,
    cable,
    remoteInput,
    windowHerding,
    glassesOnly
};
enum class BannerAction { none, screenRecordingSettings, displaySettings, accessibilitySettings };

struct BannerFacts {
    bool showSettings = false;
    AppStatus status = AppStatus::idle();
    bool screenRecordingGranted = true;
    bool singleGlassesMode = false;
    bool mirroringActive = false;
    bool glassesAreMain = false;
    bool halfFallbackActive = false;
    bool remoteScreenMode = false;
    bool remoteConnectedOrNoGlasses = false;  // phase `connected` or `noGlasses`
    bool remoteInputTrusted = true;
    // Why phone input cannot be injected, while it cannot.
    platform::InputInjectionSupport remoteInputSupport = platform::InputInjectionSupport::available;
    bool herdTrusted = true;
    bool glassesOnlyDesk = false;  // single-glasses mode with the glasses as the only display
};

struct Banner {
    BannerKind kind;
    QString text;
    QString buttonTitle;  // empty: a notice without a button
    BannerAction action = BannerAction::none;
    QColor fill;
    QColor border;
};

std::vector<Banner> bannerStack(const BannerFacts& facts, AppLanguage lang);

// "panel: Half-SBS cable banner shown", written each time the cable banner appears.
inline constexpr const char* kCableBannerLogLine = "panel: Half-SBS cable banner shown";

}  // namespace ovistra::panel
