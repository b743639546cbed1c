#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <thread>

// The private PulseAudio server that scripts/run-tests.sh starts for the sound tests, as other
// programs see it: pactl, and a player of a tone on the stand-in speakers "test_speakers".
namespace ovistra::test::pulse {

using namespace std::chrono_literals;

// The private server that scripts/run-tests.sh starts for these tests.
inline const char* server() {
    const char* s = std::getenv("OVISTRA_TEST_PULSE_SERVER");
    return s != nullptr && *s != 0 ? s : nullptr;
}

inline QString pactl(const QStringList& args) {
    QProcess p;
    p.start("pactl", QStringList{QStringLiteral("--server=") + server()} + args);
    p.waitForFinished(10000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The sink name each playback stream plays on, by stream index.
inline std::map<int, QString> streamSinks() {
    std::map<int, QString> sinkNames;
    for (const auto& line : pactl({"list", "short", "sinks"}).split('\n', Qt::SkipEmptyParts)) {
        const auto f = line.split('\t');
        sinkNames[f[0].toInt()] = f[1];
    }
    std::map<int, QString> out;
    for (const auto& line :
         pactl({"list", "short", "sink-inputs"}).split('\n', Qt::SkipEmptyParts)) {
        const auto f = line.split('\t');
        out[f[0].toInt()] = sinkNames[f[1].toInt()];
    }
    return out;
}

inline bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) {
            return false;
        }
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

inline constexpr double kToneHz = 1000.0;
// The tone of a second player on the same sink. Two players of one tone mix to a sine whose
// amplitude depends on their offset in the mix, down to exact silence when they are half a period
// apart (one offset in 48 at 1 kHz, which a loaded machine meets about as often); tones of
// different frequencies never cancel.
inline constexpr double kOtherToneHz = 1500.0;

// The n-th sample of the players' tone of `hz` (48 kHz).
inline float toneSample(double hz, long n) {
    return 0.5f * float(std::sin(2.0 * M_PI * hz * double(n) / 48000.0));
}

// Another program playing a tone (1 kHz unless told) on the stand-in speakers, for as long as it
// lives. Each player reads a file of its own: rewriting the file another player still reads would
// end that player's sound early.
class TonePlayer {
public:
    explicit TonePlayer(const std::filesystem::path& folder, double hz = kToneHz) {
        const auto file = folder / ("tone-" + std::to_string(int(hz)) + ".raw");
        if (!std::filesystem::exists(file)) {
            std::ofstream out(file, std::ios::binary);
            for (int i = 0; i < 48000 * 30; ++i) {
                const float v = toneSample(hz, i);
                out.write(reinterpret_cast<const char*>(&v), sizeof v);
                out.write(reinterpret_cast<const char*>(&v), sizeof v);
            }
        }
        const auto before = streamSinks();
        process_.start("pacat", {QStringLiteral("--server=") + server(), "--playback", "--raw",
                                 "--format=float32le", "--rate=48000", "--channels=2",
                                 "--device=test_speakers", QString::fromStdString(file.string())});
        waitUntil([&] {
            for (const auto& [index, sink] : streamSinks()) {
                if (before.count(index) == 0) {
                    index_ = index;
                    return true;
                }
            }
            return false;
        });
    }
    ~TonePlayer() {
        process_.kill();
        process_.waitForFinished(5000);
    }
    // The player's stream, -1 when it never appeared.
    int stream() const { return index_; }

private:
    QProcess process_;
    int index_ = -1;
};

}  // namespace ovistra::test::pulse
