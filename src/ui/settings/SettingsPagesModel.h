#pragma once

#include <QString>
#include <QStringView>
#include <optional>
#include <string>

#include "common/SettingsEnums.h"
#include "services/BackendTypes.h"
#include "services/UpdateCheck.h"

namespace ovistra::settings {

// The texts and rules of the About page and the problem report page.

// ---- About ----
QString productName();      // "Ovistra"
QString productSubtitle();  // the same in both languages
QString versionCapsule();   // "Version 1.3.0"
QString versionTitle(AppLanguage lang);
QString developerTitle(AppLanguage lang);
QString developerName();
QString copyrightTitle(AppLanguage lang);
QString copyrightNotice();
QString checkUpdateTitle(bool checking, AppLanguage lang);

// What one finished update check leads to: the update window for an offer, else a status line.
struct UpdateCheckResult {
    std::optional<UpdateCheck::Offer> offer;
    std::optional<QString> status;
};
// `manifest` none: the request failed (whatever the error).
UpdateCheckResult updateCheckResult(const std::optional<AppVersionsResponse>& manifest,
                                    QStringView local, AppLanguage lang);

// ---- Problem report ----
QString reportIntro(AppLanguage lang);
QString emailLabel(AppLanguage lang);
QString emailPlaceholder();
QString detailsLabel(AppLanguage lang);
QString detailsPlaceholder(AppLanguage lang);
QString attachLogTitle(AppLanguage lang);
QString showLogTitle(AppLanguage lang);
QString sendTitle(bool sending, AppLanguage lang);

// A report may go when none is on its way, the message holds more than white space and the
// address (as typed) holds an "@".
bool canSend(const QString& email, const QString& message, bool sending);
// What is sent: the address without blanks and tabs around it, the message without white
// space and line breaks around it.
QString sentEmail(const QString& email);
QString sentMessage(const QString& message);

enum class ReportOutcome { sent, rateLimited, failed };
ReportOutcome reportOutcome(const std::optional<BackendError>& error);
// The result line under the form.
struct ReportResult {
    QString text;
    bool isError = false;
};
ReportResult reportResult(ReportOutcome outcome, AppLanguage lang);
// Log lines.
std::string reportSentLine(bool logAttached);
std::string reportFailedLine(const BackendError& error);

}  // namespace ovistra::settings
