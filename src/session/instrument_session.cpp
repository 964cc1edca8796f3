/*
 * Lists scanned ports with their models and runs one instrument session over a TCommThread worker.
 * The session state is portName, worker, instrument and the identity pair identifiedKind and
 * identifiedOpens. connect must come before identify (open does both), and attach takes their
 * place when a scan has already named the model. stillSameInstrument compares the worker's open
 * count with the count recorded at identification, so an identification exchange is sent only
 * after the port was reopened. connect and attach call close first, so a session holds at most one
 * worker and one model object.
 */
#include "session/instrument_session.h"

#include "link/comm_thread.h"
#include "link/open_failure.h"
#include "link/port_directory.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

namespace {
const QString ModelSeparator = QStringLiteral(" - ");

// A port name as its letters and the number that ends it ("COM12": "com", 12); -1 without one.
std::pair<QString, qint64> portKey(const QString& text) {
    // The key is taken from the port part only, so "COM3 - R-GAUGE" and "COM3" both give ("com",
    // 3).
    const qsizetype separator = text.indexOf(ModelSeparator);
    const QString port = separator < 0 ? text : text.left(separator);
    qsizetype digits = port.size();
    while (digits > 0 && port[digits - 1].isDigit())
        --digits;
    bool ok = false;
    // A name with no trailing digits ("LPT") gives an empty string here, so toLongLong fails and
    // the number is -1, which sorts such ports before numbered ones with the same letters.
    const qint64 number = port.mid(digits).toLongLong(&ok);
    return {port.left(digits).toLower(), ok ? number : -1};
}

// COM2 before COM10, as a technician counts the ports; letter case does not count.
bool comesBefore(const QString& a, const QString& b) {
    const auto keyA = portKey(a);
    const auto keyB = portKey(b);
    // The letters are compared first, then the number: ("com", 2) comes before ("com", 10),
    // whereas plain text order would put "COM10" first.
    if (keyA != keyB)
        return keyA < keyB;
    // Equal keys, such as "COM3" and "com3 - K-BAROSTAT", fall back to case-insensitive text
    // order, so the bare port name comes before the same port with a model.
    return a.compare(b, Qt::CaseInsensitive) < 0;
}
} // namespace

TScanResult describeProbes(const TPortProbes& probes) {
    TScanResult result;
    result.reserve(probes.size());
    for (const TPortProbe& probe : probes) {
        // A probe with no code (nothing answered) or with a code that no model has is listed under
        // the bare port name and has no descriptor.
        const TModelRow* row = probe.identCode ? modelByIdentCode(*probe.identCode) : nullptr;
        if (!row) {
            result.push_back({probe.portName, std::nullopt});
            continue;
        }
        const QString name = QString::fromLatin1(row->name);
        result.push_back({probe.portName + ModelSeparator + name,
                          TInstrumentDescriptor{name, probe.portName, row->kind}});
    }
    // The stable sort keeps the probes' own order among entries that the comparison finds equal.
    std::stable_sort(result.begin(), result.end(), [](const TScanEntry& a, const TScanEntry& b) {
        return comesBefore(a.text, b.text);
    });
    return result;
}

QString portOfScanText(const QString& text) {
    const qsizetype separator = text.indexOf(ModelSeparator);
    return separator < 0 ? text : text.left(separator);
}

