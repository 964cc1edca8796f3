/*
 * Drives the main window's progress bar during register transfers. Every move goes through
 * setPosition, which hides the text of the last transfer and repaints at once. The red set by
 * setBarRed lasts until clear or showDone.
 */
#include "ui/progress_bar_indicator.h"

#include <QProgressBar>

TProgressBarIndicator::TProgressBarIndicator(QProgressBar* bar_) : bar(bar_) {}

void TProgressBarIndicator::setPosition(int position) {
    // A new transfer replaces the words of the last one.
    if (bar->isTextVisible())
        bar->setTextVisible(false);
    bar->setValue(position);
    // The transfers block the event loop; paint now so the user sees them advance.
    bar->repaint();
}

void TProgressBarIndicator::stepIt() {
    // For example, on a 0 to 100 bar at 100, next is 101, which is past the maximum, so the bar
    // goes back to 0.
    int next = bar->value() + 1;
    if (next > bar->maximum())
        next = bar->minimum();
    setPosition(next);
}

void TProgressBarIndicator::showPosition(int position) {
    const int span = bar->maximum() - bar->minimum() + 1;
    if (span <= 0)
        return;
    // For example, on a 0 to 99 bar the span is 100, so position 250 shows as 0 + 250 % 100 = 50.
    setPosition(bar->minimum() + (position - bar->minimum()) % span);
}

void TProgressBarIndicator::setBarRed() {
    red = true;
    bar->setStyleSheet("QProgressBar::chunk { background-color: #d01010; }");
    bar->repaint();
}

void TProgressBarIndicator::clear() {
    red = false;
    bar->setStyleSheet(QString());
    bar->setTextVisible(false);
    bar->setValue(bar->minimum());
    bar->repaint();
}

void TProgressBarIndicator::showDone(const QString& text) {
    clear();
    bar->setFormat(text);
    bar->setAlignment(Qt::AlignCenter);
    bar->setTextVisible(true);
    bar->repaint();
}
