#include "app/cli/cli.h"

#include "app/cli/cli_arguments.h"
#include "app/cli/cli_calibrate.h"
#include "app/cli/cli_certificate.h"
#include "app/cli/cli_commands.h"
#include "app/cli/cli_flash.h"
#include "app/cli/cli_history.h"
#include "app/cli/cli_history_list.h"
#include "app/cli/cli_history_verify.h"
#include "app/cli/cli_lab.h"
#include "app/cli/cli_monitor.h"
#include "app/cli/cli_output.h"
#include "app/cli/cli_password.h"
#include "app/cli/cli_provision.h"
#include "app/cli/cli_serialize.h"
#include "app/cli/cli_signals.h"
#include "bench/instrument_setup.h"
#include "config/config_file.h"
#include "config/excerpt.h"
#include "config/serial_number.h"
#include "link/checked_file.h"
#include "link/comm_thread.h"
#include "link/errors.h"
#include "link/network_port_name.h"
#include "link/port_directory.h"
#include "link/progress.h"
#include "link/reply_timeout.h"
#include "link/tarvik_client.h"
#include "model/device.h"
#include "model/register_coding.h"
#include "session/instrument_session.h"
#include "vestrima_version.h"

#include <QFile>
#include <QFileDevice>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QMutex>
#include <QSet>
#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <unistd.h>

namespace {

// A failure that ends the command with an exit status and one line on stderr.
struct TCliFailure {
    int status;
    QString message;
};

[[noreturn]] void fail(int status, const QString& message) {
    throw TCliFailure{status, message};
}

[[noreturn]] void usage(const QString& message) {
    fail(CliUsage, message);
}

QString hex8(std::uint32_t value) {
    return QStringLiteral("0x%1")
        .arg(value, 8, 16, QLatin1Char('0'))
        .toUpper()
        .replace(QStringLiteral("0X"), QStringLiteral("0x"));
}

// A JSON text (a member's value from configurationDifferences) as a value.
QJsonValue jsonValueOf(const QString& text) {
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray("[") + text.toUtf8() + QByteArray("]"));
    return document.isArray() && document.array().size() == 1 ? document.array().at(0)
                                                              : QJsonValue(text);
}

// Unsigned decimal or 0x hexadecimal within [0, max]; a negative decimal within 32 bits stands
// for its two's complement when allowNegative is set.
std::optional<std::uint32_t> parseNumber(const QString& text, std::uint32_t max,
                                         bool allowNegative) {
    bool ok = false;
    if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        const qulonglong v = text.mid(2).toULongLong(&ok, 16);
        if (ok && v <= max && !text.mid(2).startsWith(QLatin1Char('+')))
            return static_cast<std::uint32_t>(v);
        return std::nullopt;
    }
    const qlonglong v = text.toLongLong(&ok, 10);
    if (!ok || text.startsWith(QLatin1Char('+')) || text.trimmed() != text)
        return std::nullopt;
    if (v >= 0 && static_cast<qulonglong>(v) <= max)
        return static_cast<std::uint32_t>(v);
    if (allowNegative && v < 0 && v >= -2147483648LL)
        return static_cast<std::uint32_t>(static_cast<std::int32_t>(v));
    return std::nullopt;
}

// The --trace handler: the link's exchange lines go to the command's error stream. The worker
// thread logs too, so writes are serialised.
QTextStream* traceStream = nullptr;
QMutex traceMutex;

void traceHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    QMutexLocker lock(&traceMutex);
    if (!traceStream)
        return;
    const bool wire = type == QtDebugMsg && context.category &&
                      QLatin1String(context.category) == QLatin1String("vestrima.link");
    *traceStream << (wire ? QStringLiteral("trace: ") : QStringLiteral("vestrima-cli: ")) << message
                 << Qt::endl;
}

class TTraceScope {
public:
    TTraceScope(bool on, QTextStream& err) : active(on) {
        if (!active)
            return;
        {
            QMutexLocker lock(&traceMutex);
            traceStream = &err;
        }
        previous = qInstallMessageHandler(traceHandler);
        QLoggingCategory::setFilterRules(QStringLiteral("vestrima.link.debug=true"));
    }
    ~TTraceScope() {
        if (!active)
            return;
        QLoggingCategory::setFilterRules(QStringLiteral("vestrima.link.debug=false"));
        qInstallMessageHandler(previous);
        QMutexLocker lock(&traceMutex);
        traceStream = nullptr;
    }
    TTraceScope(const TTraceScope&) = delete;
    TTraceScope& operator=(const TTraceScope&) = delete;

private:
    bool active;
    QtMessageHandler previous = nullptr;
};

// The link reports a write answered with another value than the one sent; the window shows a
// box for it, the tool counts them and says which command met them.
std::atomic<int> echoNotices{0};

