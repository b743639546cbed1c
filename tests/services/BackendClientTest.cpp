/*
 * Runs a real BackendClient over TLS against an in-process TestHttpsServer and checks both ends:
 * the requests the server recorded, and the manifest or error the client produced. optionsFor()
 * ties a client to a server's address and test CA, while fetch() and report() drive the client's
 * coroutines to completion and turn a thrown BackendError into a plain value. A server has to
 * exist before its client's options, because the base URL contains the port it got when it started
 * listening. The tables feed one status and body per case through a new server and client.
 */
#include <gtest/gtest.h>
#include <QJsonDocument>
#include <QJsonObject>

#include <qcoro/qcorotask.h>

#include "common/AppVersion.h"
#include "services/BackendClient.h"
#include "services/TestHttpsServer.h"

namespace ovistra {
namespace {

using test::HttpRequest;
using test::HttpResponse;
using test::TestHttpsServer;

// The server must already be listening, since baseURL() reads its port. The "/v1" added here is
// why the recorded paths below start with it.
BackendClient::Options optionsFor(const TestHttpsServer& server) {
    BackendClient::Options o;
    o.baseURL = server.baseURL() + "/v1";
    // The server certificate is signed by this CA. With the list cleared, the client reports
    // "OFFLINE" and sends no request, as the last test shows.
    o.extraCaCertificates = {test::TestPki::shared().ca};
    o.osVersion = "Linux Debian GNU/Linux 12 (bookworm)";
    // Bounds how long an unexpectedly silent server can hold up a test. The stall test lowers it
    // to 300 ms.
    o.idleTimeout = std::chrono::milliseconds(5000);
    return o;
}

// Sets neither extra headers nor an explicit length, so the server derives Content-Length from the
// body: 0 for "".
HttpResponse answer(int status, const char* body) {
    HttpResponse r;
    r.status = status;
    r.body = body;
    return r;
}

// The result of a manifest request: the manifest, or the error it threw.
struct Fetched {
    // fetchTask() fills one of the two: the assignment completes, or the catch stores the error.
    // Tests rely on this when they read error after finding manifest empty.
    std::optional<AppVersionsResponse> manifest;
    std::optional<BackendError> error;
};

// QCoro 0.8's waitFor() never returns from a task that threw: the error is caught inside a
// task of our own.
QCoro::Task<Fetched> fetchTask(BackendClient& client) {
    Fetched f;
    try {
        f.manifest = co_await client.appVersions();
    } catch (const BackendError& e) {
        f.error = e;
    }
    co_return f;
}

// waitFor() runs an event loop until the task ends. The server lives on this same thread, so that
// loop also serves the request, and the client reference stays valid throughout.
Fetched fetch(BackendClient& client) {
    return QCoro::waitFor(fetchTask(client));
}

// The email and log are taken by value so that the coroutine frame owns them across suspension.
// The client is a reference and must outlive the task, which holds because report() blocks until
// it finishes.
QCoro::Task<std::optional<BackendError>> reportTask(BackendClient& client, QString email,
                                                    std::optional<QByteArray> log) {
    try {
        co_await client.submitSupportReport(email, "It flickers", std::move(log));
    } catch (const BackendError& e) {
        co_return e;
    }
    // An empty optional means the report was accepted, so EXPECT_FALSE(report(...)) reads as "no
    // error".
    co_return std::nullopt;
}

std::optional<BackendError> report(BackendClient& client, const QString& email,
                                   std::optional<QByteArray> log = std::nullopt) {
    return QCoro::waitFor(reportTask(client, email, std::move(log)));
}

// The "extra" and "more" keys have no counterpart in the checks; they are there so that decoding
// has to tolerate unknown keys at both levels.
const char* kManifest =
    R"({"mac":"1.4.0","win":"1.4.0","linux":"1.4.1","extra":[1],)"
    R"("linux_update":{"url":"https://dl.example/o.zip","sha256":"AB","sig":"c2ln","more":true}})";

TEST(BackendClient, ManifestRequestCarriesTheClientHeadersAndDecodesTheLinuxEntries) {
    TestHttpsServer server([](const HttpRequest&) { return answer(200, kManifest); });
    BackendClient client(optionsFor(server));
    Fetched f = fetch(client);
    // The streamed message is evaluated only when the assertion fails, which is when error holds a
    // value.
    ASSERT_TRUE(f.manifest) << f.error->code.toStdString();
    EXPECT_EQ(f.manifest->linux_, "1.4.1");
    ASSERT_TRUE(f.manifest->linuxUpdate);
    EXPECT_EQ(f.manifest->linuxUpdate->url, "https://dl.example/o.zip");
    EXPECT_EQ(f.manifest->linuxUpdate->sha256, "AB");
    EXPECT_EQ(f.manifest->linuxUpdate->sig, "c2ln");
    ASSERT_EQ(server.requests().size(), 1u);
    const HttpRequest& req = server.requests()[0];
    EXPECT_EQ(req.method, "GET");
    EXPECT_EQ(req.path, "/v1/app/versions");
    // The server stores header names in lower case, so lookups here must use lower case too.
    EXPECT_EQ(req.headers.value("x-ovistra-client"), "linux");
    EXPECT_EQ(req.headers.value("x-ovistra-app-version").toStdString(), std::string(kAppVersion));
    EXPECT_FALSE(req.headers.contains("authorization"));
    EXPECT_FALSE(req.headers.contains("cookie"));
}

// The manifest request never surfaces the server's error: any body that is not a manifest is
// "OFFLINE" with status 0, and a manifest under an error status is still a manifest.
TEST(BackendClient, ManifestBodiesAndStatuses) {
    // hasUpdate is compared only when a manifest was decoded; in rows where decodes is false it
    // has no effect.
    struct Case {
        const char* name;
        int status;
        const char* body;
        bool decodes;
        bool hasUpdate;
    };
    // The rows separate absent from malformed. Missing linux entries or a null linux_update still
    // decode, and sig may be left out. A linux_update that is present but lacks sha256, or has a
    // wrongly typed url or sig, rejects the whole manifest rather than just the update.
    const Case cases[] = {
        {"envelope-404", 404, R"({"statusCode":404,"code":"NOT_FOUND","message":"x"})", false,
         false},
        {"envelope-500", 500, R"({"statusCode":500,"code":"BOOM","message":"x"})", false, false},
        {"manifest-under-500", 500, R"({"mac":"1","win":"1","linux":"2"})", true, false},
        {"update-null", 200, R"({"mac":"1","win":"1","linux":"2","linux_update":null})", true,
         false},
        {"no-linux-entries", 200,
         R"({"mac":"1.9","win":"1","mac_update":{"url":"u","sha256":"s"}})", true, false},
        {"update-without-sha", 200, R"({"mac":"1","win":"1","linux_update":{"url":"u"}})", false,
         false},
        {"update-url-number", 200, R"({"mac":"1","win":"1","linux_update":{"url":3,"sha256":"s"}})",
         false, false},
        {"update-not-object", 200, R"({"mac":"1","win":"1","linux_update":"u"})", false, false},
        {"sig-number", 200,
         R"({"mac":"1","win":"1","linux_update":{"url":"u","sha256":"s","sig":1}})", false, false},
        {"unsigned-update", 200, R"({"mac":"1","win":"1","linux_update":{"url":"u","sha256":"s"}})",
         true, true},
        {"linux-number", 200, R"({"mac":"1","win":"1","linux":14})", false, false},
        {"win-missing", 200, R"({"mac":"1","linux":"2"})", false, false},
        {"html", 502, "<html>Bad gateway</html>", false, false},
        {"empty", 200, "", false, false},
        {"array", 200, "[]", false, false},
    };
    for (const Case& c : cases) {
        // The handler keeps a reference to the current row, which is sound because the server is
        // destroyed at the end of the iteration.
        TestHttpsServer server([&](const HttpRequest&) { return answer(c.status, c.body); });
        BackendClient client(optionsFor(server));
        Fetched f = fetch(client);
        EXPECT_EQ(f.manifest.has_value(), c.decodes) << c.name;
        if (f.manifest) {
            EXPECT_EQ(f.manifest->linuxUpdate.has_value(), c.hasUpdate) << c.name;
        } else {
            // Code, status and message are fixed values: for "envelope-404" neither 404,
            // "NOT_FOUND" nor "x" comes through.
            EXPECT_EQ(f.error->code, "OFFLINE") << c.name;
            EXPECT_EQ(f.error->status, 0) << c.name;
            EXPECT_EQ(f.error->message, "Cannot reach the server") << c.name;
        }
    }
}

TEST(BackendClient, ReportBodyAndHeaders) {
    TestHttpsServer server([](const HttpRequest&) { return answer(204, ""); });
    BackendClient client(optionsFor(server));
    // The three calls finish one after another, so requests()[0], [1] and [2] match them in order:
    // a log, no log, and an empty log.
    EXPECT_FALSE(report(client, "", QByteArray("\x1f\x8b\x08", 3)));
    EXPECT_FALSE(report(client, "a@b.c"));
    EXPECT_FALSE(report(client, "a@b.c", QByteArray()));
    ASSERT_EQ(server.requests().size(), 3u);

    const HttpRequest& withLog = server.requests()[0];
    EXPECT_EQ(withLog.method, "POST");
    EXPECT_EQ(withLog.path, "/v1/support/report");
    EXPECT_EQ(withLog.headers.value("content-type"), "application/json");
    EXPECT_EQ(withLog.headers.value("x-ovistra-client"), "linux");
    EXPECT_EQ(withLog.headers.value("x-ovistra-app-version").toStdString(),
              std::string(kAppVersion));
    EXPECT_FALSE(withLog.body.contains('\n')) << "compact JSON";
    const QJsonObject o = QJsonDocument::fromJson(withLog.body).object();
    EXPECT_EQ(o.value("email").toString(), "");
    EXPECT_EQ(o.value("platform").toString(), "linux");
    EXPECT_EQ(o.value("app_version").toString().toStdString(), std::string(kAppVersion));
    EXPECT_EQ(o.value("os_version").toString(), "Linux Debian GNU/Linux 12 (bookworm)");
    EXPECT_EQ(o.value("message").toString(), "It flickers");
    // Base64 of the three log bytes: 1f 8b 08 regroups into the six-bit values 7, 56, 44 and 8,
    // which are H, 4, s and I.
    EXPECT_EQ(o.value("log_gz").toString(), "H4sI");
    // Pins the body to the six fields checked above; a newly added field has to be reflected here.
    EXPECT_EQ(o.size(), 6);

    const QJsonObject noLog = QJsonDocument::fromJson(server.requests()[1].body).object();
    EXPECT_FALSE(noLog.contains("log_gz"));
    EXPECT_EQ(noLog.value("email").toString(), "a@b.c");
    const QJsonObject emptyLog = QJsonDocument::fromJson(server.requests()[2].body).object();
    // toString() on a missing key also gives "", so this check is what tells an empty log, sent as
    // an empty string, from no log, where the key is left out.
    ASSERT_TRUE(emptyLog.contains("log_gz"));
    EXPECT_EQ(emptyLog.value("log_gz").toString(), "");
}

TEST(BackendClient, ReportFailuresCarryTheEnvelopeOrTheHttpStatus) {
    struct Case {
        const char* name;
        int status;
        const char* body;
        std::int64_t wantStatus;
        const char* wantCode;
        const char* wantMessage;
        bool wantDetails;
    };
    // A well-formed envelope supplies status, code and message, even against the HTTP status: HTTP
    // 400 with statusCode 422 yields 422. If statusCode is not an integer or details is an array,
    // the whole envelope is dropped, so 400.5 under HTTP 400 yields 400, "INTERNAL" and "Request
    // failed". A null details counts as absent.
    const Case cases[] = {
        {"rate-limited", 429,
         R"({"statusCode":429,"code":"RATE_LIMITED","message":"Slow down","details":{"retryAfter":60}})",
         429, "RATE_LIMITED", "Slow down", true},
        {"html-502", 502, "<html>bad gateway</html>", 502, "INTERNAL", "Request failed", false},
        {"envelope-status-wins", 400,
         R"({"statusCode":422,"code":"INVALID","message":"Bad email"})", 422, "INVALID",
         "Bad email", false},
        {"details-null", 400, R"({"statusCode":400,"code":"X","message":"m","details":null})", 400,
         "X", "m", false},
        {"status-not-integer", 400, R"({"statusCode":400.5,"code":"X","message":"m"})", 400,
         "INTERNAL", "Request failed", false},
        {"status-text", 500, R"({"statusCode":"500","code":"X","message":"m"})", 500, "INTERNAL",
         "Request failed", false},
        {"details-array", 400, R"({"statusCode":400,"code":"X","message":"m","details":[]})", 400,
         "INTERNAL", "Request failed", false},
    };
    for (const Case& c : cases) {
        TestHttpsServer server([&](const HttpRequest&) { return answer(c.status, c.body); });
        BackendClient client(optionsFor(server));
        auto error = report(client, "a@b.c");
        ASSERT_TRUE(error) << c.name;
        EXPECT_EQ(error->status, c.wantStatus) << c.name;
        EXPECT_EQ(error->code, c.wantCode) << c.name;
        EXPECT_EQ(error->message, c.wantMessage) << c.name;
        EXPECT_EQ(error->details.has_value(), c.wantDetails) << c.name;
        if (c.wantDetails) {
            // Tied to the "rate-limited" row, the one with details; another such row would need
            // the same retryAfter.
            EXPECT_EQ(error->details->value("retryAfter").toInt(), 60);
        }
    }
}

// A server that accepts and never answers, one whose certificate the client does not trust,
// and no server at all: every one is "OFFLINE", and none hangs past the idle time-out.
TEST(BackendClient, StallsUntrustedServersAndRefusedConnectionsAreOffline) {
    // The server records the request and then leaves the connection open without sending a byte,
    // so the client's idle time-out has to end the wait.
    TestHttpsServer stalling([](const HttpRequest&) {
        HttpResponse r;
        r.stall = true;
        return r;
    });
    BackendClient::Options o = optionsFor(stalling);
    o.idleTimeout = std::chrono::milliseconds(300);
    BackendClient stalled(o);
    const auto started = std::chrono::steady_clock::now();
    Fetched f = fetch(stalled);
    ASSERT_TRUE(f.error);
    EXPECT_EQ(f.error->code, "OFFLINE");
    // Ten seconds against a 300 ms time-out leaves room for a slow machine while still catching a
    // hang.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    // Reuses the client that has just timed out, and shows that a report without any HTTP answer
    // gets status 0, unlike the failures in the previous test.
    auto reportError = report(stalled, "");
    ASSERT_TRUE(reportError);
    EXPECT_EQ(reportError->code, "OFFLINE");
    EXPECT_EQ(reportError->status, 0);

    // This server would answer with a valid manifest, so an error from the client below can be put
    // down to the certificate.
    TestHttpsServer fine([](const HttpRequest&) { return answer(200, kManifest); });
    BackendClient::Options untrustedOptions = optionsFor(fine);
    untrustedOptions.extraCaCertificates.clear();
    BackendClient untrusted(untrustedOptions);
    Fetched u = fetch(untrusted);
    ASSERT_TRUE(u.error);
    EXPECT_EQ(u.error->code, "OFFLINE");
    EXPECT_TRUE(fine.requests().empty()) << "a request went to a server the client does not trust";

    // Keeps the test CA, so from here on the address is what differs from a working setup.
    BackendClient::Options nowhere = optionsFor(fine);
    nowhere.baseURL = "https://127.0.0.1:1/v1";
    BackendClient refused(nowhere);
    EXPECT_EQ(fetch(refused).error->code, "OFFLINE");
    // Text that is not a URL must surface as the same BackendError; fetchTask() catches no other
    // type.
    nowhere.baseURL = "not a url";
    BackendClient invalid(nowhere);
    EXPECT_EQ(fetch(invalid).error->code, "OFFLINE");
}

}  // namespace
}  // namespace ovistra
