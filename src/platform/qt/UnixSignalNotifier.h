#pragma once

#include <QObject>
#include <initializer_list>
#include <memory>

class QSocketNotifier;

namespace ovistra::platform {

// Brings SIGINT, SIGTERM and SIGHUP (or any given signals) into the Qt event loop through a
// self-pipe: the handler only write()s the signal number into a pipe, and a socket notifier on
// the GUI thread reads it and emits `received`. One instance per process.
class UnixSignalNotifier final : public QObject {
    Q_OBJECT

public:
    explicit UnixSignalNotifier(std::initializer_list<int> watched, QObject* parent = nullptr);
    ~UnixSignalNotifier() override;

signals:
    void received(int signo);

private:
    void drain();

    std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace ovistra::platform
