/*
 * Reads one instrument at a fixed interval until a count, a duration or a signal stops it. Each
 * reading is printed as text, CSV or a JSON line, and a summary follows at the end. parseArgs
 * checks the words and throws TUsage on bad input. runMonitorCommand opens the session, takes
 * samples from TLiveMonitor in a loop and hands each one to TMonitorPrinter. The printer also
 * gathers the statistics for the summary. pause waits on the signal wake descriptor, so a signal
 * ends a wait at once.
 */
#include "app/cli/cli_monitor.h"

#include "app/cli/cli_arguments.h"
#include "app/cli/cli_session.h"
#include "app/cli/cli_signals.h"
#include "bench/live_monitor.h"
#include "config/excerpt.h"
#include "link/comm_thread.h"
#include "link/errors.h"
#include "link/port_directory.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <cerrno>
#include <csignal>
#include <optional>
#include <poll.h>

namespace {

// Carries a usage message out of parseArgs to the single catch in runMonitorCommand, which reports
// it with the usage status.
struct TUsage {
    QString message;
};

enum class TForm { Text, Csv, Json };

struct TMonitorArgs {
    QString port;
    int intervalMs = 1000;
    std::optional<qint64> count;
    std::optional<qint64> durationMs;
    TForm form = TForm::Text;
};

// The values are whole numbers within their bounds by now: the table says so.
TMonitorArgs parseArgs(const QStringList& args) {
    TCommandArgs given;
    try {
        // TUsageError is rewrapped, so the table's errors and the checks below reach the same
        // catch.
        given = parseCommandWords(*findCommandSpec(QStringLiteral("monitor")), args);
    } catch (const TUsageError& e) {
        throw TUsage{e.message};
    }
    if (given.has("--csv") && given.has("--json"))
        throw TUsage{QStringLiteral("--csv and --json exclude each other")};
    TMonitorArgs parsed;
    parsed.port = given.words[0];
    if (const std::optional<QString> v = given.value("--interval"))
        parsed.intervalMs = v->toInt();
    if (const std::optional<QString> v = given.value("--count"))
        parsed.count = v->toLongLong();
    if (const std::optional<QString> v = given.value("--duration"))
        parsed.durationMs = v->toLongLong() * 1000;
    parsed.form = given.has("--csv") ? TForm::Csv : given.has("--json") ? TForm::Json : TForm::Text;
    return parsed;
}

QString numberText(double value) {
    // Up to ten significant digits; the 'g' form switches to exponent notation for very large or
    // very small values.
    return QString::number(value, 'g', 10);
}

// Waits up to ms, or until a signal comes; false when one came.
bool pause(int ms) {
    QElapsedTimer timer;
    timer.start();
    // The time left is recomputed from the timer on each pass, because poll can return early. If
    // the wake descriptor is negative, poll gets no descriptors and only sleeps for the time left.
    while (TEndingSignals::caught() == 0) {
        const qint64 left = ms - timer.elapsed();
        if (left <= 0)
            return true;
        pollfd fd{TEndingSignals::wakeFd(), POLLIN, 0};
        // A poll error other than EINTR ends the wait as if the time were up, so the loop cannot
        // spin on a failing poll.
        if (::poll(&fd, fd.fd >= 0 ? 1 : 0, int(left)) < 0 && errno != EINTR)
            return true;
    }
    return false;
}

// Prints each sample in the chosen form and keeps running statistics on the raw and engineering
// values. The summary reports raw.count() + failures as the number of readings.
class TMonitorPrinter {
public:
    TMonitorPrinter(QTextStream& out_, QTextStream& err_, TForm form_, bool engineering_)
        : out(out_), err(err_), form(form_), engineering(engineering_) {}

    void header() {
        if (form == TForm::Csv)
            out << (engineering ? "time,raw,engineering,error" : "time,raw,error") << Qt::endl;
    }

    void sample(const TLiveSample& s) {
        if (s.raw)
            raw.add(double(*s.raw));
        if (s.engineering)
            eng.add(double(*s.engineering));
        failures += s.failed() ? 1 : 0;
        switch (form) {
        case TForm::Text:
            out << readingTimeText(s.time);
            if (s.failed()) {
                out << "  failed: " << s.error << Qt::endl;
                return;
            }
            out << "  raw " << *s.raw;
            if (s.engineering)
                out << "  eng " << *s.engineering;
            out << Qt::endl;
            return;
        case TForm::Csv: {
            // Inner double quotes are doubled and the field is quoted: bad "x" becomes "bad
            // ""x""". A comma in a message therefore adds no column. Empty fields stay empty, so
            // each row keeps the header's column count.
            QString error = s.error;
            error.replace(QLatin1Char('"'), QLatin1String("\"\""));
            out << readingTimeText(s.time) << ',' << (s.raw ? QString::number(*s.raw) : QString())
                << ',';
            // The engineering column appears only when the monitor has one, matching the header.
            if (engineering)
                out << (s.engineering ? QString::number(*s.engineering) : QString()) << ',';
            out << (error.isEmpty() ? QString() : QLatin1Char('"') + error + QLatin1Char('"'))
                << Qt::endl;
            return;
        }
        case TForm::Json: {
            QJsonObject o{{QStringLiteral("time"), readingTimeText(s.time)}};
            if (s.failed())
                o.insert(QStringLiteral("error"), s.error);
            if (s.raw)
                o.insert(QStringLiteral("raw"), double(*s.raw));
            if (s.engineering)
                o.insert(QStringLiteral("engineering"), double(*s.engineering));
            out << QJsonDocument(o).toJson(QJsonDocument::Compact) << Qt::endl;
            return;
        }
        }
    }