TScanResult scanInstruments(const TSessionOptions& options, const std::function<void()>& waiting) {
    TCommThread scanner(options.readTimeoutMs, options.directory);
    scanner.start();
    scanner.requestScan();
    if (waiting) {
        while (scanner.scanPending()) {
            waiting();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    } else {
        scanner.waitForScan();
    }
    TScanResult result = describeProbes(scanner.takeScanResult());
    // The worker is stopped and joined only after its result has been taken, and before the local
    // scanner is destroyed at return.
    scanner.terminate();
    scanner.waitFor();
    return result;
}

TInstrumentSession::TInstrumentSession(TSessionOptions options_) : options(options_) {}

TInstrumentSession::~TInstrumentSession() = default;

void TInstrumentSession::connect(const QString& port) {
    // The previous worker and model object are released before the new port name is stored.
    close();
    portName = port;
    // A COM name the machine does not have would only be retried until the time-out.
    if (TPortDirectory::comNumber(port) != 0 && options.directory.devicePath(port).isEmpty()) {
        TOpenFailure missing;
        missing.reason = TOpenFailure::Reason::NoSuchPort;
        missing.port = port;
        throw TSessionError(TSessionError::Cause::Port, openFailureText(missing));
    }
    worker = std::make_unique<TCommThread>(options.readTimeoutMs, options.directory);
    worker->setPort(port);
    worker->start();
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(options.openTimeoutMs);
    // The wait ends at openTimeoutMs from now. The message uses the worker's recorded open failure
    // when there is one, and otherwise reports a time-out.
    if (!worker->waitUntilOpen(deadline)) {
        const TOpenFailure failure = worker->lastOpenFailure();
        throw TSessionError(
            TSessionError::Cause::Port,
            failure.failed() ? openFailureText(failure)
                             : QStringLiteral("cannot open %1: it did not open in time").arg(port));
    }
}

TDevice& TInstrumentSession::identify() {
    // Counted before the exchange: a reopen while it runs is asked about again at the next
    // check rather than taken for the instrument that answered.
    const unsigned opens = thread().openCount();
    const std::optional<std::uint32_t> code = thread().identify();
    if (!code)
        throw TSessionError(TSessionError::Cause::NoAnswer,
                            QStringLiteral("no instrument answered on port %1").arg(portName));
    const TModelRow* row = modelByIdentCode(*code);
    if (!row)
        throw TSessionError(TSessionError::Cause::UnknownModel,
                            QStringLiteral("unknown instrument (identification code %1) on port %2")
                                .arg(*code)
                                .arg(portName));
    instrument = makeDevice({QString::fromLatin1(row->name), portName, row->kind});
    // A sleeper given in the options replaces the one makeDevice set; a null sleeper leaves that
    // one in place.
    if (options.sleeper)
        instrument->sleeper = options.sleeper;
    // Kind and open count are stored together under the lock, because stillSameInstrument may read
    // them from the worker's thread.
    const std::lock_guard lock(identityLock);
    identifiedKind = row->kind;
    identifiedOpens = opens;
    return *instrument;
}

TDevice& TInstrumentSession::open(const QString& port) {
    connect(port);
    return identify();
}

void TInstrumentSession::attach(const QString& port, TModelKind kind) {
    close();
    portName = port;
    worker = std::make_unique<TCommThread>(options.readTimeoutMs, options.directory);
    worker->start();
    worker->setPort(port);
    const std::lock_guard lock(identityLock);
    identifiedKind = kind;
    // Setting the count to 1 makes the worker's first open stand for the identified instrument:
    // while openCount is 1, stillSameInstrument returns Same without sending anything.
    identifiedOpens = 1;
}

TInstrumentCheck TInstrumentSession::stillSameInstrument() {
    TCommThread& w = thread();
    std::optional<TModelKind> kind;
    unsigned known = 0;
    {
        const std::lock_guard lock(identityLock);
        kind = identifiedKind;
        known = identifiedOpens;
    }
    if (!kind)
        throw TSessionError(TSessionError::Cause::NoAnswer,
                            QStringLiteral("no instrument identified on port %1").arg(portName));
    const unsigned opens = w.openCount();
    // An unchanged count means no reopen since identification, so nothing is sent.
    if (opens == known)
        return TInstrumentCheck::Same;
    const std::optional<std::uint32_t> code = w.identify();
    if (!code)
        return TInstrumentCheck::NoAnswer;
    const TModelRow* row = modelByIdentCode(*code);
    // A mismatch leaves identifiedOpens as it was. For example, with known 1 and opens 2, the next
    // call again sees 2 against 1 and identifies again.
    if (!row || row->kind != *kind)
        return TInstrumentCheck::OtherModel;
    const std::lock_guard lock(identityLock);
    identifiedOpens = opens;
    return TInstrumentCheck::Same;
}

void TInstrumentSession::close() {
    // The worker first: a job still running may ask what was identified.
    if (worker) {
        worker->terminate();
        worker->waitFor();
        worker.reset();
    }
    instrument.reset();
    {
        const std::lock_guard lock(identityLock);
        identifiedKind.reset();
        identifiedOpens = 0;
    }
    portName.clear();
}

std::vector<const TVariable*> TInstrumentSession::readAll(TProgressIndicator* progress) {
    TDevice& d = device();
    d.readAll(thread(), progress);
    std::vector<const TVariable*> unread;
    // The pointers point into the model object's list, so they are valid only while that object
    // lives; close or another identify destroys it.
    for (const TVariable& v : d.variables) {
        if (!v.valid)
            unread.push_back(&v);
    }
    return unread;
}

TCommThread& TInstrumentSession::thread() {
    // Every use of the port goes through this check, so a call before connect or attach, or after
    // close, raises a Port error.
    if (!worker)
        throw TSessionError(TSessionError::Cause::Port, QStringLiteral("no port connected"));
    return *worker;
}

TDevice& TInstrumentSession::device() {
    if (!instrument)
        throw TSessionError(TSessionError::Cause::NoAnswer,
                            QStringLiteral("no instrument identified on port %1").arg(portName));
    return *instrument;
}
