#pragma once

#include <filesystem>
#include <vector>

#include "platform/FileManager.h"

namespace ovistra::fakes {

// Records every file it was asked to show.
class FakeFileManager final : public platform::FileManager {
public:
    void showItem(const std::filesystem::path& file) override { shown.push_back(file); }
    std::vector<std::filesystem::path> shown;
};

}  // namespace ovistra::fakes
