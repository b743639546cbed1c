#pragma once

// The torch-exported test depth networks (tests/CMakeLists.txt builds them) and the run of
// scripts/prepare-depth-model.py on them. Only for test binaries that get the
// OVISTRA_TEST_NETWORK_DIR, OVISTRA_PREPARE_SCRIPT, OVISTRA_PYTHON3 and
// OVISTRA_CHECK_DEPTH_MODEL definitions.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/wait.h>

#include "support/TestSupport.h"

namespace ovistra::test {

inline std::filesystem::path testNetwork(const std::string& name, const char* suffix = ".onnx") {
    return std::filesystem::path(OVISTRA_TEST_NETWORK_DIR) / (name + suffix);
}

// torch's input (1x3xHxW) or output for a test network, as floats.
inline std::vector<float> torchFloats(const std::string& name, const char* which) {
    const std::string bytes = readFile(testNetwork(name, which));
    std::vector<float> values(bytes.size() / sizeof(float));
    std::memcpy(values.data(), bytes.data(), values.size() * sizeof(float));
    return values;
}

struct Prepared {
    int status = -1;     // the command's exit status
    std::string output;  // what it printed
};

// Runs a shell command; its exit status and what it wrote to standard output.
inline Prepared runCommand(const std::string& command) {
    Prepared result;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) {
        return result;
    }
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) {
        result.output.append(buf, n);
    }
    const int status = ::pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// Runs the preparation script on a test network's public export, writing `out`.
inline Prepared prepareNetwork(const std::string& name, const std::filesystem::path& out) {
    const auto quote = [](const std::string& s) { return "'" + s + "'"; };
    return runCommand(quote(OVISTRA_PYTHON3) + " " + quote(OVISTRA_PREPARE_SCRIPT) + " " +
                      quote(testNetwork(name).string()) + " --out " + quote(out.string()) +
                      " --checker " + quote(OVISTRA_CHECK_DEPTH_MODEL) + " 2>&1");
}

// OpenCV reads its OpenCL device choice once, at its first OpenCL call: a test binary that
// constructs one of these at namespace scope runs every network on Debian's CPU OpenCL driver
// (pocl), so the OpenCL path is real without a GPU. A variable already set wins.
struct CpuOpenClDevice {
    CpuOpenClDevice() {
        ::setenv("OPENCV_OPENCL_DEVICE", ":CPU:", 0);
        ::setenv("OPENCV_DNN_OPENCL_ALLOW_ALL_DEVICES", "1", 0);
    }
};

}  // namespace ovistra::test
