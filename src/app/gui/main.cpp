// vestrima: the configuration and calibration program.

#include "ui/application.h"
#include "ui/application_windows.h"
#include "ui/device_configuration_form.h"
#include "vestrima_version.h"

#include <cstdio>
#include <cstring>
#include <exception>

namespace {

const char* const helpText =
    "Usage: vestrima [-Service | -update]\n"
    "       vestrima --help | --version\n"
    "\n"
    "Configures and calibrates R-GAUGE, K-BAROSTAT and N-TIDE instruments on a serial port.\n"
    "Only the first argument is read.\n"
    "\n"
    "Options:\n"
    "  -Service   start with the service level open, which calibration needs\n"
    "  -update    start with the firmware update in the tools menu\n"
    "  --help     show this text\n"
    "  --version  print the program's version\n"
    "\n"
    "Ports listed in the environment variable VESTRIMA_PORTS (\"COM3=/dev/pts/4;COM4=...\")\n"
    "come before the machine's own.\n";

// --help and --version answer before any window system is touched, so they work over ssh and
// in scripts without a display. Returns the exit status, or -1 to start the program.
int answerInfoOption(int argc, char** argv) {
    if (argc < 2)
        return -1;
    const char* first = argv[1];
    const char* text = nullptr;
    if (std::strcmp(first, "--help") == 0 || std::strcmp(first, "-h") == 0)
        text = helpText;
    else if (std::strcmp(first, "--version") == 0)
        text = "vestrima " VESTRIMA_VERSION_TEXT "\n";
    else
        return -1;
    return std::fputs(text, stdout) < 0 || std::fflush(stdout) != 0 ? 4 : 0;
}

} // namespace

int main(int argc, char** argv) {
    if (const int status = answerInfoOption(argc, argv); status >= 0)
        return status;
    TVestrimaApplication app(argc, argv);
    try {
        // The main window is created first and is the one on the task bar; it ends the
        // program itself when no instrument is chosen or on "Esci".
        TApplicationWindows windows;
        windows.deviceConfigurationForm->show();
        app.exec();
    } catch (...) {
        showApplicationError(std::current_exception());
    }
    return 0;
}
