#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

// The flash tool's command line comes from the package's template. Its three text
// placeholders take, in order, the tool path, the port number and the image path; "%%" stands
// for "%". The template is split into arguments first and the placeholders are filled inside
// each argument, so a value can never add, split or join arguments. The program started is
// always the tool itself: the first item is replaced by the tool path.

// Splits a command line into arguments by the Windows rules (blanks separate, quotes group,
// 2n backslashes before a quote give n backslashes and a group toggle, 2n+1 give n
// backslashes and a literal quote, other backslashes are literal, "" inside a group is a quote).
// unclosed (when given) turns true when a quote group is still open at the end of the line.
QStringList splitWindowsCommandLine(const QString& commandLine, bool* unclosed = nullptr);

// True when the template has exactly three "%s" placeholders, no other "%" form but "%%", and
// every quote group closed. An empty template names no tool and is not valid.
bool isValidFlashTemplate(const QString& templ);

// The arguments handed to the tool (without the program itself), or nothing when the
// template is not valid.
std::optional<QStringList> flashArguments(const QString& templ, const QString& toolPath,
                                          const QString& portNumber, const QString& imagePath);

// The whole number of a COM name: COM3 gives "3", COM123 gives "123". Empty for a name that is
// not COM<n>: such a port cannot be given to the tool as a number.
QString flashPortNumber(const QString& portName);

// How a run of the flash tool ended.
struct TToolRun {
    enum class Outcome {
        NotStarted,  // no such program, not executable, or no such working folder
        Exited,      // ended by itself; exitStatus holds its status
        Killed,      // ended by a signal it did not handle
        Interrupted, // the caller stopped waiting; the tool was terminated
        TimedOut,    // it ran longer than allowed and was ended
    };
    Outcome outcome = Outcome::NotStarted;
    int exitStatus = -1;
    int signal = 0;
    QString why; // for NotStarted: the system's reason

    bool succeeded() const { return outcome == Outcome::Exited && exitStatus == 0; }
};

// How the tool is started beyond its arguments.
struct TToolStart {
    // Added to the environment the tool inherits (name, value).
    std::vector<std::pair<QByteArray, QByteArray>> environment;
    // The tool's standard output goes to the standard error stream (a JSON stream on the
    // standard output stays JSON whatever the tool prints).
    bool outputToErrorStream = false;
    // 0: no limit. Otherwise a tool still running after this long is ended (SIGTERM, SIGKILL
    // two seconds later) and the run counts as TimedOut.
    int timeLimitMs = 0;
};

// Starts program with the arguments in workingFolder (no shell, standard streams inherited)
// and waits for it to end. While it runs, keepWaiting is called about every 20 ms (a window
// paints meanwhile); when it returns false the tool is sent SIGTERM, waited for, and the run
// counts as Interrupted, unless the tool had finished with status 0 by then.
TToolRun runTool(const QString& program, const QStringList& arguments, const QString& workingFolder,
                 const std::function<bool()>& keepWaiting = {}, const TToolStart& start = {});

// runTool without the status: false when the program could not be started.
bool runAndWait(const QString& program, const QStringList& arguments, const QString& workingFolder);
