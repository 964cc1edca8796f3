#pragma once

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTextStream>

#include <functional>
#include <optional>
#include <utility>

// One way for the command-line tests to run vestrima-cli and keep what it said: in-process
// through its entry (runCli, runFlashCommand), or as the built program. Either way the result is
// the exit status and both output streams.

struct TCliRun {
    // The exit status; -1 when the program did not end by itself (a crash, a signal, a time-out).
    int status = -1;
    QString out;
    QString err;
    // The program ended within the time allowed, and by itself rather than by a crash or a
    // signal (always so in-process).
    bool finished = true;
    bool normalExit = true;
};

// Runs an in-process entry: run writes to the two streams and returns the exit status.
template <class Run> TCliRun captureCli(Run&& run) {
    TCliRun r;
    {
        QTextStream out(&r.out);
        QTextStream err(&r.err);
        r.status = std::forward<Run>(run)(out, err);
    }
    return r;
}

// How the built program is started. Empty members leave the inherited setting.
struct TCliProgramOptions {
    std::optional<QProcessEnvironment> environment;
    // Written to the standard input, which is then closed. Without it the program's standard
    // input stays open and empty.
    std::optional<QByteArray> input;
    // Where the standard output or error goes instead of being captured (/dev/full, a terminal).
    QString outputFile;
    QString errorFile;
    // Runs in the child before the program starts (to give it a closed pipe as output).
    std::function<void()> childSetup;
    int timeoutMs = 30000;
};

// The built program, started and then read or signalled while it runs (a monitor stopped with
// Ctrl-C); finish() waits for its end and gives the run.
class TCliProgram {
public:
    TCliProgram(const QString& path, const QStringList& args,
                const TCliProgramOptions& options = {})
        : timeoutMs(options.timeoutMs) {
        if (options.environment)
            process.setProcessEnvironment(*options.environment);
        if (!options.outputFile.isEmpty())
            process.setStandardOutputFile(options.outputFile);
        if (!options.errorFile.isEmpty())
            process.setStandardErrorFile(options.errorFile);
        if (options.childSetup)
            process.setChildProcessModifier(options.childSetup);
        process.start(path, args);
        started = process.waitForStarted(timeoutMs);
        if (started && options.input) {
            process.write(*options.input);
            process.closeWriteChannel();
        }
    }

    bool hasStarted() const { return started; }
    qint64 processId() const { return process.processId(); }

    // The standard input of a program started without options.input: steps given one by one,
    // then the end of the input.
    void write(const QByteArray& bytes) { process.write(bytes); }
    void closeInput() { process.closeWriteChannel(); }

    // What the program wrote to its standard error so far.
    QString errorsSoFar() {
        errors += process.readAllStandardError();
        return QString::fromUtf8(errors);
    }

    // Reads the standard output until `enough` says so or nothing more comes in time; returns
    // all read so far.
    QByteArray readOutputUntil(const std::function<bool(const QByteArray&)>& enough,
                               int waitMs = 10000) {
        while (!enough(output) && process.waitForReadyRead(waitMs))
            output += process.readAllStandardOutput();
        return output;
    }

    // Waits for the end.
    TCliRun finish() {
        TCliRun r;
        r.finished = process.waitForFinished(timeoutMs);
        output += process.readAllStandardOutput();
        r.normalExit = r.finished && process.exitStatus() == QProcess::NormalExit;
        r.status = r.normalExit ? process.exitCode() : -1;
        r.out = QString::fromUtf8(output);
        r.err = errorsSoFar();
        return r;
    }

private:
    QProcess process;
    QByteArray output;
    QByteArray errors;
    int timeoutMs;
    bool started = false;
};

// Runs the built program to its end.
inline TCliRun runCliProgram(const QString& path, const QStringList& args,
                             const TCliProgramOptions& options = {}) {
    TCliProgram program(path, args, options);
    return program.finish();
}
