#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QSslServer;

namespace ovistra::test {

// A certificate authority made in the test and a server certificate for 127.0.0.1 signed by it:
// a client that trusts `ca` (and nothing else added) talks to the server.
struct TestPki {
    QSslCertificate ca;
    QSslCertificate serverCert;
    QSslKey serverKey;
    static const TestPki& shared();
};

// One request as the server read it.
struct HttpRequest {
    QByteArray method;
    QByteArray path;
    QMap<QByteArray, QByteArray> headers;  // names lower-cased
    QByteArray body;
};

// What the server answers. With `stall` it reads the request and never answers. With `stream`
// the body is produced piece by piece (at `offset`, up to the returned bytes; an empty piece
// ends it) under flow control, so a huge body never sits in memory; `contentLength` is then sent
// as given (none: the body ends when the connection closes).
struct HttpResponse {
    int status = 200;
    QByteArray body;
    QList<std::pair<QByteArray, QByteArray>> headers;
    bool stall = false;
    std::function<QByteArray(qint64 offset)> stream;
    std::optional<qint64> contentLength;
};

// An HTTPS/1.1 server on 127.0.0.1 (one request per connection) in the calling thread.
class TestHttpsServer {
public:
    explicit TestHttpsServer(std::function<HttpResponse(const HttpRequest&)> handler);
    ~TestHttpsServer();

    QString baseURL() const;  // "https://127.0.0.1:<port>"
    const std::vector<HttpRequest>& requests() const { return requests_; }

private:
    struct Connection;
    std::function<HttpResponse(const HttpRequest&)> handler_;
    std::unique_ptr<QSslServer> server_;
    std::vector<HttpRequest> requests_;
};

}  // namespace ovistra::test