class TNoticeScope {
public:
    TNoticeScope() {
        echoNotices = 0;
        setLinkNoticeHandler([](const QString&, const QString&) { ++echoNotices; });
    }
    ~TNoticeScope() { setLinkNoticeHandler({}); }
    TNoticeScope(const TNoticeScope&) = delete;
    TNoticeScope& operator=(const TNoticeScope&) = delete;
};

using TArgs = TCommandArgs;

class TContext {
public:
    TContext(QTextStream& out_, QTextStream& err_, const TCliOptions& options_)
        : out(out_), err(err_), options(options_) {}

    QTextStream& out;
    QTextStream& err;
    // The caller's options, with those of the command line (--timeout) applied.
    TCliOptions options;
    // -q: no progress; -v: progress also when stderr is no terminal.
    bool quiet = false;
    bool verbose = false;

    // A progress line while a long exchange runs, where a person watches (the error stream is
    // the program's own and a terminal) or -v asks for it, and -q did not. Null otherwise.
    std::unique_ptr<TCliProgress> progress(const QString& label, int total) const {
        if (!progressWanted(err, quiet, verbose))
            return nullptr;
        return std::make_unique<TCliProgress>(err, label, total);
    }

    TSessionOptions sessionOptions() const {
        TSessionOptions o;
        o.readTimeoutMs = options.readTimeoutMs;
        o.openTimeoutMs = options.openTimeoutMs;
        o.sleeper = options.sleeper;
        o.directory = options.directory;
        return o;
    }

    // A worker that holds the port open; the instrument is not identified.
    std::unique_ptr<TInstrumentSession> connect(const QString& port) {
        auto session = std::make_unique<TInstrumentSession>(sessionOptions());
        session->connect(port);
        return session;
    }

    // The port opened and the instrument on it identified, its model object made.
    std::unique_ptr<TInstrumentSession> open(const QString& port) {
        auto session = std::make_unique<TInstrumentSession>(sessionOptions());
        session->open(port);
        return session;
    }

    // Reads the whole table; a register that stayed unread fails the command, and so does a
    // table read partly from another instrument.
    static void readAll(TInstrumentSession& session, const QString& outcome,
                        TProgressIndicator* progress = nullptr) {
        session.readAll(progress);
        failOnInvalid(session.device(), false, QStringLiteral("did not answer"));
        requireSameInstrument(session, outcome);
    }

    // The worker reopens a port that hung up onto whatever has been plugged in by then; what
    // was read after that, or is written now, would concern another instrument than the one
    // identified. `outcome` says what the command therefore did not do.
    static void requireSameInstrument(TInstrumentSession& session, const QString& outcome) {
        ::requireSameInstrument(session, outcome);
    }

    static void failOnInvalid(const TDevice& device, bool writableOnly, const QString& what) {
        requireValidRegisters(device, writableOnly, what);
    }
};

// FILE "-" is the standard input (or the input the caller gave).
QByteArray readFile(const TContext& c, const QString& path) {
    try {
        return readConfigurationArgument(path, c.options.input);
    } catch (const TConfigFileError& e) {
        fail(CliFile, e.message());
    }
}

// Checks the file against the model before the instrument is touched.
void checkFile(const TDevice& identified, const QByteArray& text, const QString& path) {
    try {
        checkConfigurationFor(identified, text);
    } catch (const TConfigFileError& e) {
        fail(CliFile, path + QStringLiteral(": ") + e.message());
    }
}

// A user entry of a port that could not be taken is said, not passed over: the port it was
// meant to add is missing from the list otherwise without a word.
void warnRefusedEntries(const TContext& c) {
    for (const QString& refused : c.options.directory.refusedEntries())
        c.err << "vestrima-cli: " << refused << "; the entry is left out" << Qt::endl;
}

int cmdPorts(TContext& c, const TArgs& a) {
    bool systemListed = true;
    const std::vector<TPortEntry> ports = c.options.directory.ports(&systemListed);
    if (!systemListed)
        c.err << "vestrima-cli: the system's serial devices could not be listed" << Qt::endl;
    warnRefusedEntries(c);
    if (a.has("--json")) {
        for (const TPortEntry& port : ports) {
            QJsonObject o{{"name", port.name},
                          {"description", port.description},
                          {"device", port.devicePath}};
            if (port.usb.isUsb())
                o.insert(QStringLiteral("usb"), QJsonObject{{"manufacturer", port.usb.manufacturer},
                                                            {"product", port.usb.product},
                                                            {"serial", port.usb.serial},
                                                            {"vendorId", port.usb.vendorId},
                                                            {"productId", port.usb.productId}});
            o.insert(QStringLiteral("byId"),
                     port.byIdPath.isEmpty() ? QJsonValue() : QJsonValue(port.byIdPath));
            jsonLine(c.out, o);
        }
        return CliOk;
    }
    for (const TPortEntry& port : ports) {
        // The selection dialog's text first; a USB adapter adds what tells it from another
        // of the same kind, and the stable name that pins it in the Ports settings.
        c.out << port.name << '=' << port.description;
        if (port.usb.isUsb())
            c.out << "  " << port.usb.text();
        if (!port.byIdPath.isEmpty())
            c.out << "  " << port.byIdPath;
        c.out << Qt::endl;
    }
    return CliOk;
}

