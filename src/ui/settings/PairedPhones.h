#pragma once

#include <QDateTime>
#include <QSet>
#include <QString>
#include <vector>

#include "common/SettingsEnums.h"
#include "remote/RemoteDeviceStore.h"

namespace ovistra::settings {

// The paired smartphones tab as pure functions of the stored list.

// Newest pairing first; phones paired at the same moment keep the store's order.
std::vector<RemoteDevice> sortedPhones(std::vector<RemoteDevice> stored);
// Names carried by two or more phones (exact, case-sensitive).
QSet<QString> duplicateNames(const std::vector<RemoteDevice>& phones);
// The name as listed: a shared name gets " · " and the last four characters of the id.
QString phoneDisplayName(const RemoteDevice& phone, const QSet<QString>& duplicates);
// The pairing date in the language's own form: "Jan 5, 2025"; in Thai with the Buddhist-era
// year ("5 ม.ค. 2568"). In the system's time zone.
QString dateText(const QDateTime& date, AppLanguage lang);

QString phonesTitle();  // "Remote Screen", the same in both languages
QString pairedSubtitle(const QDateTime& added, AppLanguage lang);
QString removeTitle(AppLanguage lang);
QString noPhonesText(AppLanguage lang);

}  // namespace ovistra::settings
