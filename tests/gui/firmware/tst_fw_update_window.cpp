// The firmware update window: package choice, the flash tool's run and what it reports, and
// the two ways in (the main window with "-update" and the forced update of the selection),
// with packages built here and a fake flash tool in a program folder of the test.

#include "support/window_fixture.h"

#include "i18n/translator.h"
#include "link/comm_thread.h"
#include "model/register_coding.h"
#include "ui/application.h"
#include "ui/fw_update_form.h"
#include "zip_builder.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProgressBar>
#include <QSpinBox>
#include <QtTest>

#include <functional>

using Kind = TScriptedMessageInterface::Kind;
using vsim::Model;

namespace {

QByteArray updateCfg(int device) {
    return QStringLiteral("[FW]\nVersion=2.1\nDevice=%1\n[Update]\n"
                          "COMMAND=\"%s\" -c --pn %s --fn \"%s\"\n")
        .arg(device)
        .toLatin1();
}

// A program folder with FlashLoader/, the packages and the temporary folder of one test.
class TFirmwareBench {
public:
    TFirmwareBench() {
        program = dir.path() + "/bin";
        QDir().mkpath(program + "/FlashLoader");
        temp = dir.path() + "/tmp";
        QDir().mkpath(temp);
        record = dir.path() + "/tool-run.txt";
        // Where the packages are extracted, so the test sees what is left behind.
        qputenv("TMPDIR", QFile::encodeName(temp));
    }
    ~TFirmwareBench() { qunsetenv("TMPDIR"); }

    QString toolPath() const { return program + "/FlashLoader/STMFlashLoader.exe"; }
    // The fake tool records its working folder and its arguments, takes its time, then exits
    // with status.
    void installTool(int status = 0, const char* takes = "0") {
        QFile f(toolPath());
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(QStringLiteral("#!/bin/sh\npwd > '%1'\nfor a in \"$@\"; do echo \"$a\" >> '%1'; "
                               "done\nsleep %3\nexit %2\n")
                    .arg(record)
                    .arg(status)
                    .arg(QLatin1String(takes))
                    .toUtf8());
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QString package(const QByteArray& cfg, bool image = true, const QString& name = "pkg.fw") {
        std::vector<TZipMember> members;
        if (!cfg.isEmpty())
            members.push_back({"update.cfg", cfg});
        if (image)
            members.push_back({"fw.hex", ":00000001FF\n"});
        if (members.empty())
            members.push_back({"notes.txt", "nothing to flash"});
        const QString path = dir.path() + "/" + name;
        QFile::remove(path);
        writeZip(path, members);
        return path;
    }
    QStringList toolRun() const {
        QFile f(record);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    }
    QStringList leftBehind() const {
        return QDir(temp).entryList({"tarvik*"}, QDir::AllEntries | QDir::NoDotAndDotDot);
    }

    QTemporaryDir dir;
    QString program;
    QString temp;
    QString record;
};

QString message(const char* key) {
    return TTranslator::instance().message(QString::fromLatin1(key));
}

// The short waits of the windows' tests, with something to do while the user is told to
// reconnect the instrument (the 30 ms steps after the flash).
class TReconnectingSleeper : public TShortSleeper {
public:
    void sleepMs(int ms) override {
        TShortSleeper::sleepMs(ms);
        if (ms == 30 && atReconnect)
            atReconnect();
    }
    std::function<void()> atReconnect;
};

bool waitOpen(TCommThread& thread) {
    return thread.waitUntilOpen(std::chrono::steady_clock::now() + std::chrono::seconds(5));
}

} // namespace

class TFwUpdateWindowTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void packageChoice_checksMembersAndModel();
    void flash_runsTheToolAndReportsWhatItDid();
    void mainWindow_rGaugeEntersItsLoaderThenFlashesAndDisconnects();
    void flash_readsTheRevisionBackOrSaysTheInstrumentDidNotComeBack();
    void cancel_endsTheWaitForTheLoaderWithNothingFlashed();
    void networkPort_isRefusedBeforeTheLoader();
    void mainWindow_nothingFlashedKeepsTheInstrumentConnected_data();
    void mainWindow_nothingFlashedKeepsTheInstrumentConnected();
    void selection_forcedUpdateOnASilentPortSkipsTheModelCheck();
    void languageFiles_translateTheWindow();
};

