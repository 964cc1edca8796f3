// Runs `vestrima-cli read COM3` as its own process, as a user would from a shell, against the
// simulator answering at the real 38400 baud, and sets the wall time of each run beside the
// floor the line itself sets: every request and reply byte of the exchanges the instrument
// received during that run, at 10 bits a byte (8N1). The ratio time / floor is what the user
// pays for starting the program, identifying the instrument, opening the port and the link's
// own overhead; the simulator's 200 us turnaround per exchange is part of the time, not of the
// floor.
//
// Beside it, the same requests, taken from the simulator after each run, are replayed by
// cli_read_minimal (minimal_read.c): a C program that only opens the port raw and makes the
// exchanges. The ratio to it ("x C") is what the program costs beyond the least any program on
// that wire would; the start of the process and the simulator's turnaround are in both times.
//
// Each model gets one run first that is not counted (it loads the program and its libraries into
// the page cache), then --runs counted runs. The child sees only the simulated port: its
// VESTRIMA_PORTS names it and XDG_CONFIG_HOME and XDG_DATA_HOME point to an empty folder, so no
// stored port entries are read and the user's history is left alone; a COM name the environment
// gives is resolved without looking at the machine's own devices.

#include "sim/instrument_sim.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <numeric>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

constexpr double bitsPerByte = 10.0;
constexpr double baud = 38400.0;
// Every answer is a status byte and four value bytes, except the loader's one-byte
// acknowledgement of '*' 'U'.
constexpr int replyBytes = 5;
constexpr int loaderAckBytes = 1;
constexpr const char* portName = "COM3";
// A run that has not ended by then is stopped and counts as failed.
constexpr auto runTimeout = std::chrono::seconds(30);

using Clock = std::chrono::steady_clock;
using Request = std::vector<std::uint8_t>;

void printHelp(std::FILE* out) {
    std::fputs("Usage: cli_read_bench [--runs N] [--model MODEL ...]\n"
               "\n"
               "Times the whole `vestrima-cli read COM3` process against the simulator at\n"
               "38400 baud and prints each run's wall time beside the wire-time floor of the\n"
               "exchanges it made, their ratio, the time of a minimal C program making the\n"
               "same exchanges (C ms) and the ratio to it (x C), and per model the means and\n"
               "medians.\n"
               "\n"
               "Options:\n"
               "  --runs N        counted runs per model, 1 to 1000 (default 10)\n"
               "  --model MODEL   only this model (r-gauge, k-barostat, n-tide); may repeat\n"
               "  --help          show this text\n",
               out);
}

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

std::optional<vsim::Model> modelFromName(const std::string& name) {
    const std::string m = lower(name);
    for (vsim::Model model : {vsim::Model::RGauge, vsim::Model::KBarostat, vsim::Model::NTide}) {
        std::string full = lower(vsim::modelName(model));
        std::string bare = full;
        bare.erase(std::remove(bare.begin(), bare.end(), '-'), bare.end());
        if (m == full || m == bare)
            return model;
    }
    return std::nullopt;
}

struct TOptions {
    int runs = 10;
    std::vector<vsim::Model> models;
};

// Returns the options, or none after printing the reason; `help` is set for --help.
std::optional<TOptions> parseOptions(int argc, char** argv, bool& help) {
    TOptions options;
    help = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            help = true;
            return options;
        }
        if (arg == "--runs" || arg == "--model") {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "cli_read_bench: %s needs a value\n", arg.c_str());
                return std::nullopt;
            }
            const std::string value = argv[++i];
            if (arg == "--runs") {
                int runs = 0;
                const auto [end, ec] =
                    std::from_chars(value.data(), value.data() + value.size(), runs);
                if (ec != std::errc() || end != value.data() + value.size() || runs < 1 ||
                    runs > 1000) {
                    std::fprintf(stderr,
                                 "cli_read_bench: --runs takes a number from 1 to 1000, not "
                                 "\"%s\"\n",
                                 value.c_str());
                    return std::nullopt;
                }
                options.runs = runs;
            } else {
                const auto model = modelFromName(value);
                if (!model) {
                    std::fprintf(stderr,
                                 "cli_read_bench: unknown model \"%s\" (r-gauge, k-barostat, "
                                 "n-tide)\n",
                                 value.c_str());
                    return std::nullopt;
                }
                if (std::find(options.models.begin(), options.models.end(), *model) ==
                    options.models.end())
                    options.models.push_back(*model);
            }
            continue;
        }
        std::fprintf(stderr, "cli_read_bench: unknown argument \"%s\" (see --help)\n", arg.c_str());
        return std::nullopt;
    }
    if (options.models.empty())
        options.models = {vsim::Model::RGauge, vsim::Model::KBarostat, vsim::Model::NTide};
    return options;
}

