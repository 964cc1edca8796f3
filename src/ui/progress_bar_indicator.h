#pragma once

#include "link/progress.h"

#include <QString>

class QProgressBar;

// The main window's progress bar as the register transfers see it.
class TProgressBarIndicator : public TProgressIndicator {
public:
    explicit TProgressBarIndicator(QProgressBar* bar);

    void setPosition(int position) override;
    // Advances by one; past the end the bar starts over from its minimum, as a native bar does.
    void stepIt() override;
    void setBarRed() override;
    // A position a job on the worker reached, counted from the start of its transfer; past the
    // end the bar starts over, as stepIt does.
    void showPosition(int position);
    // The transfer is over: the bar empties and loses the red of the writes.
    void clear();
    // As clear, and the bar shows the text until the next transfer moves it.
    void showDone(const QString& text);
    bool isRed() const { return red; }

private:
    QProgressBar* bar;
    bool red = false;
};
