// The instrument history from the window: its view, and the configuration it gives back to the
// window.

#include "ui/history_view.h"

#include "link/errors.h"
#include "model/device.h"
#include "ui/application.h"
#include "ui/history_form.h"
#include "ui/laboratory_form.h"
#include "ui/message_interface.h"
#include "ui/modal.h"

#include <QAction>
#include <QLoggingCategory>

namespace {
Q_LOGGING_CATEGORY(lcHistoryWindow, "vestrima.ui.history")
} // namespace

THistoryView::THistoryView(TFormFrame& frame_) : TWindowPart(frame_) {
    connect(frame.frameAction("HistoryAction"), &QAction::triggered, this,
            guarded([this] { HistoryActionExecute(); }));
    // The laboratory the certificates name is set here, with or without an instrument.
    connect(frame.frameAction("LaboratoryAction"), &QAction::triggered, this,
            guarded([this] { askLaboratory(window()); }));
}

THistoryView::~THistoryView() = default;

void THistoryView::HistoryActionExecute() {
    TDevice* device = frame.currentDevice();
    if (!device)
        return;
    if (!form)
        form = std::make_unique<THistoryForm>(frame, *this);
    form->showInstrument(*device);
    showModal(form.get(), window());
}

void THistoryView::close() {
    if (form)
        form->hide();
}

bool THistoryView::takesConfigurationNow() const {
    return frame.currentDevice() && frame.windowState().takesConfiguration();
}

bool THistoryView::restoreConfiguration(const QByteArray& text) {
    // A snapshot comes in where a file would.
    if (!takesConfigurationNow())
        return false;
    // The snapshot replaces what the controls show.
    if (!frame.settleUnsentEdits())
        return false;
    try {
        frame.loadConfigurationText(text);
    } catch (const TError& e) {
        qCWarning(lcHistoryWindow).noquote() << "snapshot not restored:" << e.message();
        showMessage(window(), "MSG_OTHER_DEVICE", "MSG_OTHER_DEVICE_C");
        return false;
    }
    // Filled a second time, as after "Apri...".
    frame.dataToForm();
    return true;
}
