#pragma once

#include <QString>

// SIGINT, SIGTERM, SIGHUP (a closed terminal) and every other signal that would end the program
// and can be caught (SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, the real-time signals, ...; these only
// while nothing else handles or ignores them) only raise a flag and wake a wait through a pipe
// while a scope of this class lives, so a command unwinds in order (puts a register back, ends a
// tool, removes a temporary folder) before it ends. The previous handlers come back when the
// scope ends. SIGKILL cannot be caught.
class TEndingSignals {
public:
    // With ignoreBrokenPipe, SIGPIPE is ignored as well: a reader of the output that went away
    // must not end the program in the middle of its work.
    explicit TEndingSignals(bool ignoreBrokenPipe = false);
    ~TEndingSignals();
    TEndingSignals(const TEndingSignals&) = delete;
    TEndingSignals& operator=(const TEndingSignals&) = delete;

    // The signal that came, 0 while none.
    static int caught();
    // A descriptor that becomes readable once a signal came; -1 without one.
    static int wakeFd();
};

// "SIGINT", "SIGQUIT", "SIGRTMIN+2", ..., or "signal N".
QString signalName(int sig);
