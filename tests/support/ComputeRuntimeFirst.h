#pragma once

// For the test executables that link ComputeRuntimeFirst.cpp (they load real networks).

#include <csignal>

#include <array>

namespace ovistra::test {

// Set in the environment of a test process that starts as the application does: the quit
// signals' and the crash signals' handlers are installed before the OpenCL runtime loads (main.cpp
// installs the quit signals' even earlier, before the libraries' initialisers, which only the
// application's executable can). A case runs itself again in such a process with
// passesInAProcessOfItsOwn; the value is the case's own (which start it checks).
inline constexpr const char* kStartAsTheApplication = "OVISTRA_TEST_START_AS_THE_APPLICATION";

// In such a process: the disposition of every standard signal (index: the signal's number) once
// the application's handlers were installed, before the OpenCL runtime loaded.
const std::array<struct sigaction, SIGSYS + 1>& dispositionsBeforeTheComputeRuntime();

}  // namespace ovistra::test
