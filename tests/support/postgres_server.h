/*
 * Finds the PostgreSQL server programs, then creates and starts one cluster in a private temporary
 * folder on the first call to instance(). It hands out fresh databases and connection descriptions
 * for the history store's tests. The outcome is read through running(), installed() and whyNot():
 * the constructor sets reason and returns at the first step that fails, leaving started false.
 * Every server command goes through run(), which adds the runAs prefix so that under root the
 * commands run as the postgres account.
 */
#pragma once
// A PostgreSQL server for the tests, started in a temporary folder: reachable only through a
// unix socket there, stopped with the test program or earlier by stop().

#include "history/history_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QVersionNumber>
#include <pwd.h>
#include <unistd.h>

// The newest server installed in the usual place, or one on the PATH.
QString serverBinaries() {
    const QDir root(QStringLiteral("/usr/lib/postgresql"));
    QVersionNumber best;
    QString found;
    for (const QString& version : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString bin = root.filePath(version + QStringLiteral("/bin"));
        // Versions compare by number, not as text, so 16 beats 9.6 although "9.6" sorts after it
        // as a string; a folder counts only when it has both initdb and pg_ctl.
        const QVersionNumber number = QVersionNumber::fromString(version);
        if (QFile::exists(bin + QStringLiteral("/initdb")) &&
            QFile::exists(bin + QStringLiteral("/pg_ctl")) && (found.isEmpty() || number > best)) {
            best = number;
            found = bin;
        }
    }
    // The PATH is searched only when no versioned folder qualified, and then both programs must be
    // found; the folder returned is initdb's.
    if (found.isEmpty()) {
        const QString initdb = QStandardPaths::findExecutable(QStringLiteral("initdb"));
        if (!initdb.isEmpty() &&
            !QStandardPaths::findExecutable(QStringLiteral("pg_ctl")).isEmpty())
            found = QFileInfo(initdb).absolutePath();
    }
    return found;
}

// One server for the whole run. initdb refuses to run as root: then the data belongs to the
// postgres account and the server programs run as it.
class TPostgresServer {
public:
    // Made on the first call and destroyed when the program ends, which stops the server through
    // the destructor.
    static TPostgresServer& instance() {
        static TPostgresServer server;
        return server;
    }

    bool running() const { return started; }
    // The server programs are there: then a server that does not start is a failure, not a
    // reason to skip.
    bool installed() const { return !bin.isEmpty(); }
    const QString& whyNot() const { return reason; }
    QString socketDirectory() const { return dir.path(); }
    int port() const { return portNumber; }
    QString user() const { return account; }

    // A new empty database on the server.
    QString createDatabase() {
        // The counter makes each name new within the run (history_1, history_2 and so on); the
        // statement runs on the postgres database, which initdb creates.
        const QString name = QStringLiteral("history_%1").arg(++databases);
        THistoryConnection admin = connection(QStringLiteral("postgres"));
        runOn(admin, QStringLiteral("CREATE DATABASE %1").arg(name));
        return name;
    }

    THistoryConnection connection(const QString& database) const {
        THistoryConnection c;
        c.driver = QStringLiteral("QPSQL");
        c.database = database;
        // A host that is a folder path makes the client use the unix socket in that folder. The
        // port still matters because it is part of the socket's file name. No password is set,
        // since initdb allowed trust logins.
        c.host = socketDirectory();
        c.port = port();
        c.user = user();
        return c;
    }

    void stop() {
        if (!started)
            return;
        // started is cleared first, so a second stop(), or the destructor after stop(), does
        // nothing.
        started = false;
        run({bin + QStringLiteral("/pg_ctl"), QStringLiteral("-D"), dataDirectory(),
             QStringLiteral("-m"), QStringLiteral("immediate"), QStringLiteral("-w"),
             QStringLiteral("stop")});
    }

    ~TPostgresServer() { stop(); }

    // Runs one statement outside the store; false when it fails.
    static bool runOn(const THistoryConnection& c, const QString& sql) {
        static int serial = 0;
        // Each call registers a connection under its own name, so no two calls share one.
        const QString name = QStringLiteral("vestrima-test-admin-%1").arg(++serial);
        bool ok = false;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(c.driver, name);
            db.setDatabaseName(c.database);
            db.setHostName(c.host);
            db.setPort(c.port);
            db.setUserName(c.user);
            ok = db.open() && QSqlQuery(db).exec(sql);
            db.close();
        }
        // The block has ended, so no QSqlDatabase handle is left when the connection is removed.
        QSqlDatabase::removeDatabase(name);
        return ok;
    }

