#pragma once

#include "link/errors.h"
#include "session/instrument_session.h"

#include <QTextStream>

// The session settings a command's options carry: the reply and open time-outs and where the
// ports are looked up.
template <class Options> TSessionOptions sessionOptionsOf(const Options& options) {
    TSessionOptions session;
    session.readTimeoutMs = options.readTimeoutMs;
    session.openTimeoutMs = options.openTimeoutMs;
    session.directory = options.directory;
    return session;
}

// Opens the port and identifies the instrument on it; false, after one line on err saying why,
// when either fails.
inline bool openInstrument(TInstrumentSession& session, const QString& port, QTextStream& err) {
    try {
        session.open(port);
        return true;
    } catch (const TError& e) {
        err << "vestrima-cli: " << e.message() << Qt::endl;
        return false;
    }
}