void TFwUpdateWindowTest::initTestCase() {
    QVERIFY(!TTranslator::instance().open("English"));
    QVERIFY(!message("MSG_FW_DEVICE").isEmpty());
}

// The window on its own, for an instrument of the kind given (as the main window opens it).
struct TFormUnderTest {
    explicit TFormUnderTest(TModelKind kind, const QString& port = "COM3") : thread(100) {
        form.sleeper = &sleeper;
        form.programFolder = bench.program;
        thread.setPort(port);
        form.setWorker(&thread);
        form.prepare(kind);
        form.show();
    }
    ~TFormUnderTest() { form.hide(); }
    template <class T = QPushButton> T* control(const char* name) {
        return form.findChild<T*>(QString::fromLatin1(name));
    }
    void click(const char* name) { QTest::mouseClick(control(name), Qt::LeftButton); }
    void choose(const QString& path) {
        messages.fileNames.push_back(path);
        click("FileSelectButton");
    }

    TScriptedMessageInterface messages;
    TFirmwareBench bench;
    TReconnectingSleeper sleeper;
    TCommThread thread;
    TFwUpdateForm form;
};

void TFwUpdateWindowTest::packageChoice_checksMembersAndModel() {
    const struct {
        const char* name;
        QByteArray cfg;
        bool image;
        TModelKind kind;
        const char* notice; // nullptr: none
        bool updateEnabled;
        const char* status; // Label1 afterwards, nullptr: empty
    } cases[] = {
        {"other model", updateCfg(3), true, TModelKind::RGauge, "MSG_FW_DEVICE", false, nullptr},
        {"no member", {}, false, TModelKind::RGauge, "MSG_FW_ERROR", false, nullptr},
        {"only fw.hex", {}, true, TModelKind::NTide, "MSG_FW_DEVICE", false, nullptr},
        {"own model", updateCfg(1), true, TModelKind::RGauge, nullptr, true, "MSG_LOAD_OK"},
        {"K-BAROSTAT", updateCfg(2), true, TModelKind::KBarostat, nullptr, true, "MSG_LOAD_OK"},
        {"forced", updateCfg(9), true, TModelKind::NotSet, nullptr, true, nullptr},
        {"forced, no cfg", {}, true, TModelKind::NotSet, nullptr, true, nullptr},
    };
    for (const auto& c : cases) {
        TFormUnderTest t(c.kind);
        const QString path = t.bench.package(c.cfg, c.image);
        t.choose(path);
        const auto notices = t.messages.of(Kind::Notice);
        if (c.notice) {
            QVERIFY2(notices.size() == 1, c.name);
            QCOMPARE(notices[0].text, message(c.notice));
            QCOMPARE(notices[0].caption, message((std::string(c.notice) + "_C").c_str()));
        } else {
            QVERIFY2(notices.isEmpty(), c.name);
        }
        QVERIFY2(t.control("LoadingButton")->isEnabled() == c.updateEnabled, c.name);
        QVERIFY2(t.control("FileSelectButton")->isEnabled() == !c.updateEnabled, c.name);
        QCOMPARE(t.control<QLabel>("Label1")->text(), c.status ? message(c.status) : QString());
        // The path is shown once the package passed the member test.
        QCOMPARE(t.control<QLineEdit>("PathEdit")->text(),
                 QString(c.name) == "no member" ? QString() : path);
        QCOMPARE(t.messages.fileDialogs.size(), 1);
        QCOMPARE(t.messages.fileDialogs[0].filter, QString("Tarvik firmware file (*.fw)"));
        QCOMPARE(t.messages.fileDialogs[0].defaultSuffix, QString("fw"));
        // An accepted package stays extracted until the window closes; nothing else stays.
        QCOMPARE(t.bench.leftBehind().size(), c.updateEnabled ? 1 : 0);
        t.click("ExitButton");
        QVERIFY(!t.form.isVisible());
        QVERIFY2(t.bench.leftBehind().isEmpty(), c.name);
        QVERIFY(t.bench.toolRun().isEmpty());
    }

    // A cancelled file dialog changes nothing; a file that is not a ZIP is an error.
    TFormUnderTest t(TModelKind::RGauge);
    t.click("FileSelectButton");
    QVERIFY(t.messages.shown.size() == 1 && t.messages.shown[0].kind == Kind::OpenFile);
    QVERIFY(t.control("FileSelectButton")->isEnabled());
    QVERIFY(!t.control("LoadingButton")->isEnabled());
    const QString garbage = t.bench.dir.path() + "/garbage.fw";
    QFile f(garbage);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("not a zip");
    f.close();
    t.choose(garbage);
    const auto errors = t.messages.of(Kind::Error);
    QCOMPARE(errors.size(), 1);
    QVERIFY(errors[0].text.contains("garbage.fw"));
    QVERIFY(t.control("FileSelectButton")->isEnabled());
    QVERIFY(t.bench.leftBehind().isEmpty());
}

