#pragma once

#include "app/cli/cli.h"

#include <QString>
#include <QTextStream>
#include <cstdint>

class TInstrumentSession;

// Before "serialize" writes value to the identified instrument: an instrument that carries
// another number keeps it unless the person at the terminal agrees or yes was given; then the
// number is claimed in the history (unless noHistory). Returns CliOk to go on, or the status
// the command ends with after its line on err.
int prepareSerialNumber(TInstrumentSession& session, const QString& port, std::uint32_t value,
                        bool yes, bool noHistory, const TCliOptions& options, QTextStream& ask,
                        QTextStream& err);
