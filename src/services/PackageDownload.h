#pragma once

#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QUrl>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>

namespace ovistra {

// Streams one download into a file, in the calling thread (which it blocks, running its own
// event loop): never more than a small read buffer in memory, whatever the server announces.
struct PackageDownload {
    struct Options {
        std::int64_t maxBytes = 0;
        std::chrono::milliseconds idleTimeout{60'000};
        QList<QSslCertificate> extraCaCertificates;
    };
    // Called with (bytes received, announced length or -1) whenever bytes arrive.
    using Progress = std::function<void(std::int64_t received, std::int64_t expected)>;

    // Empty on success; otherwise why it failed (for the log). Fails on a status outside
    // 200–299, a Content-Length over the cap, more bytes than the cap or than announced, fewer
    // than announced, a transfer error or stall, and a file that cannot be written.
    static QString run(const QUrl& url, const std::filesystem::path& file, const Options& options,
                       const Progress& progress);
};

}  // namespace ovistra
