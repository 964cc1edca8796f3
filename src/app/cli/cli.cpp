#include "app/cli/cli.h"

#include "app/cli/cli_calibrate.h"
#include "app/cli/cli_certificate.h"
#include "app/cli/cli_flash.h"
#include "app/cli/cli_history.h"
#include "app/cli/cli_history_list.h"
#include "app/cli/cli_password.h"
#include "config/config_file.h"
#include "config/excerpt.h"
#include "config/serial_number.h"
#include "link/checked_file.h"
#include "link/comm_thread.h"
#include "link/errors.h"
#include "link/port_directory.h"
#include "link/tarvik_client.h"
#include "model/device.h"
#include "model/register_coding.h"
#include "session/instrument_session.h"

#include <QFileDevice>
#include <QLoggingCategory>
#include <QMutex>
#include <QSet>
#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>

namespace {

const char* const helpText = R"(Usage: vestrima-cli [--trace] COMMAND ...

Configures R-GAUGE, K-BAROSTAT and N-TIDE instruments on a serial port.
PORT is a COM<n> name (as listed by "ports") or a device path such as /dev/ttyUSB0.
Register numbers and values are decimal, or hexadecimal with a 0x prefix.

Commands:
  ports                        one line per present port: COM<n>=<description> (<device>);
                               a USB adapter adds maker, product, serial number, ids and its
                               /dev/serial/by-id name (for the Ports settings)
  scan                         probe every port for an instrument; one line per port that
                               opens ("COM3 - R-GAUGE", or "COM1" when nothing answers)
  info PORT                    model, firmware revision and serial number
  read PORT [--json]           read all registers: number, name, value in decimal and hex,
                               valid; with --json the decoded configuration as file text
  save PORT FILE               read the instrument and write its configuration file
  upload PORT FILE [--store] [--force]
                               read the instrument, load FILE (same model only), write every
                               writable register; with --store and no failure, have the
                               instrument keep the new configuration. A FILE with values the
                               registers cannot hold (an alarm threshold beyond the register,
                               an input type other than 0 to 2, ...) is refused with one line
                               per member and nothing is written; with --force it is written
                               as the registers take it (wrapped or cut)
  diff PORT FILE               compare the instrument with FILE, member by member
  get PORT N                   read register N and print its value
  set PORT N VALUE             write VALUE to register N and print the instrument's echo
  demo PORT on|off             switch the demo mode on or off
  serialize PORT YEAR NUMBER   write the serial number (e.g. 2024 123) and store it; YEAR
                               2000 to 67535, NUMBER 0 to 65535 (not both at the top, which
                               marks an instrument without one); anything else is refused
  flash PORT PACKAGE [--yes] [--force]
                               update the firmware from a .fw package. On a port where
                               nothing answers the model cannot be checked: refused unless
                               --force asks for that forced update. At a terminal the flash
                               is confirmed first unless --yes; --yes also skips the Enter
                               of each step. Afterwards the revision is read back
                               ("old -> new"); an instrument that does not answer again
                               is a warning with status 3
  password                     set the service password of the window: asked twice without
                               echo, or two lines read from standard input when it is not a
                               terminal; only a salted hash is stored in the user settings
  calibrate PORT [--input 4-20mA|0-20mA|0-10V]
                               calibrate step by step, one step a line on standard input:
                               in POINT, out POINT RAW, lin N VELOCITY, live raw, live eng,
                               end, finish (POINT: 0V, 0mA, 4mA, 10V, 20mA); one result
                               line a step.
                               The configuration register read before the first output
                               point is written back at end, at the end of input and on
                               any signal that ends the program and can be caught (SIGINT,
                               SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, ...; SIGKILL cannot be);
                               a line holding a NUL character is not understood; --input
                               sets the instrument's input type for input points
                               (default: the type it has). Exit status 3
                               when a step failed, 128 + the signal's number after one.
                               The points go to the instrument history as a calibration
                               session, ended by end, by finish or at the end of input;
                               its number is printed on stderr ("certificate session 12").
                               --technician NAME names the technician on this session and
                               the ones after it; certificate details (below) are stored
                               with the session
  certificate SESSION --pdf FILE [--csv FILE] [certificate details]
                               write the calibration certificate of a session from the
                               instrument history as PDF, and its points as CSV (to another
                               file than the PDF); details given are stored with the
                               session first. A name no installed font can show is named
                               in a warning. Certificate details: --reference ID,
                               --reference-certificate TEXT, --reference-due YYYY-MM-DD,
                               --temperature CELSIUS, --humidity PERCENT,
                               --tolerance COUNTS (as-found within as-left +- COUNTS passes),
                               --remarks TEXT, --next-calibration YYYY-MM-DD
  history SERIAL [--json]      the records of one instrument in the instrument history,
                               newest first: reads, uploads, stores, serial numbers,
                               calibration steps and sessions, firmware updates. SERIAL as
                               info prints it (24/123) or the register's value; with --json
                               every field, registers and configuration included

Options:
  --trace                      print every exchange (request and reply bytes) on stderr
  --help                       show this text

Exit status:
  0  success
  1  differences found (diff)
  2  usage error
  3  communication failure: port not opened, no answer, refusal, any register failed
  4  file error: unreadable, not a configuration file, written for another model,
     holding values the instrument cannot take (upload without --force), or cannot be
     written (a full disk included: the earlier file then stays as it was), the
     instrument history cannot be opened or read, or the results could not be written to
     standard output (a full disk, a closed pipe)

Ports listed in the environment variable VESTRIMA_PORTS ("COM3=/dev/pts/4;COM4=...") and in
the user settings come first, then the machine's serial devices.
)";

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