    // The figures of the series: on the output in text and JSON, on the error stream beside
    // CSV so the table stays a table.
    void summary() {
        if (form == TForm::Json) {
            // The count here includes failed samples, like the text summary does.
            QJsonObject o{{QStringLiteral("count"), double(raw.count() + failures)},
                          {QStringLiteral("failed"), double(failures)},
                          {QStringLiteral("raw"), figures(raw)}};
            if (engineering)
                o.insert(QStringLiteral("engineering"), figures(eng));
            out << QJsonDocument(QJsonObject{{QStringLiteral("summary"), o}})
                       .toJson(QJsonDocument::Compact)
                << Qt::endl;
            return;
        }
        QTextStream& to = form == TForm::Csv ? err : out;
        to << "readings " << raw.count() + failures << ", failed " << failures << Qt::endl;
        line(to, "raw", raw);
        if (engineering)
            line(to, "eng", eng);
    }

private:
    static QJsonObject figures(const TLiveStatistics& s) {
        return {{QStringLiteral("count"), double(s.count())},
                {QStringLiteral("mean"), s.mean()},
                {QStringLiteral("min"), s.minimum()},
                {QStringLiteral("max"), s.maximum()},
                {QStringLiteral("deviation"), s.deviation()}};
    }
    static void line(QTextStream& to, const char* name, const TLiveStatistics& s) {
        to << name << ": mean " << numberText(s.mean()) << ", min " << numberText(s.minimum())
           << ", max " << numberText(s.maximum()) << ", deviation " << numberText(s.deviation())
           << Qt::endl;
    }

    QTextStream& out;
    QTextStream& err;
    TForm form;
    bool engineering;
    TLiveStatistics raw;
    TLiveStatistics eng;
    std::int64_t failures = 0;
};

} // namespace

int runMonitorCommand(const QStringList& args, QTextStream& out, QTextStream& err,
                      const TCliOptions& options) {
    int status = CliOk;
    try {
        const TMonitorArgs parsed = parseArgs(args);
        // The signal scope is set up before the instrument opens and lasts until the summary, so
        // pause sees any signal caught during the loop.
        const TEndingSignals signalScope(true);
        TInstrumentSession session(sessionOptionsOf(options));
        if (!openInstrument(session, parsed.port, err))
            return CliCommunication;
        TLiveMonitor monitor(session.device(), session.thread());
        TMonitorPrinter printer(out, err, parsed.form, monitor.hasEngineering());
        printer.header();
        QElapsedTimer running;
        running.start();
        // taken counts every sample, failed ones included, so --count 3 stops after three readings
        // whatever their result.
        for (qint64 taken = 0;;) {
            const TLiveSample s = monitor.sample();
            printer.sample(s);
            ++taken;
            // A reading that failed on a port that closed under it: the instrument is gone.
            if (s.failed() && !session.thread().isPortOpen()) {
                err << "vestrima-cli: " << parsed.port << ": the instrument went away (" << s.error
                    << ")" << Qt::endl;
                status = CliCommunication;
                break;
            }
            if (parsed.count && taken >= *parsed.count)
                break;
            // Stops when one more interval would pass the duration. With 5000 ms and an interval
            // of 1000 ms: at 4000 ms elapsed, 4000 + 1000 is not greater than 5000, so another
            // wait and sample follow. At 5000 ms the loop ends, about six samples in all.
            if (parsed.durationMs && running.elapsed() + parsed.intervalMs > *parsed.durationMs)
                break;
            // A signal during the wait ends the loop, but the summary below is still printed.
            if (!pause(parsed.intervalMs))
                break;
        }
        printer.summary();
        // Ctrl-C is how a monitor without a count ends; any other signal tells its number.
        if (const int sig = TEndingSignals::caught(); sig != 0 && sig != SIGINT && status == CliOk)
            status = 128 + sig;
    } catch (const TUsage& u) {
        err << "vestrima-cli: " << u.message << " (see vestrima-cli --help)" << Qt::endl;
        status = CliUsage;
    }
    // Both streams are flushed on every path, usage errors included, before the status is
    // returned.
    out.flush();
    err.flush();
    return status;
}
