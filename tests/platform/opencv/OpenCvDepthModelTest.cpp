#include "platform/opencv/OpenCvDepthModel.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/DepthError.h"
#include "platform/OnnxModelInfo.h"
#include "platform/ResourcePaths.h"
#include "support/ComputeRuntimeFirst.h"
#include "support/DepthNetworks.h"
#include "support/TestSupport.h"

namespace ovistra::platform {
namespace {

const std::filesystem::path kTinyModel =
    std::filesystem::path(OVISTRA_TEST_MODEL_DIR) / "tiny-16x12-w3.onnx";
constexpr int kW = 16, kH = 12, kWindow = 3;

// The depth prior the generator documents, computed here directly from the pixels.
std::vector<float> referenceDepth(const std::vector<std::uint8_t>& bgra) {
    std::vector<double> luma(kW * kH), blur(kW * kH), contrast(kW * kH);
    for (int i = 0; i < kW * kH; ++i) {
        luma[i] =
            (0.299 * bgra[i * 4 + 2] + 0.587 * bgra[i * 4 + 1] + 0.114 * bgra[i * 4 + 0]) / 255.0;
    }
    const auto windowMean = [](const std::vector<double>& src, std::vector<double>& dst) {
        const int r = kWindow / 2;
        for (int y = 0; y < kH; ++y) {
            for (int x = 0; x < kW; ++x) {
                double sum = 0;
                for (int dy = -r; dy <= r; ++dy) {
                    for (int dx = -r; dx <= r; ++dx) {
                        sum +=
                            src[std::clamp(y + dy, 0, kH - 1) * kW + std::clamp(x + dx, 0, kW - 1)];
                    }
                }
                dst[y * kW + x] = sum / (kWindow * kWindow);
            }
        }
    };
    windowMean(luma, blur);
    std::vector<double> detail(kW * kH);
    for (int i = 0; i < kW * kH; ++i) {
        detail[i] = std::fabs(luma[i] - blur[i]);
    }
    windowMean(detail, contrast);
    std::vector<float> out(kW * kH);
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            const int i = y * kW + x;
            out[i] = static_cast<float>(0.6 * y / (kH - 1) + 0.25 * blur[i] + 0.75 * contrast[i]);
        }
    }
    return out;
}

std::unique_ptr<opencv::OpenCvDepthModel> loadTiny() {
    try {
        return opencv::OpenCvDepthModel::load(kTinyModel);
    } catch (const DepthError& e) {
        ADD_FAILURE() << e.what() << ": " << e.detail();
        return nullptr;
    }
}

