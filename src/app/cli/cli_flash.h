#pragma once

#include "link/port_directory.h"

#include <QString>
#include <QStringList>
#include <QTextStream>

#include <optional>

class TSleeper;

struct TFlashOptions {
    int readTimeoutMs = 1000;
    int openTimeoutMs = 2000;
    TPortDirectory directory;
    // Every wait of the procedure; null is the real clock.
    TSleeper* sleeper = nullptr;
    // Folder holding FlashLoader/; empty is the folder of the running program.
    QString programFolder;
    // Folder of the language files; empty is the translator's own search.
    QString languageFolder;
    // Where Enter is read from when the user is asked to act.
    QTextStream* in = nullptr;
    // Whether a person answers at a terminal, so the flash is confirmed first; unset: whether
    // the standard input is a terminal.
    std::optional<bool> terminal;
    // A progress line on err while the instrument is reconnected (a person watches at a
    // terminal and did not ask for quiet).
    bool showProgress = false;
};

// "flash PORT PACKAGE [--yes] [--force] [--json] [--flash-tool PROGRAM]": args are the words after
// "flash". Returns the exit status.
int runFlashCommand(const QStringList& args, QTextStream& out, QTextStream& err,
                    const TFlashOptions& options);
