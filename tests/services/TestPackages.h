#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace ovistra::test {

// One entry of a zip made by the test (paths written as given, hostile ones included).
struct ZipItem {
    enum class Kind { file, directory, symlink };
    std::string path;
    Kind kind = Kind::file;
    std::string data;  // file contents, or the symlink's target
    unsigned mode = 0644;
    std::uint64_t zeros = 0;  // a file of this many zero bytes instead of `data`
    // A file whose Unix mode in the central directory says this type instead (0010000 FIFO,
    // 0020000 character device, 0140000 socket): what other zip writers store, and libarchive's
    // writer will not.
    std::uint32_t centralDirectoryType = 0;
};

// The zip's bytes (libarchive's writer).
QByteArray makeZip(const std::vector<ZipItem>& items);

// An application folder's entries under `top` ("Ovistra.app"): the marker, share/ovistra and a
// bin/ovistra shell script that exits `selfTestStatus` for --avctest and otherwise writes
// "<version> <args>" to "standin.out" beside the application folder (a place of the test's own,
// which no variable set in the test process has to name).
std::vector<ZipItem> bundleItems(const std::string& top, const std::string& version,
                                 int selfTestStatus = 0);

// The same folder on disk.
void writeBundle(const std::filesystem::path& bundle, const std::string& version,
                 int selfTestStatus = 0);

// An Ed25519 key pair made in the test.
struct SigningKey {
    SigningKey();
    ~SigningKey();
    SigningKey(const SigningKey&) = delete;
    SigningKey& operator=(const SigningKey&) = delete;
    QString publicKeyBase64() const;
    // Base64 of the signature of the 32-byte digest.
    QString sign(const QByteArray& digest) const;

private:
    void* key_;
};

QByteArray sha256(const QByteArray& bytes);

}  // namespace ovistra::test
