/*
 * Produces the update packages, installed folders and signatures that the updater tests work with.
 * A package starts as a list of items, becomes a zip in memory through libarchive, and then has
 * chosen central directory records edited in place, because the writer refuses some file types.
 * The folder on disk and the one in a zip get their executable from the same script text, so both
 * behave alike when run. Signatures are made over a SHA-256 digest, not over the package itself,
 * so a caller hashes first and signs the result.
 */
#include "services/TestPackages.h"

#include <archive.h>
#include <archive_entry.h>
#include <openssl/evp.h>

#include <QCryptographicHash>
#include <fstream>
#include <stdexcept>

namespace ovistra::test {

namespace fs = std::filesystem;

QByteArray makeZip(const std::vector<ZipItem>& items) {
    archive* a = archive_write_new();
    archive_write_set_format_zip(a);
    // The finished zip has to fit in these 16 MiB. The packed size counts, so a long run of zeros
    // costs little, while random data needs its full length.
    std::vector<char> buffer(std::size_t(16) << 20);
    size_t used = 0;
    if (archive_write_open_memory(a, buffer.data(), buffer.size(), &used) != ARCHIVE_OK) {
        throw std::runtime_error("zip writer");
    }
    for (const ZipItem& item : items) {
        archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, item.path.c_str());
        archive_entry_set_perm(e, item.mode);
        switch (item.kind) {
            case ZipItem::Kind::file:
                archive_entry_set_filetype(e, AE_IFREG);
                // The size has to be known before the header is written and must match the bytes
                // that follow. A nonzero `zeros` wins over `data`.
                archive_entry_set_size(
                    e, static_cast<la_int64_t>(item.zeros ? item.zeros : item.data.size()));
                break;
            case ZipItem::Kind::directory:
                archive_entry_set_filetype(e, AE_IFDIR);
                archive_entry_set_size(e, 0);
                break;
            case ZipItem::Kind::symlink:
                archive_entry_set_filetype(e, AE_IFLNK);
                // The target travels in the header, so the size stays 0 and no data is written for
                // a link below.
                archive_entry_set_symlink(e, item.data.c_str());
                archive_entry_set_size(e, 0);
                break;
        }
        if (archive_write_header(a, e) != ARCHIVE_OK) {
            throw std::runtime_error(std::string("zip header: ") + archive_error_string(a));
        }
        if (item.kind == ZipItem::Kind::file) {
            if (item.zeros) {
                const std::string block(1 << 20, '\0');
                // Writes in blocks of at most 1 MiB, so the file never exists whole in memory: 2.5
                // MiB takes rounds of 1, 1 and 0.5 MiB.
                for (std::uint64_t left = item.zeros; left > 0;) {
                    const std::size_t n = std::min<std::uint64_t>(left, block.size());
                    archive_write_data(a, block.data(), n);
                    left -= n;
                }
            } else {
                archive_write_data(a, item.data.data(), item.data.size());
            }
        }
        archive_entry_free(e);
    }
    // Closing writes the central directory; `used` is final only after it, so the copy has to come
    // later.
    archive_write_close(a);
    archive_write_free(a);
    QByteArray zip(buffer.data(), static_cast<qsizetype>(used));
    // The central directory's headers: "PK\1\2", made-on at 5, name length at 28, external
    // attributes (the Unix mode in their upper half) at 38, the name at 46.
    for (qsizetype at = zip.indexOf("PK\x01\x02"); at >= 0;
         at = zip.indexOf("PK\x01\x02", at + 4)) {
        // Little-endian read. The unsigned casts keep bytes of 0x80 and above from turning
        // negative: ED 81 gives 0x81ED, which is mode 0100755.
        const auto u16 = [&](qsizetype i) {
            return static_cast<unsigned>(static_cast<unsigned char>(zip[i])) |
                   static_cast<unsigned>(static_cast<unsigned char>(zip[i + 1])) << 8;
        };
        const std::string name = zip.mid(at + 46, u16(at + 28)).toStdString();
        for (const ZipItem& item : items) {
            if (item.centralDirectoryType != 0 && item.path == name) {
                // Swaps the file type and keeps the permission bits: 0100644 with type 0010000
                // becomes 0010644, stored as A4 11.
                const std::uint32_t mode = (u16(at + 40) & ~0170000u) | item.centralDirectoryType;
                // Host system 3 means Unix; it tells a reader to take the upper half of the
                // attributes as a Unix mode.
                zip[at + 5] = 3;
                zip[at + 40] = static_cast<char>(mode & 0xFF);
                zip[at + 41] = static_cast<char>(mode >> 8);
            }
        }
    }
    return zip;
}

