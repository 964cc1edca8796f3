#include "ui/history_recorder.h"

#include "i18n/translator.h"
#include "model/device.h"
#include "ui/message_interface.h"

#include <QCoreApplication>
#include <QWidget>

THistoryRecorder& THistoryRecorder::instance() {
    static THistoryRecorder recorder;
    // The database closes with the application, while the toolkit's database registry still
    // exists; the end of the program would be too late.
    static const bool closesWithApplication = [] {
        qAddPostRoutine([] { instance().reset(); });
        return true;
    }();
    Q_UNUSED(closesWithApplication);
    return recorder;
}

THistoryRecorder::THistoryRecorder()
    : shared([this](const QString& reason) {
          const TTranslator& t = TTranslator::instance();
          messages().notify(noticeParent.data(), t.message("MSG_HISTORY_UNAVAILABLE").arg(reason),
                            t.message("MSG_HISTORY_UNAVAILABLE_C"));
      }) {}

THistoryJournal& THistoryRecorder::journal(QWidget* parent) {
    noticeParent = parent;
    return shared;
}

void THistoryRecorder::recordSnapshot(QWidget* parent, THistoryKind kind, TDevice& device) {
    journal(parent).recordTable(kind, device, device.portName);
}
