#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/DisplayGamma.h"

namespace ovistra::fakes {

// Gamma per display as a flag; records every call so tests can count blackens and restores.
class FakeDisplayGamma final : public platform::DisplayGamma {
public:
    bool blacken(std::uint32_t displayID, std::optional<std::uint32_t> keepLit,
                 std::string* error) override {
        ++blackenCalls;
        lastKeepLit = keepLit;
        if (refuse.count(displayID) != 0) {
            *error = "X error 8 setting the gamma of CRTC 59";
            return false;
        }
        black.insert(displayID);
        return true;
    }
    bool restore(std::uint32_t displayID, std::string*) override {
        ++restoreCalls;
        if (black.erase(displayID) != 0) {
            ++effectiveRestores;
        }
        return true;
    }

    bool setRamps(const std::vector<platform::GammaRamps>& ramps, std::string* error) override {
        if (refuseRamps) {
            *error = "X error 8 setting the gamma of CRTC " + std::to_string(ramps.front().crtc);
            return false;
        }
        bool ok = true;
        for (const auto& r : ramps) {
            if (refuseFirstOn.erase(r.crtc) != 0) {
                ok = false;
                *error = "X error 8 setting the gamma of CRTC " + std::to_string(r.crtc);
                continue;
            }
            rampsSet.push_back(r);
            shown[r.crtc] = r;
        }
        return ok;
    }
    std::optional<platform::GammaRamps> ramps(std::uint32_t crtc) override {
        const auto it = shown.find(crtc);
        return it == shown.end() ? std::nullopt : std::optional(it->second);
    }
    void setRecorder(Recorder r) override { recorder = std::move(r); }

    // What ramps() reads, by scan-out; setRamps() changes it as a server would.
    std::map<std::uint32_t, platform::GammaRamps> shown;

    std::vector<platform::GammaRamps> rampsSet;  // every ramp put back by setRamps()
    bool refuseRamps = false;
    std::set<std::uint32_t> refuseFirstOn;  // scan-outs whose next ramp is refused, once
    Recorder recorder;
    std::set<std::uint32_t> black;   // displays currently blackened
    std::set<std::uint32_t> refuse;  // displays whose change is refused
    int blackenCalls = 0;
    std::optional<std::uint32_t> lastKeepLit;  // the display the last blacken() kept lit
    int restoreCalls = 0;
    int effectiveRestores = 0;  // restores that undid a blackened display
};

}  // namespace ovistra::fakes
