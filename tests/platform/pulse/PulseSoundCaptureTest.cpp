#include "platform/pulse/PulseSoundCapture.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <thread>

#include "support/PulseTestServer.h"
#include "support/TestSupport.h"
#include "support/Tmpfs.h"
#include "support/Tone.h"

namespace ovistra::platform::pulse {
namespace {

using namespace std::chrono_literals;
using namespace test::pulse;

struct Log {
    std::mutex mutex;
    std::vector<std::string> lines;
    LogSink sink() {
        return [this](std::string_view l) {
            std::lock_guard lock(mutex);
            lines.emplace_back(l);
        };
    }
    bool has(const std::string& prefix) {
        std::lock_guard lock(mutex);
        for (const auto& l : lines) {
            if (l.rfind(prefix, 0) == 0) {
                return true;
            }
        }
        return false;
    }
};

class PulseAudioRoute : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(server(), nullptr) << "run through scripts/run-tests.sh, which starts the "
                                        "private PulseAudio server";
    }
    std::filesystem::path state() const { return dir.path() / "sound-route.json"; }
    // A run of its own that engages the mute and is killed with the route in place.
    void runAndKill() {
        QProcess run;
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("OVISTRA_TEST_ROUTE_STATE", QString::fromStdString(state().string()));
        run.setProcessEnvironment(env);
        run.start("/proc/self/exe",
                  {"--gtest_filter=PulseAudioRunToKill.*", "--gtest_also_run_disabled_tests"});
        ASSERT_TRUE(run.waitForFinished(20000));
        EXPECT_EQ(run.exitStatus(), QProcess::CrashExit);
    }

    test::TempDir dir;
    Log log;
};

TEST_F(PulseAudioRoute, MutedSoundIsCapturedAndComesBackOnRestore) {
    TonePlayer tone(dir.path());
    ASSERT_GE(tone.stream(), 0);
    // Declared before the capture, so that a failed check, which returns at once, stops the
    // capture before what it writes into goes.
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<float> left;  // the left channel of what was captured
    auto audio = createPulseSoundCapture(server(), state(), log.sink());
    EXPECT_FALSE(audio->unavailable());

    audio->startCapture(
        [&](std::span<const float> samples) {
            std::lock_guard lock(mutex);
            for (std::size_t i = 0; i + 1 < samples.size(); i += 2) {
                left.push_back(samples[i]);
            }
            cv.notify_all();
        },
        1024);
    audio->engageLocalMute();
    EXPECT_EQ(streamSinks()[tone.stream()], kMuteSinkName);
    EXPECT_TRUE(std::filesystem::exists(state())) << "the route is recorded while engaged";
    EXPECT_TRUE(log.has("remote audio: local output muted (was 0)"));

    // A program that starts playing while muted is moved as well; it plays a tone of its own, so
    // that the capture shows each program's sound.
    TonePlayer late(dir.path(), kOtherToneHz);
    ASSERT_GE(late.stream(), 0);
    EXPECT_TRUE(waitUntil([&] { return streamSinks()[late.stream()] == kMuteSinkName; }));

    {
        // At least two seconds of sound from the null sink's monitor, the last of them holding
        // both tones, each with power well above that of a frequency neither plays. Waited for
        // rather than taken after two seconds: a player starved of the processor by other work
        // leaves the sink silent meanwhile (a whole second of zeros was captured once beside a
        // busy case).
        std::unique_lock lock(mutex);
        left.clear();
        std::vector<float> tail;  // the last second, once there are two
        const auto bothTonesInTheLastSecond = [&] {
            if (left.size() < 96000) {
                return false;
            }
            tail.assign(left.end() - 48000, left.end());
            return test::holdsTone(tail, kToneHz) && test::holdsTone(tail, kOtherToneHz);
        };
        ASSERT_TRUE(cv.wait_for(lock, 15s, bothTonesInTheLastSecond))
            << left.size() << " samples captured; their last second held power "
            << test::tonePower(tail, kToneHz) << " at " << kToneHz << " Hz (the first program), "
            << test::tonePower(tail, kOtherToneHz) << " at " << kOtherToneHz
            << " Hz (the late one), " << test::tonePower(tail, test::kNoToneHz) << " at "
            << test::kNoToneHz << " Hz (neither)";
    }
    audio->stopCapture();
    std::size_t count = 0;
    {
        std::lock_guard lock(mutex);
        count = left.size();
    }
    EXPECT_TRUE(log.has("remote audio: capturing 48kHz stereo \u2192 AAC 160kbps"));

    // Nothing after the stop.
    std::this_thread::sleep_for(100ms);
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(left.size(), count);
    }

    audio->restoreLocalMute();
    EXPECT_EQ(streamSinks()[tone.stream()], "test_speakers");
    EXPECT_EQ(streamSinks()[late.stream()], "test_speakers");
    EXPECT_FALSE(pactl({"list", "short", "sinks"}).contains(kMuteSinkName));
    EXPECT_FALSE(std::filesystem::exists(state()));
    EXPECT_TRUE(log.has("remote audio: local output restored"));
    // A second restore, and an engage after the first, keep to one route at a time.
    audio->restoreLocalMute();
    audio->engageLocalMute();
    audio->engageLocalMute();
    EXPECT_EQ(pactl({"list", "short", "sinks"}).count(kMuteSinkName), 1);
    audio.reset();
    EXPECT_FALSE(pactl({"list", "short", "sinks"}).contains(kMuteSinkName))
        << "the route never outlives its owner";
}

