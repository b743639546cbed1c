/*
 * Downloads a URL into a file while blocking the caller in a local event loop. The handlers share
 * the counters and the first failure text: checkHeaders judges the final answer's status and
 * announced length once, and drain moves the body to disk under the size limits. A refusal goes
 * through fail, which aborts the reply and so ends the loop. After the loop the remaining checks
 * run in order, and only an empty failure text means a complete file. On failure a partly written
 * file stays in place.
 */
#include "services/PackageDownload.h"

#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>

namespace ovistra {

namespace {

// What Qt may hold of the body before we take it: the whole memory cost of a download.
constexpr qint64 kReadBuffer = 1 << 20;

}  // namespace

QString PackageDownload::run(const QUrl& url, const std::filesystem::path& file,
                             const Options& options, const Progress& progress) {
    QFile out(QString::fromStdString(file.string()));
    // Opening first means an unwritable path costs no request; it also empties an existing file
    // even if the download then fails.
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return "cannot write " + out.fileName() + ": " + out.errorString();
    }
    QNetworkAccessManager network;
    network.setCookieJar(nullptr);
    QNetworkRequest req(url);
    req.setTransferTimeout(static_cast<int>(options.idleTimeout.count()));
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                     QNetworkRequest::NoLessSafeRedirectPolicy);
    req.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    req.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    // Compressed transfer would let a small answer grow past the cap before it is counted.
    req.setRawHeader("Accept-Encoding", "identity");
    if (!options.extraCaCertificates.isEmpty()) {
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        ssl.addCaCertificates(options.extraCaCertificates);
        req.setSslConfiguration(ssl);
    }
    QNetworkReply* reply = network.get(req);
    reply->setReadBufferSize(kReadBuffer);

    QString failure;
    std::int64_t received = 0;
    // -1 stands for no announced length, as with a chunked transfer; the comparisons against it
    // are then skipped.
    std::int64_t expected = -1;
    bool headersChecked = false;
    QEventLoop loop;
    const auto fail = [&](const QString& why) {
        if (!failure.isEmpty()) {
            return;
        }
        // Set before abort(), which emits finished and may re-enter drain; drain then sees a
        // failure and leaves. The first reason also wins over the cancel error that abort()
        // causes.
        failure = why;
        reply->abort();
    };
    const auto checkHeaders = [&] {
        if (headersChecked) {
            return true;
        }
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!status.isValid()) {
            return false;
        }
        const int code = status.toInt();
        // A redirect's own headers are not the package's.
        if (code >= 300 && code <= 399) {
            return false;
        }
        // Marked before the verdict, so after a refused answer later calls return true; drain
        // therefore tests failure first.
        headersChecked = true;
        if (code < 200 || code > 299) {
            fail("download failed (HTTP " + QString::number(code) + ")");
            return false;
        }
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid()) {
            expected = length.toLongLong();
            if (expected > options.maxBytes) {
                fail("package of " + QString::number(expected) + " bytes is over the limit");
                return false;
            }
        }
        return true;
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &loop, [&] { checkHeaders(); });
    const auto drain = [&] {
        if (!failure.isEmpty() || !checkHeaders()) {
            return;
        }
        char block[64 * 1024];
        const std::int64_t before = received;
        for (;;) {
            const qint64 n = reply->read(block, sizeof block);
            if (n <= 0) {
                break;
            }
            received += n;
            // Counted and checked before the write, so the file never exceeds the cap: with a cap
            // of 100 and 90 received, a block of 20 makes 110 and none of it is written.
            if (received > options.maxBytes) {
                fail("package is over the limit of " + QString::number(options.maxBytes) +
                     " bytes");
                return;
            }
            if (expected >= 0 && received > expected) {
                fail("more bytes than the announced " + QString::number(expected));
                return;
            }
            if (out.write(block, n) != n) {
                fail("cannot write " + out.fileName() + ": " + out.errorString());
                return;
            }
        }
        if (progress && received > before) {
            progress(received, expected);
        }
    };
    QObject::connect(reply, &QIODevice::readyRead, &loop, drain);
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply->isFinished()) {
        loop.exec();
    }
    // Bytes may still sit in the reply's buffer when finished arrives, so the last of them are
    // taken here.
    if (reply->error() == QNetworkReply::NoError) {
        drain();
    }
    if (failure.isEmpty() && reply->error() != QNetworkReply::NoError) {
        failure = reply->errorString();
    }
    if (failure.isEmpty() && !headersChecked) {
        failure = "no answer from the server";
    }
    if (failure.isEmpty() && expected >= 0 && received != expected) {
        failure = "the download ended after " + QString::number(received) + " of " +
                  QString::number(expected) + " bytes";
    }
    // The loop has returned, so no handler of the reply is running and it can be deleted at once.
    delete reply;
    // QFile buffers writes, so a full disk may show only at this flush; an earlier reason is kept.
    if (!out.flush() && failure.isEmpty()) {
        failure = "cannot write " + out.fileName() + ": " + out.errorString();
    }
    out.close();
    return failure;
}

}  // namespace ovistra
