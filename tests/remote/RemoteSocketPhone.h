#pragma once

#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpSocket>
#include <QThread>
#include <atomic>
#include <functional>

#include "platform/VideoEncoder.h"
#include "remote/RemoteTestPhone.h"

namespace ovistra::testing {

// An encoder whose unit comes out at once, on the thread that handed the frame over: a key
// frame for sequence number 0 and for the frame after a request.
class ImmediateEncoder final : public platform::VideoEncoder {
public:
    explicit ImmediateEncoder(platform::VideoEncoderConfig c, std::size_t unitBytes = 64 * 1024,
                              std::atomic<int>* keyframeRequests = nullptr)
        : config_(c), unitBytes_(unitBytes), requests_(keyframeRequests) {}
    const platform::VideoEncoderConfig& config() const override { return config_; }
    void setOutput(Output o) override { output_ = std::move(o); }
    void encode(const platform::BgraView&, std::uint64_t seq,
                std::shared_ptr<const void>) override {
        platform::EncodedAccessUnit u;
        u.bytes.assign(unitBytes_, 0x42);
        u.keyframe = seq == 0 || keyNext_.exchange(false);
        u.seq = seq;
        if (output_) {
            output_(std::move(u));
        }
    }
    void requestKeyframe() override {
        keyNext_ = true;
        if (requests_) {
            ++*requests_;
        }
    }
    std::vector<std::uint8_t> parameterSets() const override { return {0, 0, 0, 1, 0x67}; }
    int framesInFlight() const override { return 0; }

private:
    platform::VideoEncoderConfig config_;
    std::size_t unitBytes_;
    std::atomic<int>* requests_;
    std::atomic<bool> keyNext_{false};
    Output output_;
};

// A phone on a real socket.
struct SocketPhone {
    QTcpSocket socket;
    TestPhone phone{[this](QByteArray b) {
        socket.write(b);
        socket.flush();
    }};

    bool connectTo(std::uint16_t port) {
        socket.connectToHost(QHostAddress::LocalHost, port);
        return socket.waitForConnected(3000);
    }
    // Reads until `pred` holds, the host closed the link, or `boundMs` passed.
    bool waitFor(const std::function<bool()>& pred, int boundMs = 5000) {
        QElapsedTimer t;
        t.start();
        while (!pred() && t.elapsed() < boundMs) {
            if (socket.bytesAvailable() > 0 || socket.waitForReadyRead(50)) {
                phone.receive(socket.readAll());
            }
            if (socket.state() != QAbstractSocket::ConnectedState && socket.bytesAvailable() == 0) {
                break;
            }
        }
        return pred();
    }
    bool has(RemoteMsg m) { return !phone.ofType(m).empty(); }
    // Reads what comes until the host ends the link (at most 5 s); true when it did.
    bool waitForClose() {
        waitFor([this] { return socket.state() != QAbstractSocket::ConnectedState; });
        return socket.state() != QAbstractSocket::ConnectedState;
    }
    std::string lastStatus() const {
        const auto s = phone.ofType(RemoteMsg::status);
        return s.empty() ? std::string() : s.back().json().value("code").toString().toStdString();
    }
};

}  // namespace ovistra::testing
