// vestrima: the configuration and calibration program.

#include "ui/application.h"
#include "ui/application_windows.h"
#include "ui/device_configuration_form.h"
#include "vestrima_version.h"

#include <QtGlobal>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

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

// A first argument that is no start option starts the program without one; said on stderr, with
// the option it was likely meant as ("-Servic", "-service").
void warnUnknownStartOption(int argc, char** argv) {
    if (argc < 2 || argv[1][0] != '-')
        return;
    const std::string given = argv[1];
    for (const char* known : {"-Service", "-update", "-sviluppo"}) {
        if (given == known)
            return;
    }
    const auto lower = [](std::string text) {
        for (char& c : text)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        return text;
    };
    const char* meant = nullptr;
    for (const char* shown : {"-Service", "-update"}) {
        const std::string a = lower(given);
        const std::string b = lower(shown);
        // The same word in another case, or one cut short or run on by a few letters.
        const std::size_t common = std::min(a.size(), b.size());
        if (common >= 4 && a.compare(0, common, b, 0, common) == 0 &&
            std::max(a.size(), b.size()) - common <= 3)
            meant = shown;
    }
    std::fprintf(stderr,
                 "vestrima: warning: \"%.40s\" is no start option%s%s%s; starting without one\n",
                 given.c_str(), meant ? " (did you mean " : "", meant ? meant : "",
                 meant ? "?)" : " (see vestrima --help)");
}

// Without a display the window system cannot start, and the toolkit would end the program with
// an abort and a page of advice: one line says what is missing instead.
bool reportingNoDisplay = false;
QtMessageHandler toolkitHandler = nullptr;

void startupMessages(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (reportingNoDisplay && type == QtFatalMsg) {
        std::fputs("vestrima: cannot open a display: the window needs an X11 or Wayland display "
                   "(DISPLAY or WAYLAND_DISPLAY); vestrima-cli works without one\n",
                   stderr);
        std::fflush(stderr);
        std::_Exit(1);
    }
    // The window system's own complaint before that is the same news.
    if (reportingNoDisplay && context.category && std::strncmp(context.category, "qt.qpa", 6) == 0)
        return;
    if (toolkitHandler)
        toolkitHandler(type, context, message);
    else
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
}

} // namespace

int main(int argc, char** argv) {
    if (const int status = answerInfoOption(argc, argv); status >= 0)
        return status;
    warnUnknownStartOption(argc, argv);
    reportingNoDisplay = true;
    toolkitHandler = qInstallMessageHandler(startupMessages);
    TVestrimaApplication app(argc, argv);
    reportingNoDisplay = false;
    qInstallMessageHandler(toolkitHandler);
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
