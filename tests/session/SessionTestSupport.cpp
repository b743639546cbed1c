#include "session/SessionTestSupport.h"

#include <QCoreApplication>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/AppLog.h"

namespace ovistra::test {

namespace {

std::string logText() {
    std::ifstream in(AppLog::fileURL(), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace

LogMark::LogMark() {
    std::error_code ec;
    auto size = std::filesystem::file_size(AppLog::fileURL(), ec);
    offset_ = ec ? 0 : size;
}

std::vector<std::string> LogMark::lines() const {
    std::string text = logText();
    std::vector<std::string> out;
    if (offset_ >= text.size()) {
        return out;
    }
    std::istringstream in(text.substr(offset_));
    std::string line;
    while (std::getline(in, line)) {
        // "HH:mm:ss.SSS " comes first.
        out.push_back(line.size() > 13 ? line.substr(13) : line);
    }
    return out;
}

int LogMark::countEndingWith(const std::string& tail) const {
    int n = 0;
    for (const auto& line : lines()) {
        if (line.size() >= tail.size() &&
            line.compare(line.size() - tail.size(), tail.size(), tail) == 0) {
            ++n;
        }
    }
    return n;
}

bool LogMark::contains(const std::string& line) const {
    return count(line) > 0;
}

int LogMark::count(const std::string& line) const {
    auto all = lines();
    return static_cast<int>(std::count(all.begin(), all.end(), line));
}

AppStateFixture::AppStateFixture(fakes::InMemorySettingsStore initial) : store(std::move(initial)) {
    AppStateServices services;
    services.clock = &clock;
    services.settings = &store;
    services.makeStats = [this] {
        steps.push_back("LiveStats");
        return std::make_unique<LiveStats>();
    };
    auto record = [this](const char* name) {
        return [this, name] {
            steps.push_back(name);
            return nullptr;
        };
    };
    services.makeRemoteHost = record("RemoteHost");
    services.makeWindowHerd = record("WindowHerd");
    services.makeMouseFence = record("MouseFence");
    services.makeVirtualScreen = record("VirtualScreen");
    services.makeHotkeyManager = record("HotkeyManager");
    services.makeDisplayManager = record("DisplayManager");
    services.makeCaptureService = record("CaptureService");
    services.makeOutputWindow = record("OutputWindowController");
    services.makeBlankoutWindow = record("BlankoutWindow");
    services.makeIngestHub = record("IngestHub");
    services.makeRenderer = record("StereoRenderer");
    state = std::make_unique<AppState>(std::move(services));
}

AppStateFixture::~AppStateFixture() {
    drainChain();
    state.reset();
}

void AppStateFixture::drainChain() {
    for (int i = 0; i < 1000 && state; ++i) {
        clock.runDue();
        QCoreApplication::processEvents();
        if (state->chainIdle()) {
            return;
        }
        clock.advance(std::chrono::milliseconds(100));
    }
}

int AppStateFixture::restarts() {
    drainChain();
    return log.countEndingWith(kRestartTail);
}

}  // namespace ovistra::test
