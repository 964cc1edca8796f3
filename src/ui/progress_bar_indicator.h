#pragma once

#include "link/progress.h"

class QProgressBar;

// The main window's progress bar as the register transfers see it.
class TProgressBarIndicator : public TProgressIndicator {
public:
    explicit TProgressBarIndicator(QProgressBar* bar);

    void setPosition(int position) override;
    // Advances by one; past the end the bar starts over from its minimum, as a native bar does.
    void stepIt() override;
    void setBarRed() override;
    bool isRed() const { return red; }

private:
    QProgressBar* bar;
    bool red = false;
};
