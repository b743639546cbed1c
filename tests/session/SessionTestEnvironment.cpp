#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// Each test process writes its own log, so a test reads only its own lines even while other
// test processes run in parallel. Set before the log's first use.
class OwnLogFolder final : public ::testing::Environment {
public:
    void SetUp() override {
        const auto dir = std::filesystem::temp_directory_path() /
                         ("ovistra-session-test-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        setenv("XDG_STATE_HOME", dir.c_str(), 1);
        dir_ = dir;
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

private:
    std::filesystem::path dir_;
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new OwnLogFolder);

}  // namespace
