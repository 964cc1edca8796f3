#include "app/cli/cli_signals.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr std::array<int, 3> endingSignals{SIGINT, SIGTERM, SIGHUP};
volatile std::sig_atomic_t caughtSignal = 0;
int wakeFds[2] = {-1, -1};
std::array<struct sigaction, endingSignals.size()> previous{};
struct sigaction previousPipe {};
bool pipeIgnored = false;

extern "C" void onEndingSignal(int sig) {
    const int savedErrno = errno;
    caughtSignal = sig;
    if (wakeFds[1] >= 0) {
        const char byte = 1;
        if (::write(wakeFds[1], &byte, 1) < 0) {
            // A full pipe wakes the waiter all the same.
        }
    }
    errno = savedErrno;
}

} // namespace

TEndingSignals::TEndingSignals(bool ignoreBrokenPipe) {
    caughtSignal = 0;
    if (::pipe2(wakeFds, O_CLOEXEC | O_NONBLOCK) != 0) {
        wakeFds[0] = -1;
        wakeFds[1] = -1;
    }
    struct sigaction action {};
    action.sa_handler = onEndingSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < endingSignals.size(); ++i)
        sigaction(endingSignals[i], &action, &previous[i]);
    pipeIgnored = ignoreBrokenPipe;
    if (pipeIgnored) {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        sigaction(SIGPIPE, &ignore, &previousPipe);
    }
}

TEndingSignals::~TEndingSignals() {
    for (std::size_t i = 0; i < endingSignals.size(); ++i)
        sigaction(endingSignals[i], &previous[i], nullptr);
    if (pipeIgnored)
        sigaction(SIGPIPE, &previousPipe, nullptr);
    for (int& fd : wakeFds) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

int TEndingSignals::caught() {
    return caughtSignal;
}

int TEndingSignals::wakeFd() {
    return wakeFds[0];
}

QString signalName(int sig) {
    switch (sig) {
    case SIGINT:
        return QStringLiteral("SIGINT");
    case SIGTERM:
        return QStringLiteral("SIGTERM");
    case SIGHUP:
        return QStringLiteral("SIGHUP");
    default:
        return QStringLiteral("signal %1").arg(sig);
    }
}
