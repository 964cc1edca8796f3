#include "ui/progress_bar_indicator.h"

#include <QProgressBar>

TProgressBarIndicator::TProgressBarIndicator(QProgressBar* bar_) : bar(bar_) {}

void TProgressBarIndicator::setPosition(int position) {
    bar->setValue(position);
    // The transfers block the event loop; paint now so the user sees them advance.
    bar->repaint();
}

void TProgressBarIndicator::stepIt() {
    int next = bar->value() + 1;
    if (next > bar->maximum())
        next = bar->minimum();
    setPosition(next);
}

void TProgressBarIndicator::setBarRed() {
    red = true;
    bar->setStyleSheet("QProgressBar::chunk { background-color: #d01010; }");
    bar->repaint();
}
