// vestrima: the configuration and calibration program.

#include "ui/application.h"
#include "ui/application_windows.h"
#include "ui/device_configuration_form.h"

#include <exception>

int main(int argc, char** argv) {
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
