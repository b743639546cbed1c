#pragma once

#include <QString>
#include <optional>

#include "common/SettingsEnums.h"

namespace ovistra {

// What the update window shows.
struct UpdatePhase {
    enum class Kind { idle, downloading, installing, failed };
    Kind kind = Kind::idle;
    double fraction = 0;  // downloading: 0…1, or negative when no length was announced

    static UpdatePhase idle() { return {}; }
    static UpdatePhase downloading(double fraction) { return {Kind::downloading, fraction}; }
    static UpdatePhase installing() { return {Kind::installing, 0}; }
    static UpdatePhase failed() { return {Kind::failed, 0}; }
    bool operator==(const UpdatePhase&) const = default;
};

// Every text and rule of the update window for one language, version pair and phase; the view
// only lays it out.
struct UpdateContent {
    QString title;
    QString message;
    // The progress row (downloading, installing): its text and its bar's fraction (none:
    // indeterminate).
    std::optional<QString> progressText;
    std::optional<double> progressFraction;
    // failed only.
    std::optional<QString> failureText;
    // The two buttons (idle, failed): "Later" and the primary one.
    bool showButtons = false;
    QString laterTitle;
    QString primaryTitle;
    bool primaryRunsUpdate = false;  // else it opens the download page
    // idle and failed.
    std::optional<QString> changelogText;
};

UpdateContent updateContent(AppLanguage lang, const QString& newVersion,
                            const QString& localVersion, bool hasPackage, const UpdatePhase& phase);

}  // namespace ovistra