// An empty folder for the child's settings, removed again with everything in it.
class TScratchFolder {
public:
    TScratchFolder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "vestrima-cli-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr)
            folder = pattern;
    }
    ~TScratchFolder() {
        if (!folder.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(folder, ec);
        }
    }
    TScratchFolder(const TScratchFolder&) = delete;
    TScratchFolder& operator=(const TScratchFolder&) = delete;

    const std::string& path() const { return folder; }

private:
    std::string folder;
};

// The caller's environment without anything that would point the program at other ports or
// settings, or make it trace the wire, plus the simulated port and the empty settings folder.
std::vector<std::string> childEnvironment(const std::string& devicePath,
                                          const std::string& configFolder) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        if (name == "VESTRIMA_PORTS" || name == "XDG_CONFIG_HOME" || name == "XDG_DATA_HOME" ||
            name == "QT_LOGGING_RULES")
            continue;
        env.push_back(entry);
    }
    env.push_back(std::string("VESTRIMA_PORTS=") + portName + "=" + devicePath);
    env.push_back("XDG_CONFIG_HOME=" + configFolder);
    // The reads go to a history of the bench's own, not the user's.
    env.push_back("XDG_DATA_HOME=" + configFolder + "/data");
    return env;
}

struct TRun {
    double seconds = 0.0;
    bool ok = false;
    std::string problem; // why the run failed, with what the program printed
};

// Starts the program, collects what it prints (standard output and error together) and waits
// for it to end. The time runs from the start request to the moment its exit is seen.
TRun runProgram(const std::vector<std::string>& args, const std::vector<std::string>& env) {
    TRun run;
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) {
        run.problem = std::string("pipe: ") + std::strerror(errno);
        return run;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, out[1], 2);

    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    pid_t pid = -1;
    const auto start = Clock::now();
    const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0) {
        ::close(out[0]);
        run.problem = "cannot start " + args[0] + ": " + std::strerror(spawned);
        return run;
    }

    std::string output;
    bool timedOut = false;
    const auto deadline = start + runTimeout;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            timedOut = true;
            break;
        }
        pollfd pfd{out[0], POLLIN, 0};
        const int ready = ::poll(&pfd, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            continue; // the deadline check above ends the wait
        char buf[4096];
        const ssize_t n = ::read(out[0], buf, sizeof buf);
        if (n > 0)
            output.append(buf, static_cast<std::size_t>(n));
        else if (n == 0 || errno != EINTR)
            break; // every copy of the write end is closed: the program has ended
    }
    ::close(out[0]);
    if (timedOut)
        ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();

    if (timedOut) {
        run.problem = "no end within 30 s; it printed:\n" + output;
    } else if (!WIFEXITED(status)) {
        run.problem =
            "ended by signal " + std::to_string(WTERMSIG(status)) + "; it printed:\n" + output;
    } else if (WEXITSTATUS(status) != 0) {
        run.problem =
            "exit status " + std::to_string(WEXITSTATUS(status)) + "; it printed:\n" + output;
    } else {
        run.ok = true;
    }
    return run;
}

struct TFloor {
    int exchanges = 0;
    double seconds = 0.0;
};

TFloor wireFloor(const std::vector<Request>& requests) {
    TFloor floor;
    for (const Request& r : requests) {
        const bool loaderAck = r.size() >= 2 && r[0] == '*' && r[1] == 'U';
        const auto bytes =
            static_cast<double>(r.size()) + (loaderAck ? loaderAckBytes : replyBytes);
        floor.seconds += bytes * bitsPerByte / baud;
        ++floor.exchanges;
    }
    return floor;
}

double mean(const std::vector<double>& v) {
    return std::accumulate(v.begin(), v.end(), 0.0) / static_cast<double>(v.size());
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t mid = v.size() / 2;
    return v.size() % 2 == 1 ? v[mid] : (v[mid - 1] + v[mid]) / 2.0;
}

struct TModelResult {
    std::vector<double> ratios;
    std::vector<double> minimalRatios;
    std::vector<double> minimalMs;
    std::vector<double> wallMs;
    std::vector<double> floorMs;
};

// The requests as cli_read_minimal reads them: length, bytes, reply length.
bool writeRequests(const std::string& path, const std::vector<Request>& requests) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = true;
    for (const Request& r : requests) {
        const bool loaderAck = r.size() >= 2 && r[0] == '*' && r[1] == 'U';
        ok = ok && r.size() < 256 && std::fputc(int(r.size()), f) != EOF &&
             std::fwrite(r.data(), 1, r.size(), f) == r.size() &&
             std::fputc(loaderAck ? loaderAckBytes : replyBytes, f) != EOF;
    }
    return std::fclose(f) == 0 && ok;
}

