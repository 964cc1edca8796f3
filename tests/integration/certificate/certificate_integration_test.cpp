/*
 * Runs the built command-line program as a child process against an instrument simulator and
 * checks what it leaves behind: calibrations become sessions in the history database, the
 * certificate command turns a session into a PDF and a CSV, and each failure gives one error line
 * and a status. The CertificateCli fixture gives each test its own temporary home with a settings
 * file naming the database, runs the program with an environment pointed at that home, and opens a
 * history store on the same file to read back what the program wrote. PDF text is checked through
 * pdftotext, and the file's soundness through qpdf when it is installed.
 */
#include "history/history_store.h"
#include "model/register_coding.h"
#include "sim/instrument_sim.h"
#include "support/cli_run.h"
#include "support/small_disk.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>

namespace {

using vsim::Model;
using vsim::TInstrumentSim;

using TRun = TCliRun;

// Packs two 16-bit halves into one register word; halves(25, 314) is 25 * 65536 + 314 = 1638714.
// The low half is ORed in unmasked, so it must stay below 65536 or it spills into the high half.
constexpr std::uint32_t halves(std::uint32_t high, std::uint32_t low) {
    return (high << 16) | low;
}

// The built vestrima-cli with its own settings and data folders; the history database is the
// one its settings name.
class CertificateCli : public ::testing::Test {
protected:
    // The settings file is written before any test body runs, so every run of the program finds a
    // database inside this test's own home.
    void SetUp() override {
        ASSERT_TRUE(home.isValid());
        database = home.filePath(QStringLiteral("history.sqlite"));
        setDatabase(database);
    }

    // The settings file the program reads (XDG_CONFIG_HOME/Tarvik/Vestrima.conf).
    void setDatabase(const QString& path) {
        // Truncating the file on each call lets a later setDatabase replace the database named in
        // SetUp, which the unavailable-history test relies on.
        ASSERT_TRUE(QDir().mkpath(home.filePath(QStringLiteral("config/Tarvik"))));
        QFile settings(home.filePath(QStringLiteral("config/Tarvik/Vestrima.conf")));
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The same file also names the technician, which sessions carry unless a run gives
        // --technician.
        settings.write("[History]\nDatabase=" + path.toUtf8() + "\nTechnician=Anna Rossi\n");
    }

    // Runs the program with the XDG folders and HOME inside the temporary home, so it reads this
    // test's settings and none of the user's; standard input gets the script. Start and finish are
    // checked with EXPECT, so the result still comes back and the caller's own checks report too.
    TRun cli(const QStringList& args, const QByteArray& input = {}) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("HOME"), home.path());
        // The port variable is set to an empty value rather than inherited from the environment
        // the tests run in.
        env.insert(QStringLiteral("VESTRIMA_PORTS"), QString());
        TCliProgramOptions options;
        options.environment = env;
        options.input = input;
        TCliProgram program(QStringLiteral(VESTRIMA_CLI_PATH), args, options);
        EXPECT_TRUE(program.hasStarted());
        const TRun r = program.finish();
        EXPECT_TRUE(r.finished);
        return r;
    }

    // The simulator's device path, given to the program as its port argument.
    QString port() const { return QString::fromStdString(instrument->devicePath()); }

    // Each call opens a fresh store on the database, so what it reads reflects what the program
    // has written by then.
    std::unique_ptr<THistoryStore> store() const {
        THistoryConnection connection;
        connection.database = database;
        return std::make_unique<THistoryStore>(connection);
    }

    QTemporaryDir home;
    QString database;
    // One simulator per test; tests set its registers before the program opens it.
    std::unique_ptr<TInstrumentSim> instrument = std::make_unique<TInstrumentSim>(Model::RGauge);
};

