/*
 * Fetches the update manifest and sends problem reports as QCoro coroutines over one
 * QNetworkAccessManager. Each call builds its request with request(), awaits the answer in
 * finish(), and turns the ReplyResult into a value or a thrown BackendError. A bad base URL, a
 * transport failure and an unreadable manifest end in the same "OFFLINE" error, so callers cannot
 * tell them apart. The replies belong to the client's network manager, so the client has to
 * outlive a call in progress.
 */
#include "services/BackendClient.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslConfiguration>
#include <QSysInfo>
#include <QUrl>

#include <qcoro/qcorosignal.h>

#include "common/AppVersion.h"
#include "services/BackendConfig.h"

namespace ovistra {

namespace {

constexpr const char* kClientId = "linux";

// When transferFailed is false, status is set; submitSupportReport dereferences it on that ground.
// The body stays empty on a failed transfer.
struct ReplyResult {
    bool transferFailed = false;
    std::optional<int> status;
    QByteArray body;
};

// Waits for the reply and sorts its outcome: a failure below HTTP (no connection, TLS, time-out,
// a body cut short) or an HTTP status with its body.
QCoro::Task<ReplyResult> finish(QNetworkReply* reply) {
    // Resumed from inside the reply's own signal: it may only go later.
    const std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> owned(
        reply, [](QNetworkReply* r) { r->deleteLater(); });
    // A reply that has already finished does not emit the signal again, so waiting for it then
    // would never resume.
    if (!reply->isFinished()) {
        co_await qCoro(reply, &QNetworkReply::finished);
    }
    ReplyResult r;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Qt reports 4xx/5xx answers as errors of 200 and above; the ones below are the transport's.
    const bool transportError = reply->error() != QNetworkReply::NoError && reply->error() < 200;
    // A 404 carries Qt error 203 and goes on with its status and body, while a connection closed
    // midway through a 200 answer has error 2 and counts as failed although a status is present.
    if (transportError || !status.isValid()) {
        r.transferFailed = true;
        co_return r;
    }
    r.status = status.toInt();
    r.body = reply->readAll();
    co_return r;
}

}  // namespace

BackendClient::BackendClient(Options options)
    : options_(std::move(options)), network_(std::make_unique<QNetworkAccessManager>()) {
    // Nothing of the traffic is kept: no cache, no cookies beyond one request's life.
    network_->setCookieJar(nullptr);
    network_->setStrictTransportSecurityEnabled(false);
}

BackendClient::~BackendClient() = default;

BackendClient& BackendClient::shared() {
    // Its network objects must go before the application object does, not among the statics
    // after it: the post routine deletes it while the application still exists.
    static BackendClient* client = [] {
        Options o;
        o.baseURL = QString::fromUtf8(BackendConfig::baseURL);
        o.osVersion = QStringLiteral("Linux ") + QSysInfo::prettyProductName();
        auto* made = new BackendClient(std::move(o));
        // The lambda reads the static pointer when it runs, by which time it is set, so it needs
        // no capture. References from shared() end there.
        qAddPostRoutine([] { delete client; });
        return made;
    }();
    return *client;
}

std::optional<QNetworkRequest> BackendClient::request(const char* path) const {
    const QUrl url(options_.baseURL + QLatin1String(path), QUrl::StrictMode);
    // With an empty base URL the text is just "/app/versions", which parses but has neither scheme
    // nor host, so both are tested besides validity.
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty()) {
        return std::nullopt;
    }
    QNetworkRequest req(url);
    req.setTransferTimeout(static_cast<int>(options_.idleTimeout.count()));
    // Redirects are followed, but one from https to http is refused.
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                     QNetworkRequest::NoLessSafeRedirectPolicy);
    req.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    req.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    req.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    req.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    if (!options_.extraCaCertificates.isEmpty()) {
        // The authorities go into a copy of the default configuration, so other requests in the
        // process keep theirs.
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        ssl.addCaCertificates(options_.extraCaCertificates);
        req.setSslConfiguration(ssl);
    }
    req.setRawHeader("X-Ovistra-Client", kClientId);
    req.setRawHeader("X-Ovistra-App-Version", QByteArray(kAppVersion.data(), kAppVersion.size()));
    return req;
}

QCoro::Task<AppVersionsResponse> BackendClient::appVersions() {
    auto req = request("/app/versions");
    if (!req) {
        throw BackendError::offline();
    }
    const ReplyResult r = co_await finish(network_->get(*req));
    if (r.transferFailed) {
        throw BackendError::offline();
    }
    // An error envelope has no "mac" or "win", so it fails here and ends as "OFFLINE" whatever its
    // status was.
    auto manifest = decodeAppVersions(r.body);
    if (!manifest) {
        throw BackendError::offline();
    }
    co_return *manifest;
}

QByteArray BackendClient::reportBody(const QString& email, const QString& message,
                                     const std::optional<QByteArray>& logGz) const {
    QJsonObject o;
    o.insert("email", email);
    o.insert("platform", QLatin1String(kClientId));
    o.insert("app_version", QString::fromUtf8(kAppVersion.data(), kAppVersion.size()));
    o.insert("os_version", options_.osVersion);
    o.insert("message", message);
    // Without a log the key is left out, not sent as null. JSON holds no raw bytes, so the data
    // goes as Base64, three bytes to four characters.
    if (logGz) {
        o.insert("log_gz", QString::fromLatin1(logGz->toBase64()));
    }
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

QCoro::Task<> BackendClient::submitSupportReport(QString email, QString message,
                                                 std::optional<QByteArray> logGz) {
    auto req = request("/support/report");
    if (!req) {
        throw BackendError::offline();
    }
    req->setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    const ReplyResult r = co_await finish(network_->post(*req, reportBody(email, message, logGz)));
    if (r.transferFailed) {
        throw BackendError::offline();
    }
    if (*r.status >= 200 && *r.status <= 299) {
        co_return;
    }
    // The thrown status is then the body's own statusCode, not the HTTP one. A 502 with an HTML
    // page has no envelope and becomes "INTERNAL" with 502.
    if (auto envelope = decodeErrorBody(r.body)) {
        throw *envelope;
    }
    throw BackendError::internal(*r.status);
}

}  // namespace ovistra
