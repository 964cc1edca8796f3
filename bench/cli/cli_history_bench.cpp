// Two costs of the instrument history, each measured on the whole `vestrima-cli` process as a
// user starts it, against the simulator at the real 38400 baud:
//
// - A history that another program keeps locked: the wall time of `read COM3`, and the time from
//   giving a `calibrate` step ("out 4mA 1200") to its result line, with the history free and with
//   another connection holding it in an exclusive transaction for the whole run.
// - `history SERIAL --json` over 1,000 and 10,000 records: its wall time and peak resident memory
//   (the child's maximum RSS as the kernel counts it), with the output thrown away.
//
// The children see only a scratch folder for their settings and data and the simulated port.

#include "history/history_store.h"
#include "sim/instrument_sim.h"

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// Starts `vestrima-cli` as a child process against a paced simulator and prints timing tables.
// `lockBench` runs four rounds that alternate a free and a locked history; each round times a
// `read` and a `calibrate` session fed one step on standard input, and `TLock` holds an exclusive
// SQLite transaction on the same file during locked rounds. `jsonBench` refills the file through
// `fill` with 1,000 and then 10,000 records and times `history --json`, taking peak memory from
// `wait4`. `start`, `readUntil` and `finish` share one `TChild`: `start` spawns it, `readUntil`
// collects its output, and `finish` closes its input, drains it, kills it on timeout and reaps it.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
// Written into simulator register 16 and stored as the serial of every filled record, so `history
// 24/123` finds them.
constexpr std::uint32_t benchSerial = 0x0018007Bu; // 24/123
// The deadline of each `readUntil` call; a child still running after a full drain reaches it is
// killed in `finish`.
constexpr auto runTimeout = std::chrono::seconds(60);

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Leaves `path()` empty when `mkdtemp` fails, with `errno` kept for `main` to report; the
// destructor removes the whole tree and ignores errors.
class TScratchFolder {
public:
    TScratchFolder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "vestrima-history-bench-XXXXXX").string();
        // `mkdtemp` overwrites the trailing XXXXXX in place, which `data()` allows on a non-const
        // string.
        if (::mkdtemp(pattern.data()) != nullptr)
            folder = pattern;
    }
    ~TScratchFolder() {
        std::error_code ec;
        if (!folder.empty())
            std::filesystem::remove_all(folder, ec);
    }
    TScratchFolder(const TScratchFolder&) = delete;
    TScratchFolder& operator=(const TScratchFolder&) = delete;
    const std::string& path() const { return folder; }

private:
    std::string folder;
};

struct TChild {
    pid_t pid = -1;
    int in = -1;  // the child's standard input, or -1
    int out = -1; // its standard output and error together
};

// Starts the program; its output goes to a pipe, or to /dev/null when discard is set.
std::optional<TChild> start(const std::vector<std::string>& args,
                            const std::vector<std::string>& env, bool withInput, bool discard) {
    int out[2] = {-1, -1};
    int in[2] = {-1, -1};
    // Close-on-exec keeps the parent's pipe ends out of the child; the descriptors made by the
    // dup2 actions do not carry the flag.
    if (::pipe2(out, O_CLOEXEC) != 0 || (withInput && ::pipe2(in, O_CLOEXEC) != 0))
        return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (withInput)
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    else
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (discard)
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    else
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    // Standard error always goes to the pipe, so failures stay readable and the pipe reaches end
    // of file only when the child's copies are closed.
    posix_spawn_file_actions_adddup2(&actions, out[1], 2);
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    TChild child;
    // `argv[0]` must be a full path, because `posix_spawn` does no PATH search.
    const int spawned =
        ::posix_spawn(&child.pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (withInput)
        ::close(in[0]);
    if (spawned != 0) {
        ::close(out[0]);
        if (withInput)
            ::close(in[1]);
        return std::nullopt;
    }
    child.out = out[0];
    child.in = withInput ? in[1] : -1;
    return child;
}

// Reads what the child prints until `until` is in it, the output ends, or the time is up.
bool readUntil(const TChild& child, std::string& output, const char* until) {
    const auto deadline = Clock::now() + runTimeout;
    // With `until` null this reads to end of file; reaching end of file before `until` appears
    // returns false.
    while (until == nullptr || output.find(until) == std::string::npos) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return false;
        pollfd pfd{child.out, POLLIN, 0};
        const int ready = ::poll(&pfd, 1, static_cast<int>(left.count()));
        // Poll timeouts and interruptions loop back, and the deadline check then ends the wait.
        if (ready <= 0)
            continue;
        char buf[4096];
        const ssize_t n = ::read(child.out, buf, sizeof buf);
        if (n > 0)
            output.append(buf, static_cast<std::size_t>(n));
        else if (n == 0 || errno != EINTR)
            return until == nullptr;
    }
    return true;
}