// A missing pdftotext is a failure, not a skip; the empty text it returns also makes the caller's
// contains checks fail. With -layout a table row stays on one text line, which the row pattern in
// the first test needs, and "-" sends the text to standard output.
QString pdfText(const QString& pdf) {
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    if (tool.isEmpty()) {
        ADD_FAILURE() << "pdftotext is not installed (package poppler-utils); the certificate's "
                         "text cannot be checked";
        return {};
    }
    QProcess p;
    p.start(tool, {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    EXPECT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

TEST_F(CertificateCli, aCalibrationOnTheSimulatorBecomesACertificateWithEveryPoint) {
    TInstrumentSim& sim = *instrument;
    // The certificate shows this word as "25/314", high half before low.
    sim.setReg(16, halves(25, 314)); // serial number 25/314
    // Register 4 holds the input pair: the low half is the 4 mA word and the high half the 20 mA
    // word, as the expected as-found values below show; register 6 holds the output pair the same
    // way.
    sim.setReg(4, halves(32001, 6001));
    sim.setReg(6, halves(4001, 801));
    sim.setReg(2, 0x8); // input 4-20mA, output 0-10V
    // These measured counts become the as-left words of the 4 mA and 20 mA input points.
    sim.setMeasuredInput(6560, 32760);

    const TRun cal = cli({"calibrate", port(), "--input=4-20mA"},
                         "in 4mA\nin 20mA\nout 4mA 1200\nout 20mA 5000\nend\n");
    ASSERT_EQ(cal.status, 0) << cal.err.toStdString();
    // The session number comes from a stderr line that is exactly "certificate session N"; the
    // multiline option lets ^ and $ match at each line of the output.
    const QRegularExpressionMatch number =
        QRegularExpression(QStringLiteral("^certificate session (\\d+)$"),
                           QRegularExpression::MultilineOption)
            .match(cal.err);
    ASSERT_TRUE(number.hasMatch()) << cal.err.toStdString();
    const qint64 id = number.captured(1).toLongLong();
    // The configuration word the calibration changed is back.
    EXPECT_EQ(sim.reg(2), 0x8u);

    // What was found before each step and left after it, as the instrument answered.
    struct Point {
        const char* direction;
        const char* point;
        std::uint32_t asFound;
        std::uint32_t asLeft;
        std::optional<std::int64_t> sent;
    };
    // As-found is the register half set above, and as-left is either the measured count (input) or
    // the typed value (output); only output points have a raw value sent.
    const Point expected[] = {
        {"input", "4mA", 6001, 6560, std::nullopt},
        {"input", "20mA", 32001, 32760, std::nullopt},
        {"output", "4mA", 801, 1200, 1200},
        {"output", "20mA", 4001, 5000, 5000},
    };
    const std::optional<TCalibrationSession> session = store()->calibrationSession(id);
    ASSERT_TRUE(session);
    EXPECT_TRUE(session->finished.isValid());
    EXPECT_EQ(session->instrument.serial, halves(25, 314));
    EXPECT_EQ(session->technician, "Anna Rossi");
    ASSERT_EQ(session->points.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        const TCalibrationPointRecord& p = session->points[i];
        EXPECT_EQ(p.direction, expected[i].direction);
        EXPECT_EQ(p.point, expected[i].point);
        EXPECT_EQ(p.asFound, expected[i].asFound);
        EXPECT_EQ(p.asLeft, expected[i].asLeft);
        EXPECT_EQ(p.rawSent, expected[i].sent);
        EXPECT_TRUE(p.succeeded);
    }

    const QString pdf = home.filePath(QStringLiteral("certificate.pdf"));
    const QString csv = home.filePath(QStringLiteral("certificate.csv"));
    // One run writes both files for the session found above.
    const TRun cert = cli({"certificate", QString::number(id), "--pdf", pdf, "--csv", csv});
    ASSERT_EQ(cert.status, 0) << cert.err.toStdString();
    const QString text = pdfText(pdf);
    EXPECT_TRUE(text.contains(QStringLiteral("25/314"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Anna Rossi")));
    // Each point is one line of the table: its direction, point, as-found and as-left.
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const Point& p : expected) {
        SCOPED_TRACE(p.point);
        // The point with its nominal signal: "input 4 mA".
        const QString nominal = QString::fromLatin1(p.point).replace(
            QRegularExpression(QStringLiteral("(\\d)([a-zA-Z])")), QStringLiteral("\\1 \\2"));
        // A row begins with direction and nominal, then any columns, then as-found, as-left, a
        // signed deviation and "done"; for output 4 mA that is "... 801 1200 +399 done", with 1200
        // - 801 = 399. Each point must match exactly one line.
        const QRegularExpression row(
            QStringLiteral("^\\s*%1 %2\\s.*\\s%3\\s+%4\\s+[-+]?\\d+\\s+done\\s*$")
                .arg(QLatin1String(p.direction), nominal)
                .arg(p.asFound)
                .arg(p.asLeft));
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [&](const QString& l) { return row.match(l).hasMatch(); }),
                  1)
            << text.toStdString();
    }
    QFile csvFile(csv);
    ASSERT_TRUE(csvFile.open(QIODevice::ReadOnly));
    const QList<QByteArray> csvLines = csvFile.readAll().split('\n');
    // Splitting text that ends in a newline yields an empty last element, so six pieces are one
    // header, four points and that empty piece.
    EXPECT_EQ(csvLines.size(), 6); // a header, four points, nothing after the last line end
    // value(3) gives an empty array if the row is missing, so the check fails instead of indexing
    // out of range. The row carries register 6, its low half, the sent 1200, as-found 801, as-left
    // 1200 and the deviation.
    EXPECT_TRUE(csvLines.value(3).contains(",output,output 4 mA,6,low,1200,801,1200,+399,done"));
}

// The laboratory set once with "lab" heads every certificate; the customer and the procedure
// given to "certificate" are the session's and stay with it.
TEST_F(CertificateCli, laboratoryAndJobGoOnTheCertificate) {
    // Each malformed lab call must exit with status 2 and name its problem on stderr.
    struct Bad {
        QStringList args;
        const char* says;
    };
    for (const Bad& b : {Bad{{"lab", "--name"}, "--name needs a value"},
                         Bad{{"lab", "--name", "a", "--name=b"}, "--name given twice"},
                         Bad{{"lab", "--phone", "1"}, "lab does not take --phone"}}) {
        const TRun r = cli(b.args);
        EXPECT_EQ(r.status, 2) << b.says;
        EXPECT_TRUE(r.err.contains(QLatin1String(b.says))) << r.err.toStdString();
    }
    // The lab command echoes each stored part as "part: value" on standard output.
    const TRun lab = cli({"lab", "--name", "Laboratorio Nord", "--address=Via Roma 1, Milano",
                          "--accreditation", "LAT 999", "--signatory", "Zoë Łukasiewicz"});
    ASSERT_EQ(lab.status, 0) << lab.err.toStdString();
    EXPECT_TRUE(lab.out.contains(QStringLiteral("name: Laboratorio Nord\n")));
    EXPECT_TRUE(lab.out.contains(QStringLiteral("signatory: Zoë Łukasiewicz\n")));
    // A part given empty goes; the others stay.
    const TRun shown = cli({"lab", "--accreditation", ""});
    // Clearing the accreditation still succeeds and shows it empty, while the address set earlier
    // is kept.
    ASSERT_EQ(shown.status, 0);
    EXPECT_TRUE(shown.out.contains(QStringLiteral("accreditation: \n")));
    EXPECT_TRUE(shown.out.contains(QStringLiteral("address: Via Roma 1, Milano\n")));

    TInstrumentSim& sim = *instrument;
    sim.setReg(2, 0x8);
    const TRun cal = cli({"calibrate", port(), "--input=4-20mA"}, "in 4mA\nend\n");
    ASSERT_EQ(cal.status, 0) << cal.err.toStdString();
    // Sessions are looked up by the serial word in register 16; this test's only calibration is
    // the first entry.
    const qint64 id = store()->calibrationSessions(sim.reg(16)).front().id;
    const QString pdf = home.filePath(QStringLiteral("job.pdf"));
    // Customer and procedure given here are stored with the session, which the two store reads
    // below confirm.
    const TRun cert = cli({"certificate", QString::number(id), "--pdf", pdf, "--customer",
                           "Acquedotto Sud", "--procedure=PT-07 rev. 3"});
    ASSERT_EQ(cert.status, 0) << cert.err.toStdString();
    EXPECT_EQ(store()->calibrationSession(id)->details.customer, "Acquedotto Sud");
    EXPECT_EQ(store()->calibrationSession(id)->details.procedure, "PT-07 rev. 3");
    // simplified collapses the layout's runs of spaces and line ends, so phrases split across
    // columns still match.
    const QString text = pdfText(pdf).simplified();
    for (const char* shown : {"Laboratorio Nord", "Via Roma 1, Milano", "Customer Acquedotto Sud",
                              "Calibration procedure PT-07 rev. 3",
                              "Authorised signatory: Zoë Łukasiewicz", "End of certificate"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(shown))) << shown << "\n" << text.toStdString();
    // The accreditation cleared above must not reach the certificate.
    EXPECT_FALSE(text.contains(QStringLiteral("LAT 999")));
}

// Names and details in any script go from the command line through the history onto the
// certificate unchanged: pdftotext gives them back, qpdf finds the file sound, and the CSV has the
// rows of the certificate's table.
TEST_F(CertificateCli, namesAndDetailsInEveryScriptComeBackFromTheCertificate) {
    struct Case {
        const char* name;
        QString text;
        bool mayBeUnshown; // no font on a bare machine has emoji
    };
    // Parentheses and backslashes are the characters PDF literal strings treat as delimiters and
    // escapes; the long case is 206 characters.
    const Case cases[] = {
        {"Latin", QStringLiteral("Anna Rossi"), false},
        {"Polish", QStringLiteral("Łukasz Żółć"), false},
        {"Greek", QStringLiteral("Γιώργος Παπαδόπουλος"), false},
        {"Chinese", QStringLiteral("王小明"), false},
        {"parentheses and backslashes", QStringLiteral("(a) \\b\\ c)("), false},
        {"very long", QStringLiteral("Maria ") + QString(200, QLatin1Char('m')), false},
        {"emoji", QString::fromUtf8("Anna \xF0\x9F\x94\xA7"), true},
    };
    const QString qpdf = QStandardPaths::findExecutable(QStringLiteral("qpdf"));
    TInstrumentSim& sim = *instrument;
    sim.setReg(2, 0x8);
    sim.setMeasuredInput(6560, 32760);
    // Numbers the output files so each case writes its own PDF and CSV.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Reset every round because a calibration leaves its as-left words in registers 4 and 6;
        // without this the second round would find 6560 and 1200 and the expected rows would not
        // match.
        sim.setReg(4, halves(32001, 6001));
        sim.setReg(6, halves(4001, 801));
        // With a tolerance of 1000 the deviations +559 and +399 fall within it, so the rows say
        // "pass" where the runs without a tolerance say "done".
        const TRun cal = cli({"calibrate", port(), "--input=4-20mA", "--technician", c.text,
                              "--reference", c.text, "--tolerance", "1000"},
                             "in 4mA\nout 4mA 1200\nend\n");
        ASSERT_EQ(cal.status, 0) << cal.err.toStdString();
        const QString id = QRegularExpression(QStringLiteral("certificate session (\\d+)"))
                               .match(cal.err)
                               .captured(1);
        ASSERT_FALSE(id.isEmpty()) << cal.err.toStdString();
        const QString pdf = home.filePath(QStringLiteral("c%1.pdf").arg(++n));
        const QString csv = home.filePath(QStringLiteral("c%1.csv").arg(n));
        const TRun cert = cli({"certificate", id, "--pdf", pdf, "--csv", csv, "--remarks", c.text,
                               "--temperature=22.5", "--next-calibration", "2027-12-15"});
        ASSERT_EQ(cert.status, 0) << cert.err.toStdString();
        const QString text = pdfText(pdf);
        const QStringList warnings = cert.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // Only the emoji case may warn, and then with a single line naming the text; its count in
        // the PDF is not checked in that branch.
        if (c.mayBeUnshown && !warnings.isEmpty()) {
            ASSERT_EQ(warnings.size(), 1) << cert.err.toStdString();
            EXPECT_TRUE(warnings[0].contains(c.text)) << cert.err.toStdString();
        } else {
            EXPECT_TRUE(warnings.isEmpty()) << cert.err.toStdString();
            // Technician, reference and remarks.
            EXPECT_GE(text.count(c.text), 3) << text.toStdString();
        }
        EXPECT_TRUE(text.contains(QStringLiteral("22.5 °C"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("2027-12-15")));
        if (!qpdf.isEmpty()) {
            QProcess check;
            check.start(qpdf, {QStringLiteral("--check"), pdf});
            ASSERT_TRUE(check.waitForFinished(30000));
            EXPECT_EQ(check.exitCode(), 0) << check.readAll().toStdString();
        } else {
            ADD_FAILURE() << "qpdf is not installed (scripts/install-deps installs it)";
        }
        QFile file(csv);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = file.readAll().split('\n');
        // One header, two points and the empty piece after the final line end.
        ASSERT_EQ(lines.size(), 4); // a header, two points, nothing after the last line end
        // Compared from the fifth column on; each row ends in a carriage return, so the CSV has CR
        // LF line ends. The input row leaves the sent column empty, and +559 is 6560 - 6001.
        EXPECT_EQ(lines[1].split(',').mid(4).join(','),
                  "input,input 4 mA,4,low,,6001,6560,+559,pass\r");
        EXPECT_EQ(lines[2].split(',').mid(4).join(','),
                  "output,output 4 mA,6,low,1200,801,1200,+399,pass\r");
    }
}

TEST_F(CertificateCli, serialNumbersReadsUploadsAndStoresAreRecordedForTheInstrument) {
    TInstrumentSim& sim = *instrument;
    // The first argument shows up reduced to 26 in the high half of the serial word.
    ASSERT_EQ(cli({"serialize", port(), "2026", "7", "--yes"}).status, 0);
    ASSERT_EQ(sim.reg(16), halves(26, 7));
    const QString file = home.filePath(QStringLiteral("saved.cfg"));
    // The read, the save, the upload and its store each add history; save is recorded as a second
    // Read, which is why the expected list holds two.
    ASSERT_EQ(cli({"read", port()}).status, 0);
    ASSERT_EQ(cli({"save", port(), file}).status, 0);
    const TRun upload = cli({"upload", port(), file, "--store"});
    ASSERT_EQ(upload.status, 0) << upload.err.toStdString();
    EXPECT_TRUE(upload.err.isEmpty()) << upload.err.toStdString();

    // Entries are fetched by the serial word just written.
    const std::vector<THistoryEntry> entries = store()->entries(halves(26, 7));
    std::vector<THistoryKind> kinds;
    for (const THistoryEntry& e : entries)
        kinds.push_back(e.kind);
    // Newest first.
    EXPECT_EQ(kinds, (std::vector<THistoryKind>{THistoryKind::Store, THistoryKind::Upload,
                                                THistoryKind::Read, THistoryKind::Read,
                                                THistoryKind::SerialNumber}));
    ASSERT_EQ(entries.size(), 5u);
    // The oldest entry, last in the newest-first list, is the serial number change.
    EXPECT_EQ(entries[4].detail, "serial 26/7");
    // The first read, which keeps the model, the port, the configuration and a snapshot of every
    // register it read.
    const THistoryEntry& read = entries[3];
    EXPECT_EQ(read.instrument.modelName, "R-GAUGE");
    EXPECT_EQ(read.instrument.port, port());
    EXPECT_FALSE(read.configuration.isEmpty());
    ASSERT_FALSE(read.registers.empty());
    const auto serial = std::find_if(read.registers.begin(), read.registers.end(),
                                     [](const THistoryRegister& r) { return r.number == 16; });
    ASSERT_NE(serial, read.registers.end());
    EXPECT_EQ(serial->value, halves(26, 7));
    EXPECT_TRUE(serial->valid);
}

TEST_F(CertificateCli, aFailedReadIsNotRecorded) {
    // A register that never answers makes the read fail with status 3, and a failed read adds
    // nothing to the history.
    instrument->setSilentRegisters({5});
    EXPECT_EQ(cli({"read", port()}).status, 3);
    EXPECT_TRUE(store()->entries(instrument->reg(16)).empty());
}

TEST_F(CertificateCli, anUnavailableHistoryCostsOneWarningAndNotTheWork) {
    // A folder where the database file should be.
    setDatabase(home.path());
    TInstrumentSim& sim = *instrument;
    sim.setReg(2, 0x8);
    struct Case {
        QStringList args;
        QByteArray input;
        const char* out;
    };
    const Case cases[] = {
        {{"read", port()}, {}, "Valid"},
        {{"calibrate", port(), "--input=4-20mA"},
         "in 4mA\nout 4mA 1200\nend\n",
         "end: configuration register 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const TRun r = cli(c.args, c.input);
        EXPECT_EQ(r.status, 0) << r.err.toStdString();
        EXPECT_TRUE(r.out.contains(QLatin1String(c.out))) << r.out.toStdString();
        const QStringList warnings = r.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // Exactly one warning per run, however many steps could not be recorded.
        ASSERT_EQ(warnings.size(), 1) << r.err.toStdString();
        EXPECT_TRUE(warnings[0].startsWith(
            "vestrima-cli: warning: not recorded in the instrument history: "));
    }
}

TEST_F(CertificateCli, certificateFailuresSayWhatAndReturnTheirStatus) {
    // Its parent folder does not exist, so writing there fails with status 4.
    const QString missingFolder = home.filePath(QStringLiteral("missing/c.pdf"));
    const TRun cal = cli({"calibrate", port(), "--input=4-20mA"}, "in 4mA\nfinish\n");
    ASSERT_EQ(cal.status, 0) << cal.err.toStdString();
    const qint64 id = QRegularExpression(QStringLiteral("certificate session (\\d+)"))
                          .match(cal.err)
                          .captured(1)
                          .toLongLong();
    ASSERT_GT(id, 0) << cal.err.toStdString();
    struct Case {
        QStringList args;
        int status;
        QString mentions;
    };
    // Usage errors (unknown session, no --pdf, a bad number, both options naming one file) give
    // status 2; write failures give 4. A 100001-character number is quoted cut to 40 digits and
    // "...", which keeps the line under 300 characters. "sub/../same.pdf" resolves to the same
    // path as the PDF, and /dev/full fails every write with no space left.
    const Case cases[] = {
        {{"certificate", "999", "--pdf", home.filePath("x.pdf")}, 2, "calibration session 999"},
        {{"certificate", QString::number(id), "--pdf", missingFolder}, 4, missingFolder},
        {{"certificate", QString::number(id), "--pdf", home.filePath("ok.pdf"), "--csv",
          home.path()},
         4,
         home.path()},
        {{"certificate", QString::number(id)}, 2, "--pdf FILE is needed"},
        {{"certificate", "x1", "--pdf", home.filePath("x.pdf")}, 2, "\"x1\""},
        {{"certificate", QString(100000, QLatin1Char('9')) + "x", "--pdf", home.filePath("x.pdf")},
         2,
         "\"" + QString(40, QLatin1Char('9')) + "...\""},
        // The points would overwrite the document.
        {{"certificate", QString::number(id), "--pdf", home.filePath("same.pdf"), "--csv",
          home.filePath("sub/../same.pdf")},
         2,
         "--pdf and --csv name the same file"},
        {{"certificate", QString::number(id), "--pdf", "/dev/full"},
         4,
         "cannot write /dev/full: No space left on device"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').left(100).toStdString());
        const TRun r = cli(c.args);
        EXPECT_EQ(r.status, c.status);
        // The whole error is one line ending in one newline.
        EXPECT_EQ(r.err.count(QLatin1Char('\n')), 1) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(c.mentions)) << r.err.toStdString();
        EXPECT_LT(r.err.size(), 300);
        // No failing run may claim on standard output to have written its last argument.
        EXPECT_FALSE(r.out.contains(QStringLiteral("written to ") + c.args.last() + "\n"))
            << r.out.toStdString();
    }
    // The same-file conflict is caught before anything is written.
    EXPECT_FALSE(QFile::exists(home.filePath(QStringLiteral("same.pdf"))));
}

// "-" is the standard output: the PDF goes there whole, or the points do, and the lines saying
// what was written go to stderr so the data stays clean.
TEST_F(CertificateCli, aDashWritesTheCertificateOrItsPointsToStandardOutput) {
    const TRun cal = cli({"calibrate", port(), "--input=4-20mA"}, "in 4mA\nfinish\n");
    ASSERT_EQ(cal.status, 0) << cal.err.toStdString();
    const QString id =
        QRegularExpression(QStringLiteral("certificate session (\\d+)")).match(cal.err).captured(1);
    ASSERT_FALSE(id.isEmpty()) << cal.err.toStdString();
    const QString csv = home.filePath(QStringLiteral("points.csv"));
    // The PDF bytes fill standard output, so the "written to" line must go to stderr.
    const TRun pdf = cli({"certificate", id, "--pdf", "-", "--csv", csv});
    ASSERT_EQ(pdf.status, 0) << pdf.err.toStdString();
    EXPECT_TRUE(pdf.out.startsWith(QStringLiteral("%PDF-"))) << pdf.out.left(40).toStdString();
    EXPECT_TRUE(pdf.out.trimmed().endsWith(QStringLiteral("%%EOF")));
    EXPECT_TRUE(pdf.err.contains(QStringLiteral("written to standard output")))
        << pdf.err.toStdString();
    EXPECT_TRUE(QFile::exists(csv));
    // "-" is never taken as a file name in the working folder.
    EXPECT_FALSE(QFile::exists(QStringLiteral("-")));

    const TRun points = cli({"certificate", id, "--pdf", home.filePath("c.pdf"), "--csv=-"});
    ASSERT_EQ(points.status, 0) << points.err.toStdString();
    QFile written(csv);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    // The points on standard output match byte for byte the CSV written for the same session in
    // the first run.
    EXPECT_EQ(points.out.toUtf8(), written.readAll());

    // Both outputs cannot share standard output: status 2 and nothing written.
    const TRun both = cli({"certificate", id, "--pdf", "-", "--csv", "-"});
    EXPECT_EQ(both.status, 2);
    EXPECT_TRUE(both.out.isEmpty());
}

// On a full disk the earlier certificate stays byte for byte, for the PDF and the CSV alike.
TEST_F(CertificateCli, aFullDiskKeepsTheEarlierCertificate) {
    TSmallDisk disk;
    // Without a small disk of its own the test is skipped, not failed.
    if (!disk.unavailable().isEmpty())
        GTEST_SKIP() << disk.unavailable().toStdString();
    const TRun cal = cli({"calibrate", port(), "--input=4-20mA"}, "in 4mA\nin 20mA\nfinish\n");
    ASSERT_EQ(cal.status, 0) << cal.err.toStdString();
    const QString id =
        QRegularExpression(QStringLiteral("certificate session (\\d+)")).match(cal.err).captured(1);
    ASSERT_FALSE(id.isEmpty()) << cal.err.toStdString();
    const QString pdf = disk.filePath(QStringLiteral("prev.pdf"));
    const QString csv = disk.filePath(QStringLiteral("prev.csv"));
    ASSERT_EQ(cli({"certificate", id, "--pdf", pdf, "--csv", csv}).status, 0);
    const auto contents = [](const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const QByteArray earlierPdf = contents(pdf);
    const QByteArray earlierCsv = contents(csv);
    ASSERT_FALSE(earlierPdf.isEmpty());
    // Filled only after the earlier certificate exists, so the runs below must fail while writing
    // over files already there.
    ASSERT_TRUE(disk.fill());

    struct Case {
        QStringList args;
        QString target;
    };
    const Case cases[] = {
        {{"certificate", id, "--pdf", pdf}, pdf},
        // The PDF goes to a device that takes anything; the CSV does not fit.
        {{"certificate", id, "--pdf", "/dev/null", "--csv", csv}, csv},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const TRun r = cli(c.args);
        EXPECT_EQ(r.status, 4);
        // The whole of stderr is this single line naming the file that did not fit.
        EXPECT_EQ(r.err, QStringLiteral("vestrima-cli: cannot write %1: No space left on device\n")
                             .arg(c.target));
    }
    EXPECT_EQ(contents(pdf), earlierPdf);
    EXPECT_EQ(contents(csv), earlierCsv);
    // Only the filler and the two earlier files remain, so a failed write leaves no partial or
    // extra file beside them.
    EXPECT_EQ(disk.entries(), QStringList({"filler", "prev.csv", "prev.pdf"}));
}

} // namespace