int cmdScan(TContext& c, const TArgs& a) {
    warnRefusedEntries(c);
    TScanResult found;
    {
        // The ports are probed side by side; the line says what the second or so goes to.
        const auto shown = c.progress(QStringLiteral("scanning the ports"), 0);
        found = scanInstruments(c.sessionOptions());
    }
    for (const TScanEntry& entry : found) {
        if (a.has("--json"))
            jsonLine(c.out, {{"port", portOfScanText(entry.text)},
                             {"model",
                              entry.device ? QJsonValue(entry.device->modelName) : QJsonValue()}});
        else
            c.out << entry.text << Qt::endl;
    }
    return CliOk;
}

int cmdInfo(TContext& c, const TArgs& a) {
    const QString port = a.words[0];
    const std::unique_ptr<TInstrumentSession> session = c.open(port);
    const TModelRow& model = *session->device().model();
    auto read = [&](std::uint8_t n) {
        bool ok = false;
        const std::uint32_t v = session->thread().readRegister(n, ok);
        if (!ok)
            fail(CliCommunication,
                 QStringLiteral("%1: register %2 did not answer").arg(port).arg(n));
        return v;
    };
    const std::uint32_t revision = read(model.revisionRegister);
    const std::uint32_t serial = read(model.serialRegister);
    if (a.has("--json")) {
        const bool serialised = serial != 0xFFFFFFFFu;
        jsonLine(c.out,
                 {{"port", port},
                  {"model", session->device().modelName},
                  {"revision", revisionText(revision)},
                  {"revisionRegister", static_cast<qint64>(revision)},
                  {"serial", serialised ? QJsonValue(serialNumberText(serial)) : QJsonValue()},
                  {"serialRegister", static_cast<qint64>(serial)}});
        return CliOk;
    }
    c.out << "Model: " << session->device().modelName << Qt::endl;
    c.out << "Revision: " << revisionText(revision) << Qt::endl;
    c.out << "Serial number: " << serialNumberText(serial);
    if (serial == 0xFFFFFFFFu)
        c.out << " (not serialised)";
    c.out << Qt::endl;
    return CliOk;
}

int cmdRead(TContext& c, const TArgs& a) {
    const QString port = a.words[0];
    const std::unique_ptr<TInstrumentSession> session = c.open(port);
    TDevice* device = &session->device();
    {
        const auto shown =
            c.progress(port + QStringLiteral(": reading"), int(device->variables.size()));
        session->readAll(shown.get());
    }
    TContext::requireSameInstrument(*session, QStringLiteral("nothing shown"));
    if (a.has("--json")) {
        TContext::failOnInvalid(*device, false, QStringLiteral("did not answer"));
        // The file text has no final line break; a terminal wants one.
        c.out << QString::fromLatin1(configurationText(*device)) << Qt::endl;
        TCliHistory(c.err).recordTable(THistoryKind::Read, *device, port);
        return CliOk;
    }
    c.out << QStringLiteral("%1  %2  %3  %4  %5")
                 .arg(QStringLiteral("Reg"), -3)
                 .arg(QStringLiteral("Name"), -17)
                 .arg(QStringLiteral("Value"), 10)
                 .arg(QStringLiteral("Hex"), -10)
                 .arg(QStringLiteral("Valid"))
          << Qt::endl;
    for (const TVariable& v : device->variables) {
        c.out << QStringLiteral("%1  %2  %3  %4  %5")
                     .arg(v.number, 3)
                     .arg(v.name, -17)
                     .arg(v.value, 10)
                     .arg(hex8(v.value), -10)
                     .arg(v.valid ? QStringLiteral("yes") : QStringLiteral("no"))
              << Qt::endl;
    }
    TContext::failOnInvalid(*device, false, QStringLiteral("did not answer"));
    TCliHistory(c.err).recordTable(THistoryKind::Read, *device, port);
    return CliOk;
}

