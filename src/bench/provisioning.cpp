/*
 * Provisions one instrument per call. TProvisioning opens the port's session, checks that the
 * configuration fits the model, reads the table, writes the configuration and compares it on
 * read-back, then keeps or gives a serial number and stores everything in one store. Serial
 * numbers come from a history store opened on first need, and each reservation ends as used or
 * spoiled. Journal records follow the instrument, and a history that cannot be written only adds
 * to the reason of a passed outcome. TProvisionJob runs provisionInstrument on one thread per
 * port, hands outcomes over under its mutex, and can keep a worker polling stillOnPort until the
 * instrument leaves.
 */
#include "bench/provisioning.h"

#include "bench/instrument_setup.h"
#include "config/config_file.h"
#include "config/serial_number.h"
#include "history/history_journal.h"
#include "link/comm_thread.h"
#include "link/errors.h"
#include "link/tarvik_client.h"
#include "model/device.h"
#include "model/register_coding.h"

#include <QStringList>
#include <chrono>
#include <memory>

namespace {

// A serial register that reads this value goes to giveSerial rather than keepSerial, even without
// reserialize.
constexpr std::uint32_t unserialised = 0xFFFFFFFFu;

// A failure of one step: the instrument failed, and the text says why.
struct TStepFailure {
    QString reason;
};

// Unwinds to run(), which turns the reason into a failed outcome; a TError from the session or the
// history takes the same route.
[[noreturn]] void failStep(const QString& reason) {
    throw TStepFailure{reason};
}

// The serial-number register as the model object holds it now: the number written past the
// read goes into the table, so the records show the instrument as it left.
void holdSerial(TDevice& device, std::uint32_t value) {
    // Every variable whose number matches the model's serial register is updated and marked valid,
    // so the recordTable that follows sees the stored number without another read.
    for (TVariable& v : device.variables) {
        if (v.number == device.model()->serialRegister) {
            v.value = value;
            v.valid = true;
        }
    }
}

// Used once: run() is called on a fresh instance, and written, store and historyWarning build up
// across its steps.
class TProvisioning {
public:
    TProvisioning(const TProvisionSettings& settings_, const QString& port)
        : settings(settings_), session(settings_.session),
          journal([this](const QString& why) { historyWarning = why; }, settings_.connection) {
        outcome.port = port;
    }

    TProvisionOutcome run() {
        try {
            // A false identify has already set result and reason, and the history warning is not
            // added in that case.
            if (!identify())
                return outcome;
            configure();
            outcome.result = TProvisionResult::Passed;
        } catch (const TStepFailure& f) {
            failed(f.reason);
        } catch (const TError& e) {
            failed(e.message());
        }
        // The records serve the instrument and never fail it; a bench whose history cannot be
        // written learns it with the result.
        if (!historyWarning.isEmpty() && outcome.result == TProvisionResult::Passed)
            outcome.reason =
                QStringLiteral("not recorded in the instrument history: ") + historyWarning;
        return outcome;
    }

private:
    void failed(const QString& reason) {
        outcome.result = TProvisionResult::Failed;
        // The line of the instrument names its port already.
        const QString named = outcome.port + QStringLiteral(": ");
        // Example: on port COM3, the reason "COM3: register 5 reads ..." becomes "register 5 reads
        // ...". A reason without that prefix is kept whole.
        outcome.reason = reason.startsWith(named) ? reason.mid(named.size()) : reason;
        // A failed outcome never carries a serial, even when the failure came after the store.
        outcome.serial.reset();
        // What was written stays in the instrument until it is switched off.
        if (written)
            journal.recordTable(THistoryKind::Upload, session.device(), outcome.port);
    }

    // False when there is nothing to provision on the port (the outcome says why).
    bool identify() {
        try {
            // Opening identifies the model. A model the program does not know is skipped; any
            // other session error means nothing usable answered on the port.
            session.open(outcome.port);
        } catch (const TSessionError& e) {
            outcome.reason = e.message();
            outcome.result = e.cause() == TSessionError::Cause::UnknownModel
                                 ? TProvisionResult::Skipped
                                 : TProvisionResult::NoInstrument;
            return false;
        }
        TDevice& device = session.device();
        outcome.model = device.modelKind;
        outcome.modelName = device.modelName;
        try {
            // The file's Device member must name this model. WrongModel skips the instrument
            // untouched, and any other fault of the file fails it before anything is read or
            // written.
            checkConfigurationFor(device, settings.configuration);
        } catch (const TConfigFileError& e) {
            outcome.result = e.reason == TConfigFileError::WrongModel ? TProvisionResult::Skipped
                                                                      : TProvisionResult::Failed;
            outcome.reason = QStringLiteral("the file does not fit: ") + e.message();
            return false;
        }
        return true;
    }

