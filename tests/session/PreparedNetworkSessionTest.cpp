// A depth network a user brings, loaded by the application's own model load: the public export
// fails with OpenCV's reason, the prepared file becomes the running model on the OpenCL device.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "engine/DepthEstimator.h"
#include "session/SessionFixture.h"
#include "session/SessionTestSupport.h"
#include "support/DepthNetworks.h"
#include "support/TestSupport.h"

namespace ovistra {
namespace {

using namespace std::chrono_literals;
using test::LogMark;
using test::SessionFixture;

// Real networks in this binary run on the CPU OpenCL driver; the other cases use fake models.
const test::CpuOpenClDevice kOpenClDevice;

// Builds the session with `file` as every quality's model and waits, in real time, for the load
// to end (a first OpenCL run compiles its kernels).
std::unique_ptr<SessionFixture> sessionWithModel(const std::filesystem::path& file,
                                                 const std::filesystem::path& cache,
                                                 AppLanguage language = AppLanguage::en) {
    SessionFixture::Options options;
    options.modelFile = file;
    options.modelCache = cache;
    options.settings.set("language", std::string(rawValue(language)));
    auto f = std::make_unique<SessionFixture>(std::move(options));
    test::processEventsUntil(
        [&] {
            f->drain();
            return f->state->chainIdle() && !f->state->modelLoading();
        },
        180s);
    return f;
}

TEST(SessionUserModel, PreparedPublicNetworksRunAndTheReadyLineNamesTheDevice) {
    struct Case {
        const char* network;
        int width, height;
    };
    for (const Case c : {Case{"vit-dpt-op16", 70, 56}, Case{"cnn-op11", 64, 64}}) {
        SCOPED_TRACE(c.network);
        test::TempDir dir;
        const auto prepared = dir.path() / "DepthCoreF16Balanced169.onnx";
        const auto run = test::prepareNetwork(c.network, prepared);
        ASSERT_EQ(run.status, 0) << run.output;

        LogMark log;
        auto f = sessionWithModel(prepared, dir.path() / "data" / "Vantor");
        ASSERT_TRUE(f->state->modelReady()) << f->state->modelStatus().toStdString();
        EXPECT_TRUE(f->state->modelStatus().startsWith(QStringLiteral("Model ready · ~")));
        ASSERT_TRUE(f->state->estimator());
        EXPECT_EQ(f->state->estimator()->inputWidth(), c.width);
        EXPECT_EQ(f->state->estimator()->inputHeight(), c.height);
        bool named = false;
        for (const auto& line : log.lines()) {
            named =
                named || (line.find("model ready · quality=balanced · ~") != std::string::npos &&
                          line.find(" ms/frame · device=OpenCL CPU ") != std::string::npos);
        }
        EXPECT_TRUE(named) << "no model-ready line naming the OpenCL device";

        // Pictures that change: the depth thread runs the network on the OpenCL device (loaded
        // on the pool thread) and counts the maps.
        f->state->startRequested();
        f->drain();
        EXPECT_EQ(f->state->status(), AppStatus::running());
        std::uint32_t shade = 0;
        EXPECT_TRUE(test::processEventsUntil(
            [&] {
                shade = (shade + 0x203040) & 0xffffff;
                for (std::uint32_t id : {1u, 2u}) {
                    f->capture.paint(id, 0, 0, 400, 300, 0xff000000 | shade);
                }
                f->drain();
                return f->state->depthFrameCount() > 0;
            },
            60s))
            << "no depth map from the network";
        f->state->stop();
        f->drain();
    }
}

TEST(SessionUserModel, TheAuthorsExportFailsWithTheNodeOpenCvRefused) {
    test::TempDir dir;
    LogMark log;
    auto f = sessionWithModel(test::testNetwork("cnn-op13"), dir.path() / "data" / "Vantor");
    EXPECT_FALSE(f->state->modelReady());
    EXPECT_FALSE(f->state->estimator());
    const std::string reason = "depth model refused by OpenCV: node /stem/stem.2/Clip (Clip): ";
    bool logged = false;
    for (const auto& line : log.lines()) {
        logged = logged || line.find("model load FAILED: " + reason) != std::string::npos;
    }
    EXPECT_TRUE(logged);
    EXPECT_TRUE(f->state->modelStatus().startsWith(
        QString::fromStdString("Failed to load model (" + reason)))
        << f->state->modelStatus().toStdString();
}

// A model file cut short, and networks that compute NaN or infinities: the load fails naming
// why, in the log and in the panel's language, no estimator is made, and a session still starts
// and runs with flat depth.
TEST(SessionUserModel, ADamagedFileOrANonFiniteNetworkFailsWithTheReasonAndSessionsStillRun) {
    test::TempDir dir;
    const std::string good =
        test::readFile(std::filesystem::path(OVISTRA_TEST_MODEL_DIR) / "tiny-16x12-w3.onnx");
    test::writeFile(dir.path() / "cut.onnx", good.substr(0, good.size() / 2));
    struct Case {
        std::filesystem::path file;
        const char* en;
        const char* th;
    };
    const Case cases[] = {
        {dir.path() / "cut.onnx", "damaged or unreadable model file: truncated field",
         "ไฟล์โมเดลเสียหายหรืออ่านไม่ได้: truncated field"},
        {std::filesystem::path(OVISTRA_TEST_MODEL_DIR) / "tiny-16x12-w3-nan.onnx",
         "the model's output holds NaN or infinite values", "ผลลัพธ์ของโมเดลมีค่า NaN หรือค่าอนันต์"},
        {std::filesystem::path(OVISTRA_TEST_MODEL_DIR) / "tiny-16x12-w3-one-inf.onnx",
         "the model's output holds NaN or infinite values", "ผลลัพธ์ของโมเดลมีค่า NaN หรือค่าอนันต์"},
    };
    for (const Case& c : cases) {
        for (const AppLanguage language : {AppLanguage::en, AppLanguage::th}) {
            SCOPED_TRACE(c.file.filename().string() + " " + std::string(rawValue(language)));
            LogMark log;
            auto f = sessionWithModel(c.file, dir.path() / "data" / "Vantor", language);
            EXPECT_FALSE(f->state->modelReady());
            EXPECT_FALSE(f->state->estimator());
            EXPECT_EQ(log.count(std::string("model load FAILED: ") + c.en), 1);
            EXPECT_EQ(f->state->modelStatus(),
                      language == AppLanguage::th
                          ? QString::fromUtf8("โหลดโมเดลไม่สำเร็จ (") + QString::fromUtf8(c.th) +
                                QStringLiteral(")")
                          : QStringLiteral("Failed to load model (") + QString::fromUtf8(c.en) +
                                QStringLiteral(")"));
            f->state->startRequested();
            f->drain();
            EXPECT_EQ(f->state->status(), AppStatus::running());
            for (std::uint32_t id : {1u, 2u}) {
                f->capture.paint(id, 0, 0, 400, 300, 0xff336699);
            }
            f->drain();
            EXPECT_EQ(f->state->depthFrameCount(), 0);
            f->state->stop();
            f->drain();
        }
    }
}

}  // namespace
}  // namespace ovistra
