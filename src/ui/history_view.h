#pragma once

#include "ui/form_frame.h"

#include <memory>

class THistoryForm;

// The instrument history from the main window: "Storico..." opens the view of the connected
// instrument's records, and a record's configuration comes back into the window from there.
class THistoryView : public TWindowPart {
public:
    explicit THistoryView(TFormFrame& frame);
    ~THistoryView() override;

    // The instrument was left: its view closes.
    void close();
    // Whether the window takes a configuration now: an instrument is connected, and neither a
    // demo nor an output calibration holds the controls.
    bool takesConfigurationNow() const;
    // Loads a configuration from the history as "Apri..." loads a file; nothing is written to the
    // instrument. False, with the user told, when the text does not load or the window takes no
    // configuration now.
    bool restoreConfiguration(const QByteArray& text);

    void HistoryActionExecute();

private:
    // Created when first opened.
    std::unique_ptr<THistoryForm> form;
};
