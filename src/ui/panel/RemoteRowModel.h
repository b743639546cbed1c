#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <QColor>
#include <QString>

#include "common/SettingsEnums.h"
#include "session/RemotePhase.h"
#include "ui/panel/PickerOption.h"

namespace ovistra::panel {

// The Remote Screen row of the Output card: what the phone link is doing, in one dot colour and
// one sentence, and which button goes with it.

struct RemoteRowStatus {
    QColor color;
    QString text;  // a connected phone's own description, unchanged in both languages
};
RemoteRowStatus remoteRowStatus(const RemotePhase& phase, AppLanguage lang);

// "Show QR" while the phone is not (yet) connected, "Retry" after a drop, none while connected.
std::optional<QString> remoteRowButtonTitle(const RemotePhase& phase, AppLanguage lang);

inline const QString kRemoteScreenTitle = QStringLiteral("Remote Screen");
inline const QString kBitrateLabel = QStringLiteral("Bitrate");
QString remoteTagText(AppLanguage lang);
QString manageDevicesTitle(AppLanguage lang);
inline constexpr const char* kRemoteScreenGuideId = "remotescreen";

// Mbit/s, 0 automatic; the same labels in both languages, always enabled.
std::vector<PickerOption<std::int64_t>> bitrateOptions();

// In single-glasses mode the title, status and control lines dim and the switch locks; the
// capsule buttons still respond.
inline double remoteRowGroupOpacity(bool singleGlassesMode) {
    return singleGlassesMode ? 0.4 : 1.0;
}
inline bool remoteSwitchEnabled(bool singleGlassesMode) {
    return !singleGlassesMode;
}

}  // namespace ovistra::panel
