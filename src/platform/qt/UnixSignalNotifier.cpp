#include "platform/qt/UnixSignalNotifier.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <vector>

namespace ovistra::platform {

namespace {

int gPipe[2] = {-1, -1};
std::vector<int> gSignals;

extern "C" void onSignal(int signo) {
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signo);
    // A full pipe already holds enough wake-ups; dropping this one loses nothing.
    [[maybe_unused]] ssize_t n = ::write(gPipe[1], &byte, 1);
    errno = saved;
}

}  // namespace

UnixSignalNotifier::UnixSignalNotifier(std::initializer_list<int> watched, QObject* parent)
    : QObject(parent) {
    if (::pipe2(gPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        gPipe[0] = gPipe[1] = -1;
        return;
    }
    notifier_ = std::make_unique<QSocketNotifier>(gPipe[0], QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &UnixSignalNotifier::drain);

    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signo : watched) {
        sigaction(signo, &action, nullptr);
        gSignals.push_back(signo);
    }
}

UnixSignalNotifier::~UnixSignalNotifier() {
    for (int signo : gSignals) {
        std::signal(signo, SIG_DFL);
    }
    gSignals.clear();
    notifier_.reset();
    for (int& fd : gPipe) {
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
    }
}

void UnixSignalNotifier::drain() {
    unsigned char bytes[16];
    ssize_t n;
    while ((n = ::read(gPipe[0], bytes, sizeof bytes)) > 0) {
        for (ssize_t i = 0; i < n; ++i) {
            emit received(bytes[i]);
        }
    }
}

}  // namespace ovistra::platform
