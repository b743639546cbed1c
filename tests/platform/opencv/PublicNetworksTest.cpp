// The public depth-network architectures users drop in, exported by torch as their authors do:
// OpenCV refuses them naming the node, the preparation script rewrites them, and the result
// computes what torch computes, on the CPU and on an OpenCL device (Debian's CPU driver here).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "platform/DepthError.h"
#include "platform/OnnxModelInfo.h"
#include "platform/opencv/OpenCvDepthModel.h"
#include "support/DepthNetworks.h"
#include "support/TestSupport.h"

namespace ovistra::platform {
namespace {

using opencv::OpenCvDepthModel;

// Every network this binary loads runs on the CPU OpenCL driver unless a case asks for the CPU.
const test::CpuOpenClDevice kOpenClDevice;

struct Network {
    const char* name;
    int width, height;
    const char* refusedNode;  // what OpenCV names when it refuses the authors' export
};

const Network kNetworks[] = {
    {"vit-dpt-op11", 70, 56, "node /Expand (Expand)"},
    {"vit-dpt-op16", 70, 56, "node /Expand (Expand)"},
    {"cnn-op11", 64, 64, "node /stem/stem.2/Clip (Clip)"},
    {"cnn-op13", 64, 64, "node /stem/stem.2/Clip (Clip)"},
};

void PrintTo(const Network& n, std::ostream* os) {
    *os << n.name;
}

class PublicDepthNetwork : public ::testing::TestWithParam<Network> {};

// torch's input through the model's own input planes; the largest difference to torch's output.
double largestDifferenceToTorch(OpenCvDepthModel& model, const std::string& name) {
    const auto input = test::torchFloats(name, ".input.f32");
    const auto expected = test::torchFloats(name, ".output.f32");
    auto planes = model.inputPlanes();
    EXPECT_EQ(input.size(), planes.size());
    std::copy_n(input.begin(), std::min(input.size(), planes.size()), planes.begin());
    std::vector<float> out(static_cast<std::size_t>(model.inputWidth()) * model.inputHeight());
    EXPECT_TRUE(model.predictFromPlanes(out));
    EXPECT_EQ(expected.size(), out.size());
    double worst = 0;
    for (std::size_t i = 0; i < std::min(out.size(), expected.size()); ++i) {
        const double d = std::fabs(static_cast<double>(out[i]) - expected[i]);
        worst = std::isfinite(d) ? std::max(worst, d) : INFINITY;
    }
    return worst;
}

TEST_P(PublicDepthNetwork, RefusedAsExportedPreparedItMatchesTorchOnTheCpuAndOnOpenCl) {
    const Network& n = GetParam();
    try {
        OpenCvDepthModel::load(test::testNetwork(n.name), OpenCvDepthModel::Devices::cpuOnly);
        ADD_FAILURE() << "OpenCV 4.6 loaded the authors' export";
    } catch (const DepthError& e) {
        EXPECT_EQ(e.kind(), DepthError::Kind::modelRefused);
        EXPECT_NE(std::string(e.what()).find(n.refusedNode), std::string::npos) << e.what();
    }

    test::TempDir dir;
    const auto prepared = dir.path() / "DepthCoreF16Fast.onnx";
    const auto run = test::prepareNetwork(n.name, prepared);
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("wrote"), std::string::npos) << run.output;

    const auto info = OnnxModelInfo::readFile(prepared);
    EXPECT_EQ(info.inputShape, (std::vector<std::int64_t>{1, 3, n.height, n.width}));

    auto cpu = OpenCvDepthModel::load(prepared, OpenCvDepthModel::Devices::cpuOnly);
    EXPECT_EQ(cpu->deviceName(), "CPU");
    EXPECT_EQ(cpu->inputWidth(), n.width);
    EXPECT_EQ(cpu->inputHeight(), n.height);
    EXPECT_LE(largestDifferenceToTorch(*cpu, n.name), 1e-4);

