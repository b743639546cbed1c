#pragma once

#include <QList>
#include <QSslCertificate>
#include <QString>
#include <chrono>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "services/BackendTypes.h"

class QNetworkAccessManager;
class QNetworkRequest;

namespace ovistra {

// The client of the product's backend: the update manifest and the problem report. It logs
// nothing and shows nothing; every failure is one thrown BackendError. Lives on the GUI thread.
class BackendClient {
public:
    struct Options {
        // BackendConfig::baseURL in the application.
        QString baseURL;
        // A transfer that moves no byte for this long fails (the stall of a dead server).
        std::chrono::milliseconds idleTimeout{60'000};
        // Trusted besides the system's authorities: tests' own authority. Nothing in the
        // environment adds to or weakens the system's list.
        QList<QSslCertificate> extraCaCertificates;
        // The "os_version" of a report: "Linux " + the distribution's name and version.
        QString osVersion;
    };

    explicit BackendClient(Options options);
    ~BackendClient();
    BackendClient(const BackendClient&) = delete;
    BackendClient& operator=(const BackendClient&) = delete;

    // The application's one client, on the build's base URL; made on first use (GUI thread).
    static BackendClient& shared();

    // GET /app/versions. The status is ignored: whatever body decodes as a manifest is one;
    // anything else (an error envelope included) throws "OFFLINE".
    QCoro::Task<AppVersionsResponse> appVersions();

    // POST /support/report. 2xx succeeds; another status throws the service's envelope, or
    // "INTERNAL" with the HTTP status when the body is no envelope.
    QCoro::Task<> submitSupportReport(QString email, QString message,
                                      std::optional<QByteArray> logGz);

    // The report's JSON body (compact).
    QByteArray reportBody(const QString& email, const QString& message,
                          const std::optional<QByteArray>& logGz) const;

    const Options& options() const { return options_; }

private:
    std::optional<QNetworkRequest> request(const char* path) const;

    Options options_;
    std::unique_ptr<QNetworkAccessManager> network_;
};

}  // namespace ovistra
