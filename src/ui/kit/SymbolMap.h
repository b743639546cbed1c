#pragma once

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace ovistra::ui {

// The symbol names the views use (the names of the design's system symbols, kept so tests can
// check which symbol a view shows) and the bundled icon drawn for each, a path under
// resources/icons/.
class SymbolMap {
public:
    SymbolMap() = delete;

    static std::optional<std::string_view> iconFile(std::string_view symbolName);
    static const std::vector<std::pair<std::string_view, std::string_view>>& all();
};

}  // namespace ovistra::ui
