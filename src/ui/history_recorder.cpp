#include "ui/history_recorder.h"

#include "config/config_file.h"
#include "i18n/translator.h"
#include "link/errors.h"
#include "model/device.h"
#include "ui/message_interface.h"

#include <QCoreApplication>
#include <QLoggingCategory>

namespace {
Q_LOGGING_CATEGORY(lcHistory, "vestrima.ui.history")
} // namespace

THistoryRecorder& THistoryRecorder::instance() {
    static THistoryRecorder recorder;
    // The database closes with the application, while the toolkit's database registry still
    // exists; the end of the program would be too late.
    static const bool closesWithApplication = [] {
        qAddPostRoutine([] { instance().reset(); });
        return true;
    }();
    Q_UNUSED(closesWithApplication);
    return recorder;
}

THistoryRecorder::~THistoryRecorder() = default;

void THistoryRecorder::reset() {
    db.reset();
    openTried = false;
    told = false;
    session = 0;
    sessionSerial = 0;
}

void THistoryRecorder::unavailable(QWidget* parent, const QString& reason) {
    qCWarning(lcHistory).noquote() << "history not recorded:" << reason;
    if (told)
        return;
    told = true;
    const TTranslator& t = TTranslator::instance();
    messages().notify(parent, t.message("MSG_HISTORY_UNAVAILABLE").arg(reason),
                      t.message("MSG_HISTORY_UNAVAILABLE_C"));
}

THistoryStore* THistoryRecorder::store(QWidget* parent) {
    if (db || openTried)
        return db.get();
    // One attempt per run: a database that is not there does not cost every operation a wait.
    // One that another program holds locked for a moment is tried again at the next record.
    openTried = true;
    try {
        db = std::make_unique<THistoryStore>(historyConnectionFromSettings(), historyRecordWait);
    } catch (const THistoryBusy& e) {
        openTried = false;
        unavailable(parent, e.message());
    } catch (const TError& e) {
        unavailable(parent, e.message());
    }
    return db.get();
}

template <class Call> bool THistoryRecorder::write(QWidget* parent, Call&& call) {
    THistoryStore* open = store(parent);
    if (!open)
        return false;
    try {
        call(*open);
        return true;
    } catch (const TError& e) {
        unavailable(parent, e.message());
    }
    return false;
}

void THistoryRecorder::recordSnapshot(QWidget* parent, THistoryKind kind, TDevice& device) {
    THistoryEntry entry;
    entry.kind = kind;
    entry.instrument = historyInstrumentOf(device, device.portName);
    entry.registers = historyRegistersOf(device);
    try {
        entry.configuration = configurationText(device);
    } catch (const TError& e) {
        // The registers still tell what the instrument held.
        qCWarning(lcHistory).noquote() << "configuration not recorded:" << e.message();
    }
    write(parent, [&](THistoryStore& s) { s.record(entry); });
}

void THistoryRecorder::recordEvent(QWidget* parent, THistoryKind kind,
                                   const THistoryInstrument& instrument, const QString& detail) {
    THistoryEntry entry;
    entry.kind = kind;
    entry.instrument = instrument;
    entry.detail = detail;
    write(parent, [&](THistoryStore& s) { s.record(entry); });
}

void THistoryRecorder::addCalibrationPoint(QWidget* parent, TDevice& device,
                                           const TCalibrationPointRecord& point) {
    const THistoryInstrument instrument = historyInstrumentOf(device, device.portName);
    // A point of another instrument does not join the session of the one before.
    if (session != 0 && sessionSerial != instrument.serial)
        finishCalibration(parent);
    write(parent, [&](THistoryStore& s) {
        if (session == 0) {
            session = s.beginCalibration(instrument, historyTechnician());
            sessionSerial = instrument.serial;
        }
        s.addCalibrationPoint(session, point);
    });
}

void THistoryRecorder::finishCalibration(QWidget* parent) {
    if (session == 0)
        return;
    const qint64 ending = session;
    session = 0;
    sessionSerial = 0;
    write(parent, [&](THistoryStore& s) { s.finishCalibration(ending); });
}
