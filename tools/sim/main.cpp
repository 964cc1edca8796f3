// vestrima-sim: simulated instruments on pseudo-terminals, for the demo and for trying the
// program without hardware.

#include "sim/instrument_sim.h"
#include "vestrima_version.h"

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <ctime>
#include <pthread.h>

namespace {

// One port named on the command line and what answers on it; an empty model becomes an R-GAUGE
// simulator that is set silent, so the port still gets a pseudo-terminal.
struct PortSpec {
    std::string port;
    std::optional<vsim::Model> model; // none: a port where nothing answers
};

void printHelp(std::FILE* out) {
    std::fputs("Usage: vestrima-sim [--paced] [--log] [COM<n>=MODEL ...]\n"
               "\n"
               "Starts simulated instruments, each on its own pseudo-terminal, and runs until\n"
               "interrupted (Ctrl+C or SIGTERM).\n"
               "\n"
               "MODEL (any letter case): rgauge or r-gauge, kbarostat or k-barostat,\n"
               "ntide or n-tide, silent (a port where nothing answers).\n"
               "Without ports: COM3=rgauge COM4=kbarostat COM12=ntide COM1=silent.\n"
               "\n"
               "Options:\n"
               "  --paced    answer at the timing of a real 38400 baud line\n"
               "  --log      print every request received, in hex, on standard error\n"
               "  --help     show this text\n"
               "  --version  print the program's version\n"
               "\n"
               "Prints one line COM<n>=<device> per port, then a line VESTRIMA_PORTS=... to\n"
               "export before starting vestrima, for example:\n"
               "  vestrima-sim > /tmp/ports.txt &\n"
               "  sleep 1; export \"$(tail -n 1 /tmp/ports.txt)\"; vestrima\n",
               out);
}

// Each character goes through unsigned char before tolower, because passing a negative char value
// to tolower is undefined.
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// COM<n> with n a decimal number from 1 up, written back in the canonical form.
std::optional<std::string> portName(const std::string& text) {
    // The size limits allow one to five digits after "COM", so n stays at most 99999 and cannot
    // overflow below; letter case of the prefix is ignored.
    if (text.size() < 4 || lower(text.substr(0, 3)) != "com" || text.size() > 8) {
        return std::nullopt;
    }
    unsigned long n = 0;
    for (std::size_t i = 3; i < text.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) {
            return std::nullopt;
        }
        n = n * 10 + static_cast<unsigned long>(text[i] - '0');
    }
    // Numbering starts at 1, so "COM0" and "COM000" are refused; otherwise leading zeros drop out,
    // as "com007" gives "COM7".
    if (n == 0) {
        return std::nullopt;
    }
    return "COM" + std::to_string(n);
}

// The return value, not the optional, tells success: "silent" succeeds and sets model to nullopt,
// while an unknown name returns false and leaves model as it was.
bool modelFromName(const std::string& name, std::optional<vsim::Model>& model) {
    const std::string m = lower(name);
    if (m == "rgauge" || m == "r-gauge") {
        model = vsim::Model::RGauge;
    } else if (m == "kbarostat" || m == "k-barostat") {
        model = vsim::Model::KBarostat;
    } else if (m == "ntide" || m == "n-tide") {
        model = vsim::Model::NTide;
    } else if (m == "silent") {
        model = std::nullopt;
    } else {
        return false;
    }
    return true;
}

// Four bytes hold a space, two hex digits and the terminator; a request 2A 3F from COM3 prints
// "COM3: 2A 3F".
void printRequest(const std::string& port, const std::vector<std::uint8_t>& req) {
    std::string line = port + ":";
    char hex[4];
    for (auto b : req) {
        std::snprintf(hex, sizeof hex, " %02X", b);
        line += hex;
    }
    std::fprintf(stderr, "%s\n", line.c_str());
}

} // namespace

