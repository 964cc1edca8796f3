// The instrument history from the main window, against simulated instruments and a real SQLite
// file in a temporary folder: what reads, uploads and calibrations record, the history view with
// its comparisons and restore, the certificates, and a database that cannot be opened.

#include "support/window_fixture.h"

#include "config/config_file.h"
#include "config/form_numbers.h"
#include "history/history_store.h"
#include "i18n/translator.h"
#include "model/device.h"
#include "model/register_coding.h"
#include "support/signing_key.h"
#include "support/small_disk.h"
#include "ui/accessible_names.h"
#include "ui/application.h"
#include "ui/calibration_details_form.h"
#include "ui/history_differences.h"
#include "ui/history_form.h"
#include "ui/history_recorder.h"
#include "ui/history_view.h"
#include "ui/laboratory_form.h"
#include "ui/translate_form.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QSettings>
#include <QSpinBox>
#include <QTreeWidget>
#include <QtTest>

using Kind = TScriptedMessageInterface::Kind;
using vsim::Model;

// Registers `Model` with the meta-type system, so the data-driven cases can put it in a `QTest`
// column and read it back with `QFETCH`.
Q_DECLARE_METATYPE(Model)

namespace {

// Looks the key up in whatever language the translator has open at that moment, so the checks
// built on it follow the window's current language instead of a fixed English text.
QString message(const char* key) {
    return TTranslator::instance().message(QString::fromLatin1(key));
}

// The user settings are private to the test run; the history goes where a case puts it.
void setHistoryDatabase(const QString& path) {
    // The path is written and synced before the recorder is reset, so the setting is already on
    // storage when the recorder starts over. The bench's destructor passes an empty path, so one
    // case's database setting is not left behind for the next.
    QSettings settings("Tarvik", "Vestrima");
    settings.setValue("History/Database", path);
    settings.sync();
    THistoryRecorder::instance().reset();
}

// One simulated instrument, the windows connected to it at the service level, and the history
// in a fresh SQLite file.
class THistoryBench {
public:
    // Members are built in declaration order (folder, ports, model, sim, w), not in the order of
    // this list. That is why `folder.filePath` can be used here. The comma expression in `w`'s
    // initialiser runs `setHistoryDatabase` first, so the history path is set before the windows
    // exist; only the `QStringList` is handed to `w`. An empty `database` means the file
    // `history.sqlite` in the bench's own temporary folder.
    explicit THistoryBench(Model model_, const QString& database = {})
        : model(model_), sim(ports.add("COM3", model_)),
          w((setHistoryDatabase(database.isEmpty() ? folder.filePath("history.sqlite") : database),
             QStringList{"-Service"})) {
        // Every case checks `connected` before anything else, because most helpers below assume a
        // current device.
        connected = w.connectTo(entryOf(model));
    }
    // Closes any history form and the main window, then clears the database setting. Members are
    // destroyed in reverse order after this body, so `w` goes before `folder` deletes the
    // temporary directory that holds the SQLite file.
    ~THistoryBench() {
        if (THistoryForm* form = historyForm())
            form->hide();
        w.main().hide();
        setHistoryDatabase(QString());
    }

    // Dereferences the current device without a check, so this is only meaningful once `connected`
    // is true.
    TDevice& device() { return *w.main().currentDevice(); }
    std::uint32_t serial() {
        // The serial number is the value of the model's serial register in the window's copy of
        // the variables; the store files entries under this number.
        return registerValue(device().variables, device().model()->serialRegister);
    }
    THistoryStore& store() { return *THistoryRecorder::instance().store(nullptr); }
    // In the first case the store gives the newest entry first ("store", "upload", "read"), and
    // the cases index it that way.
    std::vector<THistoryEntry> entries() { return store().entries(serial()); }
    template <class T = QWidget> T* find(const QString& name) {
        // Searches the main window's children by object name. A missing name stops the run with
        // that name printed, instead of failing later on a null pointer.
        T* found = w.main().findChild<T*>(name);
        if (!found)
            qFatal("no control %s", qPrintable(name));
        return found;
    }
    // A step goes to the worker; the click is over once the window has taken its result.
    void click(const QString& name) {
        find<QAbstractButton>(name)->click();
        // `QVERIFY` inside a void helper returns from the helper only. A timeout is recorded as a
        // failure, but the calling case carries on with its next line.
        QVERIFY(w.waitForJobs());
    }
    // How often the boxes showed the message of `key`, whatever its arguments.
    int told(const char* key) {
        // Builds a pattern from the translated text. `escape` turns each `%1`-style placeholder
        // into a backslash, a percent sign and a digit, which the replacement then swaps for `.*`.
        // For example, "read at %1" becomes an anchored pattern equivalent to "read at .*", and
        // DotMatchesEverything lets an argument that spans lines still match.
        QString pattern = QRegularExpression::escape(message(key));
        pattern.replace(QRegularExpression(R"(\\%\d)"), ".*");
        const QRegularExpression text(QRegularExpression::anchoredPattern(pattern),
                                      QRegularExpression::DotMatchesEverythingOption);
        int count = 0;
        // Every message box that was shown is counted, of whatever kind, so a repeated message is
        // counted each time.
        for (const auto& shown : w.messages.shown)
            count += text.match(shown.text).hasMatch() ? 1 : 0;
        return count;
    }
    // "Upload", answering whether the instrument stores the configuration.
    void upload(bool store) {
        // The answer is queued before the action is triggered, so it is already waiting when the
        // window asks whether the instrument should store the configuration.
        w.messages.answers.push_back(store);
        w.action("UploadAction")->trigger();
        QVERIFY(w.waitForJob());
    }
    bool refresh() {
        w.action("UpdateAction")->trigger();
        // Unlike `click`, the result of the wait is handed back, so the caller decides whether a
        // failed fill is an error.
        return w.waitForFill();
    }

    static THistoryForm* historyForm() {
        // Returns the first top-level `THistoryForm`, or null if none has been created yet.
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (auto* form = qobject_cast<THistoryForm*>(top))
                return form;
        }
        return nullptr;
    }
    THistoryForm* openHistory() {
        w.action("HistoryAction")->trigger();
        THistoryForm* form = historyForm();
        // A form that exists but is hidden counts as not opened, so `QVERIFY(form)` in a case
        // checks that the action really showed it.
        return form && form->isVisible() ? form : nullptr;
    }
    // Selects the listed records of these indexes (0 is the newest).
    static void select(THistoryForm* form, std::initializer_list<int> rows) {
        auto* list = form->findChild<QTreeWidget*>("EntriesTable");
        // The previous selection is cleared first, so each call leaves exactly the given rows
        // selected. Each row must exist in the list.
        list->clearSelection();
        for (int row : rows)
            list->topLevelItem(row)->setSelected(true);
    }
    static QList<QStringList> differences(THistoryForm* form) {
        auto* table = form->findChild<QTreeWidget*>("DifferencesTable");
        QList<QStringList> rows;
        // Collects every column of every row. The cases read column 0 as the caption and columns 1
        // and 2 as the two values compared.
        for (int i = 0; i < table->topLevelItemCount(); ++i) {
            QStringList row;
            for (int c = 0; c < table->columnCount(); ++c)
                row << table->topLevelItem(i)->text(c);
            rows << row;
        }
        return rows;
    }

    // Declared first so that it exists when `w`'s initialiser uses its path, and is destroyed
    // last, after the windows that use the database inside it.
    QTemporaryDir folder;
    TSimulatedPorts ports;
    Model model;
    // Bound to the simulator returned by `ports.add` in the constructor. It is valid only because
    // `ports` is declared, and therefore built, before it.
    vsim::TInstrumentSim& sim;
    TWindowsUnderTest w;
    bool connected = false;
};

