#pragma once

#include <QApplication>
#include <exception>
#include <functional>

// The GUI application. An error that escapes an event handler is shown in the application's
// error box and the event is dropped; the windows stay as they were.
class TVestrimaApplication : public QApplication {
public:
    TVestrimaApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

// The application's standard error display: the text of the error in a box with OK (an error
// without text shows an empty box).
void showApplicationError(std::exception_ptr error);

// Wraps a handler so that an error it raises goes to the standard error display right at the
// handler's boundary instead of unwinding through the toolkit's own frames.
std::function<void()> guarded(std::function<void()> handler);
