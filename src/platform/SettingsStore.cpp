/*
 * Turns the stored variant into the type a caller asks for. Each reader fetches the value once
 * through the virtual object() and tests which alternative it holds, so a store implements only
 * the raw lookup. Conversion happens between the two number kinds alone; a stored 1 or "true" is
 * no bool.
 */
#include "platform/SettingsStore.h"

#include <cmath>

namespace ovistra::platform {

namespace {

// An integer beyond 2^53 in magnitude may be rounded to the nearest double here.
std::optional<double> asNumber(const SettingsValue& v) {
    if (const double* d = std::get_if<double>(&v)) {
        return std::isfinite(*d) ? std::optional<double>(*d) : std::nullopt;
    }
    if (const std::int64_t* i = std::get_if<std::int64_t>(&v)) {
        return static_cast<double>(*i);
    }
    return std::nullopt;
}

}  // namespace

std::optional<bool> SettingsStore::boolValue(std::string_view key) const {
    auto v = object(key);
    if (!v) {
        return std::nullopt;
    }
    if (const bool* b = std::get_if<bool>(&*v)) {
        return *b;
    }
    return std::nullopt;
}

std::optional<double> SettingsStore::doubleValue(std::string_view key) const {
    auto v = object(key);
    return v ? asNumber(*v) : std::nullopt;
}

std::optional<std::int64_t> SettingsStore::intValue(std::string_view key) const {
    auto v = object(key);
    if (!v) {
        return std::nullopt;
    }
    // Integers return before the detour through double, which would lose digits: 9007199254740993
    // would come back as 9007199254740992.
    if (const std::int64_t* i = std::get_if<std::int64_t>(&*v)) {
        return *i;
    }
    auto d = asNumber(*v);
    // ±2^63 is just outside the range; comparing with the double of 2^63 is exact.
    if (!d || *d >= 9223372036854775808.0 || *d < -9223372036854775808.0) {
        return std::nullopt;
    }
    // The range check has to come first, since casting an out-of-range double to an integer is
    // undefined; -2.7 becomes -2.
    return static_cast<std::int64_t>(std::trunc(*d));
}

std::optional<std::string> SettingsStore::stringValue(std::string_view key) const {
    auto v = object(key);
    if (!v) {
        return std::nullopt;
    }
    if (const std::string* s = std::get_if<std::string>(&*v)) {
        return *s;
    }
    return std::nullopt;
}

std::optional<std::vector<std::string>> SettingsStore::stringListValue(std::string_view key) const {
    auto v = object(key);
    if (!v) {
        return std::nullopt;
    }
    if (const auto* list = std::get_if<std::vector<std::string>>(&*v)) {
        return *list;
    }
    return std::nullopt;
}

std::optional<std::map<std::string, std::int64_t>> SettingsStore::intMapValue(
    std::string_view key) const {
    auto v = object(key);
    if (!v) {
        return std::nullopt;
    }
    if (const auto* map = std::get_if<std::map<std::string, std::int64_t>>(&*v)) {
        return *map;
    }
    return std::nullopt;
}

}  // namespace ovistra::platform
