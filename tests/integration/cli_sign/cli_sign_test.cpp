// vestrima-cli signing certificates and checking the record chain, run as a program with its own
// settings: the passphrase from the environment or the input, never an argument; a key that
// cannot sign writes nothing; a record changed in the database is named by history --verify.

#include "history/history_store.h"
#include "support/cli_run.h"
#include "support/signing_key.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Fixture: each test gets its own temporary home holding a settings file and a history database.
// The database has two instrument entries and one finished calibration session with a single
// point, so every CLI run sees the same records.
class SignCli : public ::testing::Test {
protected:
    // The settings file names the database by absolute path under a History group. The CLI finds
    // that file only because cli points XDG_CONFIG_HOME at home/config, so the two paths must stay
    // in step.
    void SetUp() override {
        ASSERT_TRUE(home.isValid());
        database = home.filePath(QStringLiteral("history.sqlite"));
        ASSERT_TRUE(QDir().mkpath(home.filePath(QStringLiteral("config/Tarvik"))));
        QFile settings(home.filePath(QStringLiteral("config/Tarvik/Vestrima.conf")));
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly | QIODevice::Truncate));
        settings.write("[History]\nDatabase=" + database.toUtf8() + "\n");
        settings.close();
        THistoryConnection c;
        c.database = database;
        THistoryStore store(c);
        // Two entries that differ only in the value of register 0 (0, then 1), giving the chain
        // two distinct entry records before the session.
        for (int i = 0; i < 2; ++i) {
            THistoryEntry e;
            e.instrument = {TModelKind::RGauge, QStringLiteral("R-GAUGE"), 314, 1,
                            QStringLiteral("COM3")};
            e.registers = {{0, std::uint32_t(i), true}};
            store.record(e);
        }
        // The session id is kept for the certificate commands. The instrument passed here matches
        // the entries above, including the 314 that history later lists by.
        session = store.beginCalibration(
            {TModelKind::RGauge, QStringLiteral("R-GAUGE"), 314, 1, QStringLiteral("COM3")},
            QStringLiteral("Anna Rossi"));
        TCalibrationPointRecord p;
        p.direction = QStringLiteral("input");
        p.point = QStringLiteral("4mA");
        p.registerNumber = 12;
        p.asLeft = 0x123;
        p.succeeded = true;
        store.addCalibrationPoint(session, p);
        store.finishCalibration(session);
    }

    // The input defaults to an empty byte array, not to no input. A case that wants the CLI to
    // find no passphrase on its input still passes an empty array explicitly.
    TCliRun cli(const QStringList& args, const std::optional<QByteArray>& input = QByteArray(),
                const std::optional<QString>& passphrase = std::nullopt) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("HOME"), home.path());
        // Any passphrase inherited from the shell running the tests is dropped first. Without
        // that, a case meant to have no variable could pass or fail depending on the machine.
        env.remove(QStringLiteral("VESTRIMA_SIGN_PASSPHRASE"));
        if (passphrase)
            env.insert(QStringLiteral("VESTRIMA_SIGN_PASSPHRASE"), *passphrase);
        TCliProgramOptions options;
        options.environment = env;
        options.input = input;
        TCliProgram program(QStringLiteral(VESTRIMA_CLI_PATH), args, options);
        // EXPECT rather than ASSERT, since gtest's ASSERT macros cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(program.hasStarted());
        const TCliRun r = program.finish();
        EXPECT_TRUE(r.finished);
        return r;
    }

    // Edits the database directly through a separately named connection, bypassing THistoryStore.
    void change(const QString& sql) {
        {
            QSqlDatabase db =
                QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("by-hand"));
            db.setDatabaseName(database);
            ASSERT_TRUE(db.open());
            QSqlQuery q(db);
            EXPECT_TRUE(q.exec(sql));
        }
        QSqlDatabase::removeDatabase(QStringLiteral("by-hand"));
    }

    QString path(const char* name) const { return home.filePath(QLatin1String(name)); }

    QTemporaryDir home;
    QString database;
    qint64 session = 0;
};