int cmdSave(TContext& c, const TArgs& a) {
    const QString port = a.words[0];
    const QString path = a.words[1];
    // A file made read-only is one somebody meant to keep: replaced only when asked to (the
    // permission bits, since root may write any file).
    if (path != QLatin1String("-") && !a.has("--force") && isReadOnlyFile(path))
        fail(CliFile, QStringLiteral("%1 is read-only and not replaced; --force replaces it, "
                                     "nothing was read")
                          .arg(path));
    const std::unique_ptr<TInstrumentSession> session = c.open(port);
    TDevice* device = &session->device();
    // A partly read table would save values the instrument does not hold.
    {
        const auto shown =
            c.progress(port + QStringLiteral(": reading"), int(device->variables.size()));
        TContext::readAll(*session, QStringLiteral("nothing saved"), shown.get());
    }
    if (path == QLatin1String("-")) {
        // The file's text as it would be saved, for a pipe; the note goes to stderr.
        c.out << QString::fromUtf8(configurationText(*device)) << Qt::endl;
        c.err << QStringLiteral("%1: %2 configuration written to standard output")
                     .arg(port, device->modelName)
              << Qt::endl;
        TCliHistory(c.err).recordTable(THistoryKind::Read, *device, port);
        return CliOk;
    }
    try {
        saveConfiguration(*device, path);
    } catch (const TFileWriteError& e) {
        fail(CliFile, e.detail());
    } catch (const TError& e) {
        fail(CliFile, e.message());
    }
    c.out << QStringLiteral("%1: %2 configuration saved to %3").arg(port, device->modelName, path)
          << Qt::endl;
    TCliHistory(c.err).recordTable(THistoryKind::Read, *device, port);
    return CliOk;
}

// PORT FILE: the file is read and checked against the instrument's model before the table is
// read, and long before anything is written.
struct TFileSession {
    QString port;
    QString path;
    QByteArray text;
    std::unique_ptr<TInstrumentSession> session;
};

TFileSession openWithFile(TContext& c, const TArgs& a, const QString& outcome) {
    TFileSession f;
    f.port = a.words[0];
    f.path = a.words[1];
    f.text = readFile(c, f.path);
    f.session = c.open(f.port);
    checkFile(f.session->device(), f.text, f.path);
    {
        const auto shown = c.progress(f.port + QStringLiteral(": reading"),
                                      int(f.session->device().variables.size()));
        TContext::readAll(*f.session, outcome, shown.get());
    }
    return f;
}

// Raised between two register writes once an ending signal came.
struct TUploadStopped {};

// The upload's progress, which also notices an ending signal after each register.
class TUploadStop : public TProgressIndicator {
public:
    explicit TUploadStop(TProgressIndicator* shown_) : shown(shown_) {}
    void setPosition(int position) override {
        if (shown)
            shown->setPosition(position);
    }
    void setBarRed() override {
        if (shown)
            shown->setBarRed();
    }
    void stepIt() override {
        ++count;
        if (shown)
            shown->stepIt();
        if (TEndingSignals::caught() != 0)
            throw TUploadStopped{};
    }
    int written() const { return count; }

private:
    TProgressIndicator* shown;
    int count = 0;
};

// The registers written before the upload was stopped are named and recorded; nothing is stored.
int uploadStopped(TContext& c, TDevice& device, const QString& port, int count) {
    QStringList names;
    int total = 0;
    for (const TVariable& v : device.variables) {
        if (!v.writable)
            continue;
        if (total++ < count)
            names << QStringLiteral("%1 (%2)").arg(v.number).arg(v.name);
    }
    const int sig = TEndingSignals::caught();
    c.err << QStringLiteral("vestrima-cli: upload interrupted by %1: %2 of %3 registers of %4 "
                            "were written (%5), the others hold what they held; nothing was "
                            "stored, and the instrument keeps its stored configuration when "
                            "switched off and on")
                 .arg(signalName(sig))
                 .arg(count)
                 .arg(total)
                 .arg(port, names.isEmpty() ? QStringLiteral("none") : names.join(", "))
          << Qt::endl;
    TCliHistory(c.err).recordEvent(THistoryKind::Upload, historyInstrumentOf(device, port),
                                   QStringLiteral("interrupted by %1 after %2 of %3 registers: %4")
                                       .arg(signalName(sig))
                                       .arg(count)
                                       .arg(total)
                                       .arg(names.join(", ")));
    return 128 + sig;
}

// The window refuses such values before they reach the record; here the file goes straight
// to the registers, so values the coding would wrap or cut (or a unit the instrument cannot hold)
// are told, as warnings when they are let through. The check needs the scale the instrument's
// revision sets, hence after the read. upload and diff judge a file by this one check: diff
// never calls a file "the same" that upload would refuse. True when there are any.
bool tellRangeProblems(TContext& c, TDevice& device, const TFileSession& f, bool warnOnly) {
    const std::vector<TConfigRangeProblem> problems = configurationRangeProblems(device, f.text);
    for (const TConfigRangeProblem& problem : problems)
        c.err << QStringLiteral("vestrima-cli: %1%2: %3")
                     .arg(warnOnly ? QStringLiteral("warning: ") : QString(), f.path,
                          problem.message)
              << Qt::endl;
    return !problems.empty();
}