// One warm-up run and `runs` counted runs against a fresh simulator of the model; none when a
// run failed (the reason is printed).
std::optional<TModelResult> benchModel(vsim::Model model, int runs, const std::string& program,
                                       const std::string& configFolder) {
    vsim::TInstrumentSim sim(model);
    sim.setPaced(true);
    const std::vector<std::string> args = {program, "read", portName};
    const std::vector<std::string> env = childEnvironment(sim.devicePath(), configFolder);
    const char* name = vsim::modelName(model);

    TModelResult result;
    const std::string requestFile = configFolder + "/requests";
    for (int i = 0; i <= runs; ++i) {
        sim.clearRequests();
        const TRun run = runProgram(args, env);
        const std::vector<Request> requests = sim.takeRequests();
        const TFloor floor = wireFloor(requests);
        TRun minimal;
        if (run.ok && writeRequests(requestFile, requests))
            minimal = runProgram({VESTRIMA_MINIMAL_PATH, sim.devicePath(), requestFile}, env);
        if (run.ok && !minimal.ok) {
            std::fprintf(stderr, "cli_read_bench: %s run %d: the minimal program failed: %s\n",
                         name, i, minimal.problem.c_str());
            return std::nullopt;
        }
        if (!run.ok) {
            std::fprintf(stderr, "cli_read_bench: %s run %d failed: %s\n", name, i,
                         run.problem.c_str());
            return std::nullopt;
        }
        if (floor.exchanges == 0) {
            std::fprintf(stderr, "cli_read_bench: %s run %d: the instrument received nothing\n",
                         name, i);
            return std::nullopt;
        }
        if (i == 0)
            continue; // the warm-up
        const double ratio = run.seconds / floor.seconds;
        const double minimalRatio = run.seconds / minimal.seconds;
        std::printf("%-11s %4d %9.1f %10d %9.1f %6.2f %7.1f %5.2f\n", name, i, run.seconds * 1e3,
                    floor.exchanges, floor.seconds * 1e3, ratio, minimal.seconds * 1e3,
                    minimalRatio);
        std::fflush(stdout);
        result.minimalRatios.push_back(minimalRatio);
        result.minimalMs.push_back(minimal.seconds * 1e3);
        result.ratios.push_back(ratio);
        result.wallMs.push_back(run.seconds * 1e3);
        result.floorMs.push_back(floor.seconds * 1e3);
    }
    return result;
}

} // namespace

int main(int argc, char** argv) {
    bool help = false;
    const std::optional<TOptions> options = parseOptions(argc, argv, help);
    if (!options)
        return 2;
    if (help) {
        printHelp(stdout);
        return 0;
    }
    const std::string program = VESTRIMA_CLI_PATH;
    if (::access(program.c_str(), X_OK) != 0) {
        std::fprintf(stderr, "cli_read_bench: %s cannot be run: %s\n", program.c_str(),
                     std::strerror(errno));
        return 1;
    }
    TScratchFolder config;
    if (config.path().empty()) {
        std::fprintf(stderr, "cli_read_bench: no temporary folder for the settings: %s\n",
                     std::strerror(errno));
        return 1;
    }

    std::printf("%s read %s against the simulator at 38400 baud, %d run%s per model\n\n",
                program.c_str(), portName, options->runs, options->runs == 1 ? "" : "s");
    std::printf("%-11s %4s %9s %10s %9s %6s %7s %5s\n", "model", "run", "wall ms", "exchanges",
                "floor ms", "ratio", "C ms", "x C");
    std::fflush(stdout);

    std::vector<std::pair<vsim::Model, TModelResult>> results;
    for (vsim::Model model : options->models) {
        std::optional<TModelResult> result;
        try {
            result = benchModel(model, options->runs, program, config.path());
        } catch (const std::exception& e) {
            std::fprintf(stderr, "cli_read_bench: simulator for %s: %s\n", vsim::modelName(model),
                         e.what());
            return 1;
        }
        if (!result)
            return 1;
        results.emplace_back(model, std::move(*result));
    }

    std::printf("\n%-11s %9s %9s %11s %12s %7s %8s %10s\n", "model", "wall ms", "floor ms",
                "mean ratio", "median ratio", "C ms", "mean x C", "median x C");
    for (const auto& [model, r] : results)
        std::printf("%-11s %9.1f %9.1f %11.2f %12.2f %7.1f %8.2f %10.2f\n", vsim::modelName(model),
                    mean(r.wallMs), mean(r.floorMs), mean(r.ratios), median(r.ratios),
                    mean(r.minimalMs), mean(r.minimalRatios), median(r.minimalRatios));
    return 0;
}