// makeSigningKey returns an error text, empty on success. It leaves lab.p12 in the home, protected
// by "segreto".
TEST_F(SignCli, certificateIsSignedWithThePassphraseFromTheEnvironmentOrTheInput) {
    const QString made = makeSigningKey(home.path(), QStringLiteral("segreto"));
    ASSERT_TRUE(made.isEmpty()) << made.toStdString();
    const QString p12 = path("lab.p12");
    struct Case {
        const char* name;
        const char* pdf;
        std::optional<QByteArray> input;
        std::optional<QString> variable;
    } cases[] = {
        {"the environment", "env.pdf", QByteArray(), QStringLiteral("segreto")},
        {"the input's first line", "input.pdf", QByteArray("segreto\nmore\n"), std::nullopt},
    };
    // Each case writes its own PDF, so a valid signature cannot come from an earlier case's file.
    for (const Case& c : cases) {
        const TCliRun r =
            cli({"certificate", QString::number(session), "--pdf", path(c.pdf), "--sign", p12},
                c.input, c.variable);
        ASSERT_EQ(r.status, 0) << c.name << ": " << r.err.toStdString();
        EXPECT_TRUE(r.out.contains(QStringLiteral("signed certificate"))) << c.name;
        const QString report = pdfsigReport(path(c.pdf));
        EXPECT_TRUE(report.contains(QStringLiteral("Signature is Valid."))) << report.toStdString();
    }
}

// Every refused case targets the same refused.pdf. The file must be absent after each run,
// whichever exit status the CLI chose.
TEST_F(SignCli, keyThatCannotSignWritesNothing) {
    const QString made = makeSigningKey(home.path(), QStringLiteral("segreto"));
    ASSERT_TRUE(made.isEmpty()) << made.toStdString();
    const QString p12 = path("lab.p12");
    struct Case {
        const char* name;
        QString key;
        std::optional<QByteArray> input;
        std::optional<QString> variable;
        int status;
        const char* says;
    } cases[] = {
        {"a wrong passphrase", p12, QByteArray(), QStringLiteral("sbagliato"), 4,
         "passphrase of the signing certificate"},
        {"no passphrase on the input", p12, QByteArray(), std::nullopt, 2, "no passphrase"},
        {"a key file that is not there", path("none.p12"), QByteArray(), QStringLiteral("segreto"),
         4, "cannot be used"},
    };
    for (const Case& c : cases) {
        const QString pdf = path("refused.pdf");
        const TCliRun r =
            cli({"certificate", QString::number(session), "--pdf", pdf, "--sign", c.key}, c.input,
                c.variable);
        EXPECT_EQ(r.status, c.status) << c.name << ": " << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QLatin1String(c.says))) << c.name << ": " << r.err.toStdString();
        EXPECT_FALSE(QFile::exists(pdf)) << c.name;
    }
    // Nothing half-written beside the target either.
    const QStringList left = QDir(home.path()).entryList({QStringLiteral("*refused*")});
    EXPECT_TRUE(left.isEmpty()) << left.join(QLatin1Char(' ')).toStdString();
    // --sign with no key path after it is rejected with status 2.
    const TCliRun missing =
        cli({"certificate", QString::number(session), "--pdf", path("refused.pdf"), "--sign"});
    EXPECT_EQ(missing.status, 2) << missing.err.toStdString();
}

// Verifies the intact chain first, then checks that the printed hash appears in an unsigned
// certificate. Only after that is one register value changed behind the store's back.
TEST_F(SignCli, historyVerifyNamesTheChangedRecordAndTheCertificatePrintsTheHash) {
    const TCliRun intact = cli({"history", "--verify"});
    EXPECT_EQ(intact.status, 0) << intact.err.toStdString();
    THistoryConnection c;
    c.database = database;
    // The session hash is read through a fresh store on the same database, before any change is
    // made.
    const QString hash = THistoryStore(c).calibrationSession(session)->hash;
    EXPECT_TRUE(intact.out.contains(QStringLiteral("all 6 records match")))
        << intact.out.toStdString();
    EXPECT_TRUE(intact.out.contains(hash)) << intact.out.toStdString();

    // The certificate carries the session's hash, which --verify ends with.
    const TCliRun written = cli({"certificate", QString::number(session), "--pdf", path("c.pdf")});
    ASSERT_EQ(written.status, 0) << written.err.toStdString();
    QString text;
    // pdftotext with "-" writes the extracted text to standard output, which runTool collects into
    // text.
    ASSERT_TRUE(runTool(QStringLiteral("pdftotext"), {path("c.pdf"), QStringLiteral("-")}, text))
        << text.toStdString();
    EXPECT_TRUE(text.contains(hash)) << text.toStdString();

    // After the edit, verify exits with 1 and its output begins by naming entry 2.
    change(QStringLiteral("UPDATE entry_registers SET value = 99 WHERE entry = 2"));
    const TCliRun changed = cli({"history", "--verify"});
    EXPECT_EQ(changed.status, 1) << changed.err.toStdString();
    EXPECT_TRUE(changed.out.startsWith(QStringLiteral("entry 2 does not match")))
        << changed.out.toStdString();

    // The listing of one instrument is as before; --verify takes nothing else.
    EXPECT_EQ(cli({"history", "314"}).status, 0);
    EXPECT_EQ(cli({"history", "--verify", "314"}).status, 2);
    EXPECT_EQ(cli({"history"}).status, 2);
}

} // namespace
