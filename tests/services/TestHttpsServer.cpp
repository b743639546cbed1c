/*
 * Serves HTTPS on loopback for tests, with a CA and server certificate generated once per process.
 * Each connection carries one request: its bytes are buffered until headers and body are complete,
 * then the request is recorded and passed to the handler, whose response is sent whole, streamed
 * in pieces, or withheld. Everything is driven by Qt signals, so the thread that created the
 * server must run an event loop for anything to be answered. Per-connection state is owned by its
 * socket and goes away with it.
 */
#include "services/TestHttpsServer.h"

#include <QHostAddress>
#include <QPointer>
#include <QSslServer>
#include <QSslSocket>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace ovistra::test {

namespace {

// The caller owns the key and must free it. The curve type has to agree with QSsl::Ec, which
// TestPki::shared() passes when loading it.
EVP_PKEY* newKey() {
    return EVP_EC_gen("P-256");
}

QByteArray pem(X509* cert) {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert);
    char* data = nullptr;
    long n = BIO_get_mem_data(bio, &data);
    // data points into the BIO's own memory, so the bytes are copied before BIO_free() releases
    // it.
    QByteArray out(data, static_cast<int>(n));
    BIO_free(bio);
    return out;
}

QByteArray pem(EVP_PKEY* key) {
    BIO* bio = BIO_new(BIO_s_mem());
    // No cipher and no passphrase: the PEM is unencrypted, so QSslKey can load it without a
    // password.
    PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    long n = BIO_get_mem_data(bio, &data);
    QByteArray out(data, static_cast<int>(n));
    BIO_free(bio);
    return out;
}

// The value uses OpenSSL's configuration syntax, where a leading "critical," marks the extension
// critical. X509_add_ext() stores a copy, so the local extension is freed here.
void addExt(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// Without an issuer this makes a self-signed CA; with one it makes a server certificate signed by
// issuerKey. The caller owns the result.
X509* makeCert(EVP_PKEY* key, const char* cn, X509* issuer, EVP_PKEY* issuerKey, long serial) {
    X509* cert = X509_new();
    // The field counts from zero, so 2 means X.509 version 3, the version that allows extensions.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
    // Valid from an hour ago, which absorbs small clock differences, until 30 days from now.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600L * 24 * 30);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn),
                               -1, -1, 0);
    X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : name);
    X509* signer = issuer ? issuer : cert;
    if (!issuer) {
        addExt(cert, signer, NID_basic_constraints, "critical,CA:TRUE");
        addExt(cert, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        addExt(cert, signer, NID_basic_constraints, "critical,CA:FALSE");
        addExt(cert, signer, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
        addExt(cert, signer, NID_ext_key_usage, "serverAuth");
    }
    // Signing comes last because the signature covers all fields and extensions set above.
    X509_sign(cert, issuerKey ? issuerKey : key, EVP_sha256());
    return cert;
}

}  // namespace

const TestPki& TestPki::shared() {
    // A function-local static is initialised once, even with concurrent callers, so servers and
    // clients in one process share the same CA.
    static const TestPki pki = [] {
        EVP_PKEY* caKey = newKey();
        X509* ca = makeCert(caKey, "Ovistra Test CA", nullptr, nullptr, 1);
        EVP_PKEY* serverKey = newKey();
        X509* server = makeCert(serverKey, "127.0.0.1", ca, caKey, 2);
        TestPki out;
        // The Qt objects are built from PEM copies, so the OpenSSL originals can be freed below.
        out.ca = QSslCertificate(pem(ca));
        out.serverCert = QSslCertificate(pem(server));
        out.serverKey = QSslKey(pem(serverKey), QSsl::Ec);
        X509_free(server);
        X509_free(ca);
        EVP_PKEY_free(serverKey);
        EVP_PKEY_free(caKey);
        return out;
    }();
    return pki;
}

struct TestHttpsServer::Connection : QObject {
    QPointer<QSslSocket> socket;
    QByteArray buffer;
    // Set once a complete request is taken, so later bytes cannot invoke the handler again.
    bool answered = false;
    HttpResponse response;
    // Bytes of the streamed body already handed to the socket, and so the position at which the
    // next piece starts.
    qint64 offset = 0;
    bool streamDone = false;