// One command's arguments: positionals and the flags it allows.
struct TArgs {
    QStringList words;
    QSet<QString> flags;
    bool has(const char* flag) const { return flags.contains(QLatin1String(flag)); }
};

class TContext {
public:
    TContext(QTextStream& out_, QTextStream& err_, const TCliOptions& options_)
        : out(out_), err(err_), options(options_) {}

    QTextStream& out;
    QTextStream& err;
    const TCliOptions& options;

    // A port argument: a COM name or a device path; anything else is a usage error.
    static QString portArgument(const QString& text) {
        if (TPortDirectory::comNumber(text) != 0 || text.startsWith(QLatin1Char('/')))
            return text;
        usage(QStringLiteral("\"%1\" is not a port (COM<n> or a device path)").arg(excerpt(text)));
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

    // Reads the whole table; a register that stayed unread fails the command.
    static void readAll(TInstrumentSession& session) {
        session.readAll();
        failOnInvalid(session.device(), false, QStringLiteral("did not answer"));
    }

    static void failOnInvalid(const TDevice& device, bool writableOnly, const QString& what) {
        QStringList bad;
        for (const TVariable& v : device.variables) {
            if (!v.valid && (!writableOnly || v.writable))
                bad << QStringLiteral("%1 (%2)").arg(v.number).arg(v.name);
        }
        if (bad.isEmpty())
            return;
        fail(CliCommunication,
             QStringLiteral("%1: register%2 %3 %4")
                 .arg(device.portName, bad.size() > 1 ? QStringLiteral("s") : QString(),
                      bad.join(QStringLiteral(", ")), what));
    }
};

QByteArray readFile(const QString& path) {
    try {
        return readConfigurationFile(path);
    } catch (const TConfigFileError& e) {
        fail(CliFile, e.message());
    }
}

// Checks the file against the model before the instrument is touched.
void checkFile(const TDevice& identified, const QByteArray& text, const QString& path) {
    std::unique_ptr<TDevice> scratch =
        makeDevice({identified.modelName, identified.portName, identified.modelKind});
    try {
        applyConfiguration(*scratch, text);
    } catch (const TConfigFileError& e) {
        fail(CliFile, path + QStringLiteral(": ") + e.message());
    }
}

int cmdPorts(TContext& c, const TArgs&) {
    bool systemListed = true;
    const std::vector<TPortEntry> ports = c.options.directory.ports(&systemListed);
    if (!systemListed)
        c.err << "vestrima-cli: the system's serial devices could not be listed" << Qt::endl;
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

int cmdScan(TContext& c, const TArgs&) {
    for (const TScanEntry& entry : scanInstruments(c.sessionOptions()))
        c.out << entry.text << Qt::endl;
    return CliOk;
}

int cmdInfo(TContext& c, const TArgs& a) {
    const QString port = TContext::portArgument(a.words[0]);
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
    c.out << "Model: " << session->device().modelName << Qt::endl;
    c.out << "Revision: " << revisionText(revision) << Qt::endl;
    c.out << "Serial number: " << serialNumberText(serial);
    if (serial == 0xFFFFFFFFu)
        c.out << " (not serialised)";
    c.out << Qt::endl;
    return CliOk;
}

int cmdRead(TContext& c, const TArgs& a) {
    const QString port = TContext::portArgument(a.words[0]);
    const std::unique_ptr<TInstrumentSession> session = c.open(port);
    TDevice* device = &session->device();
    session->readAll();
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
    const QString port = TContext::portArgument(a.words[0]);
    const QString path = a.words[1];
    const std::unique_ptr<TInstrumentSession> session = c.open(port);
    TDevice* device = &session->device();
    // A partly read table would save values the instrument does not hold.
    TContext::readAll(*session);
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

TFileSession openWithFile(TContext& c, const TArgs& a) {
    TFileSession f;
    f.port = TContext::portArgument(a.words[0]);
    f.path = a.words[1];
    f.text = readFile(f.path);
    f.session = c.open(f.port);
    checkFile(f.session->device(), f.text, f.path);
    TContext::readAll(*f.session);
    return f;
}

int cmdUpload(TContext& c, const TArgs& a) {
    const TFileSession f = openWithFile(c, a);
    const QString& port = f.port;
    TDevice* device = &f.session->device();
    TCommThread* thread = &f.session->thread();
    // The window refuses such values before they reach the record; here the file goes straight
    // to the registers, so values the coding would wrap or cut stop the upload. The check needs
    // the scale the instrument's revision sets, hence after the read.
    const std::vector<TConfigRangeProblem> problems = configurationRangeProblems(*device, f.text);
    const bool force = a.has("--force");
    for (const TConfigRangeProblem& problem : problems)
        c.err << QStringLiteral("vestrima-cli: %1%2: %3")
                     .arg(force ? QStringLiteral("warning: ") : QString(), f.path, problem.message)
              << Qt::endl;
    if (!problems.empty() && !force)
        fail(CliFile, QStringLiteral("%1: nothing written; --force writes the values as the "
                                     "registers take them")
                          .arg(f.path));
    // The file leaves some fields alone (revision, raw configuration bits, custom limits); they
    // go back as the instrument held them when it was read.
    applyConfiguration(*device, f.text);
    // Stored separately, so a store the instrument does not acknowledge is reported too.
    device->writeAll(*thread, nullptr, false);
    TContext::failOnInvalid(*device, true, QStringLiteral("could not be written; not stored"));
    int written = 0;
    for (const TVariable& v : device->variables)
        written += v.writable ? 1 : 0;
    c.out << QStringLiteral("%1: %2 registers written").arg(port).arg(written) << Qt::endl;
    TCliHistory history(c.err);
    history.recordTable(THistoryKind::Upload, *device, port);
    if (echoNotices > 0)
        c.err << QStringLiteral("vestrima-cli: warning: %1: %2 register(s) answered the write with "
                                "another value; \"read\" shows what the instrument holds")
                     .arg(port)
                     .arg(echoNotices.load())
              << Qt::endl;
    if (a.has("--store")) {
        if (!device->storeConfiguration(*thread))
            fail(CliCommunication,
                 QStringLiteral("%1: the instrument did not acknowledge the store command")
                     .arg(port));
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

int cmdDiff(TContext& c, const TArgs& a) {
    const TFileSession f = openWithFile(c, a);
    const std::vector<TConfigDifference> differences =
        configurationDifferences(f.session->device(), f.text);
    for (const TConfigDifference& d : differences)
        c.out << QStringLiteral("%1: instrument %2, file %3").arg(d.member, d.current, d.file)
              << Qt::endl;
    return differences.empty() ? CliOk : CliDifferences;
}

std::uint8_t registerArgument(const QString& text) {
    const std::optional<std::uint32_t> n = parseNumber(text, 255, false);
    if (!n)
        usage(QStringLiteral("\"%1\" is not a register number (0 to 255)").arg(excerpt(text)));
    return static_cast<std::uint8_t>(*n);
}

int cmdGet(TContext& c, const TArgs& a) {
    const QString port = TContext::portArgument(a.words[0]);
    const std::uint8_t n = registerArgument(a.words[1]);
    const std::unique_ptr<TInstrumentSession> session = c.connect(port);
    bool ok = false;
    const std::uint32_t value = session->thread().readRegister(n, ok);
    if (!ok)
        fail(CliCommunication,
             QStringLiteral("%1: register %2 could not be read").arg(port).arg(n));
    c.out << value << Qt::endl;
    return CliOk;
}

int cmdSet(TContext& c, const TArgs& a) {
    const QString port = TContext::portArgument(a.words[0]);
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
    c.out << echo << Qt::endl;
    // The echo is the register's value from now on; a different one is worth a word, not a
    // failure (a fixed register answers with what it holds).
    if (echo != *value)
        c.err << QStringLiteral("vestrima-cli: warning: %1: register %2 holds %3, not %4")
                     .arg(port)
                     .arg(n)
                     .arg(echo)
                     .arg(*value)
              << Qt::endl;
    return CliOk;
}

int cmdDemo(TContext& c, const TArgs& a) {
    const QString port = TContext::portArgument(a.words[0]);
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
    const QString port = TContext::portArgument(a.words[0]);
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
    TCommThread* thread = &session->thread();
    const std::uint8_t n = device->model()->serialRegister;
    c.out << QStringLiteral("%1: writing serial number %2 (year %3, number %4) to register %5")
                 .arg(port, serialNumberText(value))
                 .arg(year)
                 .arg(number)
                 .arg(n)
          << Qt::endl;
    std::uint32_t echo = 0;
    try {
        echo = device->writeRegister(*thread, n, value);
    } catch (const TError& e) {
        fail(CliCommunication,
             QStringLiteral("%1: register %2: %3").arg(port).arg(n).arg(e.message()));
    }
    // An instrument that did not take the number must not be told to keep it.
    if (echo != value)
        fail(CliCommunication, QStringLiteral("%1: register %2 holds %3/%4 after writing %5/%6; "
                                              "not stored")
                                   .arg(port)
                                   .arg(n)
                                   .arg(echo >> 16)
                                   .arg(echo & 0xFFFF)
                                   .arg(value >> 16)
                                   .arg(value & 0xFFFF));
    if (!device->storeConfiguration(*thread))
        fail(CliCommunication,
             QStringLiteral("%1: the instrument did not acknowledge the store command").arg(port));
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

struct TCommand {
    const char* name;
    QStringList positionals; // their names, for the usage message
    QStringList flags;       // the flags the command allows
    int (*run)(TContext&, const TArgs&);
    // A command that parses its own words (options with values) runs here instead.
    int (*runWords)(TContext&, const QStringList&) = nullptr;
};

int runFlash(TContext& c, const QStringList& words) {
    TFlashOptions flash;
    flash.readTimeoutMs = c.options.readTimeoutMs;
    flash.openTimeoutMs = c.options.openTimeoutMs;
    flash.sleeper = c.options.sleeper;
    flash.directory = c.options.directory;
    return runFlashCommand(words, c.out, c.err, flash);
}

int runCalibrate(TContext& c, const QStringList& words) {
    return runCalibrateCommand(words, c.out, c.err, calibrateOptions(c.options));
}

const std::vector<TCommand>& commands() {
    static const std::vector<TCommand> table{
        {"ports", {}, {}, cmdPorts},
        {"scan", {}, {}, cmdScan},
        {"info", {"PORT"}, {}, cmdInfo},
        {"read", {"PORT"}, {"--json"}, cmdRead},
        {"save", {"PORT", "FILE"}, {}, cmdSave},
        {"upload", {"PORT", "FILE"}, {"--store", "--force"}, cmdUpload},
        {"diff", {"PORT", "FILE"}, {}, cmdDiff},
        {"get", {"PORT", "N"}, {}, cmdGet},
        {"set", {"PORT", "N", "VALUE"}, {}, cmdSet},
        {"demo", {"PORT", "on|off"}, {}, cmdDemo},
        {"serialize", {"PORT", "YEAR", "NUMBER"}, {}, cmdSerialize},
        {"history",
         {"SERIAL"},
         {"--json"},
         [](TContext& c, const TArgs& a) {
             return runHistoryCommand(a.words[0], a.has("--json"), c.out, c.err);
         }},
        {"password",
         {},
         {},
         [](TContext& c, const TArgs&) { return runPasswordCommand(c.out, c.err); }},
        // These two parse their own words.
        {"calibrate", {}, {}, nullptr, runCalibrate},
        {"flash", {}, {}, nullptr, runFlash},
        {"certificate",
         {},
         {},
         nullptr,
         [](TContext& c, const QStringList& words) {
             return runCertificateCommand(words, c.out, c.err);
         }},
    };
    return table;
}

int dispatch(TContext& c, const QStringList& args) {
    qsizetype i = 0;
    bool trace = false;
    for (; i < args.size() && args[i].startsWith(QLatin1String("--")); ++i) {
        if (args[i] == QLatin1String("--trace"))
            trace = true;
        else if (args[i] == QLatin1String("--help"))
            return c.out << helpText, CliOk;
        else
            usage(QStringLiteral("unknown option %1").arg(excerpt(args[i])));
    }
    if (args.contains(QStringLiteral("--help")) || args.contains(QStringLiteral("-h")))
        return c.out << helpText, CliOk;
    if (i >= args.size())
        usage(QStringLiteral("no command given"));

    const QString name = args[i];
    const QStringList rest = args.mid(i + 1);
    const auto command =
        std::find_if(commands().begin(), commands().end(),
                     [&](const TCommand& cmd) { return name == QLatin1String(cmd.name); });
    if (command == commands().end())
        usage(QStringLiteral("unknown command \"%1\"").arg(excerpt(name)));

    const TTraceScope traceScope(trace, c.err);
    if (command->runWords)
        return command->runWords(c, rest);

    TArgs parsed;
    for (const QString& word : rest) {
        // A lone "-" or a negative number is a value, not a flag.
        if (word.startsWith(QLatin1String("--"))) {
            if (!command->flags.contains(word))
                usage(QStringLiteral("%1 does not take %2").arg(name, excerpt(word)));
            parsed.flags.insert(word);
        } else {
            parsed.words << word;
        }
    }
    if (parsed.words.size() != command->positionals.size()) {
        QString synopsis = name;
        for (const QString& p : command->positionals)
            synopsis += QLatin1Char(' ') + p;
        for (const QString& f : command->flags)
            synopsis += QStringLiteral(" [%1]").arg(f);
        usage(QStringLiteral("usage: vestrima-cli %1").arg(synopsis));
    }
    return command->run(c, parsed);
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
