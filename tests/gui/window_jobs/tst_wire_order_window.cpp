// The bytes each action of the main window puts on the wire, request by request, against the
// wire the same action produced when the window still made its exchanges on its own thread
// (recorded in wire/*.wire: one request a line, in hex). The trend's live readings come and go
// with the timing and are left out.

#include "support/window_fixture.h"

#include "i18n/translator.h"
#include "ui/application.h"

#include <QFile>
#include <QtTest>

using vsim::Model;
Q_DECLARE_METATYPE(Model)

namespace {

QString modelTag(Model model) {
    switch (model) {
    case Model::RGauge:
        return "rgauge";
    case Model::KBarostat:
        return "kbarostat";
    case Model::NTide:
        return "ntide";
    }
    return "unknown";
}

// The requests as lines of hex bytes, without the live readings of the trends.
QStringList wireLines(const vsim::TInstrumentSim& sim) {
    QStringList lines;
    for (const std::vector<std::uint8_t>& request : sim.requests()) {
        if (!request.empty() && request[0] == 'V')
            continue;
        QStringList bytes;
        for (std::uint8_t b : request)
            bytes << QString("%1").arg(b, 2, 16, QChar('0'));
        lines << bytes.join(' ');
    }
    return lines;
}

QString expectedPath(const QString& name) {
    return QString(WIRE_EXPECTED_DIR) + "/" + name + ".wire";
}

QStringList expectedWire(const QString& name) {
    QFile file(expectedPath(name));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    return QString::fromLatin1(file.readAll()).split('\n', Qt::SkipEmptyParts);
}

// VESTRIMA_RECORD_WIRE=1 writes the wire seen instead of comparing (run on a window known to be
// right, then the files are reviewed and committed).
bool recording() {
    return qEnvironmentVariableIsSet("VESTRIMA_RECORD_WIRE");
}

bool jobOver(TConnectedWindow& c) {
    return QTest::qWaitFor([&] { return !c.w.main().windowState().jobRunning(); },
                           TWindowsUnderTest::WaitMs);
}

} // namespace

class TWireOrderWindowTest : public QObject {
    Q_OBJECT

private slots:
    void action_putsTheSameRequestsOnTheWire_data();
    void action_putsTheSameRequestsOnTheWire();
};

void TWireOrderWindowTest::action_putsTheSameRequestsOnTheWire_data() {
    QTest::addColumn<Model>("model");
    QTest::addColumn<QString>("action");
    for (Model model : {Model::RGauge, Model::KBarostat, Model::NTide}) {
        for (const char* action : {"read", "upload", "upload-store", "serial"}) {
            const QString name = modelTag(model) + "-" + action;
            QTest::newRow(qPrintable(name)) << model << QString(action);
        }
    }
}

void TWireOrderWindowTest::action_putsTheSameRequestsOnTheWire() {
    QFETCH(Model, model);
    QFETCH(QString, action);

    TConnectedWindow c(model, {"-Service"});
    QVERIFY(c.connected);
    QVERIFY(jobOver(c));
    c.sim.clearRequests();

    if (action == "read") {
        c.w.action("UpdateAction")->trigger();
        QVERIFY(c.w.waitForFill());
    } else if (action == "upload" || action == "upload-store") {
        const bool store = action == "upload-store";
        c.w.messages.answers = {store};
        c.w.action("UploadAction")->trigger();
        QVERIFY(jobOver(c));
        QVERIFY(QTest::qWaitFor(
            [&] {
                return c.w.progressText() ==
                       TTranslator::instance().message(store ? "MSG_UPLOAD_STORED"
                                                             : "MSG_UPLOAD_WRITTEN");
            },
            TWindowsUnderTest::WaitMs));
    } else {
        // The number, the store, and the read that shows the new number.
        guarded([&] { c.w.main().writeSerial(24, 123); })();
        QVERIFY(QTest::qWaitFor(
            [&] {
                return c.w.control<QLabel>("FooterLabel")->text().endsWith("S/N: 24/123") &&
                       !c.w.main().windowState().jobRunning() &&
                       !c.w.control<QTimer>("TimerSamplig")->isActive();
            },
            TWindowsUnderTest::WaitMs));
    }
    QVERIFY(c.w.messages.of(TScriptedMessageInterface::Kind::Error).isEmpty());
    QVERIFY(c.w.messages.of(TScriptedMessageInterface::Kind::Notice).isEmpty());

    const QString name = modelTag(model) + "-" + action;
    const QStringList seen = wireLines(c.sim);
    if (recording()) {
        QFile file(expectedPath(name));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text));
        file.write((seen.join('\n') + '\n').toLatin1());
        return;
    }
    const QStringList expected = expectedWire(name);
    QVERIFY2(!expected.isEmpty(), qPrintable(expectedPath(name)));
    for (int i = 0; i < std::min(seen.size(), expected.size()); ++i)
        QVERIFY2(seen[i] == expected[i],
                 qPrintable(QString("request %1: %2, before %3").arg(i).arg(seen[i], expected[i])));
    QCOMPARE(seen.size(), expected.size());
}

int main(int argc, char** argv) {
    TVestrimaApplication app(argc, argv);
    TWireOrderWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_wire_order_window.moc"
