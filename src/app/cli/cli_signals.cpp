#include "app/cli/cli_signals.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Always taken over: Ctrl-C, a kill without a number, a closed terminal.
constexpr std::array<int, 3> usualSignals{SIGINT, SIGTERM, SIGHUP};
// Every other signal that ends the program by default and can be caught (Ctrl-\, the user
// signals, timers, resource limits, ...), taken over only while nothing else handles or ignores
// it: a profiler's SIGPROF stays the profiler's. The faults of the program itself (SIGSEGV,
// SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS) are left alone: going on after them is not
// safe. SIGPIPE follows ignoreBrokenPipe. SIGKILL and SIGSTOP cannot be caught at all.
constexpr std::array otherSignals{
    SIGQUIT,   SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGIO,
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};
// The real-time signals come on top (their number is known only at run time).
constexpr std::size_t maxSignals = usualSignals.size() + otherSignals.size() + 64;

volatile std::sig_atomic_t caughtSignal = 0;
int wakeFds[2] = {-1, -1};
struct TTaken {
    int signal;
    struct sigaction previous;
};
std::array<TTaken, maxSignals> taken{};
std::size_t takenCount = 0;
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

void take(int sig, const struct sigaction& action, bool onlyAtDefault) {
    if (takenCount == taken.size())
        return;
    struct sigaction current {};
    if (sigaction(sig, nullptr, &current) != 0)
        return;
    if (onlyAtDefault && current.sa_handler != SIG_DFL)
        return;
    if (sigaction(sig, &action, nullptr) != 0)
        return;
    taken[takenCount++] = {sig, current};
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
    takenCount = 0;
    for (const int sig : usualSignals)
        take(sig, action, false);
    for (const int sig : otherSignals)
        take(sig, action, true);
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig)
        take(sig, action, true);
    pipeIgnored = ignoreBrokenPipe;
    if (pipeIgnored) {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        sigaction(SIGPIPE, &ignore, &previousPipe);
    }
}

TEndingSignals::~TEndingSignals() {
    for (std::size_t i = 0; i < takenCount; ++i)
        sigaction(taken[i].signal, &taken[i].previous, nullptr);
    takenCount = 0;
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
    if (sig == SIGRTMIN)
        return QStringLiteral("SIGRTMIN");
    if (sig > SIGRTMIN && sig <= SIGRTMAX)
        return QStringLiteral("SIGRTMIN+%1").arg(sig - SIGRTMIN);
    switch (sig) {
    case SIGINT:
        return QStringLiteral("SIGINT");
    case SIGTERM:
        return QStringLiteral("SIGTERM");
    case SIGHUP:
        return QStringLiteral("SIGHUP");
    case SIGQUIT:
        return QStringLiteral("SIGQUIT");
    case SIGUSR1:
        return QStringLiteral("SIGUSR1");
    case SIGUSR2:
        return QStringLiteral("SIGUSR2");
    case SIGALRM:
        return QStringLiteral("SIGALRM");
    case SIGVTALRM:
        return QStringLiteral("SIGVTALRM");
    case SIGPROF:
        return QStringLiteral("SIGPROF");
    case SIGXCPU:
        return QStringLiteral("SIGXCPU");
    case SIGXFSZ:
        return QStringLiteral("SIGXFSZ");
    case SIGIO:
        return QStringLiteral("SIGIO");
#ifdef SIGPWR
    case SIGPWR:
        return QStringLiteral("SIGPWR");
#endif
    default:
        return QStringLiteral("signal %1").arg(sig);
    }
}