// Keeps the store's order, so comparing against a literal list also checks the order of the
// entries.
QStringList kindsOf(const std::vector<THistoryEntry>& entries) {
    QStringList kinds;
    for (const THistoryEntry& e : entries)
        kinds << historyKindName(e.kind);
    return kinds;
}

// The registers of the simulated instrument as an entry keeps them.
void compareRegisters(const THistoryEntry& entry, const vsim::TInstrumentSim& sim) {
    // An entry with no registers fails here, instead of passing the loop below without checking
    // anything.
    QVERIFY(!entry.registers.empty());
    for (const THistoryRegister& r : entry.registers) {
        // Each kept register must have been read successfully and must hold exactly the
        // simulator's current value for that number.
        QVERIFY2(r.valid, qPrintable(QString("register %1").arg(r.number)));
        QCOMPARE(r.value, sim.reg(r.number));
    }
}

} // namespace

// Every case builds its own bench. The only state shared between cases is in the settings, which
// the bench and the cases' guard objects put back.
class THistoryWindowTest : public QObject {
    Q_OBJECT

private slots:
    void recording_readAndUploadKeepRegistersAndConfiguration_data();
    void recording_readAndUploadKeepRegistersAndConfiguration();
    void calibration_pointsMakeOneSessionUntilStopOrFinish_data();
    void calibration_pointsMakeOneSessionUntilStopOrFinish();
    void historyView_listsAndComparesSnapshotsWithoutChangingTheRecord();
    void historyView_detailsSpeakTheWindowsLanguage_data();
    void historyView_detailsSpeakTheWindowsLanguage();
    void comparison_speaksTheWindowsTermsInBothModes();
    void restore_fillsTheControlsAndSendsNothing();
    void restore_asksBeforeReplacingTheCalibrationWords_data();
    void restore_asksBeforeReplacingTheCalibrationWords();
    void restore_cancelAtTheCalibrationWordsRestoresNothing();
    void calibrationDetails_storedWithTheSessionAndRemembered();
    void calibrationDetails_takeTheDecimalCommaOfTheItalianWindow();
    void laboratory_setInTheWindowForEveryCertificate();
    void signedCertificate_fromTheLaboratorysSetting();
    void unavailableDatabase_isToldOnceAndTheWorkGoesOn();
    void shippedLanguageFiles_nameOnlyHistoryViewControls();
};

void THistoryWindowTest::recording_readAndUploadKeepRegistersAndConfiguration_data() {
    QTest::addColumn<Model>("model");
    // One row per simulated model, so reading and uploading are recorded for each register layout.
    QTest::newRow("R-GAUGE") << Model::RGauge;
    QTest::newRow("K-BAROSTAT") << Model::KBarostat;
    QTest::newRow("N-TIDE") << Model::NTide;
}

void THistoryWindowTest::recording_readAndUploadKeepRegistersAndConfiguration() {
    QFETCH(Model, model);
    THistoryBench b(model);
    QVERIFY(b.connected);
    // Taken before the upload, because the read entry recorded at connection must hold the
    // configuration as it was first read.
    const QByteArray readText = configurationText(b.device());

    // Answering yes adds a "store" entry on top of the upload.
    b.upload(true);
    QVERIFY(!b.told("MSG_UPLOAD_FAILED"));
    QVERIFY(!b.told("MSG_HISTORY_UNAVAILABLE"));

    const std::vector<THistoryEntry> entries = b.entries();
    // Newest first: the store that followed the upload, the upload, then the read made when the
    // bench connected.
    QCOMPARE(kindsOf(entries), (QStringList{"store", "upload", "read"}));
    // Index 2 is the oldest entry, the read of the connection.
    const THistoryEntry& read = entries[2];
    const THistoryEntry& upload = entries[1];
    for (const THistoryEntry* e : {&read, &upload}) {
        QCOMPARE(e->instrument.model, b.device().modelKind);
        QCOMPARE(e->instrument.serial, b.serial());
        QCOMPARE(e->instrument.revision, b.sim.reg(b.device().model()->revisionRegister));
        QCOMPARE(e->instrument.port, QString("COM3"));
        QVERIFY(e->time.isValid());
    }
    compareRegisters(read, b.sim);
    compareRegisters(upload, b.sim);
    QCOMPARE(read.configuration, readText);
    // The upload entry must hold the configuration as the device has it after the upload.
    QCOMPARE(upload.configuration, configurationText(b.device()));

    // A serial number given from the window is recorded under the new number, as is the read
    // that follows it.
    b.w.main().writeSerial(24, 123);
    QVERIFY(b.w.waitForFill());
    const std::vector<THistoryEntry> renamed = b.store().entries(0x0018007B);
    // Newest first again: the read that follows the change, then the change itself, both filed
    // under the new number.
    QCOMPARE(kindsOf(renamed), (QStringList{"read", "serial"}));
    QCOMPARE(renamed[1].detail, QString("serial 24/123"));

    // A read that is not complete records nothing.
    b.sim.setSilentRegisters({b.device().model()->serialRegister});
    b.w.action("UpdateAction")->trigger();
    // Waits up to 10 seconds for exactly one read-failure box, since the read runs on the worker.
    QVERIFY(QTest::qWaitFor([&] { return b.told("MSG_READ_FAILED") == 1; }, 10000));
    // The count is unchanged: the incomplete read added no entry under the new serial number.
    QCOMPARE(b.store().entries(0x0018007B).size(), renamed.size());
}

// The lists in each row line up by index with `buttons`. `edits` and `values` may be empty,
// because input points are pressed without a typed value.
void THistoryWindowTest::calibration_pointsMakeOneSessionUntilStopOrFinish_data() {
    QTest::addColumn<Model>("model");
    QTest::addColumn<QString>("direction");
    // The buttons of the points, with the value typed beside each when it has an edit.
    QTest::addColumn<QStringList>("buttons");
    QTest::addColumn<QStringList>("edits");
    QTest::addColumn<QStringList>("values");
    // The control that ends the session: a stop button or the finish action.
    QTest::addColumn<QString>("end");
    QTest::addColumn<QStringList>("points");
    // The register of each point. For the R-GAUGE both points of a direction share one register,
    // so which half is kept depends on the point.
    QTest::addColumn<QList<int>>("registers");

    QTest::newRow("R-GAUGE input, finish")
        << Model::RGauge << "input" << QStringList{"rGaugeFourInButton", "rGaugeTwentyInButton"}
        << QStringList{} << QStringList{} << "FinishCalibrationAction" << QStringList{"4mA", "20mA"}
        << QList<int>{4, 4};
    QTest::newRow("R-GAUGE output, stop")
        << Model::RGauge << "output" << QStringList{"rGaugeFourOutButton", "rGaugeTwentyOutButton"}
        << QStringList{"rGaugeFourOutEdit", "rGaugeTwentyOutEdit"} << QStringList{"1200", "3400"}
        << "StopCalibrationButton" << QStringList{"4mA", "20mA"} << QList<int>{6, 6};
    QTest::newRow("N-TIDE output, stop")
        << Model::NTide << "output" << QStringList{"nTideZeroButton"}
        << QStringList{"nTideZeroEdit"} << QStringList{"77"} << "StopCalibrationNTideButton"
        << QStringList{"0V"} << QList<int>{5};
    QTest::newRow("N-TIDE flow, finish")
        << Model::NTide << "flow" << QStringList{"Button3", "Button4"}
        << QStringList{"LinLwEdit3", "LinLwEdit4"} << QStringList{"12", "25"}
        << "FinishCalibrationAction" << QStringList{"3", "4"} << QList<int>{9, 10};
}