int cmdUpload(TContext& c, const TArgs& a) {
    const TFileSession f = openWithFile(c, a, QStringLiteral("nothing written"));
    const QString& port = f.port;
    TDevice* device = &f.session->device();
    const bool force = a.has("--force");
    if (tellRangeProblems(c, *device, f, force) && !force)
        fail(CliFile, QStringLiteral("%1: nothing written; --force writes the values as the "
                                     "registers take them")
                          .arg(f.path));
    // The file leaves some fields alone (revision, raw configuration bits, custom limits); they
    // go back as the instrument held them when it was read.
    int written = 0;
    std::vector<TWrittenRegister> sent;
    {
        int writable = 0;
        for (const TVariable& v : device->variables)
            writable += v.writable ? 1 : 0;
        const auto shown = c.progress(port + QStringLiteral(": writing"), writable);
        // Ctrl-C, SIGTERM or a closed terminal stop the upload at the next register boundary,
        // never inside an exchange; what was written by then is said and recorded.
        const TEndingSignals endingSignals;
        TUploadStop stop(shown.get());
        try {
            written = writeConfiguration(*f.session, f.text, &stop, &sent);
        } catch (const TUploadStopped&) {
            return uploadStopped(c, *device, port, stop.written());
        }
    }
    c.out << QStringLiteral("%1: %2 registers written").arg(port).arg(written) << Qt::endl;
    // An echo is the instrument's answer to the write, not proof that it kept the value: every
    // written register is read back, as a programmer verifies what it wrote.
    const std::vector<TRegisterMismatch> mismatches =
        a.has("--no-verify") ? std::vector<TRegisterMismatch>{}
                             : verifyWrittenRegisters(*f.session, sent);
    TCliHistory history(c.err);
    history.recordTable(THistoryKind::Upload, *device, port);
    if (!mismatches.empty())
        fail(CliCommunication,
             QStringLiteral("%1: %2 register(s) do not hold what was written: %3; not stored")
                 .arg(port)
                 .arg(mismatches.size())
                 .arg(mismatchesText(mismatches)));
    if (echoNotices > 0)
        c.err << QStringLiteral("vestrima-cli: warning: %1: %2 register(s) answered the write with "
                                "another value; \"read\" shows what the instrument holds")
                     .arg(port)
                     .arg(echoNotices.load())
              << Qt::endl;
    if (a.has("--store")) {
        storeConfiguration(*f.session);
        c.out << QStringLiteral("%1: configuration stored").arg(port) << Qt::endl;
        history.recordEvent(THistoryKind::Store, historyInstrumentOf(*device, port),
                            QStringLiteral("configuration stored"));
    } else {
        c.out << QStringLiteral("%1: not stored; the instrument keeps it until switched off "
                                "(use --store to keep it)")
                     .arg(port)
              << Qt::endl;
    }
    return CliOk;
}

// Whether the first word of diff names a configuration file rather than a port: anything that
// is no COM name and no device path; a path under "/" that ends in .cfg or is a regular file.
bool namesConfigurationFile(const QString& word) {
    if (TPortDirectory::comNumber(word) != 0 || looksLikeNetworkPort(word))
        return false;
    return !word.startsWith(QLatin1Char('/')) ||
           word.endsWith(QLatin1String(".cfg"), Qt::CaseInsensitive) || QFileInfo(word).isFile();
}

void printDifferences(TContext& c, const TArgs& a, const std::vector<TConfigDifference>& found) {
    for (const TConfigDifference& d : found) {
        if (a.has("--json"))
            jsonLine(c.out, {{"member", d.member},
                             {"instrument", jsonValueOf(d.current)},
                             {"file", jsonValueOf(d.file)}});
        else
            c.out << QStringLiteral("%1: instrument %2, file %3").arg(d.member, d.current, d.file)
                  << Qt::endl;
    }
}

// Two files: the first stands where the instrument would, so the lines read as those of an
// instrument that holds it.
int diffFiles(TContext& c, const TArgs& a) {
    const QString& first = a.words[0];
    const QString& second = a.words[1];
    if (first == QLatin1String("-") && second == QLatin1String("-"))
        usage(QStringLiteral("only one of the two files can be the standard input"));
    const QByteArray firstText = readFile(c, first);
    const QByteArray secondText = readFile(c, second);
    const std::optional<TModelKind> kind = configurationModel(firstText);
    const TModelRow* row = kind ? modelByKind(*kind) : nullptr;
    if (!row)
        fail(CliFile, first + QStringLiteral(": \"Device\" names no model this program knows"));
    const std::unique_ptr<TDevice> standIn =
        makeDevice({QString::fromLatin1(row->name), QString(), *kind});
    checkFile(*standIn, firstText, first);
    checkFile(*standIn, secondText, second);
    std::vector<TConfigDifference> found;
    try {
        found = configurationTextDifferences(*kind, firstText, secondText);
    } catch (const TConfigFileError& e) {
        fail(CliFile, e.message());
    }
    printDifferences(c, a, found);
    return found.empty() ? CliOk : CliDifferences;
}

