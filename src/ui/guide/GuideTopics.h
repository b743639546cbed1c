#pragma once

#include <optional>
#include <vector>

#include <QColor>
#include <QImage>
#include <QString>

#include "common/SettingsEnums.h"

namespace ovistra {
class AppState;
}

namespace ovistra::guide {

// What the guide says about one control of the panel, in one language.
struct GuideEntry {
    QString icon;  // symbol shown when the topic has no illustration
    QColor accent;
    QString title;
    QString desc;
    std::optional<QString> recommend;
    std::optional<QString> high;
    std::optional<QString> low;
    std::optional<QString> shortcut;
};

// The entry of topic `id` (compared exactly), with its texts in `lang`, else in the state's
// current language; nothing for an id the table lacks. The state is read for its language only.
std::optional<GuideEntry> guideEntry(const QString& id, const AppState& state,
                                     std::optional<AppLanguage> lang = std::nullopt);
std::optional<GuideEntry> guideEntry(const QString& id, AppLanguage lang);

// Every topic id, in lookup order.
const std::vector<QString>& guideTopicIds();

// The illustration "guide/<id>.png" from the resources, for any id with such a file (the table
// is not asked); nothing when the file is missing or unreadable.
std::optional<QImage> guideImage(const QString& id);

}  // namespace ovistra::guide