void TFwUpdateWindowTest::flash_runsTheToolAndReportsWhatItDid() {
    // A forced update goes straight to the flash step: no loader steps, no waits for them.
    const struct {
        const char* name;
        int tool; // -1: no tool, otherwise its exit status
        QStringList notices;
    } cases[] = {
        {"good tool", 0, {"MSG_DISCONNECT_DEV", "MSG_CONNECT_DEV"}},
        {"failing tool", 3, {"MSG_FW_TOOL_FAILED"}},
    };
    for (const auto& c : cases) {
        TFormUnderTest t(TModelKind::NotSet, "COM12");
        if (c.tool >= 0)
            t.bench.installTool(c.tool, "0.5");
        QSignalSpy finished(&t.form, &QDialog::finished);
        t.choose(t.bench.package(updateCfg(1)));
        const QString extracted = t.bench.temp + "/" + t.bench.leftBehind().value(0);
        // The window keeps handling its events (painting, timers) while the tool runs.
        bool eventsDuringTheRun = false;
        QTimer::singleShot(200, &t.form, [&] { eventsDuringTheRun = t.form.isUpdating(); });
        t.click("LoadingButton");
        QVERIFY2(eventsDuringTheRun || c.tool < 0, c.name);

        QStringList shown;
        for (const auto& n : t.messages.of(Kind::Notice))
            shown << n.text;
        QStringList expected;
        for (const QString& key : c.notices)
            expected << message(key.toLatin1().constData());
        QCOMPARE(shown, expected);
        QVERIFY2(!t.form.isVisible(), c.name);
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished[0][0].toInt(),
                 c.tool == 0 ? int(QDialog::Accepted) : int(QDialog::Rejected));
        QVERIFY2(t.bench.leftBehind().isEmpty(), c.name);
        QVERIFY(!t.thread.isPortOpen());
        QCOMPARE(std::count(t.sleeper.waits.begin(), t.sleeper.waits.end(), 250), 0L);
        QCOMPARE(std::count(t.sleeper.waits.begin(), t.sleeper.waits.end(), 2000), 1L);
        if (c.tool >= 0) {
            QCOMPARE(t.bench.toolRun(),
                     (QStringList{QDir(t.bench.program + "/FlashLoader").canonicalPath(), "-c",
                                  "--pn", "12", "--fn", extracted + "/fw.hex"}));
        }
        QCOMPARE(t.control<QProgressBar>("LoadingProgressBar")->value(), c.tool == 0 ? 100 : 0);
    }

    // No tool: told before the instrument is sent anywhere, and only "Esci" is left.
    {
        TFormUnderTest t(TModelKind::NotSet, "COM12");
        t.choose(t.bench.package(updateCfg(1)));
        t.click("LoadingButton");
        QCOMPARE(t.messages.of(Kind::Notice).size(), 1);
        QCOMPARE(t.messages.of(Kind::Notice)[0].text, message("MSG_FW_TOOL_START"));
        QVERIFY(t.form.isVisible());
        QVERIFY(!t.control("LoadingButton")->isEnabled());
        QVERIFY(t.control("ExitButton")->isEnabled());
        QCOMPARE(std::count(t.sleeper.waits.begin(), t.sleeper.waits.end(), 2000), 0L);
        QVERIFY(t.bench.leftBehind().isEmpty());
    }

    // Neither tool nor image: "MSG_FW_ERROR", and only "Esci" is left.
    TFormUnderTest t(TModelKind::NotSet);
    t.choose(t.bench.package(updateCfg(1), false));
    t.click("LoadingButton");
    QCOMPARE(t.messages.of(Kind::Notice).size(), 1);
    QCOMPARE(t.messages.of(Kind::Notice)[0].text, message("MSG_FW_ERROR"));
    QVERIFY(t.form.isVisible());
    QVERIFY(!t.control("LoadingButton")->isEnabled());
    QVERIFY(!t.control("FileSelectButton")->isEnabled());
    QVERIFY(t.control("ExitButton")->isEnabled());
    QVERIFY(t.bench.leftBehind().isEmpty());
}

