// What the program remembers of the user's work from one run to the next: the windows are
// built, used and closed, then built again as at the next start, on the same settings.

#include "support/window_fixture.h"

#include "support/ser2net_server.h"
#include "ui/application.h"
#include "ui/remembered_settings.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTabWidget>
#include <QtTest>

using Kind = TScriptedMessageInterface::Kind;
using vsim::Model;

class TRememberedTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void port_lastChosenInstrumentIsOfferedFirst();
    void networkPort_addedOnceIsScannedAtEveryStart();
    void window_sizePlaceAndTabComeBackAtTheNextStart();
    void folder_fileDialogsOpenWhereTheLastConfigurationWas();
    void unwritableSettings_workGoesOn();
};

void TRememberedTest::init() {
    QSettings settings(QStringLiteral("Tarvik"), QStringLiteral("Vestrima"));
    settings.clear();
    settings.sync();
}

void TRememberedTest::port_lastChosenInstrumentIsOfferedFirst() {
    TSimulatedPorts ports;
    ports.add("COM3", Model::RGauge);
    ports.add("COM5", Model::NTide);
    {
        TWindowsUnderTest w;
        QVERIFY(w.start());
        // Without a choice remembered, the first instrument listed is offered.
        QCOMPARE(w.list()->currentText(), QString("COM3 - R-GAUGE"));
        w.choose("COM5 - N-TIDE");
        QVERIFY(w.waitForFill());
        w.main().close();
    }
    TWindowsUnderTest next;
    QVERIFY(next.start());
    QCOMPARE(next.list()->currentText(), QString("COM5 - N-TIDE"));
    QVERIFY(next.okButton()->isEnabled());
}

// "Add network port..." keeps the port in the settings: the scan lists it at once and at every
// start. A name that does not parse is refused with its reason and nothing is kept.
void TRememberedTest::networkPort_addedOnceIsScannedAtEveryStart() {
    if (!TSer2net::available())
        QSKIP("ser2net is not installed (scripts/install-deps installs it)");
    TSimulatedPorts ports;
    ports.add("COM3", Model::NTide);
    vsim::TInstrumentSim gauge(Model::RGauge);
    TSer2net server;
    const QString port = server.serve(gauge.devicePath(), TSer2net::Protocol::Rfc2217);
    QVERIFY(server.start());
    {
        TWindowsUnderTest w;
        QVERIFY(w.start());
        QCOMPARE(w.listTexts(), QStringList{"COM3 - N-TIDE"});
        auto* add = w.in<QPushButton>(&w.selection(), "NetworkPortButton");
        QVERIFY(add->isEnabled());

        w.messages.texts = {QStringLiteral("rfc2217://127.0.0.1")};
        QTest::mouseClick(add, Qt::LeftButton);
        QCOMPARE(w.messages.of(TScriptedMessageInterface::Kind::Error).size(), 1);
        QVERIFY(w.messages.of(TScriptedMessageInterface::Kind::Error)[0].text.contains(
            "the TCP port is missing"));
        QVERIFY(QSettings(QStringLiteral("Tarvik"), QStringLiteral("Vestrima"))
                    .childGroups()
                    .contains(QStringLiteral("Ports")) == false);

        w.messages.texts = {port};
        QTest::mouseClick(add, Qt::LeftButton);
        QVERIFY(w.waitForScan());
        QCOMPARE(w.listTexts(), (QStringList{"COM1 - R-GAUGE", "COM3 - N-TIDE"}));
        // Added again, it keeps its name and is listed once.
        w.messages.texts = {port};
        QTest::mouseClick(add, Qt::LeftButton);
        QVERIFY(w.waitForScan());
        QCOMPARE(w.listTexts(), (QStringList{"COM1 - R-GAUGE", "COM3 - N-TIDE"}));
    }
    TWindowsUnderTest next;
    QVERIFY(next.start());
    QCOMPARE(next.listTexts(), (QStringList{"COM1 - R-GAUGE", "COM3 - N-TIDE"}));
}

void TRememberedTest::window_sizePlaceAndTabComeBackAtTheNextStart() {
    TSimulatedPorts ports;
    ports.add("COM3", Model::RGauge);
    QRect left;
    {
        TWindowsUnderTest w;
        QVERIFY(w.connectTo("COM3 - R-GAUGE"));
        auto* tabs = w.control<QTabWidget>("PageControl");
        QCOMPARE(tabs->currentWidget()->objectName(), QString("rGaugeInputTabSheet"));
        tabs->setCurrentWidget(w.control("rGaugeConfigurationTabSheet"));
        w.main().setGeometry(w.main().geometry().adjusted(-20, -10, 60, 40));
        left = w.main().geometry();
        w.main().close();
    }
    TWindowsUnderTest next;
    QCOMPARE(next.main().geometry(), left);
    QVERIFY(next.connectTo("COM3 - R-GAUGE"));
    QCOMPARE(next.main().geometry(), left);
    QCOMPARE(next.control<QTabWidget>("PageControl")->currentWidget()->objectName(),
             QString("rGaugeConfigurationTabSheet"));
}

void TRememberedTest::folder_fileDialogsOpenWhereTheLastConfigurationWas() {
    TSimulatedPorts ports;
    ports.add("COM3", Model::RGauge);
    QTemporaryDir folder;
    const QString file = QDir(folder.path()).filePath("bench.cfg");
    {
        TWindowsUnderTest w;
        QVERIFY(w.connectTo("COM3 - R-GAUGE"));
        // Nothing remembered yet: the dialog opens where the toolkit opens it.
        w.messages.fileNames.push_back(file);
        w.action("SaveAction")->trigger();
        QCOMPARE(w.messages.fileDialogs.size(), 1);
        QCOMPARE(w.messages.fileDialogs[0].dir, QString());
        QVERIFY(QFile::exists(file));
        w.main().close();
    }
    TWindowsUnderTest next;
    QVERIFY(next.connectTo("COM3 - R-GAUGE"));
    next.action("OpenAction")->trigger(); // cancelled
    next.action("SaveAction")->trigger();
    QCOMPARE(next.messages.fileDialogs.size(), 2);
    for (const auto& dialog : next.messages.fileDialogs)
        QCOMPARE(QDir(dialog.dir).canonicalPath(), QDir(folder.path()).canonicalPath());
    QVERIFY(next.messages.of(Kind::Error).isEmpty());
}

// Settings that cannot be written cost the remembering, not the work.
void TRememberedTest::unwritableSettings_workGoesOn() {
    TSimulatedPorts ports;
    ports.add("COM3", Model::RGauge);
    const QString settingsFile =
        QSettings(QStringLiteral("Tarvik"), QStringLiteral("Vestrima")).fileName();
    QVERIFY(QDir().mkpath(QFileInfo(settingsFile).path()));
    // A folder where the settings file should be: nothing can be written there.
    QFile::remove(settingsFile);
    QVERIFY(QDir().mkpath(settingsFile));
    {
        TWindowsUnderTest w;
        QVERIFY(w.connectTo("COM3 - R-GAUGE"));
        w.control<QTabWidget>("PageControl")
            ->setCurrentWidget(w.control("rGaugeConfigurationTabSheet"));
        w.main().close();
        QVERIFY(w.messages.of(Kind::Error).isEmpty());
    }
    QVERIFY(lastPort().isEmpty());
    QVERIFY(QDir(settingsFile).removeRecursively());
}

int main(int argc, char** argv) {
    TVestrimaApplication app(argc, argv);
    TRememberedTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_remembered.moc"