    void readTable(const QString& outcomeText) {
        // outcomeText is passed to both checks as the tail of their failure messages.
        session.readAll();
        requireValidRegisters(session.device(), false,
                              QStringLiteral("did not answer; ") + outcomeText);
        requireSameInstrument(session, outcomeText);
    }

    void configure() {
        TDevice& device = session.device();
        const TModelRow& row = *device.model();
        readTable(QStringLiteral("nothing written"));
        // Revision and serial come from the table read before any write, so serialBefore is what
        // the instrument carried on arrival.
        outcome.revision = registerValue(device.variables, row.revisionRegister);
        const std::uint32_t serialBefore = registerValue(device.variables, row.serialRegister);

        // The same checks as a single upload; a production run has no --force.
        const std::vector<TConfigRangeProblem> problems =
            configurationRangeProblems(device, settings.configuration);
        // Only the first range problem is reported. Failing here leaves written false, so no table
        // is recorded.
        if (!problems.empty())
            failStep(QStringLiteral("nothing written: %1").arg(problems.front().message));
        // Set before the write, because a write that throws partway may already have changed
        // registers; failed() then records the table as it stands.
        written = true;
        std::vector<TWrittenRegister> sent;
        writeConfiguration(session, settings.configuration, nullptr, &sent);

        // What the instrument holds now, compared with what was written before it is told to
        // keep it. Only that: the calibration words a file may carry are never written and
        // belong to each instrument.
        const std::vector<TRegisterMismatch> mismatches = verifyWrittenRegisters(session, sent);
        if (!mismatches.empty())
            failStep(QStringLiteral("read back, it differs from what was written: %1; not stored")
                         .arg(mismatchesText(mismatches)));
        requireSameInstrument(session, QStringLiteral("not stored"));

        // An instrument with a serial keeps it unless reserialize is set; one reading unserialised
        // always gets a new number.
        if (serialBefore != unserialised && !settings.reserialize)
            keepSerial(serialBefore);
        else
            giveSerial();
        // The table as the instrument keeps it, under the number it left with.
        written = false;
        // written was cleared first, so a failure from here on does not make failed() record the
        // table a second time.
        journal.recordTable(THistoryKind::Upload, device, outcome.port);
        journal.recordEvent(THistoryKind::Store, historyInstrumentOf(device, outcome.port),
                            QStringLiteral("configuration stored"));
        // A kept number was already claimed in the history, so only a given number gets a
        // SerialNumber event.
        if (!outcome.serialKept)
            journal.recordEvent(THistoryKind::SerialNumber,
                                historyInstrumentOf(device, outcome.port),
                                QStringLiteral("serial %1").arg(serialNumberText(*outcome.serial)));
    }

    // Opened on first use only, so an instrument that fails before its serial step never opens the
    // history store. An open that throws fails the step with nothing stored.
    THistoryStore& allocation() {
        if (!store) {
            try {
                store = std::make_unique<THistoryStore>(settings.connection());
            } catch (const TError& e) {
                failStep(QStringLiteral("no serial number could be given: %1; not stored")
                             .arg(e.message()));
            }
        }
        return *store;
    }

    void keepSerial(std::uint32_t value) {
        // Claimed, so that the allocation never hands the number to another instrument.
        try {
            // The register holds the year as an offset from SerialYearFirst in its high 16 bits
            // and the number in its low 16. For example, 0x00030005 gives year SerialYearFirst + 3
            // and number 5.
            allocation().claimSerialNumber(session.device().modelKind,
                                           int(SerialYearFirst + (value >> 16)), value & 0xFFFF,
                                           outcome.port);
        } catch (const TError& e) {
            failStep(QStringLiteral("its serial number %1 could not be claimed: %2; not stored")
                         .arg(serialNumberText(value), e.message()));
        }
        // The claim comes before storing: a number that cannot be claimed fails the instrument
        // with the configuration written but not stored.
        storeConfiguration(session);
        outcome.serial = value;
        outcome.serialKept = true;
    }

