/*
 * Runs the provision command. It parses its words and checks the configuration file against a
 * throwaway device before any instrument is touched, then opens a history batch and hands the
 * ports to a TProvisionJob whose outcomes are printed and recorded as they arrive. TProvisionRun
 * owns the history store, the per-result counts and the last outcome of each watched port. run
 * fixes the order: file check, batch start, the port loop until no worker is left, then the
 * summary and the optional report. A failed write to the history does not stop the run, but it
 * turns the exit status into CliFile at the summary.
 */
#include "app/cli/cli_provision.h"

#include "app/cli/cli_arguments.h"
#include "app/cli/cli_certificate.h"
#include "app/cli/cli_output.h"
#include "app/cli/cli_signals.h"
#include "bench/provisioning.h"
#include "config/config_file.h"
#include "config/excerpt.h"
#include "config/serial_number.h"
#include "history/provision_report.h"
#include "i18n/language_setting.h"
#include "i18n/translator.h"
#include "link/checked_file.h"
#include "link/port_directory.h"
#include "link/tarvik_client.h"
#include "model/device.h"
#include "model/register_coding.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <memory>
#include <optional>

namespace {

// Thrown by parseArgs and caught in runProvisionCommand, which prints the message and returns
// CliUsage.
struct TUsage {
    QString message;
};

struct TProvisionArgs {
    QString file;
    int year = 0;
    QStringList ports; // empty with --all
    bool all = false;
    bool watch = false;
    bool reserialize = false;
    bool json = false;
    QString report; // without its ending; empty for none
};

TProvisionArgs parseArgs(const QStringList& args) {
    TCommandArgs given;
    try {
        given = parseCommandWords(*findCommandSpec(QStringLiteral("provision")), args);
    } catch (const TUsageError& e) {
        throw TUsage{e.message};
    }
    TProvisionArgs parsed;
    parsed.file = given.words[0];
    parsed.year = given.value("--serial-year")->toInt();
    if (const std::optional<QString> ports = given.value("--ports")) {
        // Names are split on commas, trimmed, checked, and a repeat is dropped: "COM3, COM3,,COM4"
        // gives COM3 and COM4, while "--ports ,," names none and is refused.
        for (const QString& port : ports->split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            const QString problem = TPortDirectory::portNameProblem(port.trimmed());
            if (!problem.isEmpty())
                throw TUsage{
                    QStringLiteral("\"%1\" is not a port: %2").arg(excerpt(port), problem)};
            if (!parsed.ports.contains(port.trimmed()))
                parsed.ports << port.trimmed();
        }
        if (parsed.ports.isEmpty())
            throw TUsage{QStringLiteral("--ports names no port")};
    }
    if (const std::optional<QString> report = given.value("--report")) {
        QString base = *report;
        // A ".csv" or ".pdf" ending, in any case, is cut because both files are written from the
        // base: "run.PDF" gives run.csv and run.pdf.
        if (base.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive) ||
            base.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive))
            base.chop(4);
        parsed.report = base;
    }
    parsed.all = given.has("--all");
    parsed.watch = given.has("--watch");
    parsed.reserialize = given.has("--reserialize");
    parsed.json = given.has("--json");
    // True both when --all and --ports are given together and when neither is given.
    if (parsed.all == !parsed.ports.isEmpty())
        throw TUsage{QStringLiteral("give either --ports or --all")};
    return parsed;
}

// The file's text, checked against the model its "Device" names before any instrument is
// touched, so a bad file stops the run instead of failing every instrument.
struct TFileCheck {
    QByteArray text;
    QString modelName;
};

TFileCheck checkFile(const QString& path, QIODevice* input) {
    TFileCheck checked;
    checked.text = readConfigurationArgument(path, input);
    // Only the file's "Device" is read here to find the model; a name with no known row stops the
    // command.
    const std::optional<TModelKind> kind = configurationModel(checked.text);
    const TModelRow* row = kind ? modelByKind(*kind) : nullptr;
    if (!row)
        throw TConfigFileError(TConfigFileError::NotConfiguration,
                               QStringLiteral("\"Device\" names no model this program knows"));
    checked.modelName = QString::fromLatin1(row->name);
    // The whole configuration is applied to a throwaway device of that model, so any TError this
    // raises reaches run and ends the command with CliFile before the history or a port is used.
    std::unique_ptr<TDevice> scratch = makeDevice({checked.modelName, QString(), *kind});
    applyConfiguration(*scratch, checked.text);
    return checked;
}

// The ports "--all" takes: those the port scan would probe.
QStringList listedPorts(const TCliOptions& options) {
    QStringList listed;
    // Each entry is cut at its first '=' to keep the port name; an entry without '=' is kept
    // whole.
    TTarvikClient(options.readTimeoutMs, options.directory).listPorts(listed);
    QStringList names;
    for (const QString& entry : listed)
        names << entry.section(QLatin1Char('='), 0, 0);
    return names;
}

class TProvisionRun {
public:
    TProvisionRun(const TProvisionArgs& args_, QTextStream& out_, QTextStream& err_,
                  const TCliOptions& options_)
        : args(args_), out(out_), err(err_), options(options_) {}

