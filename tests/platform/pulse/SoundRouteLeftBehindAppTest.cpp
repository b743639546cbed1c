// The real application at launch with a sound route left behind on the private PulseAudio server:
// a route recorded on another X display once stayed, leaving the user without sound until a
// launch on that display, and a record naming the user's own sink once unloaded it.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <chrono>
#include <string>

#include "platform/pulse/PulseSoundCapture.h"
#include "support/AppRun.h"
#include "support/PulseTestServer.h"
#include "support/TestSupport.h"

namespace ovistra {
namespace {

using namespace std::chrono_literals;
using namespace test::pulse;
using platform::pulse::kMuteSinkName;

constexpr const char* kSettings =
    R"({"launchReminderSuppressed": true, "guideDialogEnabled": false})";
// The launch's line after it has dealt with what a previous run left.
constexpr const char* kPastTheUndo = "hw: ";

struct SoundRouteLeftBehindApp : ::testing::Test {
    void SetUp() override {
        ASSERT_NE(server(), nullptr) << "run through scripts/run-tests.sh, which starts the "
                                        "private PulseAudio server";
    }
    void TearDown() override {
        for (const QString& module : modules) {
            pactl({"unload-module", module});
        }
    }

    // A null sink of the given name, unloaded at the end of the case; its module's index.
    QString loadNullSink(const QString& name) {
        const QString module =
            pactl({"load-module", "module-null-sink", "sink_name=" + name}).trimmed();
        modules.push_back(module);
        return module;
    }
    bool hasSink(const QString& name) {
        for (const auto& line : pactl({"list", "short", "sinks"}).split('\n')) {
            if (line.split('\t').value(1) == name) {
                return true;
            }
        }
        return false;
    }
    void writeRecord(const QJsonObject& record) {
        std::filesystem::create_directories(user.stateFolder());
        test::writeFile(user.stateFolder() / "sound-route.json",
                        QJsonDocument(record).toJson(QJsonDocument::Compact).toStdString());
    }
    // Launches the application on the private server, waits for the launch to pass its undo and
    // quits it with SIGTERM.
    void launchAndQuit() {
        test::Launch launch;
        launch.environment.insert("PULSE_SERVER", server());
        test::AppRun app(user, launch);
        ASSERT_TRUE(app.waitForLine(kPastTheUndo, 1, 60s)) << app.tail();
        ASSERT_TRUE(app.quit()) << app.tail();
        EXPECT_EQ(app.exitCode(), 0) << app.tail();
    }

    test::TempDir dir;
    test::AppUser user{kSettings};
    std::vector<QString> modules;
};

// A run on another X display (":77") routed a program's sound to the mute sink and was killed;
// the sound server is the user's, so this launch puts the sound back.
TEST_F(SoundRouteLeftBehindApp, ARouteRecordedOnAnotherDisplayIsPutBack) {
    TonePlayer tone(dir.path());
    ASSERT_GE(tone.stream(), 0);
    const QString module = loadNullSink(kMuteSinkName);
    pactl({"move-sink-input", QString::number(tone.stream()), kMuteSinkName});
    ASSERT_EQ(streamSinks()[tone.stream()], kMuteSinkName);
    const QJsonObject route{
        {"module", module.toInt()},
        {"sink", kMuteSinkName},
        {"streams", QJsonArray{QJsonObject{{"index", tone.stream()}, {"sink", "test_speakers"}}}}};
    writeRecord({{"byDisplay", QJsonObject{{":77", QJsonObject{{"soundRoute", route}}}}}});

    ASSERT_NO_FATAL_FAILURE(launchAndQuit());
    EXPECT_EQ(streamSinks()[tone.stream()], "test_speakers") << user.tail();
    EXPECT_FALSE(hasSink(kMuteSinkName));
    EXPECT_EQ(user.count("launch: put back the sound a previous run left routed away from the "
                         "speakers (1 stream(s))"),
              1)
        << user.tail();
    EXPECT_EQ(user.count("launch: the sound route recorded on display"), 0);
    EXPECT_FALSE(std::filesystem::exists(user.stateFolder() / "sound-route.json"));
}

// A record naming a sink that is not the app's own is damaged: the launch says so, clears it and
// leaves the sink, and the program playing on it, as they are.
TEST_F(SoundRouteLeftBehindApp, ARecordNamingAnotherSinkLeavesThatSinkLoaded) {
    const QString module = loadNullSink("ovistra_test_speakers");
    TonePlayer tone(dir.path());
    ASSERT_GE(tone.stream(), 0);
    pactl({"move-sink-input", QString::number(tone.stream()), "ovistra_test_speakers"});
    ASSERT_EQ(streamSinks()[tone.stream()], "ovistra_test_speakers");
    writeRecord({{"soundRoute", QJsonObject{{"module", module.toInt()},
                                            {"sink", "ovistra_test_speakers"},
                                            {"streams", QJsonArray{}}}}});

    ASSERT_NO_FATAL_FAILURE(launchAndQuit());
    EXPECT_TRUE(hasSink("ovistra_test_speakers")) << user.tail();
    EXPECT_EQ(streamSinks()[tone.stream()], "ovistra_test_speakers");
    EXPECT_EQ(user.count("launch: the recorded sound route names the sink "
                         "\"ovistra_test_speakers\", not ovistra_remote_mute \u2014 damaged, "
                         "cleared, no sink touched"),
              1)
        << user.tail();
    EXPECT_FALSE(std::filesystem::exists(user.stateFolder() / "sound-route.json"));
}

}  // namespace
}  // namespace ovistra