int main(int argc, char** argv) {
    bool paced = false;
    bool logRequests = false;
    std::vector<PortSpec> specs;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            printHelp(stdout);
            return 0;
        }
        if (arg == "--version") {
            std::fputs("vestrima-sim " VESTRIMA_VERSION_TEXT "\n", stdout);
            return 0;
        }
        if (arg == "--paced") {
            paced = true;
            continue;
        }
        if (arg == "--log") {
            logRequests = true;
            continue;
        }
        const auto eq = arg.find('=');
        PortSpec spec;
        // Without '=' the port is empty and the || below stops before the text after '=' is
        // parsed; an empty port part such as "=rgauge" also fails portName.
        const auto port = eq == std::string::npos ? std::nullopt : portName(arg.substr(0, eq));
        if (!port || !modelFromName(arg.substr(eq + 1), spec.model)) {
            std::fprintf(stderr, "vestrima-sim: not understood: %s (try --help)\n", arg.c_str());
            return 2;
        }
        spec.port = *port;
        // Ports are compared in canonical form, so "com3" and "COM03" count as the same port.
        const bool duplicate = std::any_of(specs.begin(), specs.end(),
                                           [&](const PortSpec& s) { return s.port == spec.port; });
        if (duplicate) {
            std::fprintf(stderr, "vestrima-sim: %s given twice\n", spec.port.c_str());
            return 2;
        }
        specs.push_back(spec);
    }
    if (specs.empty()) {
        specs = {{"COM3", vsim::Model::RGauge},
                 {"COM4", vsim::Model::KBarostat},
                 {"COM12", vsim::Model::NTide},
                 {"COM1", std::nullopt}};
    }

    // Blocked before any simulator thread starts, so the signals reach only the wait below. A
    // shell starts background jobs with SIGINT ignored, which would discard it: take it back.
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // A blocked signal stays pending instead of taking its default action of ending the process,
    // so the loop below can take it and the simulators are destroyed normally.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    std::vector<std::unique_ptr<vsim::TInstrumentSim>> sims;
    try {
        for (const auto& spec : specs) {
            // A silent port still needs a simulator of some model to own a pseudo-terminal;
            // setSilent then keeps it from answering.
            auto sim =
                std::make_unique<vsim::TInstrumentSim>(spec.model.value_or(vsim::Model::RGauge));
            sim->setSilent(!spec.model);
            sim->setPaced(paced);
            sims.push_back(std::move(sim));
        }
    } catch (const std::exception& e) {
        // Simulators already made are destroyed by sims on this return.
        std::fprintf(stderr, "vestrima-sim: cannot create a pseudo-terminal: %s\n", e.what());
        return 1;
    }

    std::string ports;
    for (std::size_t i = 0; i < specs.size(); ++i) {
        // sims was filled in the order of specs, so index i pairs a port name with its device.
        std::printf("%s=%s\n", specs[i].port.c_str(), sims[i]->devicePath().c_str());
        // The entries are joined with ';', as in "COM3=/dev/pts/7;COM4=/dev/pts/8".
        ports += (i ? ";" : "") + specs[i].port + "=" + sims[i]->devicePath();
    }
    std::printf("VESTRIMA_PORTS=%s\n", ports.c_str());
    // Redirected to a file, stdout is fully buffered; without the flush the lines would not reach
    // the file while the simulator keeps running.
    std::fflush(stdout);

    // With a 100 ms timeout, sigtimedwait returns -1 when no signal arrives, and the loop just
    // goes round again.
    const timespec tick{0, 100 * 1000 * 1000};
    for (;;) {
        const int sig = sigtimedwait(&stopSignals, nullptr, &tick);
        // The log is taken on every tick so it does not grow over a long session.
        for (std::size_t i = 0; i < sims.size(); ++i) {
            for (const auto& req : sims[i]->takeRequests()) {
                if (logRequests) {
                    printRequest(specs[i].port, req);
                }
            }
        }
        // The tick that receives the signal still drains and prints the log before the loop ends.
        if (sig == SIGINT || sig == SIGTERM) {
            break;
        }
    }
    // Each simulator is destroyed here, which stops its thread and closes its pseudo-terminal
    // before the program exits.
    sims.clear();
    return 0;
}