    int run() {
        TFileCheck file;
        try {
            file = checkFile(args.file, options.input);
        } catch (const TError& e) {
            err << "vestrima-cli: " << args.file << ": " << e.message() << Qt::endl;
            return CliFile;
        }
        // The serial numbers come from the history: without it nothing is provisioned.
        const THistoryConnection connection = historyConnectionFromSettings();
        TProvisionBatch batch;
        batch.fileName = args.file;
        // The SHA-256 of the exact text used goes with the batch, so the record shows which file
        // content was provisioned.
        batch.fileChecksum = QString::fromLatin1(
            QCryptographicHash::hash(file.text, QCryptographicHash::Sha256).toHex());
        batch.serialYear = args.year;
        try {
            // The batch is opened before any instrument starts; if the history cannot be reached,
            // the command ends here with CliFile.
            store = std::make_unique<THistoryStore>(connection);
            batch.id = store->beginProvisionBatch(batch);
            id = batch.id;
        } catch (const TError& e) {
            err << "vestrima-cli: " << e.message() << "; nothing provisioned" << Qt::endl;
            return CliFile;
        }

        TProvisionSettings settings;
        settings.configuration = file.text;
        settings.serialYear = args.year;
        settings.reserialize = args.reserialize;
        // The workers run at once and share no test clock: the pause between two read passes
        // is the real one.
        settings.session.readTimeoutMs = options.readTimeoutMs;
        settings.session.openTimeoutMs = options.openTimeoutMs;
        settings.session.directory = options.directory;
        settings.connection = [connection] { return connection; };

        say(QStringLiteral("provisioning %1 instruments from %2 with serial numbers of %3%4")
                .arg(file.modelName, args.file)
                .arg(args.year)
                .arg(args.watch ? QStringLiteral("; Ctrl-C ends") : QString()));
        // Held over the summary and the report too: a terminal closed once the instruments are
        // done must not cost the batch its end and its report.
        const TEndingSignals endingSignals;
        {
            TProvisionJob job(settings);
            bool stopping = false;
            // Without --watch each port is started once; with --all the list is the scan at that
            // moment.
            if (!args.watch) {
                for (const QString& port : args.all ? listedPorts(options) : args.ports)
                    job.start(port);
            }
            for (;;) {
                // Under --watch the list is read again on every pass, so with --all a port that
                // appears later is taken too, and a port whose worker has finished is started
                // again.
                if (args.watch && !stopping) {
                    for (const QString& port : args.all ? listedPorts(options) : args.ports) {
                        if (!job.busy(port))
                            job.start(port, true);
                    }
                }
                // Outcomes are handled between passes, so lines appear as instruments finish
                // rather than at the end.
                for (const TProvisionOutcome& outcome : job.takeOutcomes(200))
                    finished(outcome);
                // Only the first caught signal stops the job; workers already running are left to
                // finish, and their outcomes still count.
                if (!stopping && TEndingSignals::caught() != 0) {
                    stopping = true;
                    job.stop();
                    if (job.workers() > 0)
                        say(QStringLiteral("stopping: the instruments being provisioned are "
                                           "finished first"));
                }
                // The loop ends only when no worker is left; the last takeOutcomes(0) collects
                // what arrived after the pass above.
                if ((stopping || !args.watch) && job.workers() == 0) {
                    for (const TProvisionOutcome& outcome : job.takeOutcomes(0))
                        finished(outcome);
                    break;
                }
            }
        }
        // The report is written even when the summary shows failures, and a report that cannot be
        // written turns any status into CliFile.
        int status = summary(batch.id);
        if (!args.report.isEmpty() && !writeReport(batch.id))
            status = CliFile;
        return status;
    }

private:
    // Notes for a person go to the error stream when the output is JSON.
    void say(const QString& line) { (args.json ? err : out) << line << Qt::endl; }

