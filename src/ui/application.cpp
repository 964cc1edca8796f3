/*
 * Sends errors that escape event handling to one display. notify wraps every event dispatch and
 * guarded wraps a single handler; both pass the caught exception to showApplicationError, which
 * turns it into text and shows it over the active window.
 */
#include "ui/application.h"

#include "link/errors.h"
#include "ui/message_interface.h"

#include <QApplication>
#include <QWidget>

TVestrimaApplication::TVestrimaApplication(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName("Vestrima");
    setOrganizationName("Tarvik");
}

bool TVestrimaApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        showApplicationError(std::current_exception());
    }
    // Reached only after an error was shown; false reports the event as not handled.
    return false;
}

void showApplicationError(std::exception_ptr error) {
    QString text;
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const TError& e) {
        // The project's own error text is preferred; other standard exceptions give what(), read
        // in the local 8-bit encoding.
        text = e.message();
    } catch (const std::exception& e) {
        text = QString::fromLocal8Bit(e.what());
    } catch (...) {
        // An error without a message is still shown, with an empty text.
    }
    messages().showError(QApplication::activeWindow(), text);
}

std::function<void()> guarded(std::function<void()> handler) {
    return [handler = std::move(handler)]() {
        try {
            handler();
        } catch (...) {
            showApplicationError(std::current_exception());
        }
    };
}