// The two players of the case above share a sink, which mixes them in 16 bits at whatever offset
// their starts gave. Players of one tone cancel to exact silence half a period apart, a case the
// sink's timing met about once in 48 runs on a loaded machine; the players' tones must each stay
// in the mix at every offset.
TEST(TonePlayers, EachToneStaysInTheMixAtEveryOffset) {
    const auto toS16 = [](float v) { return std::clamp(std::lrint(v * 32768.0), -32768L, 32767L); };
    for (long offset = 0; offset < 96; ++offset) {  // 2 ms: whole periods of both tones
        std::vector<float> mix(48000);
        for (long n = 0; n < 48000; ++n) {
            const long sum =
                toS16(toneSample(kToneHz, n)) + toS16(toneSample(kOtherToneHz, n + offset));
            mix[n] = float(std::clamp(sum, -32768L, 32767L)) / 32768.0f;
        }
        for (const double hz : {kToneHz, kOtherToneHz}) {
            ASSERT_TRUE(test::holdsTone(mix, hz))
                << hz << " Hz at an offset of " << offset << " samples: power "
                << test::tonePower(mix, hz) << ", at " << test::kNoToneHz << " Hz "
                << test::tonePower(mix, test::kNoToneHz);
        }
    }
}

TEST_F(PulseAudioRoute, AKilledRunsRouteIsUndoneAtTheNextLaunch) {
    TonePlayer tone(dir.path());
    ASSERT_GE(tone.stream(), 0);
    runAndKill();
    ASSERT_EQ(streamSinks()[tone.stream()], kMuteSinkName) << "left behind by the killed run";
    ASSERT_TRUE(std::filesystem::exists(state()));

    EXPECT_EQ(undoSoundRouteLeftBehind(server(), state(), log.sink()), 1);
    EXPECT_EQ(streamSinks()[tone.stream()], "test_speakers");
    EXPECT_FALSE(pactl({"list", "short", "sinks"}).contains(kMuteSinkName));
    EXPECT_FALSE(std::filesystem::exists(state()));
    EXPECT_TRUE(
        log.has("launch: put back the sound a previous run left routed away from the "
                "speakers (1 stream(s))"));
    // Nothing recorded: nothing to do, nothing logged.
    Log quiet;
    EXPECT_EQ(undoSoundRouteLeftBehind(server(), state(), quiet.sink()), 0);
    EXPECT_TRUE(quiet.lines.empty());
}

TEST_F(PulseAudioRoute, ASinkLeftBehindIsTakenOverWhenTheLaunchCouldNotUndoIt) {
    TonePlayer tone(dir.path());
    ASSERT_GE(tone.stream(), 0);
    runAndKill();
    ASSERT_EQ(streamSinks()[tone.stream()], kMuteSinkName);
    auto audio = createPulseSoundCapture(server(), state(), log.sink());
    audio->engageLocalMute();
    EXPECT_TRUE(log.has("remote audio: local output muted"));
    EXPECT_EQ(pactl({"list", "short", "sinks"}).count(kMuteSinkName), 1);
    audio->restoreLocalMute();
    EXPECT_EQ(streamSinks()[tone.stream()], "test_speakers");
    EXPECT_FALSE(pactl({"list", "short", "sinks"}).contains(kMuteSinkName));
    EXPECT_FALSE(std::filesystem::exists(state()));
}