void THistoryWindowTest::calibration_pointsMakeOneSessionUntilStopOrFinish() {
    QFETCH(Model, model);
    QFETCH(QString, direction);
    QFETCH(QStringList, buttons);
    QFETCH(QStringList, edits);
    QFETCH(QStringList, values);
    QFETCH(QString, end);
    QFETCH(QStringList, points);
    QFETCH(QList<int>, registers);

    THistoryBench b(model);
    QVERIFY(b.connected);
    // Gives the simulator measured input values to answer calibrations with. The same values are
    // used in every row.
    b.sim.setMeasuredInput(1111, 2222);
    auto* finish = b.w.action("FinishCalibrationAction");
    // The finish action is offered only once a session has begun.
    QVERIFY(!finish->isEnabled());

    std::vector<std::uint32_t> found;
    std::vector<std::uint32_t> left;
    for (qsizetype i = 0; i < buttons.size(); ++i) {
        // Register numbers fit in a byte, as `registerValue` takes them.
        const auto number = std::uint8_t(registers[i]);
        // The as-found value is taken from the window's copy before the click, and the as-left
        // value after it.
        found.push_back(registerValue(b.device().variables, number));
        if (i < edits.size())
            b.find<QLineEdit>(edits[i])->setText(values[i]);
        b.sim.clearRequests();
        b.click(buttons[i]);
        left.push_back(registerValue(b.device().variables, number));
        // After each step, the window's copy must equal the simulator's register, so the as-left
        // value is what the instrument now holds.
        QCOMPARE(left.back(), b.sim.reg(number));
        // The explicit finish is offered only while no output calibration runs.
        QCOMPARE(finish->isEnabled(), direction != "output");
    }
    QVERIFY(!b.told("MSG_CAL_STEP_FAILED"));
    // Several points still make a single session, and it has no finish time until it is stopped or
    // finished.
    const std::vector<TCalibrationSession> open = b.store().calibrationSessions(b.serial());
    QCOMPARE(open.size(), std::size_t(1));
    QVERIFY(!open.front().finished.isValid());

    // The row decides whether the finish action or the stop button ends the session.
    if (end == "FinishCalibrationAction")
        finish->trigger();
    else
        b.click(end);
    // With the session over, there is nothing left to finish.
    QVERIFY(!finish->isEnabled());

    const std::vector<TCalibrationSession> sessions = b.store().calibrationSessions(b.serial());
    QCOMPARE(sessions.size(), std::size_t(1));
    const std::optional<TCalibrationSession> session =
        b.store().calibrationSession(sessions.front().id);
    QVERIFY(session);
    QVERIFY(session->finished.isValid());
    QCOMPARE(session->instrument.serial, b.serial());
    QCOMPARE(qsizetype(session->points.size()), buttons.size());
    for (std::size_t i = 0; i < session->points.size(); ++i) {
        const TCalibrationPointRecord& p = session->points[i];
        QCOMPARE(p.direction, direction);
        QCOMPARE(p.point, points[qsizetype(i)]);
        QCOMPARE(int(p.registerNumber), registers[qsizetype(i)]);
        // Input and output points keep their calibration word, one half of the register; a flow
        // row's word is the whole register (velocity and converter count).
        const auto word = [&](std::uint32_t value) {
            if (direction == "flow")
                return value;
            return p.lowPoint ? (value & 0xFFFFu) : (value >> 16);
        };
        QCOMPARE(p.asFound, word(found[i]));
        QCOMPARE(p.asLeft, word(left[i]));
        // The simulator answers a calibration with a word the instrument did not hold before.
        QVERIFY(p.asFound != p.asLeft);
        QVERIFY(p.succeeded);
        // An input point sends no raw value. Output and flow points record the typed text as a
        // number, so "1200" becomes the raw value 1200.
        if (direction == "input")
            QVERIFY(!p.rawSent);
        else
            QCOMPARE(p.rawSent, std::optional<std::int64_t>(values[qsizetype(i)].toLongLong()));
    }
    // The next point begins another session.
    if (!edits.isEmpty())
        b.find<QLineEdit>(edits[0])->setText(values[0]);
    b.click(buttons[0]);
    QCOMPARE(b.store().calibrationSessions(b.serial()).size(), std::size_t(2));

    // The finished session's certificate, both ways, through the file dialog.
    THistoryForm* form = b.openHistory();
    QVERIFY(form);
    auto* sessionList = form->findChild<QTreeWidget*>("SessionsTable");
    QCOMPARE(sessionList->topLevelItemCount(), 2);
    // Row 1 is the finished session; row 0 is the one just opened.
    sessionList->topLevelItem(1)->setSelected(true);
    const QString pdf = b.folder.filePath("certificate.pdf");
    // No suffix is given, so the file read below is this name with ".csv" added by the dialog.
    const QString csv = b.folder.filePath("certificate"); // the dialog's suffix is added
    // The scripted dialog hands out these names in order: the PDF export takes the first, the CSV
    // export the second.
    b.w.messages.fileNames = {pdf, csv};
    form->findChild<QAbstractButton*>("ExportPdfButton")->click();
    form->findChild<QAbstractButton*>("ExportCsvButton")->click();
    QVERIFY(b.w.messages.of(Kind::Error).isEmpty());
    QFile pdfFile(pdf);
    QVERIFY(pdfFile.open(QIODevice::ReadOnly));
    // A written PDF begins with the five bytes "%PDF-".
    QVERIFY(pdfFile.read(5) == "%PDF-");
    QFile csvFile(csv + ".csv");
    QVERIFY(csvFile.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = csvFile.readAll().trimmed().split('\n');
    // One line more than the number of points.
    QCOMPARE(lines.size(), qsizetype(1 + buttons.size()));

    // On a full disk the error box says which file and why; the earlier certificate stays.
    TSmallDisk disk;
    // The full-disk part needs a small file system the test can fill; where none is available, the
    // rest of the case is skipped.
    if (!disk.unavailable().isEmpty())
        QSKIP(qPrintable(disk.unavailable()));
    // Rewinds first, because the earlier `read(5)` left the position past the header.
    pdfFile.seek(0);
    const QByteArray earlier = pdfFile.readAll();
    const QString full = disk.filePath("certificate.pdf");
    // The earlier certificate is placed on the small disk before the disk is filled, so the failed
    // export has a file it could overwrite.
    QVERIFY(disk.put("certificate.pdf", earlier));
    QVERIFY(disk.fill());
    b.w.messages.fileNames = {full};
    form->findChild<QAbstractButton*>("ExportPdfButton")->click();
    const auto errors = b.w.messages.of(Kind::Error);
    QCOMPARE(errors.size(), qsizetype(1));
    // The whole error text is compared, so it must name the target path and the system's reason.
    QCOMPARE(errors.back().text, "cannot write " + full + ": No space left on device");
    QFile kept(full);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    // After the failure, the file still has the earlier certificate's bytes.
    QCOMPARE(kept.readAll(), earlier);
}

void THistoryWindowTest::historyView_listsAndComparesSnapshotsWithoutChangingTheRecord() {
    THistoryBench b(Model::RGauge);
    QVERIFY(b.connected);
    auto* kp = b.find<QSpinBox>("KpSpinEdit");
    const int readKp = kp->value();
    // Kp plus 7 reaches the instrument, and the upload is not stored.
    kp->setValue(readKp + 7);
    b.upload(false);
    // Shown but not written: only the window has it.
    kp->setValue(readKp + 20);
    // The record of the device, captured so the comparisons can be shown to leave it unchanged.
    const QByteArray recordBefore = configurationText(b.device());

    THistoryForm* form = b.openHistory();
    QVERIFY(form);
    auto* list = form->findChild<QTreeWidget*>("EntriesTable");
    // Two entries, newest first: the upload, then the read of the connection. Column 1 holds the
    // kind's text and column 4 the port.
    QCOMPARE(list->topLevelItemCount(), 2);
    auto* kinds = form->findChild<THistoryTable*>("EntriesTable");
    QCOMPARE(list->topLevelItem(0)->text(1), kinds->kindText(THistoryKind::Upload));
    QCOMPARE(list->topLevelItem(1)->text(1), kinds->kindText(THistoryKind::Read));
    QCOMPARE(list->topLevelItem(0)->text(4), QString("COM3"));

    // Each comparison names the rows to select, the button to press, and the Kp row expected: the
    // caption, then the older value, then the newer one.
    struct TCase {
        const char* name;
        std::initializer_list<int> rows;
        const char* button;
        QStringList kpRow;
    };
    const QString kpCaption = kp->accessibleName();
    // With two rows selected, the older snapshot fills column 1. When comparing against the
    // window, the snapshot fills column 1 and the window column 2.
    const TCase cases[] = {
        {"read against upload",
         {0, 1},
         "CompareButton",
         {kpCaption, QString::number(readKp), QString::number(readKp + 7)}},
        {"upload against the window",
         {0},
         "CompareWindowButton",
         {kpCaption, QString::number(readKp + 7), QString::number(readKp + 20)}},
        {"read against the window",
         {1},
         "CompareWindowButton",
         {kpCaption, QString::number(readKp), QString::number(readKp + 20)}},
    };
    for (const TCase& c : cases) {
        THistoryBench::select(form, c.rows);
        form->findChild<QAbstractButton*>(c.button)->click();
        const QList<QStringList> rows = THistoryBench::differences(form);
        QVERIFY2(rows.contains(c.kpRow), c.name);
        // Only differences are listed: no row may show the same text on both sides.
        for (const QStringList& row : rows)
            QVERIFY2(row[1] != row[2], c.name);
    }
    QVERIFY(b.w.messages.of(Kind::Error).isEmpty());
    // Comparing touches neither the device's record nor the value in the window.
    QCOMPARE(configurationText(b.device()), recordBefore);
    QCOMPARE(kp->value(), readKp + 20);

    // A comparison needs its snapshots: nothing else is compared.
    THistoryBench::select(form, {0});
    form->findChild<QAbstractButton*>("CompareButton")->click();
    QCOMPARE(b.told("MSG_HISTORY_SELECT"), 1);
}

void THistoryWindowTest::historyView_detailsSpeakTheWindowsLanguage_data() {
    QTest::addColumn<QString>("language");
    // What the detail column shows for each kind of entry, newest first.
    QTest::addColumn<QStringList>("details");
    QTest::newRow("English") << "English"
                             << QStringList{
                                    R"(check 4mA: meter 4\.002 4\.001)",
                                    R"(flow 4: register 10, velocity 200, ADC 30 -> 28, failed)",
                                    R"(flow 3: register 9, velocity 100, ADC 2576 -> 2430)",
                                    R"(interrupted by SIGINT after 3 of 40 registers: KP, KI)",
                                    R"(pkg\.fw, version 2\.1)",
                                    R"(configuration stored)",
                                    R"(serial number 2026/00012)",
                                    R"(output 4mA: register 6 low, sent 1200, \d+ -> 1200)",
                                    R"(input 20mA: register 4 high, \d+ -> \d+)",
                                    R"(stored with Upload)",
                                    R"()",
                                    R"()",
                                };
    QTest::newRow("Italiano")
        << "Italiano"
        << QStringList{
               R"(verifica 4mA: strumento esterno 4\.002 4\.001)",
               R"(flusso 4: registro 10, velocità 200, ADC 30 -> 28, non riuscito)",
               R"(flusso 3: registro 9, velocità 100, ADC 2576 -> 2430)",
               R"(interrotto da SIGINT dopo 3 di 40 registri: KP, KI)",
               R"(pkg\.fw, versione 2\.1)",
               R"(configurazione memorizzata)",
               R"(numero di serie 2026/00012)",
               R"(uscita 4mA: registro 6 parte bassa, inviato 1200, \d+ -> 1200)",
               R"(ingresso 20mA: registro 4 parte alta, \d+ -> \d+)",
               R"(memorizzata con Upload)",
               R"()",
               R"()",
           };
}

// The history keeps each detail as it was recorded (in the words of the program that wrote it);
// the window shows it in the language chosen.
void THistoryWindowTest::historyView_detailsSpeakTheWindowsLanguage() {
    QFETCH(QString, language);
    QFETCH(QStringList, details);
    THistoryBench b(Model::RGauge);
    QVERIFY(b.connected);
    // Uploading with store, one input point and one output point, then stopping, gives the five
    // entries that are recorded before the events below.
    b.upload(true);
    b.click("rGaugeTwentyInButton");
    b.find<QLineEdit>("rGaugeFourOutEdit")->setText("1200");
    b.click("rGaugeFourOutButton");
    b.click("StopCalibrationButton");
    const THistoryInstrument instrument = historyInstrumentOf(b.device(), "COM3");
    // The older flow-3 form is shown as the newer one. The sent value 6556176 is 100 × 65536 +
    // 2576, so its upper half is the velocity 100 and its lower half the ADC count 2576; 6556030
    // is 100 × 65536 + 2430, so the ADC count goes from 2576 to 2430.
    for (const auto& [kind, detail] :
         {std::pair{THistoryKind::SerialNumber, "serial 2026/00012"},
          std::pair{THistoryKind::Store, "configuration stored"},
          std::pair{THistoryKind::FirmwareUpdate, "pkg.fw, version 2.1"},
          std::pair{THistoryKind::Upload, "interrupted by SIGINT after 3 of 40 registers: KP, KI"},
          // A flow row as recorded before its entry named velocity and ADC count, and after.
          std::pair{THistoryKind::CalibrationStep,
                    "flow 3: register 9, sent 100, 6556176 -> 6556030"},
          std::pair{THistoryKind::CalibrationStep,
                    "flow 4: register 10, velocity 200, ADC 30 -> 28, failed"},
          std::pair{THistoryKind::CalibrationStep, "check 4mA: meter 4.002 4.001"}})
        THistoryRecorder::instance().recordEvent(&b.w.main(), kind, instrument,
                                                 QString::fromLatin1(detail));
    // The language is switched only after every entry was recorded in English, so the view has to
    // translate the stored text.
    QVERIFY(b.w.main().setLanguage(language));

    THistoryForm* form = b.openHistory();
    QVERIFY(form);
    auto* list = form->findChild<QTreeWidget*>("EntriesTable");
    QStringList shown;
    // Column 5 is the detail column.
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        shown << list->topLevelItem(i)->text(5);
    // The form is closed and the window set back to English before any check, so a failing
    // `QVERIFY` cannot leave the next case in another language.
    form->hide();
    QVERIFY(b.w.main().setLanguage("English"));
    QCOMPARE(shown.size(), details.size());
    for (qsizetype i = 0; i < shown.size(); ++i)
        QVERIFY2(QRegularExpression(QRegularExpression::anchoredPattern(details[i]))
                     .match(shown[i])
                     .hasMatch(),
                 qPrintable(QString("row %1: \"%2\"").arg(i).arg(shown[i])));
}

void THistoryWindowTest::comparison_speaksTheWindowsTermsInBothModes() {
    THistoryBench b(Model::RGauge);
    QVERIFY(b.connected);
    auto* threshold = b.find<QLineEdit>("AlarmThresholdEdit");
    // The alarm threshold is kept as a percentage of the scale and shown in the scale's unit.
    const auto shown = [&] {
        return threshold->text() + ' ' + b.find<QLabel>("UnitMeasureLabel")->text();
    };
    const QString before = shown();
    // Typed through `displayText`, so the number is written the way the window writes it.
    threshold->setText(displayText(12.345));
    // LED 6 turns red: its two colour flags read as one colour.
    auto* red = b.find<QAbstractButton>("RedLed6RadioButton");
    QVERIFY(!red->isChecked());
    red->click();
    b.upload(false);
    const QString after = shown();
    // Both the typed threshold and the LED colour differ from the read.
    QVERIFY(after != before);

    THistoryForm* form = b.openHistory();
    QVERIFY(form);
    // The edit behind the "Alarm" box reads as that box.
    const QString caption = withoutMnemonic(b.find<QCheckBox>("AlarmCheckBox")->text());
    QCOMPARE(threshold->accessibleName(), caption);
    // Finds the threshold row by its tooltip, the member's name, and returns an empty list when
    // the comparison shows no such row.
    const auto alarmRow = [&]() -> QStringList {
        auto* table = form->findChild<QTreeWidget*>("DifferencesTable");
        for (int i = 0; i < table->topLevelItemCount(); ++i) {
            QTreeWidgetItem* item = table->topLevelItem(i);
            if (item->toolTip(0) == "alarmThreshold")
                return {item->text(0), item->text(1), item->text(2)};
        }
        return {};
    };
    // The read against the upload, then the upload against the window after the user typed a
    // threshold the window rounds to the hundredth: both modes show what the edit showed.
    THistoryBench::select(form, {0, 1});
    form->findChild<QAbstractButton*>("CompareButton")->click();
    // The read's value, then the upload's, each with the unit as the window showed it.
    QCOMPARE(alarmRow(), (QStringList{caption, before, after}));
    const QList<QStringList> rows = THistoryBench::differences(form);
    // The LED's row is the one whose caption ends in " 6". Its two colour flags show as one colour
    // name on each side.
    const auto led = std::find_if(rows.begin(), rows.end(),
                                  [](const QStringList& row) { return row[0].endsWith(" 6"); });
    QVERIFY(led != rows.end());
    QCOMPARE((*led)[2], message("MSG_HISTORY_RED"));
    QVERIFY((*led)[1] == message("MSG_HISTORY_GREEN") ||
            (*led)[1] == message("MSG_HISTORY_YELLOW"));
    // Exactly two differences: the threshold and the LED.
    QCOMPARE(rows.size(), qsizetype(2));
    // The member's name is only the tip.
    auto* table = form->findChild<QTreeWidget*>("DifferencesTable");
    for (int i = 0; i < table->topLevelItemCount(); ++i)
        QVERIFY(table->topLevelItem(i)->text(0) != table->topLevelItem(i)->toolTip(0));

    // After the upload, 7.125 is typed; `typed` is what the edit then shows, and the window side
    // of the comparison must show the same text.
    threshold->setText(displayText(7.125));
    const QString typed = shown();
    THistoryBench::select(form, {0});
    form->findChild<QAbstractButton*>("CompareWindowButton")->click();
    QCOMPARE(alarmRow(), (QStringList{caption, after, typed}));
    // Times in local time with the zone.
    const QString time = form->findChild<QTreeWidget*>("EntriesTable")->topLevelItem(0)->text(0);
    // The entry time is shown as `localTimeText` gives it for the newest stored entry.
    QCOMPARE(time, localTimeText(b.entries().front().time));

    // A value the window shows alike in both is no difference.
    threshold->setText(after.section(' ', 0, 0));
    form->findChild<QAbstractButton*>("CompareWindowButton")->click();
    QVERIFY(alarmRow().isEmpty());
}

void THistoryWindowTest::restore_fillsTheControlsAndSendsNothing() {
    THistoryBench b(Model::RGauge);
    QVERIFY(b.connected);
    auto* kp = b.find<QSpinBox>("KpSpinEdit");
    const int readKp = kp->value();
    kp->setValue(readKp + 7);
    b.upload(false);
    // The upload leaves the window's value as it was.
    QCOMPARE(kp->value(), readKp + 7);

    THistoryForm* form = b.openHistory();
    QVERIFY(form);
    b.sim.clearRequests();
    // Row 1 is the read of the connection, the older snapshot.
    THistoryBench::select(form, {1});
    form->findChild<QAbstractButton*>("RestoreButton")->click();

    // Restoring puts the read's Kp back, closes the history and sends no request to the
    // instrument.
    QCOMPARE(kp->value(), readKp);
    QVERIFY(!form->isVisible());
    QVERIFY(b.sim.requests().empty());
    // Uploading now writes what was restored.
    b.upload(false);
    QCOMPARE(kindsOf(b.entries()).first(), QString("upload"));
    // The entries are now the new upload, the first upload and the read, so index 2 is the read
    // whose configuration was restored.
    QCOMPARE(b.entries().front().configuration, b.entries()[2].configuration);

    // While an output calibration holds the window, no snapshot comes in.
    b.find<QLineEdit>("rGaugeFourOutEdit")->setText("1200");
    b.click("rGaugeFourOutButton");
    form = b.openHistory();
    QVERIFY(form);
    // The newest record is the calibration point; the upload comes after it.
    THistoryBench::select(form, {1});
    form->findChild<QAbstractButton*>("RestoreButton")->click();
    // While that calibration runs, the restore is refused once with the "not now" message.
    QCOMPARE(b.told("MSG_HISTORY_NOT_NOW"), 1);
    form->hide();
    // The running output calibration is stopped before the bench is torn down.
    b.click("StopCalibrationButton");
}

void THistoryWindowTest::restore_asksBeforeReplacingTheCalibrationWords_data() {
    QTest::addColumn<bool>("keepCurrent");
    QTest::newRow("keep the current calibration") << true;
    QTest::newRow("restore the snapshot's calibration") << false;
}

// A snapshot from before a calibration: restoring it would put the old calibration words back.
void THistoryWindowTest::restore_asksBeforeReplacingTheCalibrationWords() {
    QFETCH(bool, keepCurrent);
    THistoryBench b(Model::RGauge);
    QVERIFY(b.connected);
    auto* kp = b.find<QSpinBox>("KpSpinEdit");
    auto* four = b.find<QLineEdit>("rGaugeFourInEdit");
    const int readKp = kp->value();
    // The calibration word as the window showed it before the point was calibrated.
    const QString oldWord = four->text();
    kp->setValue(readKp + 7);
    b.sim.setMeasuredInput(1111, 2222);
    // With the measured input set, the simulator gives the point a new word, and the window shows
    // that word in the same edit.
    b.click("rGaugeFourInButton");
    const QString newWord = four->text();
    QVERIFY(newWord != oldWord);

    THistoryForm* form = b.openHistory();
    QVERIFY(form);
    // Newest first: the calibration point, then the read of the connection.
    auto* list = form->findChild<QTreeWidget*>("EntriesTable");
    // The last row is the oldest entry, the connection's read, taken before the calibration.
    THistoryBench::select(form, {list->topLevelItemCount() - 1});
    // The one answer to the question: true keeps the current words, false takes the snapshot's.
    b.w.messages.answers = {keepCurrent};
    b.sim.clearRequests();
    form->findChild<QAbstractButton*>("RestoreButton")->click();

    const auto questions = b.w.messages.of(Kind::Question);
    QCOMPARE(questions.size(), qsizetype(1));
    // A single question, with the calibration-words caption.
    QCOMPARE(questions.front().caption, message("MSG_HISTORY_CAL_WORDS_C"));
    // Named by the tab, the caption and the point: "Input: Calibration 4mA: 1234 -> 5678".
    const QString point = b.find<QAbstractButton>("rGaugeFourInButton")->text();
    // The question names the tab and the point's button text, then gives the current word and the
    // snapshot's word, with one token of any kind between them.
    QVERIFY2(questions.front().text.contains(QRegularExpression(
                 ": " +
                 QRegularExpression::escape(four->accessibleName() + " " + point + ": " + newWord) +
                 R"( \S+ )" + oldWord)),
             qPrintable(questions.front().text));
    QVERIFY(questions.front().text.contains(oldWord));
    // The rest of the snapshot is restored whichever answer is given; only the word depends on it.
    QCOMPARE(kp->value(), readKp);
    QCOMPARE(four->text(), keepCurrent ? newWord : oldWord);
    // Restoring fills controls only: nothing reaches the instrument.
    QVERIFY(b.sim.requests().empty());

    // Without other calibration words nothing is asked.
    b.w.messages.shown.clear();
    form = b.openHistory();
    // Row 0 is the calibration point's own snapshot. When the current words were kept, they equal
    // that snapshot's, so no question may be asked.
    THistoryBench::select(form, {0});
    form->findChild<QAbstractButton*>("RestoreButton")->click();
    if (keepCurrent)
        QVERIFY(b.w.messages.of(Kind::Question).isEmpty());
}

// Cancel (also Escape) at the calibration words' question restores nothing: neither the words nor
// the rest of the snapshot, and the history stays open.
void THistoryWindowTest::restore_cancelAtTheCalibrationWordsRestoresNothing() {
    THistoryBench b(Model::RGauge);
    QVERIFY(b.connected);
    auto* kp = b.find<QSpinBox>("KpSpinEdit");
    auto* four = b.find<QLineEdit>("rGaugeFourInEdit");
    const int readKp = kp->value();
    kp->setValue(readKp + 7);
    b.sim.setMeasuredInput(1111, 2222);
    b.click("rGaugeFourInButton");
    const QString newWord = four->text();

    THistoryForm* form = b.openHistory();
    QVERIFY(form);
    auto* list = form->findChild<QTreeWidget*>("EntriesTable");
    THistoryBench::select(form, {list->topLevelItemCount() - 1});
    // A three-way answer with no value stands for Cancel.
    b.w.messages.yesNoCancelAnswers = {std::nullopt};
    b.sim.clearRequests();
    form->findChild<QAbstractButton*>("RestoreButton")->click();

    QCOMPARE(b.w.messages.of(Kind::Question).size(), qsizetype(1));
    // The answer was Cancel, so Kp, the calibration word and the open form are all as they were
    // before Restore.
    QCOMPARE(kp->value(), readKp + 7);
    QCOMPARE(four->text(), newWord);
    QVERIFY(form->isVisible());
    QVERIFY(b.sim.requests().empty());
    form->hide();
}

// The dialog at the end of a session, for the certificate.
// With the laboratory's PKCS#12 file in the settings, the window asks for its passphrase and
// writes the certificate signed, as pdfsig finds valid; a wrong passphrase is an error that
// writes nothing, and a cancelled prompt writes nothing either.
void THistoryWindowTest::signedCertificate_fromTheLaboratorysSetting() {
    THistoryBench b(Model::RGauge);
    QVERIFY(b.connected);
    // An empty result means the key file was made. Its passphrase is the one accepted further
    // below.
    const QString made = makeSigningKey(b.folder.path(), "segreto");
    QVERIFY2(made.isEmpty(), qPrintable(made));
    // A session begun and finished with no points is enough for the certificate list.
    THistoryInstrument instrument{TModelKind::RGauge, "R-GAUGE", b.serial(), 1, "COM3"};
    const qint64 id = b.store().beginCalibration(instrument, "Anna Rossi");
    b.store().finishCalibration(id);
    {
        // The scope ends the `QSettings` object once the value is synced, before the history is
        // opened.
        QSettings settings("Tarvik", "Vestrima");
        settings.setValue("History/SigningCertificate", b.folder.filePath("lab.p12"));
        settings.sync();
    }
    // The other cases export unsigned, however this one ends.
    struct TForgetKey {
        ~TForgetKey() { QSettings("Tarvik", "Vestrima").remove("History/SigningCertificate"); }
    } forgetKey;
    THistoryForm* form = b.openHistory();
    QVERIFY(form);
    auto* sessionList = form->findChild<QTreeWidget*>("SessionsTable");
    QCOMPARE(sessionList->topLevelItemCount(), 1);
    sessionList->topLevelItem(0)->setSelected(true);
    auto* exportPdf = form->findChild<QAbstractButton*>("ExportPdfButton");
    const QString pdf = b.folder.filePath("signed.pdf");

    b.w.messages.fileNames = {pdf};
    // A wrong passphrase gives one password prompt that names the key file, one error box with the
    // passphrase message, and no file.
    b.w.messages.passwords = {"sbagliato"};
    exportPdf->click();
    QCOMPARE(b.w.messages.of(Kind::Password).size(), qsizetype(1));
    QVERIFY(b.w.messages.of(Kind::Password).back().text.contains(b.folder.filePath("lab.p12")));
    QCOMPARE(b.w.messages.of(Kind::Error).size(), qsizetype(1));
    QCOMPARE(b.told("MSG_SIGN_PASSPHRASE"), 1);
    QVERIFY(!QFile::exists(pdf));

    b.w.messages.fileNames = {pdf};
    // An empty answer list stands for a cancelled prompt: the error count stays at one and still
    // no file is written.
    b.w.messages.passwords = {}; // the prompt cancelled
    exportPdf->click();
    QCOMPARE(b.w.messages.of(Kind::Error).size(), qsizetype(1));
    QVERIFY(!QFile::exists(pdf));

    b.w.messages.fileNames = {pdf};
    b.w.messages.passwords = {"segreto"};
    exportPdf->click();
    QCOMPARE(b.w.messages.of(Kind::Error).size(), qsizetype(1));
    // With the right passphrase no further error is shown, and `pdfsig`'s report must find the
    // signature valid and contain the name checked below.
    const QString report = pdfsigReport(pdf);
    QVERIFY2(report.contains("Signature is Valid."), qPrintable(report));
    QVERIFY2(report.contains("Laboratorio Taratura Prova"), qPrintable(report));
}

// "23,5" is how an Italian technician writes the room's temperature: the Italian window takes it
// whatever the system's locale, as it takes "23.5".
void THistoryWindowTest::calibrationDetails_takeTheDecimalCommaOfTheItalianWindow() {
    THistoryBench b(Model::RGauge);
    QVERIFY(b.connected);
    QVERIFY(b.w.main().setLanguage("Italiano"));
    // Sets the window back to English on every exit from this case.
    struct TBackToEnglish {
        TWindowsUnderTest& w;
        ~TBackToEnglish() { w.main().setLanguage("English"); }
    } backToEnglish{b.w};
    // One point followed by the finish action opens the details dialog.
    b.click("rGaugeFourInButton");
    b.w.action("FinishCalibrationAction")->trigger();
    TCalibrationDetailsForm* dialog = nullptr;
    // The last visible details dialog among the top-level widgets is taken as the one just opened.
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (auto* f = qobject_cast<TCalibrationDetailsForm*>(top); f && f->isVisible())
            dialog = f;
    }
    QVERIFY(dialog);
    // A comma and a point are mixed across the fields, so both decimal marks must be accepted in
    // the same dialog.
    dialog->findChild<QLineEdit*>("TemperatureEdit")->setText("23,5");
    dialog->findChild<QLineEdit*>("HumidityEdit")->setText("45.5");
    dialog->findChild<QLineEdit*>("ReferenceUncertaintyEdit")->setText("0,002");
    dialog->findChild<QAbstractButton*>("OkButton")->click();
    // No number message is shown, and each value is stored as the number that was meant.
    QCOMPARE(b.told("MSG_CAL_DETAILS_NUMBER"), 0);
    QVERIFY(!dialog->isVisible());
    const TCalibrationDetails stored = b.store().calibrationSession(dialog->session())->details;
    QCOMPARE(stored.temperature, std::optional<double>(23.5));
    QCOMPARE(stored.humidity, std::optional<double>(45.5));
    QCOMPARE(stored.referenceUncertainty, std::optional<double>(0.002));
}