void TFwUpdateWindowTest::mainWindow_rGaugeEntersItsLoaderThenFlashesAndDisconnects() {
    TSimulatedPorts ports;
    vsim::TInstrumentSim& gauge = ports.add("COM3", Model::RGauge);
    TWindowsUnderTest w({"-update"});
    TFirmwareBench bench;
    bench.installTool();
    TFwUpdateForm& form = *w.windows.fwUpdateForm;
    // Switched off and on while the user is told to reconnect it, with the new firmware.
    const std::uint32_t before = gauge.reg(1);
    const std::uint32_t after = before + 0x00010000;
    TReconnectingSleeper sleeper;
    sleeper.atReconnect = [&] {
        gauge.setReg(1, after);
        gauge.restart();
    };
    form.sleeper = &sleeper;
    form.programFolder = bench.program;
    QVERIFY(w.connectTo("COM3 - R-GAUGE"));
    QAction* action = w.action("FwUpdateAction");
    QVERIFY(action->isVisible());

    action->trigger();
    QVERIFY(form.isVisible());
    w.messages.fileNames.push_back(bench.package(updateCfg(1)));
    QTest::mouseClick(form.findChild<QPushButton*>("FileSelectButton"), Qt::LeftButton);
    QVERIFY(form.findChild<QPushButton*>("LoadingButton")->isEnabled());

    // Three more answers, then the loader takes over and register 1 falls silent.
    gauge.clearRequests();
    gauge.silenceAfter(3);
    sleeper.waits.clear();
    w.messages.shown.clear();
    QTest::mouseClick(form.findChild<QPushButton*>("LoadingButton"), Qt::LeftButton);

    // The revision, the wait for the loader, then after the flash the identification and the
    // revision again.
    const auto requests = gauge.requests();
    QCOMPARE(requests.size(), size_t(6));
    for (size_t i = 0; i < 4; ++i)
        QCOMPARE(requests[i], (std::vector<std::uint8_t>{'R', 1, '?'}));
    QCOMPARE(requests[4], (std::vector<std::uint8_t>{'*', '?'}));
    QCOMPARE(requests[5], (std::vector<std::uint8_t>{'R', 1, '?'}));
    QStringList shown;
    for (const auto& n : w.messages.of(Kind::Notice))
        shown << n.text;
    QCOMPARE(
        shown,
        (QStringList{message("MSG_STEP_1"), message("MSG_STEP_2"), message("MSG_DISCONNECT_DEV"),
                     message("MSG_CONNECT_DEV"),
                     message("MSG_FW_REVISION").arg(revisionText(before), revisionText(after))}));
    QCOMPARE(w.messages.of(Kind::Notice)[0].caption, message("MSG_STEP_C"));
    QCOMPARE(w.messages.of(Kind::Notice)[4].caption, message("MSG_FW_REVISION_C"));
    // Every wait went through the sleeper: 50 of 250 ms, 2000 ms, 1000 ms, 50 of 30 ms.
    std::vector<int> expectedWaits(50, 250);
    expectedWaits.push_back(2000);
    expectedWaits.push_back(1000);
    expectedWaits.insert(expectedWaits.end(), 50, 30);
    std::vector<int> waits = sleeper.waits;
    waits.resize(std::min(waits.size(), expectedWaits.size()));
    QCOMPARE(waits, expectedWaits);
    QCOMPARE(bench.toolRun().value(3), QString("3"));

    // The window disconnects and the selection scans again.
    QVERIFY(!form.isVisible());
    QVERIFY(!w.main().currentDevice());
    QVERIFY(w.selection().isVisible());
    QVERIFY(w.waitForScan());
    QVERIFY(bench.leftBehind().isEmpty());
    w.selection().hide();
}