// Without its record on disk the route is not made: a crash would leave the speakers silent for
// good. The state folder on a full tmpfs: nothing moves, no sink is left, the log says why.
TEST_F(PulseAudioRoute, NoRouteWithoutItsRecordOnDisk) {
    OVISTRA_NEED_TMPFS();
    test::Tmpfs disk(dir.path() / "state", 64 * 1024);
    ASSERT_TRUE(disk.ok()) << disk.why();
    TonePlayer tone(dir.path());
    ASSERT_GE(tone.stream(), 0);
    ASSERT_TRUE(disk.fill());
    auto audio = createPulseSoundCapture(server(), disk.path() / "sound-route.json", log.sink());
    audio->engageLocalMute();
    EXPECT_EQ(streamSinks()[tone.stream()], "test_speakers");
    EXPECT_FALSE(pactl({"list", "short", "sinks"}).contains(kMuteSinkName));
    EXPECT_TRUE(
        log.has("remote audio: local output left as it is \u2014 the sound route could "
                "not be recorded in the state folder: No space left on device"));
    EXPECT_FALSE(log.has("remote audio: local output muted"));

    disk.unfill();
    audio->engageLocalMute();
    EXPECT_EQ(streamSinks()[tone.stream()], kMuteSinkName) << "with room, the route is made";
    audio->restoreLocalMute();
    EXPECT_EQ(streamSinks()[tone.stream()], "test_speakers");
}

// A sink of the mute's name that some other module made (a remap of the speakers here) is not
// ours to take away: the streams come back, the module stays.
TEST_F(PulseAudioRoute, OnlyANullSinksModuleIsUnloaded) {
    TonePlayer tone(dir.path());
    ASSERT_GE(tone.stream(), 0);
    const QString module =
        pactl({"load-module", "module-remap-sink", QStringLiteral("sink_name=") + kMuteSinkName,
               "master=test_speakers"})
            .trimmed();
    ASSERT_FALSE(module.isEmpty());
    pactl({"move-sink-input", QString::number(tone.stream()), kMuteSinkName});
    ASSERT_EQ(streamSinks()[tone.stream()], kMuteSinkName);
    test::writeFile(state(), R"({"soundRoute":{"module":)" + module.toStdString() +
                                 R"(,"sink":"ovistra_remote_mute","streams":[]}})");
    EXPECT_EQ(undoSoundRouteLeftBehind(server(), state(), log.sink()), 1);
    EXPECT_EQ(streamSinks()[tone.stream()], "test_speakers");
    EXPECT_TRUE(pactl({"list", "short", "modules"}).contains("module-remap-sink"));
    pactl({"unload-module", module});
}

// Run only by the cases above, in a process of its own.
TEST(PulseAudioRunToKill, DISABLED_EngageTheMuteAndDie) {
    const char* state = std::getenv("OVISTRA_TEST_ROUTE_STATE");
    ASSERT_NE(state, nullptr);
    auto audio = createPulseSoundCapture(server(), state, {});
    audio->engageLocalMute();
    std::raise(SIGKILL);
}

TEST_F(PulseAudioRoute, WithoutASoundServerNothingChangesAndTheRecordIsKept) {
    const std::string missing = "unix:" + (dir.path() / "no-server").string();
    auto audio = createPulseSoundCapture(missing.c_str(), state(), log.sink());
    EXPECT_TRUE(audio->unavailable());
    audio->startCapture([](std::span<const float>) { FAIL() << "no sound without a server"; },
                        1024);
    EXPECT_TRUE(log.has("remote audio: start failed \u2014 "));
    audio->engageLocalMute();
    EXPECT_FALSE(std::filesystem::exists(state()));
    audio.reset();

    test::writeFile(state(),
                    R"({"soundRoute":{"module":7,"sink":"ovistra_remote_mute","streams":[]}})");
    EXPECT_EQ(undoSoundRouteLeftBehind(missing.c_str(), state(), log.sink()), 0);
    EXPECT_TRUE(std::filesystem::exists(state()));
    EXPECT_TRUE(
        log.has("launch: sound of a previous run is recorded as routed away, but the "
                "sound server cannot be reached"));
}

}  // namespace
}  // namespace ovistra::platform::pulse
