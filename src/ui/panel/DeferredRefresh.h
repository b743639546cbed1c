#pragma once

#include <functional>

#include <QObject>

namespace ovistra::panel {

// Runs a view's refresh once on the next turn of the event loop, however many changes asked for
// it meanwhile. A preset writes eleven knobs in a row and the stored preset choice only after
// them; refreshing once afterwards reads the whole new state.
class DeferredRefresh final : public QObject {
    Q_OBJECT
public:
    DeferredRefresh(QObject* owner, std::function<void()> refresh);

    void request();
    // Runs a pending refresh now (the owner is about to be measured or drawn).
    void flush();

private:
    std::function<void()> refresh_;
    bool pending_ = false;
};

}  // namespace ovistra::panel