struct TEnd {
    int status = -1;
    long maxRssKb = 0;
};

TEnd finish(TChild& child) {
    // Closing the input first lets a `calibrate` session that waits for more steps end by itself.
    if (child.in >= 0)
        ::close(child.in);
    std::string rest;
    // Draining the rest keeps the child from blocking on a full pipe while it finishes.
    if (!readUntil(child, rest, nullptr))
        ::kill(child.pid, SIGKILL);
    ::close(child.out);
    int status = 0;
    rusage usage{};
    // `wait4` reaps the child and fills `ru_maxrss`, which Linux reports in kilobytes.
    while (::wait4(child.pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    TEnd end;
    // A child ended by a signal, including the kill above, reports status -1.
    end.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    end.maxRssKb = usage.ru_maxrss;
    return end;
}

// Drops the inherited port list, settings, data, home and Qt logging variables, then maps COM3 to
// `device` and places home, settings and data inside the scratch folder.
std::vector<std::string> childEnvironment(const std::string& folder, const std::string& device) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        if (name != "VESTRIMA_PORTS" && name != "XDG_CONFIG_HOME" && name != "XDG_DATA_HOME" &&
            name != "HOME" && name != "QT_LOGGING_RULES")
            env.push_back(entry);
    }
    env.push_back("VESTRIMA_PORTS=COM3=" + device);
    env.push_back("HOME=" + folder);
    env.push_back("XDG_CONFIG_HOME=" + folder + "/config");
    env.push_back("XDG_DATA_HOME=" + folder + "/data");
    return env;
}