    void finished(const TProvisionOutcome& o) {
        // A port where nothing answers is no instrument of the batch unless it was named.
        if (o.result == TProvisionResult::NoInstrument && (args.all || args.watch))
            return;
        // A watched port that keeps giving the same failure (a device that sends garbage, an
        // instrument of another model left plugged in) is told once, until its outcome changes.
        if (args.watch) {
            // The key joins the result and the reason. A passed outcome is never held back, and
            // because last is updated every time, a change both shows and resets: fail, the same
            // fail (hidden), pass, the same fail (shown).
            const QString key = QStringLiteral("%1 %2").arg(int(o.result)).arg(o.reason);
            QString& last = lastOutcome[o.port];
            const bool repeated = o.result != TProvisionResult::Passed && key == last;
            last = key;
            if (repeated)
                return;
        }
        // No instrument on a named port counts as a failure.
        ++counts[o.result == TProvisionResult::NoInstrument ? TProvisionResult::Failed : o.result];
        const TProvisionRecord record = o.record();
        try {
            // A failed history write does not stop the run; the last such message is kept and
            // reported at the summary.
            store->addProvisionResult(batchId(), record);
        } catch (const TError& e) {
            recordFailure = e.message();
        }
        if (args.json) {
            // A missing model, serial or revision is JSON null, so every line has the same keys
            // apart from reason.
            QJsonObject line{
                {"port", o.port},
                {"model", o.modelName.isEmpty() ? QJsonValue() : QJsonValue(o.modelName)},
                {"serial", o.serial ? QJsonValue(serialNumberText(*o.serial)) : QJsonValue()},
                {"serialKept", o.serialKept},
                {"revision", o.revision ? QJsonValue(revisionText(*o.revision)) : QJsonValue()},
                {"result", record.result}};
            // A passed instrument has no reason to give.
            if (!o.reason.isEmpty())
                line.insert(QStringLiteral("reason"), o.reason);
            jsonLine(out, line);
            return;
        }
        // For a port that gave no model or serial, the line starts "COM3: -, serial -, " and is
        // followed by the record's result.
        QString line = QStringLiteral("%1: %2").arg(
            o.port, o.modelName.isEmpty() ? QStringLiteral("-") : o.modelName);
        line += QStringLiteral(", serial %1")
                    .arg(o.serial ? serialNumberText(*o.serial) +
                                        (o.serialKept ? QStringLiteral(" (kept)") : QString())
                                  : QStringLiteral("-"));
        line += QStringLiteral(", ") + record.result;
        if (!o.reason.isEmpty())
            line += QStringLiteral(": ") + o.reason;
        out << line << Qt::endl;
    }

    qint64 batchId() const { return id; }

    int summary(qint64 batch) {
        try {
            store->finishProvisionBatch(batch);
        } catch (const TError& e) {
            recordFailure = e.message();
        }
        const int passed = counts[TProvisionResult::Passed];
        const int failed = counts[TProvisionResult::Failed];
        const int skipped = counts[TProvisionResult::Skipped];
        const int total = passed + failed + skipped;
        if (args.json)
            out << QString::fromUtf8(
                       QJsonDocument(QJsonObject{{"summary", QJsonObject{{"batch", batch},
                                                                         {"instruments", total},
                                                                         {"passed", passed},
                                                                         {"failed", failed},
                                                                         {"skipped", skipped}}}})
                           .toJson(QJsonDocument::Compact))
                << Qt::endl;
        else
            out << QStringLiteral("batch %1: %2 instrument%3, %4 passed, %5 failed, %6 skipped")
                       .arg(batch)
                       .arg(total)
                       .arg(total == 1 ? QString() : QStringLiteral("s"))
                       .arg(passed)
                       .arg(failed)
                       .arg(skipped)
                << Qt::endl;
        // A history write that failed at any point wins: the summary is still printed, but the
        // status is CliFile.
        if (!recordFailure.isEmpty()) {
            err << "vestrima-cli: the batch is not completely recorded: " << recordFailure
                << Qt::endl;
            return CliFile;
        }
        // CliOk needs at least one instrument and all of them passed: an empty run, or 3 passed
        // and 1 skipped, gives CliCommunication.
        return total > 0 && passed == total ? CliOk : CliCommunication;
    }

    bool writeReport(qint64 batch) {
        TTranslator& translator = TTranslator::instance();
        // The report texts are translated; the saved language is loaded only when no language is
        // loaded yet.
        if (!translator.isLoaded())
            translator.open(readLanguage());
        try {
            // The batch is read back from the history rather than built from the counts, so the
            // report shows what was actually recorded.
            const std::optional<TProvisionBatch> recorded = store->provisionBatch(batch);
            if (!recorded)
                throw TError(QStringLiteral("batch %1 is not in the history").arg(batch));
            const QString csv = args.report + QStringLiteral(".csv");
            const QString pdf = args.report + QStringLiteral(".pdf");
            writeProvisionReportCsv(*recorded, translator, csv);
            warnUnshownTexts(writeProvisionReportPdf(*recorded, translator, pdf), err);
            say(QStringLiteral("report written to %1 and %2").arg(csv, pdf));
        } catch (const TFileWriteError& e) {
            err << "vestrima-cli: the report could not be written: " << e.detail() << Qt::endl;
            return false;
        } catch (const TError& e) {
            err << "vestrima-cli: the report could not be written: " << e.message() << Qt::endl;
            return false;
        }
        return true;
    }

    // References to the caller's objects, so a run must not outlive the arguments, streams and
    // options it was built with.
    const TProvisionArgs& args;
    QTextStream& out;
    QTextStream& err;
    const TCliOptions& options;
    std::unique_ptr<THistoryStore> store;
    qint64 id = 0;
    std::map<TProvisionResult, int> counts;
    // The last "result reason" key that finished saw for each port.
    std::map<QString, QString> lastOutcome; // per watched port
    QString recordFailure;
};

} // namespace

int runProvisionCommand(const QStringList& args, QTextStream& out, QTextStream& err,
                        const TCliOptions& options) {
    TProvisionArgs parsed;
    try {
        parsed = parseArgs(args);
    } catch (const TUsage& u) {
        err << "vestrima-cli: " << u.message << Qt::endl;
        return CliUsage;
    }
    return TProvisionRun(parsed, out, err, options).run();
}