int cmdDiff(TContext& c, const TArgs& a) {
    if (namesConfigurationFile(a.words[0]))
        return diffFiles(c, a);
    const TFileSession f = openWithFile(c, a, QStringLiteral("nothing compared"));
    if (tellRangeProblems(c, f.session->device(), f, false))
        fail(CliFile,
             QStringLiteral("%1: nothing compared; upload refuses this file as it is").arg(f.path));
    const std::vector<TConfigDifference> differences =
        configurationDifferences(f.session->device(), f.text);
    printDifferences(c, a, differences);
    return differences.empty() ? CliOk : CliDifferences;
}

std::uint8_t registerArgument(const QString& text) {
    const std::optional<std::uint32_t> n = parseNumber(text, 255, false);
    if (!n)
        usage(QStringLiteral("\"%1\" is not a register number (0 to 255)").arg(excerpt(text)));
    return static_cast<std::uint8_t>(*n);
}

int cmdGet(TContext& c, const TArgs& a) {
    const QString port = a.words[0];
    const std::uint8_t n = registerArgument(a.words[1]);
    const std::unique_ptr<TInstrumentSession> session = c.connect(port);
    bool ok = false;
    const std::uint32_t value = session->thread().readRegister(n, ok);
    if (!ok)
        fail(CliCommunication,
             QStringLiteral("%1: register %2 could not be read").arg(port).arg(n));
    if (a.has("--json"))
        jsonLine(c.out, {{"port", port}, {"register", n}, {"value", static_cast<qint64>(value)}});
    else
        c.out << value << Qt::endl;
    return CliOk;
}

int cmdSet(TContext& c, const TArgs& a) {
    const QString port = a.words[0];
    const std::uint8_t n = registerArgument(a.words[1]);
    const std::optional<std::uint32_t> value = parseNumber(a.words[2], 0xFFFFFFFFu, true);
    if (!value)
        usage(QStringLiteral("\"%1\" is not a 32-bit value").arg(excerpt(a.words[2])));
    const std::unique_ptr<TInstrumentSession> session = c.connect(port);
    std::uint32_t echo = 0;
    try {
        echo = session->thread().writeRegister(n, *value);
    } catch (const TError& e) {
        fail(CliCommunication,
             QStringLiteral("%1: register %2: %3").arg(port).arg(n).arg(e.message()));
    }
    // The echo answers the write; the read-back says what the register keeps.
    bool readOk = false;
    const std::uint32_t readBack = session->thread().readRegister(n, readOk);
    if (a.has("--json"))
        jsonLine(c.out,
                 {{"port", port},
                  {"register", n},
                  {"value", static_cast<qint64>(*value)},
                  {"echo", static_cast<qint64>(echo)},
                  {"readBack", readOk ? QJsonValue(static_cast<qint64>(readBack)) : QJsonValue()}});
    else
        c.out << echo << Qt::endl;
    // A fixed register answers with what it holds: the value was not taken.
    if (!readOk)
        fail(CliCommunication,
             QStringLiteral("%1: register %2 did not answer when read back").arg(port).arg(n));
    if (echo != *value || readBack != *value)
        fail(CliCommunication, QStringLiteral("%1: register %2 holds %3 (echo %4), not %5")
                                   .arg(port)
                                   .arg(n)
                                   .arg(readBack)
                                   .arg(echo)
                                   .arg(*value));
    return CliOk;
}

int cmdDemo(TContext& c, const TArgs& a) {
    const QString port = a.words[0];
    const QString mode = a.words[1].toLower();
    if (mode != QLatin1String("on") && mode != QLatin1String("off"))
        usage(QStringLiteral("demo takes on or off, not \"%1\"").arg(excerpt(a.words[1])));
    const std::unique_ptr<TInstrumentSession> session = c.connect(port);
    const bool on = mode == QLatin1String("on");
    if (!session->thread().setDemo(on))
        fail(CliCommunication,
             QStringLiteral("%1: the instrument did not accept the demo command").arg(port));
    c.out << QStringLiteral("%1: demo mode %2").arg(port, mode) << Qt::endl;
    return CliOk;
}