void THistoryWindowTest::calibrationDetails_storedWithTheSessionAndRemembered() {
    THistoryBench b(Model::RGauge);
    QVERIFY(b.connected);
    // Returns the first visible details dialog, or null when finishing opened none.
    const auto openDialog = []() -> TCalibrationDetailsForm* {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (auto* f = qobject_cast<TCalibrationDetailsForm*>(top); f && f->isVisible())
                return f;
        }
        return nullptr;
    };
    // Dereferences the session without a check, so it only works for a session id the store knows.
    const auto session = [&](qint64 id) { return b.store().calibrationSession(id)->details; };
    const auto calibrate = [&]() -> TCalibrationDetailsForm* {
        b.click("rGaugeFourInButton");
        b.w.action("FinishCalibrationAction")->trigger();
        return openDialog();
    };

    TCalibrationDetailsForm* dialog = calibrate();
    QVERIFY(dialog);
    const qint64 first = dialog->session();
    // The session at the front of the store's list is the one the dialog belongs to.
    QCOMPARE(b.store().calibrationSessions(b.serial()).front().id, first);
    const auto edit = [&](const char* name) { return dialog->findChild<QLineEdit*>(name); };
    // Names with non-Latin letters, backslashes and guillemets check that text is stored and shown
    // unchanged.
    const QString technician = QString::fromUtf8("Łukasz Żółć");
    edit("TechnicianEdit")->setText(technician);
    edit("ReferenceEdit")->setText("DMM-7 (\\lab\\)");
    edit("ReferenceCertificateEdit")->setText("LAT 123/26");
    edit("ReferenceDueEdit")->setText("2027-03-31");
    edit("TemperatureEdit")->setText(displayText(21.5));
    // A humidity of 120 is out of range; the next step relies on this.
    edit("HumidityEdit")->setText("120");
    edit("ToleranceEdit")->setText("20");
    edit("ReferenceUncertaintyEdit")->setText(generalText(0.002));
    dialog->findChild<QComboBox*>("DecisionRuleComboBox")->setCurrentIndex(1);
    edit("NextCalibrationEdit")->setText("2027-12-15");
    edit("CustomerEdit")->setText(QString::fromUtf8("Acquedotto Sud, impianto «Ω»"));
    edit("ProcedureEdit")->setText("PT-07 rev. 3");
    dialog->findChild<QPlainTextEdit*>("RemarksEdit")->setPlainText(QString::fromUtf8("Γιώργος"));

    // A value out of its range is named; the dialog stays with what was typed, nothing stored.
    dialog->findChild<QAbstractButton*>("OkButton")->click();
    QCOMPARE(b.told("MSG_CAL_DETAILS_NUMBER"), 1);
    QVERIFY(b.w.messages.shown.back().text.contains("120"));
    QCOMPARE(b.w.messages.shown.back().caption, message("MSG_CAL_DETAILS_NUMBER_C"));
    QVERIFY(dialog->isVisible());
    QCOMPARE(session(first), TCalibrationDetails{});

    // With the humidity corrected, OK stores every field of the session.
    edit("HumidityEdit")->setText("45");
    dialog->findChild<QAbstractButton*>("OkButton")->click();
    QVERIFY(!dialog->isVisible());
    // The technician is not part of the details: it is checked separately, both as the remembered
    // name and on the session itself.
    TCalibrationDetails expected;
    expected.reference = "DMM-7 (\\lab\\)";
    expected.referenceCertificate = "LAT 123/26";
    expected.referenceDue = QDate(2027, 3, 31);
    expected.temperature = 21.5;
    expected.humidity = 45;
    expected.tolerance = 20;
    expected.referenceUncertainty = 0.002;
    expected.decisionRule = TDecisionRule::Guarded;
    expected.remarks = QString::fromUtf8("Γιώργος");
    expected.nextCalibration = QDate(2027, 12, 15);
    expected.customer = QString::fromUtf8("Acquedotto Sud, impianto «Ω»");
    expected.procedure = "PT-07 rev. 3";
    QCOMPARE(session(first), expected);
    QCOMPARE(historyTechnician(), technician);
    // The name typed at the end of the session is that session's, not only the next one's.
    QCOMPARE(b.store().calibrationSession(first)->technician, technician);

    // The next session's dialog starts from the reference and the tolerance; Skip stores nothing.
    dialog = calibrate();
    QVERIFY(dialog);
    QVERIFY(dialog->session() != first);
    QCOMPARE(edit("TechnicianEdit")->text(), technician);
    QCOMPARE(edit("ReferenceEdit")->text(), expected.reference);
    QCOMPARE(edit("ReferenceCertificateEdit")->text(), expected.referenceCertificate);
    QCOMPARE(edit("ReferenceDueEdit")->text(), QString("2027-03-31"));
    QCOMPARE(edit("ToleranceEdit")->text(), QString("20"));
    QCOMPARE(edit("ReferenceUncertaintyEdit")->text(), generalText(0.002));
    QCOMPARE(dialog->findChild<QComboBox*>("DecisionRuleComboBox")->currentIndex(), 1);
    // The customer and the procedure belong to one job.
    for (const char* name : {"TemperatureEdit", "HumidityEdit", "NextCalibrationEdit",
                             "CustomerEdit", "ProcedureEdit"})
        QVERIFY2(edit(name)->text().isEmpty(), name);
    const qint64 second = dialog->session();
    // Skip leaves the second session without details, but the remembered defaults stay as the
    // first OK set them.
    dialog->findChild<QAbstractButton*>("SkipButton")->click();
    QCOMPARE(session(second), TCalibrationDetails{});
    QCOMPARE(calibrationDetailDefaults().tolerance, std::optional<TTolerance>(20u));
    QCOMPARE(calibrationDetailDefaults().decisionRule, std::optional(TDecisionRule::Guarded));

    // The certificate of the first session carries them.
    THistoryForm* form = b.openHistory();
    QVERIFY(form);
    auto* sessions = form->findChild<QTreeWidget*>("SessionsTable");
    QCOMPARE(sessions->topLevelItemCount(), 2);
    // Row 1 is the first session.
    sessions->topLevelItem(1)->setSelected(true);
    const QString csv = b.folder.filePath("first.csv");
    b.w.messages.fileNames = {csv};
    form->findChild<QAbstractButton*>("ExportCsvButton")->click();
    QFile file(csv);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The first session's CSV certificate must contain the text ",pass".
    QVERIFY(file.readAll().contains(",pass"));
}