namespace {

// The self-test exits before the echo, so it leaves no standin.out behind. The output place is
// found from `$0`, quoted so that blanks in the path survive.
std::string standInScript(const std::string& version, int selfTestStatus) {
    return "#!/bin/sh\nif [ \"$1\" = --avctest ]; then exit " + std::to_string(selfTestStatus) +
           "; fi\necho \"" + version + " $*\" > \"$(dirname \"$0\")/../../standin.out\"\n";
}

}  // namespace

// The marker has to stay at index 1, because a refusal test removes it by position.
std::vector<ZipItem> bundleItems(const std::string& top, const std::string& version,
                                 int selfTestStatus) {
    return {
        {top + "/", ZipItem::Kind::directory, "", 0755},
        {top + "/ovistra-app.marker", ZipItem::Kind::file, "Ovistra application folder\n", 0644},
        {top + "/bin/ovistra", ZipItem::Kind::file, standInScript(version, selfTestStatus), 0755},
        {top + "/share/ovistra/version.txt", ZipItem::Kind::file, version, 0644},
    };
}

// Each temporary stream closes at the end of its statement, so the script is complete before it is
// made executable.
void writeBundle(const fs::path& bundle, const std::string& version, int selfTestStatus) {
    fs::create_directories(bundle / "bin");
    fs::create_directories(bundle / "share/ovistra");
    std::ofstream(bundle / "ovistra-app.marker") << "Ovistra application folder\n";
    std::ofstream(bundle / "bin/ovistra") << standInScript(version, selfTestStatus);
    fs::permissions(bundle / "bin/ovistra", fs::perms(0755));
    std::ofstream(bundle / "share/ovistra/version.txt") << version;
}

// The pair is new for each object, so two objects serve as two unrelated signers. Copying is
// deleted, so the destructor frees the key once.
SigningKey::SigningKey() : key_(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519")) {}
SigningKey::~SigningKey() {
    EVP_PKEY_free(static_cast<EVP_PKEY*>(key_));
}

QString SigningKey::publicKeyBase64() const {
    unsigned char raw[32];
    // Goes in as the buffer's size and comes back as the length written.
    size_t n = sizeof raw;
    EVP_PKEY_get_raw_public_key(static_cast<EVP_PKEY*>(key_), raw, &n);
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<char*>(raw), static_cast<int>(n)).toBase64());
}

QString SigningKey::sign(const QByteArray& digest) const {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    // Ed25519 hashes internally, so the digest type has to be null, and OpenSSL signs it only
    // through the one-shot call below. The message signed is the digest's raw bytes, not its hex
    // text.
    EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, static_cast<EVP_PKEY*>(key_));
    unsigned char sig[64];
    size_t n = sizeof sig;
    EVP_DigestSign(ctx, sig, &n, reinterpret_cast<const unsigned char*>(digest.constData()),
                   static_cast<size_t>(digest.size()));
    EVP_MD_CTX_free(ctx);
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<char*>(sig), static_cast<int>(n)).toBase64());
}

// Gives the 32 raw bytes; callers turn them into hex where a payload needs text.
QByteArray sha256(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

}  // namespace ovistra::test
