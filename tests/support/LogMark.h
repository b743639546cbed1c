#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/AppLog.h"

namespace ovistra::test {

// The whole log file this process writes (each test process writes its own, so tests running
// in parallel do not show up in it).
inline std::string logText() {
    std::ifstream in(AppLog::fileURL(), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// A log line without the "HH:mm:ss.SSS " that begins it.
inline std::string withoutTimeOfDay(const std::string& line) {
    return line.size() > 13 ? line.substr(13) : line;
}

// Every line of a log file, without their time of day (another process's log, say).
inline std::vector<std::string> logLinesOf(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(withoutTimeOfDay(line));
    }
    return lines;
}

// The log lines (without their time of day) written by this process since the mark was made.
class LogMark {
public:
    LogMark() {
        std::error_code ec;
        const auto size = std::filesystem::file_size(AppLog::fileURL(), ec);
        offset_ = ec ? 0 : size;
    }
    // Since an earlier mark's offset.
    explicit LogMark(std::uintmax_t offset) : offset_(offset) {}

    std::uintmax_t offset() const { return offset_; }

    std::vector<std::string> lines() const {
        const std::string text = logText();
        std::vector<std::string> out;
        if (offset_ >= text.size()) {
            return out;
        }
        std::istringstream in(text.substr(offset_));
        std::string line;
        while (std::getline(in, line)) {
            out.push_back(withoutTimeOfDay(line));
        }
        return out;
    }
    bool contains(const std::string& line) const { return count(line) > 0; }
    int count(const std::string& line) const {
        const auto all = lines();
        return static_cast<int>(std::count(all.begin(), all.end(), line));
    }
    int countEndingWith(const std::string& tail) const {
        const auto all = lines();
        return static_cast<int>(std::count_if(all.begin(), all.end(), [&](const std::string& l) {
            return l.size() >= tail.size() &&
                   l.compare(l.size() - tail.size(), tail.size(), tail) == 0;
        }));
    }

private:
    std::uintmax_t offset_ = 0;
};

}  // namespace ovistra::test
