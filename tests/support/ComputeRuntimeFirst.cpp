#include "support/ComputeRuntimeFirst.h"

#include <cstdlib>

#include "platform/CrashSignals.h"
#include "platform/QuitSignals.h"
#include "platform/opencv/OpenCvDepthModel.h"

namespace ovistra::test {
namespace {

std::array<struct sigaction, SIGSYS + 1> gBefore{};

}  // namespace

const std::array<struct sigaction, SIGSYS + 1>& dispositionsBeforeTheComputeRuntime() {
    return gBefore;
}

}  // namespace ovistra::test

// Linked into the test executables that load real networks: the test main calls this before its
// QApplication starts the first thread, as the application's main loads the OpenCL runtime, whose
// driver changes the environment as it loads. After the namespace-scope objects that choose the
// OpenCL device (DepthNetworks.h), which OpenCV reads at its first OpenCL call.
extern "C" void ovistraTestBeforeFirstThread() {
    if (std::getenv(ovistra::test::kStartAsTheApplication) != nullptr) {
        ovistra::platform::QuitSignals::install();
        ovistra::platform::CrashSignals::install();
        auto& before = ovistra::test::gBefore;
        for (int signo = 1; signo < static_cast<int>(before.size()); ++signo) {
            sigaction(signo, nullptr, &before[signo]);
        }
    }
    ovistra::platform::opencv::OpenCvDepthModel::loadComputeRuntime();
}