int cmdSerialize(TContext& c, const TArgs& a) {
    const QString port = a.words[0];
    bool yearOk = false;
    bool numberOk = false;
    const qlonglong year = a.words[1].toLongLong(&yearOk);
    const qlonglong number = a.words[2].toLongLong(&numberOk);
    if (!yearOk)
        usage(QStringLiteral("\"%1\" is not a year").arg(a.words[1]));
    if (!numberOk)
        usage(QStringLiteral("\"%1\" is not a serial number").arg(a.words[2]));
    // The register keeps 16 bits of each; an instrument must never carry another number than
    // the one on its label.
    switch (serialNumberFault(year, number)) {
    case TSerialNumberFault::None:
        break;
    case TSerialNumberFault::Year:
        usage(QStringLiteral("year %1 cannot be stored; the serial number holds the years %2 to %3")
                  .arg(year)
                  .arg(SerialYearFirst)
                  .arg(SerialYearLast));
    case TSerialNumberFault::Number:
        usage(QStringLiteral("number %1 cannot be stored; the serial number holds 0 to %2")
                  .arg(number)
                  .arg(SerialNumberLast));
    case TSerialNumberFault::Unserialised:
        usage(QStringLiteral("year %1 with number %2 marks an instrument without a serial number "
                             "and cannot be stored")
                  .arg(year)
                  .arg(number));
    }
    const std::uint32_t value = *serialRegisterValue(year, number);
    const std::unique_ptr<TInstrumentSession> session = c.open(port);
    TDevice* device = &session->device();
    const std::uint8_t n = device->model()->serialRegister;
    TContext::requireSameInstrument(*session, QStringLiteral("nothing written"));
    QTextStream& say = a.has("--json") ? c.err : c.out;
    const int prepared = prepareSerialNumber(*session, port, value, a.has("--yes"),
                                             a.has("--no-history"), c.options, say, c.err);
    if (prepared != CliOk)
        return prepared;
    say << QStringLiteral("%1: writing serial number %2 (year %3, number %4) to register %5")
               .arg(port, serialNumberText(value))
               .arg(year)
               .arg(number)
               .arg(n)
        << Qt::endl;
    const std::uint32_t echo = writeSerialNumber(*session, value);
    storeConfiguration(*session);
    if (a.has("--json"))
        jsonLine(c.out, {{"port", port},
                         {"register", n},
                         {"serial", serialNumberText(echo)},
                         {"year", year},
                         {"number", number},
                         {"stored", true}});
    else
        c.out << QStringLiteral("%1: serial number %2/%3 written to register %4 and stored")
                     .arg(port)
                     .arg(echo >> 16)
                     .arg(echo & 0xFFFF)
                     .arg(n)
              << Qt::endl;
    // The model object holds what was read, and the number was written past it.
    THistoryInstrument instrument = historyInstrumentOf(*device, port);
    instrument.serial = echo;
    TCliHistory(c.err).recordEvent(THistoryKind::SerialNumber, instrument,
                                   QStringLiteral("serial %1").arg(serialNumberText(echo)));
    return CliOk;
}

// How each command of the table runs. The commands with an entry of their own (which their tests
// call with the words after the command's name) get the line's words for them back as words.
struct TCommandRun {
    const char* name;
    int (*run)(TContext&, const TArgs&) = nullptr;
    int (*runWords)(TContext&, const QStringList&) = nullptr;
};

QStringList commandWordsOf(const TArgs& a) {
    QStringList words;
    for (auto it = a.values.cbegin(); it != a.values.cend(); ++it)
        words << it.key() + QLatin1Char('=') + it.value();
    for (const QString& flag : a.flags)
        words << flag;
    return words << QStringLiteral("--") << a.words;
}

int runFlash(TContext& c, const QStringList& words) {
    TFlashOptions flash;
    flash.readTimeoutMs = c.options.readTimeoutMs;
    flash.openTimeoutMs = c.options.openTimeoutMs;
    flash.sleeper = c.options.sleeper;
    flash.directory = c.options.directory;
    flash.showProgress = progressWanted(c.err, c.quiet, c.verbose);
    return runFlashCommand(words, c.out, c.err, flash);
}

int runCalibrate(TContext& c, const QStringList& words) {
    return runCalibrateCommand(words, c.out, c.err, calibrateOptions(c.options));
}

int cmdHelp(TContext& c, const TArgs& a);