// The laboratory's dialog keeps what OK stores for every later certificate; Cancel keeps nothing.
void THistoryWindowTest::laboratory_setInTheWindowForEveryCertificate() {
    THistoryBench b(Model::RGauge);
    QVERIFY(b.connected);
    // Triggers the laboratory action and returns the visible dialog, or null if none opened.
    const auto open = [&]() -> TLaboratoryForm* {
        b.w.action("LaboratoryAction")->trigger();
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (auto* f = qobject_cast<TLaboratoryForm*>(top); f && f->isVisible())
                return f;
        }
        return nullptr;
    };
    const TLaboratory lab{"Laboratorio Nord", QString::fromUtf8("Via Roma 1, Milano"), "LAT 999",
                          QString::fromUtf8("Zoë Łukasiewicz")};
    TLaboratoryForm* form = open();
    QVERIFY(form);
    const auto edit = [&](const char* name) { return form->findChild<QLineEdit*>(name); };
    // The name is typed with a space on each side, and the stored settings must equal `lab`, whose
    // name has no spaces.
    edit("NameEdit")->setText(" " + lab.name + " ");
    edit("AddressEdit")->setText(lab.address);
    edit("AccreditationEdit")->setText(lab.accreditation);
    edit("SignatoryEdit")->setText(lab.signatory);
    form->findChild<QAbstractButton*>("OkButton")->click();
    QVERIFY(!form->isVisible());
    QCOMPARE(laboratorySettings(), lab);

    form = open();
    QVERIFY(form);
    // Reopening prefills the stored values.
    QCOMPARE(edit("NameEdit")->text(), lab.name);
    QCOMPARE(edit("SignatoryEdit")->text(), lab.signatory);
    edit("NameEdit")->clear();
    // Cancel after clearing the name leaves the stored settings unchanged.
    form->findChild<QAbstractButton*>("CancelButton")->click();
    QCOMPARE(laboratorySettings(), lab);
    // Clears the laboratory settings, so later cases start without a laboratory.
    QVERIFY(setLaboratorySettings({}));
}

