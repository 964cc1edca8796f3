#pragma once

#include "link/port_directory.h"

#include <QIODevice>
#include <QStringList>
#include <QTextStream>

#include <optional>

class TSleeper;

// Exit statuses of vestrima-cli.
enum TCliExit : int {
    CliOk = 0,
    CliDifferences = 1,
    CliUsage = 2,
    CliCommunication = 3,
    // A file, the history or the standard output could not be read or written.
    CliFile = 4,
};

struct TCliOptions {
    // Reply time-out of every exchange.
    int readTimeoutMs = 1000;
    // How long a port may take to open before the command gives up.
    int openTimeoutMs = 2000;
    // The pause between the two read passes of a register table; null is the real clock.
    TSleeper* sleeper = nullptr;
    // Where COM names are looked up and the ports listed; the machine's own by default.
    TPortDirectory directory;
    // What FILE "-" reads; null is the standard input.
    QIODevice* input = nullptr;
    // Whether a person answers questions (on input, or the standard input); unset: whether the
    // standard input is a terminal.
    std::optional<bool> terminal;
};

// Runs one command line (without the program name). Results go to out, failures as one line
// each to err. Returns the exit status; results that could not be written to out end a command
// that went well with CliFile and one line saying so.
int runCli(const QStringList& args, QTextStream& out, QTextStream& err,
           const TCliOptions& options = {});

// The line saying that out could not be written, with the system's reason where it gave one.
QString outputFailure(const QTextStream& out);