TEST(OpenCvDepthModel, LoadsTheGeneratedModelAndMatchesTheDocumentedPrior) {
    auto model = loadTiny();
    ASSERT_TRUE(model);
    EXPECT_EQ(model->inputWidth(), kW);
    EXPECT_EQ(model->inputHeight(), kH);
    EXPECT_EQ(model->normalization(), InputNormalization{});

    struct Case {
        const char* name;
        std::function<std::uint8_t(int x, int y, int channel)> pixel;
    };
    const Case cases[] = {
        {"black", [](int, int, int) { return std::uint8_t(0); }},
        {"white", [](int, int, int) { return std::uint8_t(255); }},
        {"checker", [](int x, int y,
                       int c) { return std::uint8_t(((x + y) % 2) ? 200 - c * 40 : 30 + c * 20); }},
        {"gradient",
         [](int x, int y, int c) { return std::uint8_t((x * 13 + y * 7 + c * 50) % 256); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> bgra(kW * kH * 4, 255);
        for (int y = 0; y < kH; ++y) {
            for (int x = 0; x < kW; ++x) {
                for (int ch = 0; ch < 3; ++ch) {
                    bgra[(y * kW + x) * 4 + ch] = c.pixel(x, y, ch);
                }
            }
        }
        std::vector<float> out(kW * kH, -1.0f);
        ASSERT_TRUE(model->predict({bgra.data(), kW, kH, kW * 4}, out));
        const auto expected = referenceDepth(bgra);
        for (int i = 0; i < kW * kH; ++i) {
            ASSERT_NEAR(out[i], expected[i], 2e-4) << "pixel " << i;
        }

        // the same picture written straight into the input planes (R, G, B) gives the same map
        const std::span<float> planes = model->inputPlanes();
        ASSERT_EQ(planes.size(), static_cast<std::size_t>(kW * kH * 3));
        const InputNormalization n;
        for (int i = 0; i < kW * kH; ++i) {
            for (int ch = 0; ch < 3; ++ch) {
                planes[static_cast<std::size_t>(ch * kW * kH + i)] =
                    (bgra[i * 4 + (2 - ch)] / 255.0f - n.mean[ch]) / n.std[ch];
            }
        }
        std::vector<float> direct(kW * kH, -1.0f);
        ASSERT_TRUE(model->predictFromPlanes(direct));
        for (int i = 0; i < kW * kH; ++i) {
            ASSERT_NEAR(direct[i], expected[i], 2e-4) << "pixel " << i;
        }
    }
}

TEST(OpenCvDepthModel, RefusesAnInputOfAnotherSize) {
    auto model = loadTiny();
    ASSERT_TRUE(model);
    std::vector<std::uint8_t> bgra(8 * 8 * 4);
    std::vector<float> out(kW * kH);
    EXPECT_FALSE(model->predict({bgra.data(), 8, 8, 32}, out));
    EXPECT_FALSE(model->predict({nullptr, kW, kH, kW * 4}, out));
}

TEST(OpenCvDepthModel, BadFilesGiveADepthErrorNeverACrash) {
    test::TempDir dir;
    const std::string good = test::readFile(kTinyModel);
    ASSERT_GT(good.size(), 100u);
    struct Case {
        const char* name;
        std::string bytes;  // empty name = do not create the file
        bool create;
        DepthError::Kind kind;
    };
    const Case cases[] = {
        {"missing", "", false, DepthError::Kind::modelNotFound},
        {"empty", "", true, DepthError::Kind::damagedModel},
        {"text", "this is not a model\n", true, DepthError::Kind::damagedModel},
        {"truncated-half", good.substr(0, good.size() / 2), true, DepthError::Kind::damagedModel},
        {"truncated-tail", good.substr(0, good.size() - 1), true, DepthError::Kind::damagedModel},
        {"random", std::string(4096, '\xA7'), true, DepthError::Kind::damagedModel},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = dir.path() / (std::string(c.name) + ".onnx");
        if (c.create) {
            test::writeFile(path, c.bytes);
        }
        try {
            opencv::OpenCvDepthModel::load(path);
            ADD_FAILURE() << "loaded";
        } catch (const DepthError& e) {
            EXPECT_EQ(e.kind(), c.kind) << e.what() << " " << e.detail();
            if (c.kind == DepthError::Kind::damagedModel) {
                // The description names the damage, in both languages.
                EXPECT_FALSE(e.detail().empty());
                EXPECT_EQ(e.what(), "damaged or unreadable model file: " + e.detail());
                EXPECT_EQ(e.description(AppLanguage::th),
                          "ไฟล์โมเดลเสียหายหรืออ่านไม่ได้: " + e.detail());
            }
        }
    }
    // A file cut short says so.
    for (const std::size_t keep : {good.size() / 2, good.size() - 1}) {
        test::writeFile(dir.path() / "cut.onnx", good.substr(0, keep));
        try {
            opencv::OpenCvDepthModel::load(dir.path() / "cut.onnx");
            ADD_FAILURE() << "loaded";
        } catch (const DepthError& e) {
            EXPECT_EQ(std::string(e.what()), "damaged or unreadable model file: truncated field")
                << keep;
        }
    }
}

// A network that computes NaN or infinities for the trial picture is refused on every device:
// an OpenCL device drops out for the CPU, and the CPU refuses the network itself.
TEST(OpenCvDepthModel, ANetworkWhoseTrialOutputIsNotFiniteIsRefused) {
    struct Case {
        const char* file;
        const char* count;  // the detail's "N of M values" part
    };
    const Case cases[] = {
        {"tiny-16x12-w3-nan.onnx", "192 of 192 values are NaN or infinite"},
        {"tiny-16x12-w3-inf.onnx", "192 of 192 values are NaN or infinite"},
        {"tiny-16x12-w3-one-inf.onnx", "1 of 192 values are NaN or infinite"},
    };
    for (const Case& c : cases) {
        for (const auto devices :
             {opencv::OpenCvDepthModel::Devices::cpuOnly, opencv::OpenCvDepthModel::Devices::any}) {
            SCOPED_TRACE(std::string(c.file) +
                         (devices == opencv::OpenCvDepthModel::Devices::any ? " any" : " cpu"));
            try {
                opencv::OpenCvDepthModel::load(
                    std::filesystem::path(OVISTRA_TEST_MODEL_DIR) / c.file, devices);
                ADD_FAILURE() << "loaded";
            } catch (const DepthError& e) {
                EXPECT_EQ(e.kind(), DepthError::Kind::nonFiniteOutput);
                EXPECT_EQ(std::string(e.what()), "the model's output holds NaN or infinite values");
                EXPECT_EQ(e.detail(),
                          std::string("output 'depth': ") + c.count + " in the trial inference");
                EXPECT_EQ(e.description(AppLanguage::th), "ผลลัพธ์ของโมเดลมีค่า NaN หรือค่าอนันต์");
            }
        }
    }
}

TEST(OpenCvDepthModel, AnInputPastTheSizeLimitIsRefusedNamingTheLimit) {
    try {
        opencv::OpenCvDepthModel::load(std::filesystem::path(OVISTRA_TEST_MODEL_DIR) /
                                       "oversize.onnx");
        ADD_FAILURE() << "loaded";
    } catch (const DepthError& e) {
        EXPECT_EQ(e.kind(), DepthError::Kind::inputTooLarge);
        EXPECT_EQ(std::string(e.what()), "the model's input is larger than 8192 pixels on a side");
        EXPECT_EQ(e.detail(), "input 'image' is 1x3x8193x8193");
        EXPECT_EQ(e.description(AppLanguage::th), "อินพุตของโมเดลยาวเกิน 8192 พิกเซลต่อด้าน");
    }
}

// Every network of this binary runs on the CPU OpenCL driver (pocl), where LLVM compiles it.
const test::CpuOpenClDevice kOpenClDevice;

constexpr int kQuitSignals[] = {SIGINT, SIGHUP, SIGTERM};
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

// The file a handler's code lies in ("libLLVM-15.so.1"), SIG_DFL or SIG_IGN: what a failure names.
std::string holderOf(const struct sigaction& a) {
    if ((a.sa_flags & SA_SIGINFO) == 0 && a.sa_handler == SIG_DFL) {
        return "SIG_DFL";
    }
    if ((a.sa_flags & SA_SIGINFO) == 0 && a.sa_handler == SIG_IGN) {
        return "SIG_IGN";
    }
    const void* code = (a.sa_flags & SA_SIGINFO) != 0
                           ? reinterpret_cast<const void*>(a.sa_sigaction)
                           : reinterpret_cast<const void*>(a.sa_handler);
    Dl_info info{};
    if (dladdr(code, &info) == 0 || info.dli_fname == nullptr) {
        return "an unknown handler";
    }
    return std::filesystem::path(info.dli_fname).filename().string();
}

std::string thisExecutable() {
    struct sigaction own {};
    own.sa_handler = [](int) {};
    return holderOf(own);
}

// Every standard signal has the disposition the application gave it before the OpenCL runtime
// loaded (the quit and crash handlers, SIG_IGN, the default action).
void expectTheApplicationsDispositions(const std::string& after) {
    const auto& before = test::dispositionsBeforeTheComputeRuntime();
    for (int signo = 1; signo < static_cast<int>(before.size()); ++signo) {
        if (signo == SIGKILL || signo == SIGSTOP) {
            continue;
        }
        struct sigaction now {};
        ASSERT_EQ(sigaction(signo, nullptr, &now), 0);
        EXPECT_TRUE(now.sa_handler == before[signo].sa_handler &&
                    (now.sa_flags & SA_SIGINFO) == (before[signo].sa_flags & SA_SIGINFO))
            << after << ": SIG" << sigabbrev_np(signo) << " is " << holderOf(now) << "'s, was "
            << holderOf(before[signo]) << "'s";
    }
}

// As the OpenCL runtime loaded, LLVM (under pocl) put handlers of its own over the quit and fatal
// signals, an ignored SIGHUP too, and pocl one over SIGFPE; on the first quit signal LLVM's
// handler put back what it had found, the default action for every fatal signal, so that a
// crash after one ignored SIGHUP went unhandled. In a process that starts as the application
// does (quit and crash handlers first), as a desktop launcher and as `nohup` start it, every
// signal is the application's again after the runtime's load, after a model's load on another
// thread (the background pool's), after its first inference on a third (the depth thread's) and
// after a second network's load (other layers, other kernels compiled).
TEST(OpenCvDepthModel, EverySignalStaysTheApplicationsOverTheRuntimeAndTheModelsLoads) {
    const char* start = std::getenv(test::kStartAsTheApplication);
    if (start == nullptr) {
        const struct {
            const char* name;
            std::vector<int> ignored;
        } starts[] = {{"desktop", {}}, {"nohup", {SIGHUP}}};
        for (const auto& s : starts) {
            std::string output;
            EXPECT_TRUE(test::passesInAProcessOfItsOwn({{test::kStartAsTheApplication, s.name}}, {},
                                                       &output, s.ignored))
                << s.name << ":\n"
                << output;
        }
        return;
    }
    const bool nohup = std::string(start) == "nohup";
    const auto& before = test::dispositionsBeforeTheComputeRuntime();
    const std::string own = thisExecutable();
    for (int signo : kQuitSignals) {
        EXPECT_EQ(holderOf(before[signo]), nohup && signo == SIGHUP ? "SIG_IGN" : own) << signo;
    }
    for (int signo : kFatalSignals) {
        EXPECT_EQ(holderOf(before[signo]), own) << signo;
        EXPECT_NE(before[signo].sa_flags & SA_SIGINFO, 0) << signo;
    }
    expectTheApplicationsDispositions("after the runtime's load");

    const auto loadOnAThreadOfItsOwn = [](const std::filesystem::path& file) {
        std::unique_ptr<opencv::OpenCvDepthModel> model;
        std::thread([&] {
            try {
                model = opencv::OpenCvDepthModel::load(file);
            } catch (const DepthError& e) {
                ADD_FAILURE() << file << ": " << e.what() << ": " << e.detail();
            }
        }).join();
        return model;
    };
    const auto inferOnAThreadOfItsOwn = [](opencv::OpenCvDepthModel& model) {
        std::thread([&] {
            std::vector<float> out(static_cast<std::size_t>(model.inputWidth()) *
                                   model.inputHeight());
            EXPECT_TRUE(model.predictFromPlanes(out));
        }).join();
    };

    const auto packaged = loadOnAThreadOfItsOwn(resourcePath("models/DepthCoreF16Fast.onnx"));
    ASSERT_TRUE(packaged);
    // Compiled by LLVM for pocl, not run on OpenCV's own CPU path.
    EXPECT_NE(packaged->deviceName().find("OpenCL"), std::string::npos) << packaged->deviceName();
    expectTheApplicationsDispositions("after the packaged model's load");
    inferOnAThreadOfItsOwn(*packaged);
    expectTheApplicationsDispositions("after its first inference");

    const auto tiny = loadOnAThreadOfItsOwn(kTinyModel);
    ASSERT_TRUE(tiny);
    EXPECT_NE(tiny->deviceName().find("OpenCL"), std::string::npos) << tiny->deviceName();
    inferOnAThreadOfItsOwn(*tiny);
    expectTheApplicationsDispositions("after a second network's load and inference");
}

TEST(OnnxModelInfo, ReadsTheGraphInterfaceOfTheGeneratedModel) {
    const auto info = OnnxModelInfo::readFile(kTinyModel);
    EXPECT_EQ(info.inputName, "image");
    EXPECT_EQ(info.inputElemType, OnnxModelInfo::kFloat);
    EXPECT_EQ(info.inputShape, (std::vector<std::int64_t>{1, 3, kH, kW}));
    EXPECT_EQ(info.outputName, "depth");
    EXPECT_EQ(info.metadata.at("mean"), "0.485,0.456,0.406");
}

TEST(OnnxModelInfo, EveryTruncationOfAModelIsRefused) {
    const std::string good = test::readFile(kTinyModel);
    int refused = 0;
    for (std::size_t n = 0; n < good.size(); ++n) {
        try {
            OnnxModelInfo::parse(std::string_view(good).substr(0, n));
        } catch (const std::runtime_error&) {
            ++refused;
            continue;
        }
        // A prefix can only parse when it ends on a field boundary after the graph and the file
        // still holds everything the depth path reads.
        const auto info = OnnxModelInfo::parse(std::string_view(good).substr(0, n));
        EXPECT_EQ(info.inputShape.size(), 4u) << n;
    }
    EXPECT_GT(refused, static_cast<int>(good.size()) * 9 / 10);
}

}  // namespace
}  // namespace ovistra::platform