    void pump() {
        // Keep about 1 MiB queued: enough to fill the pipe, never the whole body.
        while (socket && !streamDone &&
               socket->bytesToWrite() + socket->encryptedBytesToWrite() < (1 << 20)) {
            const QByteArray piece = response.stream(offset);
            // An empty piece marks the end of the body. streamDone stops later write signals from
            // asking for more, and disconnectFromHost() still sends what is queued before closing.
            if (piece.isEmpty()) {
                streamDone = true;
                socket->disconnectFromHost();
                return;
            }
            offset += piece.size();
            socket->write(piece);
        }
    }
};

TestHttpsServer::TestHttpsServer(std::function<HttpResponse(const HttpRequest&)> handler)
    : handler_(std::move(handler)), server_(std::make_unique<QSslServer>()) {
    const TestPki& pki = TestPki::shared();
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    ssl.setLocalCertificate(pki.serverCert);
    ssl.setPrivateKey(pki.serverKey);
    ssl.setPeerVerifyMode(QSslSocket::VerifyNone);
    server_->setSslConfiguration(ssl);
    // Port 0 lets the system pick a free port, so several servers can run side by side; baseURL()
    // reports the one chosen.
    server_->listen(QHostAddress::LocalHost, 0);
    QObject::connect(server_.get(), &QTcpServer::pendingConnectionAvailable, server_.get(), [this] {
        while (QTcpSocket* s = server_->nextPendingConnection()) {
            auto* socket = static_cast<QSslSocket*>(s);
            auto* c = new Connection;
            // Parented to the socket, which deletes itself on disconnect, so the state needs no
            // separate cleanup.
            c->setParent(socket);
            c->socket = socket;
            QObject::connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
            // Refills the queue as it drains. During the handshake and for plain bodies stream is
            // unset, so nothing happens.
            QObject::connect(socket, &QSslSocket::encryptedBytesWritten, c, [c] {
                if (c->response.stream) {
                    c->pump();
                }
            });
            // May fire several times per request, as data arrives in fragments; each run starts
            // again from the whole buffer until the request is complete.
            QObject::connect(socket, &QSslSocket::readyRead, c, [this, c] {
                c->buffer += c->socket->readAll();
                if (c->answered) {
                    return;
                }
                const int end = c->buffer.indexOf("\r\n\r\n");
                if (end < 0) {
                    return;
                }
                HttpRequest req;
                const QList<QByteArray> lines = c->buffer.left(end).split('\n');
                const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
                req.method = first.value(0);
                req.path = first.value(1);
                for (int i = 1; i < lines.size(); ++i) {
                    const int colon = lines[i].indexOf(':');
                    if (colon > 0) {
                        req.headers.insert(lines[i].left(colon).trimmed().toLower(),
                                           lines[i].mid(colon + 1).trimmed());
                    }
                }
                // Without Content-Length the body counts as empty, so a GET is complete at the
                // blank line. The 4 below is the length of that "\r\n\r\n".
                const qint64 length = req.headers.value("content-length", "0").toLongLong();
                if (c->buffer.size() - (end + 4) < length) {
                    return;
                }
                req.body = c->buffer.mid(end + 4, length);
                c->answered = true;
                // Recorded before the handler runs, so stalled requests also show up in
                // requests().
                requests_.push_back(req);
                c->response = handler_(req);
                if (c->response.stall) {
                    return;
                }
                QByteArray head = "HTTP/1.1 " + QByteArray::number(c->response.status) + " X\r\n";
                head += "Connection: close\r\n";
                for (const auto& [k, v] : c->response.headers) {
                    head += k + ": " + v + "\r\n";
                }
                if (c->response.stream) {
                    // Without a declared length, the client learns that the body has ended from
                    // the connection closing.
                    if (c->response.contentLength) {
                        head +=
                            "Content-Length: " + QByteArray::number(*c->response.contentLength) +
                            "\r\n";
                    }
                    c->socket->write(head + "\r\n");
                    c->pump();
                    return;
                }
                // A handler may declare a length that differs from the body it supplies; otherwise
                // the real size is used.
                head += "Content-Length: " +
                        QByteArray::number(
                            c->response.contentLength.value_or(c->response.body.size())) +
                        "\r\n\r\n";
                c->socket->write(head + c->response.body);
                c->socket->disconnectFromHost();
            });
        }
    });
}

TestHttpsServer::~TestHttpsServer() = default;

QString TestHttpsServer::baseURL() const {
    return QStringLiteral("https://127.0.0.1:%1").arg(server_->serverPort());
}

}  // namespace ovistra::test
