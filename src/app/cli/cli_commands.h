#pragma once

// The commands of vestrima-cli as data: their words, options, help, exit statuses and examples.
// The dispatcher checks command lines against it, and --help, the help of each command, the
// manual page and the shell completions are all written from it, so none of them can tell
// another story than the program.

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// What a word on the command line names, for the help and the completions.
enum class TWordKind {
    Text,         // anything: a number, a serial number
    Port,         // COM<n> or a device path; completed from "vestrima-cli ports"
    PortOrConfig, // a port, or a configuration file
    Config,       // a configuration file (.cfg), "-" for the standard input or output
    Package,      // a firmware package (.fw)
    File,         // any file
    Program,      // an executable file
    Choice,       // one of the listed words
};

struct TWordSpec {
    QString name;
    TWordKind kind = TWordKind::Text;
    QStringList choices;   // TWordKind::Choice
    bool optional = false; // may be left out (only the last words of a command)
};

// What the value of an option must be; the parser refuses anything else with a line that says
// what the option takes.
struct TValueRule {
    enum Kind {
        Any,          // any word, even empty
        Text,         // a text that is not blank
        Date,         // YYYY-MM-DD
        Decimal,      // a number from low to high
        Whole,        // a whole number from low to high, no sign
        Tolerance,    // counts, or a value with mA, V or % ("0.05mA")
        DecisionRule, // simple or guarded
    };
    Kind kind = Any;
    double low = 0;
    double high = 0;
};

struct TOptionSpec {
    QString name;                   // "--store"
    QString shortName;              // "-q", or empty
    std::optional<TWordSpec> value; // the word the option takes, if any
    QString help;
    bool required = false; // shown without brackets
    TValueRule rule;       // what the value must be (options with a value)
};

struct TStatusSpec {
    int status;
    QString meaning;
};

struct TCommandSpec {
    QString name;
    std::vector<TWordSpec> words;
    std::vector<TOptionSpec> options;
    QString summary;     // one line for the command list
    QString description; // paragraphs separated by a blank line
    std::vector<TStatusSpec> statuses;
    QString example;
};

// The table, in the order of the help.
const std::vector<TCommandSpec>& cliCommandSpecs();
const TCommandSpec* findCommandSpec(const QString& name);

// Options taken anywhere on the line, before or after the command.
const std::vector<TOptionSpec>& cliGlobalOptions();

// The certificate details a technician gives to calibrate and certificate.
const std::vector<TOptionSpec>& calibrationDetailOptions();

// Every exit status of the program.
const std::vector<TStatusSpec>& cliExitStatuses();

// "upload PORT FILE [--store] [--force]"
QString commandSynopsis(const TCommandSpec& command);

// The close word to a mistyped one, if one is near enough to be meant.
std::optional<QString> closestWord(const QString& word, const QStringList& candidates);

// The texts written from the table.
QString cliHelpText();
QString cliCommandHelp(const TCommandSpec& command);
QString cliManPage(const QString& version);
QString cliBashCompletion();
QString cliZshCompletion();
QString cliFishCompletion();