    auto gpu = OpenCvDepthModel::load(prepared);
    EXPECT_EQ(gpu->deviceName().rfind("OpenCL CPU ", 0), 0u) << gpu->deviceName();
    EXPECT_TRUE(gpu->deviceNotes().empty());
    EXPECT_LE(largestDifferenceToTorch(*gpu, n.name), 1e-4);
}

INSTANTIATE_TEST_SUITE_P(Exports, PublicDepthNetwork, ::testing::ValuesIn(kNetworks),
                         [](const auto& info) {
                             std::string name = info.param.name;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

TEST(PublicDepthNetworks, WhatHasNoExactRewriteIsRefusedWithTheNodeNamedAndNothingWritten) {
    test::TempDir dir;
    const auto target = dir.path() / "DepthCoreF16.onnx";
    const auto run = test::prepareNetwork("vit-cubic-head", target);
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("refused: node /fusion.0/Resize (Resize): cubic resizing"),
              std::string::npos)
        << run.output;
    EXPECT_FALSE(std::filesystem::exists(target));
    EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << "no temporary file left behind";
}

// A checkpoint whose weights went NaN in training prepares without a rewrite problem, but its
// trial inference computes NaN: refused, exit 1, nothing written; the checker says the same.
TEST(PublicDepthNetworks, ANetworkThatComputesNaNIsRefusedAndNothingWritten) {
    test::TempDir dir;
    const auto target = dir.path() / "DepthCoreF16Fast.onnx";
    const auto run = test::prepareNetwork("cnn-nan", target);
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("refused: the model's output holds NaN or infinite values: output "
                              "'depth': 4096 of 4096 values are NaN or infinite in the trial "
                              "inference"),
              std::string::npos)
        << run.output;
    EXPECT_EQ(run.output.find("wrote"), std::string::npos) << run.output;
    EXPECT_FALSE(std::filesystem::exists(target));
    EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << "no temporary file left behind";
}

// The checker on its own: the loader's refusals as the script reads them, and an output that
// turns non-finite only for the given input.
TEST(PublicDepthNetworks, TheCheckerRefusesNonFiniteOutputDamagedFilesAndOversizeInputs) {
    const auto check = [](const std::string& args) {
        return test::runCommand("'" + std::string(OVISTRA_CHECK_DEPTH_MODEL) + "' " + args +
                                " 2>/dev/null");
    };
    const std::string models = OVISTRA_TEST_MODEL_DIR;
    test::TempDir dir;
    const std::string good = test::readFile(models + "/tiny-16x12-w3.onnx");
    test::writeFile(dir.path() / "cut.onnx", good.substr(0, good.size() / 2));
    // An input the network computes no finite map from (infinities: inf − inf in the contrast).
    std::vector<float> huge(3 * 16 * 12, std::numeric_limits<float>::infinity());
    test::writeFile(dir.path() / "huge.f32",
                    std::string(reinterpret_cast<const char*>(huge.data()), huge.size() * 4));
    test::writeFile(dir.path() / "any.f32", std::string(16 * 12 * 4, '\0'));
    struct Case {
        std::string args;
        const char* line;
    };
    const Case cases[] = {
        {"--cpu '" + models + "/tiny-16x12-w3-nan.onnx'",
         "refused: the model's output holds NaN or infinite values: output 'depth': 192 of 192 "
         "values are NaN or infinite in the trial inference\n"},
        {"--cpu '" + (dir.path() / "cut.onnx").string() + "'",
         "refused: damaged or unreadable model file: truncated field\n"},
        {"--cpu '" + models + "/oversize.onnx'",
         "refused: the model's input is larger than 8192 pixels on a side: input 'image' is "
         "1x3x8193x8193\n"},
    };
    for (const Case& c : cases) {
        const auto [status, output] = check(c.args);
        EXPECT_EQ(status, 1) << c.args;
        EXPECT_EQ(output, c.line) << c.args;
    }
    const auto [status, output] = check("--cpu '" + models + "/tiny-16x12-w3.onnx' --input '" +
                                        (dir.path() / "huge.f32").string() + "' --expect '" +
                                        (dir.path() / "any.f32").string() + "'");
    EXPECT_EQ(status, 1) << output;
    EXPECT_NE(output.find("refused: the model's output holds NaN or infinite values: "),
              std::string::npos)
        << output;
    EXPECT_EQ(output.find("ok:"), std::string::npos) << output;
}

// OpenCV DNN takes only GPUs unless told otherwise: the CPU driver's device is then passed
// over for the CPU, and the reason is kept for the log. A process of its own, because OpenCV
// reads these settings once.
TEST(PublicDepthNetworks, AnOpenClDeviceOpenCvDoesNotTakeFallsBackToTheCpuWithTheReason) {
    const std::string command =
        std::string("env OPENCV_OPENCL_DEVICE=:CPU: OPENCV_DNN_OPENCL_ALLOW_ALL_DEVICES=0 '") +
        OVISTRA_CHECK_DEPTH_MODEL + "' '" + std::string(OVISTRA_TEST_MODEL_DIR) +
        "/tiny-16x12-w3.onnx' 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_TRUE(pipe);
    std::string output;
    char buf[1024];
    for (std::size_t got; (got = std::fread(buf, 1, sizeof buf, pipe)) > 0;) {
        output.append(buf, got);
    }
    EXPECT_EQ(::pclose(pipe), 0) << output;
    EXPECT_NE(output.find("note: OpenCL CPU "), std::string::npos) << output;
    EXPECT_NE(
        output.find(
            "is not a GPU: OpenCV DNN uses it only with OPENCV_DNN_OPENCL_ALLOW_ALL_DEVICES=1"),
        std::string::npos)
        << output;
    EXPECT_NE(output.find("ok: input 16x12, device CPU"), std::string::npos) << output;
}

}  // namespace
}  // namespace ovistra::platform
