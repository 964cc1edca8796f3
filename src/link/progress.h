#pragma once

// What the register transfers need of a progress bar. The main window adapts its bar to it;
// range and step size are the bar's (100 and 1).
class TProgressIndicator {
public:
    virtual ~TProgressIndicator() = default;
    virtual void setPosition(int position) = 0;
    virtual void stepIt() = 0;
    // The bar turns red while writing; nothing turns it back.
    virtual void setBarRed() = 0;
    // Asked before each exchange of a list transfer: true stops the transfer there, as a failed
    // exchange at that point would.
    virtual bool cancelRequested() { return false; }
};
