/*
 * Turns the command line's arguments into a LaunchSwitches record, one switch after another. A
 * switch that carries a value finds its argument by prefix and cuts the prefix off; for the screen
 * size and the update package the rest is split, and the number of pieces decides whether the
 * value is taken. The order in which different switches stand on the command line makes no
 * difference, and no state is kept between calls.
 */
#include "session/LaunchSwitches.h"

#include <charconv>
#include <string_view>

namespace ovistra {

namespace {

// The end of the text closes the last piece: `start` then becomes size + 1 and the loop stops. An
// empty text takes the same path and gives no pieces. "1920x1080" split at 'x' gives "1920" and
// "1080".
std::vector<std::string> splitDroppingEmpty(std::string_view text, char separator) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(separator, start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        if (end > start) {
            pieces.emplace_back(text.substr(start, end - start));
        }
        start = end + 1;
    }
    return pieces;
}

// The whole piece as a decimal integer; nothing for "12a", "" or an overflow.
std::optional<int> decimal(const std::string& piece) {
    int value = 0;
    const char* first = piece.data();
    const char* last = piece.data() + piece.size();
    auto [ptr, ec] = std::from_chars(first, last, value);
    if (ec != std::errc() || ptr != last) {
        return std::nullopt;
    }
    return value;
}

// The result points into `args`, so it is good only while that vector is unchanged; null when
// nothing matches.
const std::string* firstWithPrefix(const std::vector<std::string>& args, std::string_view prefix) {
    for (const auto& a : args) {
        // A backward search from position 0 can match only at the start, so this is a prefix test.
        if (a.rfind(prefix, 0) == 0) {
            return &a;
        }
    }
    return nullptr;
}

}  // namespace

LaunchSwitches parseLaunchSwitches(const std::vector<std::string>& args, bool allowTestUpdate) {
    LaunchSwitches out;
    for (const auto& a : args) {
        if (a == "--avctest") {
            out.avcTest = true;
        }
    }

    constexpr std::string_view kVScreen = "--test-vscreen=";
    if (const std::string* a = firstWithPrefix(args, kVScreen)) {
        std::vector<int> numbers;
        for (const auto& piece :
             splitDroppingEmpty(std::string_view(*a).substr(kVScreen.size()), 'x')) {
            if (auto n = decimal(piece)) {
                numbers.push_back(*n);
            }
        }
        if (numbers.size() == 2) {
            out.testVScreen = LaunchSwitches::Size{numbers[0], numbers[1]};
        } else {
            // Keeps the whole argument, prefix included; "--test-vscreen=1920" comes here with one
            // number.
            out.ignoredVScreen = *a;
        }
    }

    constexpr std::string_view kOSD = "--test-osd=";
    if (const std::string* a = firstWithPrefix(args, kOSD)) {
        out.testOSDFolder = a->substr(kOSD.size());
    }

    constexpr std::string_view kUpdate = "--test-update=";
    if (allowTestUpdate) {
        if (const std::string* a = firstWithPrefix(args, kUpdate)) {
            auto pieces = splitDroppingEmpty(std::string_view(*a).substr(kUpdate.size()), '|');
            if (pieces.size() == 2 || pieces.size() == 3) {
                out.testUpdate = LaunchSwitches::UpdatePackage{pieces[0], pieces[1],
                                                               pieces.size() == 3 ? pieces[2] : ""};
            }
        }
    }
    return out;
}

}  // namespace ovistra
