#pragma once

#include <QTextStream>
#include <unistd.h>

// "password": asks for a new service password twice and stores its salted hash in the user
// settings, where the window checks it. On a terminal the prompts go to err and the entries are
// not echoed; otherwise two lines are read from the input. An empty entry, two entries that
// differ, or missing lines store nothing (usage status). Returns the exit status.
int runPasswordCommand(QTextStream& out, QTextStream& err, int inputFd = STDIN_FILENO);

#include <QByteArray>
#include <QString>
#include <optional>

// One secret line: on a terminal after the prompt on err, with the echo off (and given back
// however the program ends); otherwise the first line of the input. nullopt with the reason when
// none could be read. The caller clears the bytes when done with them.
std::optional<QByteArray> readSecretLine(int inputFd, QTextStream& err, const char* prompt,
                                         QString& why);
