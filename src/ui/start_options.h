#pragma once

#include <QString>
#include <QStringList>

// The program's command line as the windows see it. Only the first argument after the program
// name is an option ("-Service", "-sviluppo", "-update"), compared exactly.
QString firstArgument();
// Replaces the command line the windows see (the program name first); tests use it.
void setProgramArguments(const QStringList& arguments);
