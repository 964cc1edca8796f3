#pragma once

#include "config/form_numbers.h"
#include "link/errors.h"
#include "session/instrument_session.h"
#include "ui/control_names.h"
#include "ui/window_state.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QWidget>
#include <concepts>

class QAction;
class TCommThread;
class TDevice;
class TNTideData;
class TRGaugeData;
class TShownValues;

// What the parts of the main window (the calibration panel, the service level, the file actions,
// the LED bar, the history view) get from the window that holds them: the instrument and its
// record, the state of the editing, and the pages the controls live on. The window implements it.
class TFormFrame {
public:
    virtual ~TFormFrame() = default;

    // The window: the parent of the message boxes and the root the controls are found under.
    virtual QWidget* frameWindow() = 0;
    // One of the window's actions by name; the parts connect the actions they handle.
    virtual QAction* frameAction(const char* name) const = 0;

    // The connected instrument and its worker; null while none is connected.
    virtual TDevice* currentDevice() const = 0;
    virtual TCommThread* currentCommThread() const = 0;
    // Whether the instrument on the port still is the one identified (the port may have been
    // reopened onto another one since).
    virtual TInstrumentCheck stillSameInstrument() = 0;
    // The record of the connected model; the one of the other type is null.
    virtual TRGaugeData* rGaugeRecord() const = 0;
    virtual TNTideData* nTideRecord() const = 0;

    // A fill is writing the controls: the handlers do not take it for the user's editing.
    virtual bool isLoading() const = 0;
    virtual bool isModified() const = 0;
    virtual void setModified(bool value) = 0;
    virtual bool isDevelopmentMode() const = 0;
    // What the window is doing (idle, reading, demo, output calibration, firmware) and whether
    // the service level is open; the window enables its actions from it.
    virtual TWindowState& windowState() = 0;
    // The window's actions follow the state after a part changed it.
    virtual void applyWindowState() = 0;
    // Before the window drops what the controls show (another file, a snapshot, another read):
    // when the controls hold edits that never reached the instrument the user is asked to upload
    // them, discard them or cancel. False when the user cancels or the upload did not go
    // through; the caller then leaves everything as it is.
    virtual bool settleUnsentEdits() = 0;
    // Writes the record to the instrument and shows what it echoed; a register that was not
    // written, or a store that was not acknowledged, is reported. True when all went through.
    virtual bool writeRecord(bool store) = 0;
    // A calibration step changed what the instrument holds and the record shows it: what the
    // step wrote is no edit waiting for an upload.
    virtual void calibrationWritten() = 0;
    // Rewrites the footer's line of the connected instrument, its port and the service level.
    virtual void showConnection() = 0;
    // The scale the measured values are shown in (the input's range or the custom unit's).
    virtual TScale shownScale() const = 0;
    // The ranges the percentages are shown in, and what the numeric edits show.
    virtual TShownRanges shownRanges() const = 0;
    virtual TShownValues& shownNumbers() = 0;

    virtual QWidget* page(const char* name) const = 0;
    virtual void setTabVisible(QWidget* page, bool visible) = 0;
    // Locks (false) or frees the record's controls and the actions while an output calibration
    // runs.
    virtual void setEditingEnabled(bool enabled) = 0;

    // The exchange between the record and the controls (formToData raises TError with the text
    // of the first field that fails).
    virtual void dataToForm() = 0;
    virtual void formToData() = 0;
    // Applies a configuration text to the record and shows it; raises TError and leaves the
    // record as it was when the text does not fit the instrument.
    virtual void loadConfigurationText(const QByteArray& text) = 0;
    // The configuration text of what the controls show; the record does not change.
    virtual QByteArray shownConfigurationText() = 0;
};

// A control of the window by name and kind; a control the window lacks is an error of the
// program, raised as TError.
template <class T> T* windowControl(const QWidget* window, TControlName name) {
    T* found = window->findChild<T*>(name.text());
    if (!found)
        throw TError(QString("Control %1 not found").arg(name.text()));
    return found;
}

// Enables or disables a control with everything inside it.
inline void setTreeEnabled(QWidget* control, bool enabled) {
    if (!control)
        return;
    control->setEnabled(enabled);
    for (QWidget* child : control->findChildren<QWidget*>())
        child->setEnabled(enabled);
}

// A name kept as plain text (a table of texts, a name put together while the program runs); it is
// checked against the control table when it is looked up. A name written out in the call takes
// the overloads of TControlName instead and is checked by the compiler.
template <class S>
concept TPlainControlText = std::same_as<S, const char*> || std::same_as<S, QString>;

// The base of a window part: the frame it works in and the lookup of its controls. The part is the
// context of its controls' connections, so none outlives it.
class TWindowPart : public QObject {
public:
    explicit TWindowPart(TFormFrame& frame_) : frame(frame_) {}

protected:
    template <class T> T* control(TControlName name) const {
        return windowControl<T>(frame.frameWindow(), name);
    }
    template <class T, TPlainControlText S> T* control(const S& name) const {
        return windowControl<T>(frame.frameWindow(), TControlName::checked(QString(name)));
    }
    QWidget* window() const { return frame.frameWindow(); }

    TFormFrame& frame;
};