// Another program in a long write: an exclusive transaction on the file until release.
class TLock {
public:
    // The connection name is fixed, so only one `TLock` may exist at a time; `locked` stays false
    // when either the open or BEGIN EXCLUSIVE fails.
    explicit TLock(const QString& file) {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
        locked = db.open() && QSqlQuery(db).exec(QStringLiteral("BEGIN EXCLUSIVE"));
    }
    ~TLock() {
        {
            QSqlDatabase db = QSqlDatabase::database(name, false);
            QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
    }
    TLock(const TLock&) = delete;
    TLock& operator=(const TLock&) = delete;
    bool isLocked() const { return locked; }

private:
    const QString name = QStringLiteral("bench-lock");
    bool locked = false;
};

int lockBench(const std::string& program, const std::string& folder, const QString& database) {
    std::printf("A history locked by another program (ms)\n");
    std::printf("%-9s %12s %22s %16s\n", "history", "read wall", "calibrate step->line",
                "calibrate wall");
    vsim::TInstrumentSim sim(vsim::Model::RGauge);
    sim.setPaced(true);
    sim.setReg(2, 0x9);
    sim.setReg(16, benchSerial);
    const std::vector<std::string> env = childEnvironment(folder, sim.devicePath());
    // Each state is measured twice, in alternation.
    for (const bool locked : {false, true, false, true}) {
        // Declared inside the loop, so the lock is released at the end of each locked round,
        // before the next round starts.
        std::optional<TLock> lock;
        if (locked) {
            lock.emplace(database);
            if (!lock->isLocked()) {
                std::fprintf(stderr, "cli_history_bench: cannot lock %s\n", qPrintable(database));
                return 1;
            }
        }
        auto begin = Clock::now();
        std::optional<TChild> read = start({program, "read", "COM3"}, env, false, false);
        if (!read)
            return 1;
        const TEnd readEnd = finish(*read);
        const double readMs = msSince(begin);

        begin = Clock::now();
        std::optional<TChild> cal =
            start({program, "calibrate", "COM3", "--input=4-20mA"}, env, true, false);
        if (!cal)
            return 1;
        // The program identifies the instrument and waits for the first step.
        ::usleep(700 * 1000);
        // The step timer starts after the pause, so it counts only the time from writing the step
        // to seeing "calibration word".
        const auto step = Clock::now();
        const char line[] = "out 4mA 1200\n";
        // `sizeof line - 1` leaves out the terminating null.
        if (::write(cal->in, line, sizeof line - 1) < 0)
            return 1;
        std::string output;
        // False on timeout or when output ends before the text appears.
        const bool answered = readUntil(*cal, output, "calibration word");
        const double stepMs = msSince(step);
        const TEnd calEnd = finish(*cal);
        const double calMs = msSince(begin);
        // `output` holds only what was read up to the result line; the rest went to `finish`.
        if (readEnd.status != 0 || calEnd.status != 0 || !answered) {
            std::fprintf(stderr, "cli_history_bench: a run failed (read %d, calibrate %d): %s\n",
                         readEnd.status, calEnd.status, output.c_str());
            return 1;
        }
        std::printf("%-9s %12.1f %22.1f %16.1f\n", locked ? "locked" : "free", readMs, stepMs,
                    calMs);
        std::fflush(stdout);
    }
    return 0;
}

// Fills the history with `count` read records of the instrument, each with its register table
// and a configuration text as a read keeps them.
bool fill(const QString& database, int count) {
    {
        THistoryConnection c;
        c.database = database;
        THistoryStore created(c);
    }
    const QString name = QStringLiteral("bench-fill");
    bool ok = true;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(database);
        ok = db.open();
        QSqlQuery q(db);
        // The deletes run before BEGIN, so the 10,000-record fill replaces the 1,000 records
        // rather than adding to them.
        ok = ok && q.exec(QStringLiteral("DELETE FROM entry_registers")) &&
             q.exec(QStringLiteral("DELETE FROM entries")) && q.exec(QStringLiteral("BEGIN"));
        // One configuration text with 60 members, shared by every record.
        QString configuration = QStringLiteral("{\n    \"Device\": 0");
        for (int i = 0; i < 60; ++i)
            configuration += QStringLiteral(",\n    \"member%1\": %2").arg(i).arg(1000 + i);
        configuration += QStringLiteral("\n}");
        QSqlQuery entry(db);
        entry.prepare(QStringLiteral(
            "INSERT INTO entries (id, kind, time, username, model, model_name, serial, revision, "
            "port, configuration, detail) VALUES (?, 'read', ?, 'bench', 0, 'R-GAUGE', ?, "
            "16909060, 'COM3', ?, '')"));
        QSqlQuery reg(db);
        reg.prepare(QStringLiteral(
            "INSERT INTO entry_registers (entry, number, value, valid) VALUES (?, ?, ?, 1)"));
        // Ids run from 1 to `count` with 60 register rows each, so 10,000 records add 600,000
        // rows; the loop stops at the first failed insert.
        for (int id = 1; ok && id <= count; ++id) {
            entry.addBindValue(id);
            // Minutes are `id / 60 % 60` and seconds `id % 60`: id 3725 gives 09:02:05, and times
            // repeat every 3,600 ids.
            entry.addBindValue(QStringLiteral("2026-03-14T09:%1:%2.000Z")
                                   .arg(id / 60 % 60, 2, 10, QLatin1Char('0'))
                                   .arg(id % 60, 2, 10, QLatin1Char('0')));
            entry.addBindValue(static_cast<qint64>(benchSerial));
            entry.addBindValue(configuration);
            ok = entry.exec();
            for (int n = 1; ok && n <= 60; ++n) {
                reg.addBindValue(id);
                reg.addBindValue(n);
                reg.addBindValue(n * 1000);
                ok = reg.exec();
            }
        }
        // COMMIT is tried only when every insert succeeded.
        ok = ok && q.exec(QStringLiteral("COMMIT"));
        if (!ok)
            std::fprintf(stderr, "cli_history_bench: filling the history failed: %s\n",
                         qPrintable(db.lastError().text()));
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

int jsonBench(const std::string& program, const std::string& folder, const QString& database) {
    std::printf("\nhistory 24/123 --json, output discarded\n");
    std::printf("%8s %10s %14s\n", "records", "wall ms", "peak RSS MiB");
    // `/dev/null` stands in for the port device in this environment.
    const std::vector<std::string> env = childEnvironment(folder, "/dev/null");
    for (const int count : {1000, 10000}) {
        if (!fill(database, count))
            return 1;
        const auto begin = Clock::now();
        std::optional<TChild> child =
            start({program, "history", "24/123", "--json"}, env, false, true);
        if (!child)
            return 1;
        const TEnd end = finish(*child);
        const double ms = msSince(begin);
        if (end.status != 0) {
            std::fprintf(stderr, "cli_history_bench: history --json ended with status %d\n",
                         end.status);
            return 1;
        }
        // `maxRssKb / 1024.0` converts kilobytes to MiB, e.g. 51200 gives 50.0.
        std::printf("%8d %10.1f %14.1f\n", count, ms, end.maxRssKb / 1024.0);
        std::fflush(stdout);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // The path comes from a build-time macro and is passed to `posix_spawn` as it is.
    const std::string program = VESTRIMA_CLI_PATH;
    TScratchFolder folder;
    if (folder.path().empty()) {
        std::fprintf(stderr, "cli_history_bench: no scratch folder: %s\n", std::strerror(errno));
        return 1;
    }
    // Built under the data folder that `childEnvironment` sets as XDG_DATA_HOME.
    const QString database =
        QString::fromStdString(folder.path() + "/data/Tarvik/Vestrima/history.sqlite");
    {
        // Creating the store here makes the file exist before the first `TLock` opens it.
        THistoryConnection c;
        c.database = database;
        THistoryStore created(c);
    }
    // Stops at the first failing part and returns its status.
    if (const int status = lockBench(program, folder.path(), database))
        return status;
    return jsonBench(program, folder.path(), database);
}
