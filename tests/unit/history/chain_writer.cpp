// A bench writing into a shared history, for the test of benches writing at once: run with the
// database (driver, name, host, port, user), a serial number and a count, it records that many
// reads of the instrument and a calibration session of as many points, interleaved.

#include "history/history_store.h"

#include <QCoreApplication>
#include <QStringList>
#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() != 7) {
        std::fprintf(stderr, "usage: chain_writer DRIVER DATABASE HOST PORT USER SERIAL COUNT\n");
        return 2;
    }
    THistoryConnection c;
    c.driver = args[0];
    c.database = args[1];
    c.host = args[2];
    c.port = args[3].toInt();
    c.user = args[4];
    const auto serial = static_cast<std::uint32_t>(args[5].toUInt());
    const int count = args[6].toInt();
    try {
        THistoryStore store(c);
        THistoryInstrument instrument{TModelKind::RGauge, QStringLiteral("R-GAUGE"), serial, 1,
                                      QStringLiteral("COM3")};
        const qint64 session = store.beginCalibration(instrument, QStringLiteral("bench"));
        for (int i = 0; i < count; ++i) {
            THistoryEntry e;
            e.instrument = instrument;
            e.registers = {{0, std::uint32_t(i), true}, {1, serial, true}};
            store.record(e);
            TCalibrationPointRecord p;
            p.direction = QStringLiteral("flow");
            p.point = QString::number(i);
            p.registerNumber = 40;
            p.asLeft = std::uint32_t(i);
            p.succeeded = true;
            store.addCalibrationPoint(session, p);
        }
        store.finishCalibration(session);
    } catch (const TError& e) {
        std::fprintf(stderr, "chain_writer: %s\n", e.what());
        return 1;
    }
    return 0;
}
