/*
 * Seals and opens payloads with one key and two counters, one for each direction. The sealing
 * overloads end in sealInto, which takes the next send counter, writes the nonce and runs the
 * cipher into the caller's buffer. Both ways of opening first run the same cheap checks on length,
 * direction and counter, then decrypt, and move the receive counter last. Payloads must therefore
 * reach the peer in the order they were sealed.
 */
#include "remote/RemoteSecureChannel.h"

#include <cstring>
#include <limits>

#include "remote/RemoteCrypto.h"

namespace ovistra {

namespace {

constexpr qsizetype nonceSize = RemoteCrypto::nonceSize;
constexpr qsizetype tagSize = RemoteCrypto::tagSize;

// Whether a plaintext of `size` bytes still fits one frame once sealed.
bool sealedFits(qsizetype size) {
    // The sign is tested first because a negative size would turn into a huge unsigned one. The
    // largest plaintext that fits is 16,777,216 - 28 = 16,777,188 bytes.
    return size >= 0 &&
           static_cast<std::uint64_t>(size) + RemoteProto::sealOverhead <= RemoteProto::maxPayload;
}

// Fills 12 bytes: the direction at 0, zeros at 1 to 3, the counter at 4 to 11. Both ends may use
// the same key because the direction byte keeps their nonces apart.
void writeNonce(char* out, std::uint8_t dir, std::uint64_t counter) {
    out[0] = static_cast<char>(dir);
    out[1] = out[2] = out[3] = 0;
    RemoteProto::putU64(out + 4, counter);
}

}  // namespace

// `out` must have room for both parts plus 28 bytes. Counters start at 1, not 0, because the
// receiver starts with 0 as its last accepted value and takes only larger ones.
bool RemoteSecureChannel::sealInto(char* out, QByteArrayView prefix, QByteArrayView body) {
    if (sendCounter_ == std::numeric_limits<std::uint64_t>::max()) {
        return false;  // a nonce must never repeat under one key
    }
    const std::uint64_t counter = sendCounter_ + 1;
    writeNonce(out, sendDir_, counter);
    if (!RemoteCrypto::aesGcmSeal(key_, QByteArrayView(out, nonceSize), prefix, body,
                                  out + nonceSize)) {
        return false;
    }
    // Stored only after the cipher has succeeded, so a failed call uses up no counter value.
    sendCounter_ = counter;
    return true;
}

std::optional<QByteArray> RemoteSecureChannel::seal(QByteArrayView plaintext) {
    if (!sealedFits(plaintext.size())) {
        return std::nullopt;
    }
    QByteArray out(plaintext.size() + static_cast<qsizetype>(RemoteProto::sealOverhead),
                   Qt::Uninitialized);
    if (!sealInto(out.data(), plaintext, {})) {
        return std::nullopt;
    }
    return out;
}

std::optional<QByteArray> RemoteSecureChannel::sealFrame(RemoteMsg type, std::uint8_t flags,
                                                         std::uint64_t seq,
                                                         QByteArrayView plaintext) {
    return sealFrame(type, flags, seq, plaintext, {});
}

std::optional<QByteArray> RemoteSecureChannel::sealFrame(RemoteMsg type, std::uint8_t flags,
                                                         std::uint64_t seq, QByteArrayView prefix,
                                                         QByteArrayView body) {
    QByteArray frame;
    if (!sealFrameInto(frame, type, flags, seq, prefix, body)) {
        return std::nullopt;
    }
    return frame;
}

bool RemoteSecureChannel::sealFrameInto(QByteArray& frame, RemoteMsg type, std::uint8_t flags,
                                        std::uint64_t seq, QByteArrayView prefix,
                                        QByteArrayView body) {
    // Each part is tested on its own first, since a negative size could hide in the sum.
    if (prefix.size() < 0 || body.size() < 0 || !sealedFits(prefix.size() + body.size())) {
        frame.clear();
        return false;
    }
    const qsizetype sealedSize =
        prefix.size() + body.size() + static_cast<qsizetype>(RemoteProto::sealOverhead);
    frame.resize(static_cast<qsizetype>(RemoteProto::headerSize) + sealedSize);
    // The header announces the sealed size, not the plaintext size: 100 bytes of plaintext give a
    // length of 128 and a frame of 144 bytes.
    RemoteProto::writeHeader(frame.data(), static_cast<std::uint8_t>(type),
                             static_cast<std::uint8_t>(flags | RemoteProto::flagSealed), seq,
                             static_cast<std::uint32_t>(sealedSize));
    if (!sealInto(frame.data() + RemoteProto::headerSize, prefix, body)) {
        frame.clear();
        return false;
    }
    return true;
}

// The length test must come first, as the lines after it read byte 0 and bytes 4 to 11. Gaps are
// accepted: after counter 5, a payload with 9 passes, and from then on 6 to 9 are refused. Nothing
// is stored here because the tag has not been checked yet.
std::optional<std::uint64_t> RemoteSecureChannel::acceptableCounter(QByteArrayView sealed) const {
    if (sealed.size() < static_cast<qsizetype>(RemoteProto::sealOverhead)) {
        return std::nullopt;
    }
    if (static_cast<std::uint8_t>(sealed[0]) != recvDir_) {
        return std::nullopt;
    }
    const std::uint64_t counter = RemoteProto::getU64(sealed.data() + 4);
    if (counter <= lastRecvCounter_) {
        return std::nullopt;  // a replayed or reordered payload
    }
    return counter;
}

std::optional<QByteArray> RemoteSecureChannel::open(QByteArrayView sealed) {
    const auto counter = acceptableCounter(sealed);
    if (!counter) {
        return std::nullopt;
    }
    const qsizetype textSize = sealed.size() - static_cast<qsizetype>(RemoteProto::sealOverhead);
    QByteArray plaintext(textSize, Qt::Uninitialized);
    // A sealed payload of 100 bytes splits into nonce 0 to 11, ciphertext 12 to 83 and tag 84 to
    // 99.
    if (!RemoteCrypto::aesGcmOpen(key_, sealed.first(nonceSize), sealed.sliced(nonceSize, textSize),
                                  sealed.last(tagSize), plaintext.data())) {
        return std::nullopt;
    }
    // Moved only after the tag check, so a damaged payload with a high counter cannot cause the
    // valid ones after it to be refused.
    lastRecvCounter_ = *counter;
    return plaintext;
}

std::optional<QByteArray> RemoteSecureChannel::open(QByteArray&& sealed) {
    const auto counter = acceptableCounter(sealed);
    if (!counter) {
        return std::nullopt;
    }
    const qsizetype textSize = sealed.size() - static_cast<qsizetype>(RemoteProto::sealOverhead);
    char* data = sealed.data();  // detaches a shared buffer, so nobody else sees the plaintext
    char* text = data + nonceSize;
    // GCM decrypts in place (output == input); the tag is checked before anything is returned.
    if (!RemoteCrypto::aesGcmOpen(key_, QByteArrayView(data, nonceSize),
                                  QByteArrayView(text, textSize),
                                  QByteArrayView(text + textSize, tagSize), text)) {
        return std::nullopt;
    }
    lastRecvCounter_ = *counter;
    // The tag is cut off the end first, then the nonce off the front, which leaves just the
    // plaintext in the same buffer.
    sealed.truncate(nonceSize + textSize);
    sealed.remove(0, nonceSize);
    return std::move(sealed);
}

}  // namespace ovistra
