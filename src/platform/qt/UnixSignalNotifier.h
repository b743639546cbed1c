#pragma once

#include <QObject>
#include <memory>

class QSocketNotifier;

namespace ovistra::platform {

// Brings signals into the Qt event loop: the process's signal handlers only write() each signal's
// number into a pipe (async-signal-safe), and this notifier reads the pipe's read end on the GUI
// thread and emits `received` for each. It does not own the pipe or the handlers: they live as
// long as the process, so a signal before this object exists is delivered once the event loop
// runs, and one after it is gone is held, never fatal.
class UnixSignalNotifier final : public QObject {
    Q_OBJECT

public:
    // `pipeReadEnd` is non-blocking; a negative value watches nothing.
    explicit UnixSignalNotifier(int pipeReadEnd, QObject* parent = nullptr);
    ~UnixSignalNotifier() override;

signals:
    void received(int signo);

private:
    void drain();

    int fd_;
    std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace ovistra::platform