private:
    TPostgresServer() {
        bin = serverBinaries();
        if (bin.isEmpty()) {
            reason = QStringLiteral("no PostgreSQL server programs (initdb, pg_ctl) found in "
                                    "/usr/lib/postgresql/*/bin or on the PATH; install the "
                                    "postgresql package to run these cases");
            return;
        }
        if (!dir.isValid()) {
            reason = QStringLiteral("no temporary folder");
            return;
        }
        // Under root the temporary folder is handed to postgres, so that the server, running as
        // that account, can create its data there.
        if (geteuid() == 0) {
            const passwd* pw = getpwnam("postgres");
            if (!pw) {
                reason = QStringLiteral("running as root without a postgres account");
                return;
            }
            if (chown(QFile::encodeName(dir.path()).constData(), pw->pw_uid, pw->pw_gid) != 0) {
                reason = QStringLiteral("cannot give the temporary folder to postgres");
                return;
            }
            runAs = {QStringLiteral("runuser"), QStringLiteral("-u"), QStringLiteral("postgres"),
                     QStringLiteral("--")};
            account = QStringLiteral("postgres");
        } else {
            const passwd* pw = getpwuid(geteuid());
            // initdb -U gives the superuser this name, and connection() logs in with it.
            account = pw ? QString::fromLocal8Bit(pw->pw_name) : qEnvironmentVariable("USER");
        }
        // Only the socket in the private folder is listened on, so any port number is free.
        portNumber = 45432;
        QString output;
        // Trust authentication, no sync to disk, UTF8 and the C locale make the cluster quick to
        // create and independent of the machine's locale.
        if (!run({bin + QStringLiteral("/initdb"), QStringLiteral("-D"), dataDirectory(),
                  QStringLiteral("-U"), account, QStringLiteral("--auth=trust"),
                  QStringLiteral("--no-sync"), QStringLiteral("-E"), QStringLiteral("UTF8"),
                  QStringLiteral("--locale=C")},
                 &output)) {
            reason = QStringLiteral("initdb failed: ") + output;
            return;
        }
        // An empty listen_addresses turns TCP off, so the server is reachable only through the
        // socket in the temporary folder; fsync=off gives up crash safety for speed.
        const QString options =
            QStringLiteral("-c listen_addresses='' -c unix_socket_directories=%1 "
                           "-c fsync=off -p %2")
                .arg(dir.path())
                .arg(portNumber);
        // -w makes pg_ctl wait, for at most 60 seconds, until the server accepts connections.
        if (!run({bin + QStringLiteral("/pg_ctl"), QStringLiteral("-D"), dataDirectory(),
                  QStringLiteral("-o"), options, QStringLiteral("-l"),
                  dir.filePath(QStringLiteral("server.log")), QStringLiteral("-w"),
                  QStringLiteral("-t"), QStringLiteral("60"), QStringLiteral("start")},
                 &output)) {
            QFile log(dir.filePath(QStringLiteral("server.log")));
            log.open(QIODevice::ReadOnly);
            reason = QStringLiteral("the server did not start: ") + output +
                     QString::fromLocal8Bit(log.readAll());
            // pg_ctl may have left a server behind that failed later.
            started = true;
            stop();
            return;
        }
        started = true;
    }

    QString dataDirectory() const { return dir.filePath(QStringLiteral("data")); }

    // The first word of the prefixed command becomes the program and the rest its arguments.
    // Success needs a normal end with code 0 within two minutes, and output receives standard
    // output and error together.
    bool run(QStringList command, QString* output = nullptr) const {
        command = runAs + command;
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.setWorkingDirectory(dir.path());
        process.start(command.takeFirst(), command);
        const bool ok = process.waitForFinished(120000) &&
                        process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
        if (output)
            *output = QString::fromLocal8Bit(process.readAll());
        return ok;
    }

    // Removed with its contents when the server object goes, which is after the destructor body
    // has stopped the server.
    QTemporaryDir dir;
    QString bin;
    QStringList runAs;
    QString account;
    QString reason;
    int portNumber = 0;
    int databases = 0;
    bool started = false;
};
