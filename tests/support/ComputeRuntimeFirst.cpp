#include "platform/opencv/OpenCvDepthModel.h"

// Linked into the test executables that load real networks: the test main calls this before its
// QApplication starts the first thread, as the application's main loads the OpenCL runtime, whose
// driver changes the environment as it loads. After the namespace-scope objects that choose the
// OpenCL device (DepthNetworks.h), which OpenCV reads at its first OpenCL call.
extern "C" void ovistraTestBeforeFirstThread() {
    ovistra::platform::opencv::OpenCvDepthModel::loadComputeRuntime();
}
