#pragma once

#include <functional>

namespace ovistra::ui {

// A two-way binding to a value that lives elsewhere (a view's state): read and write.
template <class T>
struct Binding {
    std::function<T()> get;
    std::function<void(T)> set;
};

}  // namespace ovistra::ui
