#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <qcoro/qcorotask.h>

#include "common/DurableFile.h"
#include "common/LogSink.h"
#include "platform/Clock.h"
#include "platform/DisplayServices.h"

class QJsonObject;

namespace ovistra {

namespace platform {
class DisplayChangeJournal;
}

// The working screen of single-glasses mode: a display of our own, sized from the glasses'
// panel, that is captured as the source and shown in 3D on the glasses. It exists from a
// successful ensure() until remove(). Main thread only.
class VirtualScreen {
public:
    struct Size {
        std::int64_t width = 0;
        std::int64_t height = 0;
        bool operator==(const Size&) const = default;
    };

    static constexpr const char* kName = "Ovistra Screen";
    static constexpr std::uint32_t kVendor = 55792;
    static constexpr std::uint32_t kProduct = 1;
    // A 16:9 panel of 527 mm (a 24-inch screen) keeps the working screen's physical density
    // ordinary, so desktop scaling does not kick in.
    static constexpr std::int64_t kWidthMillimeters = 527;
    // The window system removes an old working screen asynchronously; making the new one at once
    // can find the old name still registered.
    static constexpr platform::Clock::duration kRebuildPause = std::chrono::milliseconds(300);
    // A new screen normally turns active within a few hundred milliseconds; 40 checks 0.1 s
    // apart give up after 4 s.
    static constexpr int kActivationChecks = 40;
    static constexpr platform::Clock::duration kActivationStep = std::chrono::milliseconds(100);
    // The sizes the self-test accepts: smaller is no usable desktop, larger exceeds what X
    // servers allow a screen to grow to.
    static constexpr std::int64_t kMinTestSide = 320;
    static constexpr std::int64_t kMaxTestSide = 8192;

    VirtualScreen(platform::DisplayServices& services, platform::Clock& clock, LogSink log);
    ~VirtualScreen();

    // One eye's half of a wide Full-SBS panel of W × H pixels, else 1920 × 1080.
    static Size sizeForPanel(std::int64_t pixelWidth, std::int64_t pixelHeight);
    // What the working screen of w × h points is made from.
    static platform::WorkingScreenSpec descriptor(std::int64_t w, std::int64_t h);

    // The working screen's display id, making (or remaking, for a new size) it when needed;
    // none when it could not be made.
    QCoro::Task<std::optional<platform::DisplayId>> ensure(std::int64_t w, std::int64_t h);
    // Takes the working screen away; false when there was none. The caller logs it.
    bool remove();

    std::optional<platform::DisplayId> displayId() const { return display_; }
    // Why the last ensure() made no screen; empty after one that did.
    const std::string& lastError() const { return lastError_; }
    Size requestedSize() const { return {pointWidth_, pointHeight_}; }

    // Records the working screen in the state file while it exists (may be null).
    void setJournal(platform::DisplayChangeJournal* journal) { journal_ = journal; }

    // The working-screen self-test of the launch switch: makes a w × h screen, then a
    // 1920 × 1080 one, logging what the system made of each, and removes it. Sizes outside
    // kMinTestSide…kMaxTestSide are ignored (the test runs nothing).
    QCoro::Task<> runSelfTest(std::int64_t w, std::int64_t h);
    static bool acceptsTestSize(std::int64_t w, std::int64_t h);

private:
    void forceHiDPIMode(platform::DisplayId id);
    FileWriteResult record(const QJsonObject& entry);
    void drop();

    platform::DisplayServices& services_;
    platform::Clock& clock_;
    LogSink log_;
    platform::DisplayChangeJournal* journal_ = nullptr;
    std::int64_t pointWidth_ = 1920;
    std::int64_t pointHeight_ = 1080;
    std::optional<platform::DisplayId> display_;
    std::string lastError_;
};

}  // namespace ovistra
