#pragma once

#include <QColor>
#include <QPointer>
#include <QString>
#include <vector>

class QWidget;

// The state every control of the tab pages was built with: texts of edits and of the labels
// the window writes, checked buttons, chosen items, spin values, enabled and shown states and
// the colours of the lamp panels. Restoring it before another instrument is shown keeps nothing
// of the previous instrument on any tab.
class TControlSnapshot {
public:
    // Records every control inside the given pages.
    void capture(const std::vector<QWidget*>& pages);
    // Puts every recorded control back without running its handlers.
    void restore() const;

private:
    struct TState {
        QPointer<QWidget> widget;
        bool disabled = false;
        bool hidden = false;
        bool checked = false;
        int index = -1;
        QString text;
        QColor colour;
    };
    std::vector<TState> states;
};
