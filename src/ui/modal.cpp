#include "ui/modal.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

void showModal(QWidget* dialog, QWidget* centreOn) {
    dialog->setWindowModality(Qt::ApplicationModal);
    // The size the window was laid out for, but never smaller than the contents need.
    dialog->resize(dialog->size().expandedTo(dialog->minimumSizeHint()));
    QRect area;
    if (centreOn && centreOn->isVisible()) {
        area = centreOn->frameGeometry();
    } else if (QScreen* screen = QGuiApplication::primaryScreen()) {
        area = screen->availableGeometry();
    }
    if (area.isValid()) {
        QRect frame = dialog->frameGeometry();
        frame.moveCenter(area.center());
        dialog->move(frame.topLeft());
    }
    // The dialogs are windows of their own (no parent widget), so they stay out of the main
    // window's controls; the transient parent keeps them above it and off the task bar.
    if (centreOn) {
        dialog->winId();
        centreOn->winId();
        if (QWindow* window = dialog->windowHandle())
            window->setTransientParent(centreOn->windowHandle());
    }
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}