void THistoryWindowTest::unavailableDatabase_isToldOnceAndTheWorkGoesOn() {
    // A folder that is a file: nothing can be created below it.
    QTemporaryDir folder;
    // A plain file named "blocker"; the database path below it needs that file to be a folder,
    // which it is not.
    QFile blocker(folder.filePath("blocker"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    THistoryBench b(Model::RGauge, folder.filePath("blocker/history.sqlite"));
    QVERIFY(b.connected);
    // The window is still filled from the instrument although the history could not be opened.
    QVERIFY(!b.find<QLineEdit>("rGaugeFourInEdit")->text().isEmpty());
    // The unavailable-history notice appears exactly once, and it is the first notice shown.
    QCOMPARE(b.told("MSG_HISTORY_UNAVAILABLE"), 1);
    QCOMPARE(b.w.messages.of(Kind::Notice).front().caption, message("MSG_HISTORY_UNAVAILABLE_C"));

    // Reading, uploading with store, and an output calibration all go on without the history.
    QVERIFY(b.refresh());
    b.sim.clearRequests();
    b.upload(true);
    // Registers really reached the simulator.
    QVERIFY(!writtenRegisters(b.sim).empty());
    QVERIFY(!b.told("MSG_UPLOAD_FAILED"));
    b.find<QLineEdit>("rGaugeFourOutEdit")->setText("1200");
    b.click("rGaugeFourOutButton");
    b.click("StopCalibrationButton");
    THistoryForm* form = b.openHistory();
    QVERIFY(form);
    // The history view opens with no entries.
    QCOMPARE(form->findChild<QTreeWidget*>("EntriesTable")->topLevelItemCount(), 0);
    // The notice is still counted once: none of the later work showed it again.
    QCOMPARE(b.told("MSG_HISTORY_UNAVAILABLE"), 1);
    QVERIFY(b.w.messages.of(Kind::Error).isEmpty());
}

void THistoryWindowTest::shippedLanguageFiles_nameOnlyHistoryViewControls() {
    // The shipped language files are looked for beside the test program.
    const QDir dir(QCoreApplication::applicationDirPath());
    const QStringList files = dir.entryList({"vestrima.*.lng"}, QDir::Files);
    QVERIFY2(files.size() >= 2, "the language files are copied beside the programs");
    TTranslator& translator = TTranslator::instance();
    // The translator searches only that folder while each file is checked.
    translator.setSearchFolders({dir.path()});
    TApplicationWindows windows;
    // The windows, the history view and both forms are built without connecting to any instrument,
    // only so their controls can be matched against each file.
    THistoryView view(*windows.deviceConfigurationForm);
    THistoryForm form(*windows.deviceConfigurationForm, view);
    TCalibrationDetailsForm details(windows.deviceConfigurationForm.get(), 1);
    const QStringList keys = {"MSG_HISTORY_UNAVAILABLE",
                              "MSG_HISTORY_UNAVAILABLE_C",
                              "MSG_HISTORY_C",
                              "MSG_HISTORY_SELECT",
                              "MSG_HISTORY_COMPARED",
                              "MSG_HISTORY_WINDOW",
                              "MSG_HISTORY_SAME",
                              "MSG_HISTORY_NOT_NOW",
                              "MSG_HISTORY_NO_SESSION",
                              "MSG_HISTORY_ON",
                              "MSG_HISTORY_OFF",
                              "MSG_HISTORY_RED",
                              "MSG_HISTORY_YELLOW",
                              "MSG_HISTORY_GREEN",
                              "MSG_HISTORY_CAL_WORDS",
                              "MSG_HISTORY_CAL_WORDS_C",
                              "MSG_CAL_DETAILS_DATE",
                              "MSG_CAL_DETAILS_DATE_C",
                              "MSG_CAL_DETAILS_NUMBER",
                              "MSG_CAL_DETAILS_NUMBER_C",
                              "MSG_CAL_DETAILS_TOLERANCE",
                              "MSG_CAL_DETAILS_TOLERANCE_C",
                              "MSG_CAL_DETAILS_NOT_STORED",
                              "MSG_CAL_DETAILS_NOT_STORED_C",
                              "MSG_CAL_DETAILS_NOT_REMEMBERED",
                              "MSG_CAL_DETAILS_NOT_REMEMBERED_C"};
    for (const QString& file : files) {
        // The language is the text between the first and the last dot, so "name.Italiano.lng"
        // gives "Italiano".
        const QString language = file.section('.', 1, -2);
        // Each file must open under its language, with `open` returning a value that tests false.
        QVERIFY(!translator.open(language));
        // Every entry a file gives for the history form or the details form must name a control
        // that exists, and each of those two sections must have more than ten entries.
        const QStringList unmatched = unmatchedEntries(translator, &form);
        QVERIFY2(unmatched.isEmpty(), qPrintable(file + ": " + unmatched.join(", ")));
        QVERIFY2(translator.file()->entries("HistoryForm").size() > 10, qPrintable(file));
        const QStringList unmatchedDetails = unmatchedEntries(translator, &details);
        QVERIFY2(unmatchedDetails.isEmpty(), qPrintable(file + ": " + unmatchedDetails.join(", ")));
        QVERIFY2(translator.file()->entries("CalibrationDetailsForm").size() > 10,
                 qPrintable(file));
        // Each message the history and the details dialog use must have a non-empty text in every
        // file.
        for (const QString& key : keys)
            QVERIFY2(!translator.message(key).isEmpty(), qPrintable(file + ": " + key));
        // Every kind has its name and every column its heading.
        translateForm(translator, &form);
        auto* entries = form.findChild<THistoryTable*>("EntriesTable");
        // After translation the entries table has six kind names and no empty column heading.
        QCOMPARE(entries->kinds().size(), 6);
        QVERIFY(!entries->columns().contains(QString()));
    }
    // Leaves the translator searching the program's folder.
    translator.setSearchFolders({QCoreApplication::applicationDirPath()});
}

int main(int argc, char** argv) {
    // The application object is created before the test object, so the windows the cases build
    // have it from the start.
    TVestrimaApplication app(argc, argv);
    THistoryWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_history_window.moc"