void TFwUpdateWindowTest::flash_readsTheRevisionBackOrSaysTheInstrumentDidNotComeBack() {
    const struct {
        const char* name;
        bool comesBack;
    } cases[] = {{"comes back", true}, {"stays in its loader", false}};
    for (const auto& c : cases) {
        vsim::TInstrumentSim tide(Model::NTide);
        tide.setReg(2, 0x01000200);
        // The window is given COM names, the only names the flash tool takes.
        qputenv("VESTRIMA_PORTS", QByteArray("COM7=") + tide.devicePath().c_str());
        TFormUnderTest t(TModelKind::NTide, "COM7");
        t.thread.start();
        QVERIFY(waitOpen(t.thread));
        t.bench.installTool();
        if (c.comesBack) {
            t.sleeper.atReconnect = [&] {
                tide.setReg(2, 0x01000300);
                tide.restart();
            };
        }
        t.choose(t.bench.package(updateCfg(3)));
        t.click("LoadingButton");
        QVERIFY2(!t.bench.toolRun().isEmpty(), c.name);
        const auto notices = t.messages.of(Kind::Notice);
        QVERIFY2(!notices.isEmpty(), c.name);
        if (c.comesBack) {
            QCOMPARE(notices.last().text, message("MSG_FW_REVISION").arg("1.0.2.0", "1.0.3.0"));
        } else {
            QCOMPARE(notices.last().text, message("MSG_FW_NOT_BACK"));
            QCOMPARE(notices.last().caption, message("MSG_FW_NOT_BACK_C"));
        }
        // Done either way: the flash tool reported success.
        QVERIFY2(!t.form.isVisible(), c.name);
        t.thread.terminate();
        t.thread.waitFor();
    }
}

void TFwUpdateWindowTest::cancel_endsTheWaitForTheLoaderWithNothingFlashed() {
    const struct {
        const char* name;
        bool inPause;       // the loader has started: the instrument fell silent
        bool closeBox;      // the window's close box instead of Cancel
        const char* status; // Label1 when the user gave up
        const char* notice;
    } cases[] = {
        {"Cancel", false, false, "MSG_WAIT_LOADER", "MSG_FW_CANCELLED"},
        {"close box", false, true, "MSG_WAIT_LOADER", "MSG_FW_CANCELLED"},
        {"Cancel in the pause", true, false, "MSG_PAUSE", "MSG_FW_CANCELLED_LOADER"},
    };
    for (const auto& c : cases) {
        vsim::TInstrumentSim gauge(Model::RGauge);
        qputenv("VESTRIMA_PORTS", QByteArray("COM7=") + gauge.devicePath().c_str());
        TFormUnderTest t(TModelKind::RGauge, "COM7");
        t.thread.start();
        QVERIFY(waitOpen(t.thread));
        t.bench.installTool();
        t.choose(t.bench.package(updateCfg(1)));
        QVERIFY(!t.control("CancelButton")->isEnabled());
        if (c.inPause)
            gauge.silenceAfter(2);
        QSignalSpy finished(&t.form, &QDialog::finished);

        // The user reads the status line and gives up while the window waits.
        QString statusSeen;
        bool exitEnabled = true;
        QTimer user;
        QObject::connect(&user, &QTimer::timeout, [&] {
            const QString status = t.control<QLabel>("Label1")->text();
            if (!t.control("CancelButton")->isEnabled() || status != message(c.status))
                return;
            user.stop();
            statusSeen = status;
            exitEnabled = t.control("ExitButton")->isEnabled();
            if (c.closeBox)
                t.form.close();
            else
                t.click("CancelButton");
        });
        user.start(5);
        t.click("LoadingButton");

        QCOMPARE(statusSeen, message(c.status));
        QVERIFY2(!exitEnabled, c.name); // "Esci" does not leave an update half done
        const auto notices = t.messages.of(Kind::Notice);
        QVERIFY2(!notices.isEmpty(), c.name);
        QCOMPARE(notices.last().text, message(c.notice));
        QCOMPARE(notices.last().caption, message((std::string(c.notice) + "_C").c_str()));
        for (const auto& n : notices)
            QVERIFY2(n.text != message("MSG_STEP_2"), c.name); // never told to start writing
        // Nothing flashed: the tool never started, the package is gone, the window closed.
        QVERIFY2(t.bench.toolRun().isEmpty(), c.name);
        QVERIFY2(t.bench.leftBehind().isEmpty(), c.name);
        QVERIFY2(!t.form.isVisible(), c.name);
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished[0][0].toInt(), int(QDialog::Rejected));
        QVERIFY(!t.control("CancelButton")->isEnabled());
        // Cancelled before its loader ran, the instrument still answers with its firmware.
        if (!c.inPause) {
            bool ok = false;
            t.thread.readRegister(1, ok);
            QVERIFY2(ok, c.name);
        }
        t.thread.terminate();
        t.thread.waitFor();
    }
}

