// Everything a phone can put on a link before and after the handshake: the bytes go through the
// frame parser in chunks whose sizes the input chooses; every frame's payload is opened by a host
// channel and read as each phone → host message.
#include <cstddef>
#include <cstdint>

#include "remote/RemoteInput.h"
#include "remote/RemoteMessages.h"
#include "remote/RemoteProto.h"
#include "remote/RemoteSecureChannel.h"

using namespace ovistra;

namespace {

void readAsEveryMessage(QByteArrayView payload) {
    (void)RemoteMessages::parseProofHello(payload);
    (void)RemoteMessages::parseReportHello(payload);
    (void)RemoteMessages::parseStat(payload);
    (void)RemoteMessages::parsePong(payload);
    (void)decodeRemoteInput(payload);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    static const QByteArray key(32, '\x5a');
    auto channel = RemoteSecureChannel::host(key);
    // A phone-side channel with the same key and a host channel of its own for what it seals, so
    // that every payload also opens once and its plaintext reaches the message readers.
    auto phone = RemoteSecureChannel::phone(key);
    auto fromPhone = RemoteSecureChannel::host(key);

    RemoteFrameParser parser;
    const std::uint8_t chunkSeed = data[0];
    std::size_t offset = 1;
    std::size_t step = 1 + (chunkSeed % 64);
    while (offset < size) {
        const std::size_t n = std::min(step, size - offset);
        parser.append(QByteArrayView(reinterpret_cast<const char*>(data + offset),
                                     static_cast<qsizetype>(n)));
        offset += n;
        step = step * 7 % 4093 + 1;
        while (auto frame = parser.next()) {
            (void)frame->msg();
            if (frame->sealed()) {
                if (auto plain = channel.open(frame->payload)) {
                    readAsEveryMessage(*plain);
                }
                QByteArray copy = frame->payload;
                (void)channel.open(std::move(copy));
                if (auto sealed = phone.seal(frame->payload)) {
                    auto plain = (frame->seq & 1) ? fromPhone.open(std::move(*sealed))
                                                  : fromPhone.open(*sealed);
                    if (!plain || *plain != frame->payload) {
                        __builtin_trap();  // a payload the phone sealed must open to itself
                    }
                    readAsEveryMessage(*plain);
                }
            } else {
                readAsEveryMessage(frame->payload);
            }
        }
    }
    // The whole input as one sealed payload, too.
    (void)channel.open(
        QByteArrayView(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    return 0;
}