const std::vector<TCommandRun>& commandRuns() {
    static const std::vector<TCommandRun> table{
        {"ports", cmdPorts},
        {"scan", cmdScan},
        {"info", cmdInfo},
        {"read", cmdRead},
        {"save", cmdSave},
        {"upload", cmdUpload},
        {"diff", cmdDiff},
        {"get", cmdGet},
        {"set", cmdSet},
        {"demo", cmdDemo},
        {"serialize", cmdSerialize},
        {"history",
         [](TContext& c, const TArgs& a) {
             return runHistoryWords(a.words, a.has("--json"), a.has("--verify"), c.out, c.err);
         }},
        {"password", [](TContext& c, const TArgs&) { return runPasswordCommand(c.out, c.err); }},
        {"calibrate", nullptr, runCalibrate},
        {"flash", nullptr, runFlash},
        {"monitor", nullptr,
         [](TContext& c, const QStringList& words) {
             return runMonitorCommand(words, c.out, c.err, c.options);
         }},
        {"provision", nullptr,
         [](TContext& c, const QStringList& words) {
             return runProvisionCommand(words, c.out, c.err, c.options);
         }},
        {"certificate", nullptr,
         [](TContext& c, const QStringList& words) {
             return runCertificateCommand(words, c.out, c.err);
         }},
        {"lab", [](TContext& c, const TArgs& a) { return runLabCommand(a, c.out, c.err); }},
        {"help", cmdHelp},
    };
    return table;
}

int cmdHelp(TContext& c, const TArgs& a) {
    const TCommandSpec* spec = findCommandSpec(a.words[0]);
    if (!spec) {
        QStringList names;
        for (const TCommandSpec& command : cliCommandSpecs())
            names << command.name;
        usage(withSuggestion(QStringLiteral("unknown command \"%1\"").arg(excerpt(a.words[0])),
                             a.words[0], names));
    }
    c.out << cliCommandHelp(*spec);
    return CliOk;
}

int dispatch(TContext& c, const QStringList& args) {
    TCommandLine line;
    try {
        line = parseCommandLine(args);
    } catch (const TUsageError& e) {
        usage(e.message);
    }
    const bool help = line.global.contains(QStringLiteral("--help"));
    if (line.global.contains(QStringLiteral("--version")) && !help)
        return c.out << "vestrima-cli " << VESTRIMA_VERSION_TEXT << Qt::endl, CliOk;
    if (!line.command) {
        if (help)
            return c.out << cliHelpText(), CliOk;
        usage(QStringLiteral("no command given"));
    }
    const TCommandSpec& spec = *line.command;
    if (help)
        return c.out << cliCommandHelp(spec), CliOk;
    if (const std::optional<QString> timeout = line.args.value("--timeout")) {
        bool ok = false;
        const int ms = timeout->toInt(&ok);
        if (!ok || ms < MinReplyTimeoutMs || ms > MaxReplyTimeoutMs)
            usage(QStringLiteral("--timeout takes milliseconds from %1 to %2, not \"%3\"")
                      .arg(MinReplyTimeoutMs)
                      .arg(MaxReplyTimeoutMs)
                      .arg(excerpt(*timeout)));
        c.options.readTimeoutMs = ms;
        // A port is given time to open that covers a connection over a slow link.
        c.options.openTimeoutMs = std::max(c.options.openTimeoutMs, 2 * ms);
        // An option of the whole line: the command's own words never hold it.
        line.args.values.remove(QStringLiteral("--timeout"));
    }
    c.quiet = line.global.contains(QStringLiteral("--quiet"));
    c.verbose = line.global.contains(QStringLiteral("--verbose")) && !c.quiet;

    const auto run =
        std::find_if(commandRuns().begin(), commandRuns().end(),
                     [&](const TCommandRun& r) { return spec.name == QLatin1String(r.name); });
    Q_ASSERT(run != commandRuns().end());
    const TTraceScope traceScope(line.global.contains(QStringLiteral("--trace")), c.err);
    if (run->runWords)
        return run->runWords(c, commandWordsOf(line.args));
    return run->run(c, line.args);
}

} // namespace

int runCli(const QStringList& args, QTextStream& out, QTextStream& err,
           const TCliOptions& options) {
    TContext context(out, err, options);
    const TNoticeScope notices;
    int status = CliOk;
    try {
        status = dispatch(context, args);
    } catch (const TCliFailure& f) {
        err << "vestrima-cli: " << f.message;
        if (f.status == CliUsage)
            err << " (see vestrima-cli --help)";
        err << Qt::endl;
        status = f.status;
    } catch (const TError& e) {
        // An error the command did not expect still ends it with one clear line.
        err << "vestrima-cli: " << e.message() << Qt::endl;
        status = CliCommunication;
    }
    out.flush();
    // Results that never reached their reader are no success, however the command went.
    if (out.status() != QTextStream::Ok) {
        err << "vestrima-cli: " << outputFailure(out) << Qt::endl;
        if (status == CliOk || status == CliDifferences)
            status = CliFile;
    }
    err.flush();
    return status;
}

QString outputFailure(const QTextStream& out) {
    const auto* file = qobject_cast<const QFileDevice*>(out.device());
    const QString reason = file && file->error() != QFileDevice::NoError
                               ? file->errorString()
                               : QStringLiteral("write error");
    return QStringLiteral("the output could not be written: %1").arg(reason);
}
