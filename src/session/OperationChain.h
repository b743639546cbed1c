#pragma once

#include <deque>
#include <functional>
#include <memory>

#include <qcoro/qcorotask.h>

namespace ovistra {

// The serial chain of session operations on the GUI thread: an appended operation starts only
// after every earlier one has finished, its own awaits included, so operations never overlap.
// Nothing is taken out or cancelled. One runner coroutine drains the FIFO; an operation that
// throws is logged and the chain goes on.
class OperationChain {
public:
    // Made only when its turn comes (QCoro tasks start eagerly).
    using Operation = std::function<QCoro::Task<>()>;

    OperationChain();
    ~OperationChain();
    OperationChain(const OperationChain&) = delete;
    OperationChain& operator=(const OperationChain&) = delete;

    void enqueue(Operation operation);

    // True when no operation is running or waiting.
    bool idle() const;

    // Resolves once every operation appended before this call has finished.
    QCoro::Task<> drained();

private:
    struct State;
    static QCoro::Task<> drain(std::shared_ptr<State> state);

    std::shared_ptr<State> state_;
};

}  // namespace ovistra