// A COM name that stands for a port on the network: the flash tool cannot open it, so the
// update stops at "Update" with its own message, before the loader or the tool.
void TFwUpdateWindowTest::networkPort_isRefusedBeforeTheLoader() {
    qputenv("VESTRIMA_PORTS", "COM7=rfc2217://127.0.0.1:9");
    TFormUnderTest t(TModelKind::RGauge, "COM7");
    t.bench.installTool();
    t.choose(t.bench.package(updateCfg(1)));
    QVERIFY(t.control("LoadingButton")->isEnabled());

    t.click("LoadingButton");
    const auto notices = t.messages.of(Kind::Notice);
    QCOMPARE(notices.size(), 1);
    QCOMPARE(notices.front().text, message("MSG_FW_NETWORK_PORT"));
    QCOMPARE(notices.front().caption, message("MSG_FW_NETWORK_PORT_C"));
    QVERIFY(t.bench.toolRun().isEmpty());
    QVERIFY(t.sleeper.waits.empty());
    QVERIFY(!t.control("LoadingButton")->isEnabled());
    QVERIFY(t.control("ExitButton")->isEnabled());
    qputenv("VESTRIMA_PORTS", "");
}

void TFwUpdateWindowTest::mainWindow_nothingFlashedKeepsTheInstrumentConnected_data() {
    QTest::addColumn<QString>("leave");
    QTest::addColumn<bool>("inLoader"); // the user must switch it off and on afterwards
    QTest::newRow("Esci before Update") << "ExitButton" << false;
    QTest::newRow("Cancel while waiting for the loader") << "CancelButton" << false;
    QTest::newRow("Cancel in the pause") << "CancelButton" << true;
}

// The firmware window left before the flash step: the instrument's port was never given to the
// flash tool, so the main window stays with the instrument as it was (its edits, its footer, its
// port); nothing disconnects and no selection comes up.
void TFwUpdateWindowTest::mainWindow_nothingFlashedKeepsTheInstrumentConnected() {
    QFETCH(QString, leave);
    QFETCH(bool, inLoader);
    TSimulatedPorts ports;
    vsim::TInstrumentSim& gauge = ports.add("COM3", Model::RGauge);
    TWindowsUnderTest w({"-update"});
    TFirmwareBench bench;
    bench.installTool();
    TFwUpdateForm& form = *w.windows.fwUpdateForm;
    form.sleeper = &w.sleeper;
    form.programFolder = bench.program;
    QVERIFY(w.connectTo("COM3 - R-GAUGE"));
    const TDevice* device = w.main().currentDevice();
    auto* kp = w.control<QSpinBox>("KpSpinEdit");
    kp->setValue(kp->value() + 1);
    const int edited = kp->value();
    const QString footer = w.control<QLabel>("FooterLabel")->text();

    w.action("FwUpdateAction")->trigger();
    QVERIFY(form.isVisible());
    w.messages.fileNames.push_back(bench.package(updateCfg(1)));
    QTest::mouseClick(form.findChild<QPushButton*>("FileSelectButton"), Qt::LeftButton);
    auto* button = form.findChild<QPushButton*>(leave);
    if (leave == "CancelButton") {
        if (inLoader)
            gauge.silenceAfter(2);
        QTimer user;
        QObject::connect(&user, &QTimer::timeout, [&] {
            if (!button->isEnabled())
                return;
            user.stop();
            QTest::mouseClick(button, Qt::LeftButton);
        });
        user.start(5);
        QTest::mouseClick(form.findChild<QPushButton*>("LoadingButton"), Qt::LeftButton);
    } else {
        QTest::mouseClick(button, Qt::LeftButton);
    }
    QVERIFY(!form.isVisible());
    QVERIFY(bench.toolRun().isEmpty());

    QTest::qWait(50);
    QVERIFY(!w.selection().isVisible());
    QCOMPARE(w.main().currentDevice(), device);
    QCOMPARE(kp->value(), edited);
    QCOMPARE(w.control<QLabel>("FooterLabel")->text(), footer);
    QVERIFY(w.action("UploadAction")->isEnabled());
    // Switched off and on after a loader that was not used, it answers the same window again.
    if (inLoader)
        gauge.restart();
    gauge.clearRequests();
    w.messages.shown.clear();
    w.messages.defaultAnswer = true;
    w.action("UploadAction")->trigger();
    QVERIFY(w.waitForJob());
    QVERIFY(w.messages.of(Kind::Notice).isEmpty());
    QCOMPARE(int(gauge.reg(32) & 0x3FFu), edited); // KP
}

