#pragma once

#include <QString>

// Messages quote at most this many characters of a value the user gave.
constexpr qsizetype excerptLength = 40;

// A value's text as a message quotes it: its first characters and "..." when it is longer, with
// control characters (C0, DEL and C1) shown as blanks so the message stays on one line and
// cannot drive the terminal. A long value (a pasted
// file, a runaway script's argument) is recognisable without flooding the terminal.
QString excerpt(const QString& text);
