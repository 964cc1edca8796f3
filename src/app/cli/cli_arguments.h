#pragma once

// The one reader of vestrima-cli's command lines, driven by the command table: the options of
// the whole line anywhere, the command's own options by their table entry, "--option value",
// "--option=value", short options alone or grouped ("-qv"), "--" ending the options, and "-" or
// a negative number taken as a word. What does not fit the table is a TUsageError.

#include "app/cli/cli_commands.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

struct TUsageError {
    QString message;
};

// A command's words and options as given.
struct TCommandArgs {
    QStringList words;              // in the order of the table's words
    QHash<QString, QString> values; // options with a value, by their long name
    QSet<QString> flags;            // options without one, by their long name

    bool has(const char* name) const { return flags.contains(QLatin1String(name)); }
    std::optional<QString> value(const char* name) const {
        const auto found = values.constFind(QLatin1String(name));
        return found == values.constEnd() ? std::nullopt : std::optional<QString>(*found);
    }
};

struct TCommandLine {
    QSet<QString> global;                  // the line's own options given, by long name
    const TCommandSpec* command = nullptr; // null when no command was named
    TCommandArgs args;
};

// The whole line, program name left out. "--help" and "--version" stop nothing: the caller
// looks at them first, so a line with either is only checked as far as it was read.
TCommandLine parseCommandLine(const QStringList& args);

// The words after the command's name (for the commands' own entries, which the tests call
// directly). The options of the whole line are not taken here.
TCommandArgs parseCommandWords(const TCommandSpec& command, const QStringList& words);

// Whether text names a port: COM<n>, a device path or a network port.
bool isPortWord(const QString& text);

// "unknown command "raed"; did you mean "read"?"
QString withSuggestion(const QString& message, const QString& word, const QStringList& known);