void TFwUpdateWindowTest::selection_forcedUpdateOnASilentPortSkipsTheModelCheck() {
    TSimulatedPorts ports;
    ports.addSilent("COM5");
    TWindowsUnderTest w({"-update"});
    TFirmwareBench bench;
    bench.installTool();
    TFwUpdateForm& form = *w.windows.fwUpdateForm;
    form.sleeper = &w.sleeper;
    form.programFolder = bench.program;
    QVERIFY(w.start());
    QCOMPARE(w.listTexts(), QStringList{"COM5"});
    auto* button = w.in<QPushButton>(&w.selection(), "FwUpdateButton");
    QVERIFY(button->isVisible());

    // No: nothing happens.
    w.messages.answers = {false};
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(w.messages.of(Kind::Question).size(), 1);
    QCOMPARE(w.messages.of(Kind::Question)[0].text, message("MSG_FW_FORCE"));
    QCOMPARE(w.messages.of(Kind::Question)[0].caption, message("MSG_FW_FORCE_C"));
    QVERIFY(!form.isVisible());

    // Yes: the window opens for the port, any model's package is taken.
    w.messages.answers = {true};
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(form.isVisible());
    w.messages.fileNames.push_back(bench.package(updateCfg(7)));
    QTest::mouseClick(form.findChild<QPushButton*>("FileSelectButton"), Qt::LeftButton);
    QVERIFY(w.messages.of(Kind::Notice).isEmpty());
    QVERIFY(form.findChild<QPushButton*>("LoadingButton")->isEnabled());
    w.sleeper.waits.clear();
    QTest::mouseClick(form.findChild<QPushButton*>("LoadingButton"), Qt::LeftButton);
    QCOMPARE(std::count(w.sleeper.waits.begin(), w.sleeper.waits.end(), 250), 0L);
    QCOMPARE(bench.toolRun().value(3), QString("5"));
    QVERIFY(!form.isVisible());
    QVERIFY(bench.leftBehind().isEmpty());
    // The selection scans again afterwards.
    QVERIFY(w.waitForScan());
    QCOMPARE(w.listTexts(), QStringList{"COM5"});
    QVERIFY(w.selection().isVisible());
}

void TFwUpdateWindowTest::languageFiles_translateTheWindow() {
    TScriptedMessageInterface messages;
    TCommThread thread(100);
    TFwUpdateForm form;
    form.setWorker(&thread);
    form.prepare(TModelKind::RGauge);
    for (const char* language : {"English", "Italiano"}) {
        QVERIFY(!TTranslator::instance().open(language));
        form.show();
        QCOMPARE(form.windowTitle(),
                 TTranslator::instance().file()->readString("FwUpdateForm", "FormTitle"));
        for (const char* button : {"ExitButton", "CancelButton"}) {
            QCOMPARE(form.findChild<QPushButton*>(button)->text(),
                     TTranslator::instance().file()->readString("FwUpdateForm",
                                                                QString(button) + ".Caption"));
        }
        // A file that is no package at all is refused in the same language.
        QTemporaryDir folder;
        const QString garbage = QDir(folder.path()).filePath("garbage.fw");
        QFile f(garbage);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("not a zip");
        f.close();
        messages.fileNames.push_back(garbage);
        QTest::mouseClick(form.findChild<QPushButton*>("FileSelectButton"), Qt::LeftButton);
        const auto errors = messages.of(Kind::Error);
        QVERIFY(!errors.isEmpty());
        const QString refused = TTranslator::instance().message("MSG_FW_NOT_ZIP");
        QVERIFY(errors.back().text.startsWith(refused.section("%1", 0, 0) + garbage));
        QVERIFY(errors.back().text.endsWith(refused.section("%2", 1)));
        form.hide();
    }
    QVERIFY(!TTranslator::instance().open("English"));
}

int main(int argc, char** argv) {
    TVestrimaApplication app(argc, argv);
    TFwUpdateWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_fw_update_window.moc"
