#pragma once

#include "app/cli/cli.h"
#include "link/port_directory.h"

#include <QStringList>
#include <QTextStream>

struct TCalibrateOptions {
    int readTimeoutMs = 1000;
    int openTimeoutMs = 2000;
    TPortDirectory directory;
    // Where the steps are read from; null is the standard input, read so that SIGINT, SIGTERM and
    // SIGHUP end the session at once, with the configuration register put back.
    QTextStream* in = nullptr;
    // Whether the points go to the instrument history as a calibration session (the command
    // line's calibrate does; a caller that only drives the steps may leave it off).
    bool recordHistory = false;
};

// The calibration options of a command line's options.
TCalibrateOptions calibrateOptions(const TCliOptions& options);

// "calibrate PORT [--input 4-20mA|0-20mA|0-10V]": args are the words after "calibrate"; the
// type may also be given as --input=TYPE. Reads one step a line and prints one result line a
// step on out. Returns the exit status: CliUsage for a bad argument or step, CliCommunication
// when the port did not open or any step failed, 128 + the signal number after SIGINT, SIGTERM
// or SIGHUP.
int runCalibrateCommand(const QStringList& args, QTextStream& out, QTextStream& err,
                        const TCalibrateOptions& options);