    void giveSerial() {
        TDevice& device = session.device();
        const int year = settings.serialYear;
        std::optional<std::uint32_t> number;
        try {
            // Reserved under the settings' year, not the year an old number of the instrument
            // carried.
            number = allocation().reserveSerialNumber(device.modelKind, year, outcome.port);
        } catch (const TError& e) {
            failStep(
                QStringLiteral("no serial number could be given: %1; not stored").arg(e.message()));
        }
        // nullopt means every number of that year for this model is given out; nothing has reached
        // the serial register yet.
        if (!number)
            failStep(QStringLiteral("every serial number of %1 for the %2 is given out; not "
                                    "stored")
                         .arg(year)
                         .arg(device.modelName));
        const std::uint32_t value = *serialRegisterValue(year, *number);
        try {
            writeSerialNumber(session, value);
            bool ok = false;
            const std::uint8_t n = device.model()->serialRegister;
            // The register is read through the thread, not the session's table, so the comparison
            // sees what the instrument answers.
            const std::uint32_t back = session.thread().readRegister(n, ok);
            if (!ok)
                throw TError(QStringLiteral("%1: register %2 did not answer when read back; not "
                                            "stored")
                                 .arg(outcome.port)
                                 .arg(n));
            // Both read-back failures are raised as TError, so they join write and store errors in
            // the spoiled path below.
            if (back != value)
                throw TError(QStringLiteral("%1: register %2 reads %3 after writing %4; not stored")
                                 .arg(outcome.port)
                                 .arg(n)
                                 .arg(serialNumberText(back), serialNumberText(value)));
            storeConfiguration(session);
        } catch (const TError& e) {
            // Any TError between the reservation and the store spoils the number. settle swallows
            // history errors, so failStep still reports the original message.
            outcome.spoiledSerial = value;
            settle(*number, TSerialState::Spoiled, e.message());
            failStep(QStringLiteral("%1 (serial number %2 spoiled)")
                         .arg(e.message(), serialNumberText(value)));
        }
        // Marked used only after the store succeeded. A settle that fails leaves a history warning
        // on the passed result.
        settle(*number, TSerialState::Used, {});
        holdSerial(device, value);
        outcome.serial = value;
    }

    // History errors only become historyWarning, so a mark that cannot be written never changes
    // the instrument's result.
    void settle(std::uint32_t number, TSerialState state, const QString& reason) {
        try {
            allocation().settleSerialNumber(session.device().modelKind, settings.serialYear, number,
                                            state, reason);
        } catch (const TError& e) {
            // The number stays reserved, which gives it out no more than spoiled would.
            historyWarning = e.message();
        }
    }

    const TProvisionSettings& settings;
    TInstrumentSession session;
    THistoryJournal journal;
    // Created by allocation() on first need, then reused for every later claim, reserve and settle
    // for this instrument.
    std::unique_ptr<THistoryStore> store;
    TProvisionOutcome outcome;
    // The latest history failure; it only appears in the reason of a passed outcome.
    QString historyWarning;
    bool written = false; // registers (perhaps some) written and not recorded yet
};

} // namespace

QString provisionResultName(TProvisionResult result) {
    switch (result) {
    case TProvisionResult::Passed:
        return QStringLiteral("passed");
    case TProvisionResult::Failed:
        return QStringLiteral("failed");
    case TProvisionResult::Skipped:
        return QStringLiteral("skipped");
    case TProvisionResult::NoInstrument:
        return QStringLiteral("no instrument");
    }
    // Values outside the four named ones give an empty string.
    return {};
}

TProvisionRecord TProvisionOutcome::record() const {
    TProvisionRecord r;
    r.port = port;
    r.model = model;
    r.modelName = modelName;
    r.serial = serial;
    r.revision = revision;
    // A port where no instrument answered failed as far as the batch is concerned.
    r.result = provisionResultName(
        result == TProvisionResult::NoInstrument ? TProvisionResult::Failed : result);
    r.reason = reason;
    return r;
}

TProvisionOutcome provisionInstrument(const TProvisionSettings& settings, const QString& port) {
    // Each call builds its own provisioning state and session, so calls for different ports share
    // only the settings.
    TProvisioning provisioning(settings, port);
    return provisioning.run();
}

