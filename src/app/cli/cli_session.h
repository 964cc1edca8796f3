#pragma once

#include "session/instrument_session.h"

// The session settings a command's options carry: the reply and open time-outs and where the
// ports are looked up.
template <class Options> TSessionOptions sessionOptionsOf(const Options& options) {
    TSessionOptions session;
    session.readTimeoutMs = options.readTimeoutMs;
    session.openTimeoutMs = options.openTimeoutMs;
    session.directory = options.directory;
    return session;
}
