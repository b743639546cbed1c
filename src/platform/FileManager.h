#pragma once

#include <filesystem>

namespace ovistra::platform {

// The desktop's file manager: shows a file in its folder, selected.
class FileManager {
public:
    virtual ~FileManager() = default;
    // Returns at once; a file manager that cannot select the file gets its folder opened
    // instead. Nothing is reported back.
    virtual void showItem(const std::filesystem::path& file) = 0;
};

}  // namespace ovistra::platform