bool stillOnPort(const TSessionOptions& options, const TProvisionOutcome& done) {
    // Opens its own client, separate from any session, and closes the port before returning
    // whenever it opened.
    TTarvikClient client(options.readTimeoutMs, options.directory);
    client.setPortName(done.port);
    if (!client.openPort())
        return false;
    bool same = false;
    // An instrument that gives no identification answer counts as gone.
    if (const std::optional<std::uint32_t> code = client.identify()) {
        const TModelRow* row = modelByIdentCode(*code);
        same = row && row->kind == done.model;
        // An instrument swapped for another of its model between two looks carries another
        // serial number than the one this one left with.
        if (same && done.serial) {
            bool ok = false;
            const std::uint32_t serial = client.readRegister(row->serialRegister, ok);
            // A serial read that does not answer still counts as the same instrument; only a
            // different number that is answered counts as a swap.
            same = !ok || serial == *done.serial;
        }
    } else {
        same = false;
    }
    client.closePort();
    return same;
}

TProvisionJob::TProvisionJob(TProvisionSettings settings_) : settings(std::move(settings_)) {}

TProvisionJob::~TProvisionJob() {
    stop();
    // Threads are moved out under the lock and joined outside it, because each worker takes the
    // same mutex to report its end and would wait forever on a join held under it.
    std::map<QString, std::thread> all;
    {
        std::lock_guard lock(mutex);
        all.swap(threads);
    }
    for (auto& [port, thread] : all)
        thread.join();
}

bool TProvisionJob::start(const QString& port, bool waitUntilGone) {
    std::lock_guard lock(mutex);
    // A port still in threads refuses a new worker, even when its worker has ended, until
    // takeOutcomes reaps it.
    if (threads.count(port) != 0)
        return false;
    // The worker captures this, so the job must outlive it; the destructor's joins make sure it
    // does.
    threads.emplace(port, std::thread([this, port, waitUntilGone] {
                        const TProvisionOutcome done = provisionInstrument(settings, port);
                        {
                            std::lock_guard lock(mutex);
                            // The outcome is handed over before any watching, so takeOutcomes sees
                            // it while the worker may still be polling the port.
                            outcomes.push_back(done);
                        }
                        changed.notify_all();
                        // A port with no instrument is not watched: its worker ends at once, and
                        // once reaped the port can be started again.
                        if (waitUntilGone && done.result != TProvisionResult::NoInstrument) {
                            // The instrument stays on the bench until it is unplugged or switched
                            // off.
                            while (!stopping && stillOnPort(settings.session, done)) {
                                std::unique_lock lock(mutex);
                                // The stopping predicate lets stop() cut the 300 ms pause short;
                                // any other notification only makes the wait recheck it.
                                changed.wait_for(lock, std::chrono::milliseconds(300),
                                                 [this] { return bool(stopping); });
                            }
                        }
                        {
                            std::lock_guard lock(mutex);
                            // After this the thread never takes the mutex again, so reap can join
                            // it while holding the mutex.
                            ended.push_back(port);
                        }
                        changed.notify_all();
                    }));
    return true;
}

void TProvisionJob::reap() {
    // Called with the mutex held; the ended threads have nothing left to do but return.
    for (const QString& port : ended) {
        auto it = threads.find(port);
        if (it != threads.end()) {
            it->second.join();
            threads.erase(it);
        }
    }
    ended.clear();
}

bool TProvisionJob::busy(const QString& port) const {
    std::lock_guard lock(mutex);
    // A worker counts as busy until it ends, not until it is reaped.
    return threads.count(port) != 0 && std::find(ended.begin(), ended.end(), port) == ended.end();
}

int TProvisionJob::workers() const {
    std::lock_guard lock(mutex);
    // Every port in ended is still in threads until reap removes both, so the difference counts
    // the workers still running.
    return int(threads.size() - ended.size());
}

std::vector<TProvisionOutcome> TProvisionJob::takeOutcomes(int timeoutMs) {
    std::unique_lock lock(mutex);
    // Returns as soon as an outcome or an ended worker is waiting, or after timeoutMs. Reaping
    // runs either way, so ended workers are joined even when no outcome came.
    changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                     [this] { return !outcomes.empty() || !ended.empty(); });
    reap();
    std::vector<TProvisionOutcome> out;
    out.swap(outcomes);
    return out;
}

void TProvisionJob::stop() {
    // Workers check stopping only while watching, so one inside provisionInstrument finishes its
    // instrument first.
    stopping = true;
    changed.notify_all();
}
