// Service level: the password that opens it, the calibration controls it unlocks and the register
// console.

#include "ui/service_panel.h"

#include "config/excerpt.h"
#include "config/form_numbers.h"
#include "config/service_password.h"
#include "i18n/translator.h"
#include "link/comm_job.h"
#include "link/comm_thread.h"
#include "link/errors.h"
#include "model/device.h"
#include "ui/application.h"
#include "ui/message_interface.h"
#include "ui/record_views.h"
#include "ui/shown_values.h"

#include <QAbstractButton>
#include <QAction>
#include <QGuiApplication>
#include <QLineEdit>
#include <cmath>
#include <limits>

namespace {

// A message of the language files; the English text stands in while none is loaded.
QString messageText(const char* key, const char* english) {
    return TFallbackTexts(TTranslator::instance())(key, english);
}

// The register number of the console: the text as a whole number, of which the instrument's
// 8-bit register number takes the low bits.
std::uint8_t consoleRegister(const QString& text) {
    bool ok = false;
    const int number = text.toInt(&ok);
    if (!ok)
        throw TError(messageText("MSG_NOT_AN_INTEGER", "\"%1\" is not a valid whole number.")
                         .arg(excerpt(text)));
    return static_cast<std::uint8_t>(number & 0xFF);
}

// The value to write: the number rounded to the nearest whole number, a half to the even one. A
// value the 32-bit register cannot hold is refused rather than cut to its low bits.
std::uint32_t consoleValue(const QString& text) {
    const std::optional<double> value = typedNumber(text);
    if (!value)
        throw TError(
            messageText("MSG_NOT_A_NUMBER", "\"%1\" is not a valid number.").arg(excerpt(text)));
    double whole = std::floor(*value);
    const double fraction = *value - whole;
    if (fraction > 0.5 || (fraction == 0.5 && std::fmod(whole, 2.0) != 0.0))
        whole += 1.0;
    constexpr double Max = std::numeric_limits<std::uint32_t>::max();
    if (whole < 0.0 || whole > Max)
        throw TError(messageText("MSG_OUT_OF_RANGE",
                                 "\"%1\" is outside the range the instrument holds (%2 to %3).")
                         .arg(excerpt(text), QStringLiteral("0"), QString::number(Max, 'f', 0)));
    return static_cast<std::uint32_t>(whole);
}

// The wait cursor while the password is checked: the check takes a noticeable moment on purpose.
class TWaitCursor {
public:
    TWaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TWaitCursor() { QGuiApplication::restoreOverrideCursor(); }
    TWaitCursor(const TWaitCursor&) = delete;
    TWaitCursor& operator=(const TWaitCursor&) = delete;
};

} // namespace

TServicePanel::TServicePanel(TFormFrame& frame_) : TWindowPart(frame_) {
    connect(frame.frameAction("Psw1Action"), &QAction::triggered, this,
            guarded([this] { Psw1ActionExecute(); }));
    connect(control<QAbstractButton>("ReadButton"), &QAbstractButton::clicked, this,
            guarded([this] { ReadButtonClick(); }));
    connect(control<QAbstractButton>("WriteButton"), &QAbstractButton::clicked, this,
            guarded([this] { WriteButtonClick(); }));
}

void TServicePanel::Psw1ActionExecute() {
    // The dialog has the action's caption, in the language of the window.
    const QString caption = frame.frameAction("Psw1Action")->text().remove(QLatin1Char('&'));
    const QString typed = messages().password(window(), caption, QStringLiteral("Password:"));
    {
        const TWaitCursor wait;
        frame.windowState().setServiceLevel(verifyServicePassword(typed));
    }
    const bool open = isOpen();
    showCalibrationControls(open);
    frame.showConnection();
    // A cancelled prompt is no attempt; a wrong password is said, or the user would take the
    // locked controls for a fault of the instrument.
    if (!open && !typed.isEmpty())
        showMessage(window(), "MSG_WRONG_PASSWORD");
}

void TServicePanel::followLevel() {
    frame.setTabVisible(frame.page("ServiceTabSheet"), frame.isDevelopmentMode());
    showCalibrationControls(isOpen() || frame.isDevelopmentMode());
}

void TServicePanel::showCalibrationControls(bool enabled) {
    const TDevice* device = frame.currentDevice();
    if (!device)
        return;
    const TModelRow* model = modelByKind(device->modelKind);
    if (!model)
        return;
    const TRecordView& view = recordView(model->record);
    // A model whose input tab exists only at service level shows it as the level opens and
    // closes; the other tabs stay where they are and only their calibration controls follow.
    if (model->inputTab == TInputTab::ServiceLevel)
        frame.setTabVisible(frame.page(view.inputTab), enabled);
    if (!model->inputPoints.empty()) {
        for (const char* name : view.inputCalibrationControls)
            control<QWidget>(name)->setEnabled(enabled);
    }
    for (const char* name : view.outputCalibrationControls)
        control<QWidget>(name)->setEnabled(enabled);
}

void TServicePanel::startExchange(const std::shared_ptr<TCommJob>& job,
                                  TWindowJob::TFinished finished) {
    TCommThread* worker = frame.currentCommThread();
    // One job of the window's at a time.
    if (!worker || frame.windowState().jobRunning())
        return;
    std::vector<QWidget*> controls;
    for (const char* name : {"RegEdit", "WriteValEdit", "ReadButton", "WriteButton"})
        controls.push_back(control<QWidget>(name));
    onWire.start(*worker, job, controls, std::move(finished));
}

void TServicePanel::ReadButtonClick() {
    const std::uint8_t number = consoleRegister(control<QLineEdit>("RegEdit")->text());
    // A register that did not answer is not shown as holding 0.
    const auto noAnswer = [number] {
        return TError(messageText("MSG_REGISTER_NO_ANSWER",
                                  "Register %1 did not answer, or the instrument refused it.")
                          .arg(number));
    };
    if (!frame.currentDevice() || !frame.currentCommThread())
        throw noAnswer();
    startExchange(TCommThread::readRegisterJob(number),
                  [this, noAnswer](const std::shared_ptr<TCommJob>& job) {
                      if (job->outcome() != TJobOutcome::Succeeded || !job->ok)
                          throw noAnswer();
                      const QString text = QString::number(job->value);
                      control<QLineEdit>("ReadValEdit")->setText(text);
                      control<QLineEdit>("WriteValEdit")->setText(text);
                  });
}

void TServicePanel::WriteButtonClick() {
    const std::uint32_t value = consoleValue(control<QLineEdit>("WriteValEdit")->text());
    const std::uint8_t number = consoleRegister(control<QLineEdit>("RegEdit")->text());
    if (!frame.currentDevice() || !frame.currentCommThread())
        throw TError(QStringLiteral("Unable to write"));
    startExchange(
        TCommThread::writeRegisterJob(number, value), [this](const std::shared_ptr<TCommJob>& job) {
            // A failed write keeps both values as typed.
            if (job->outcome() != TJobOutcome::Succeeded)
                throw TError(job->error.isEmpty() ? QStringLiteral("Unable to write") : job->error);
            const QString text = QString::number(job->value);
            control<QLineEdit>("ReadValEdit")->setText(text);
            control<QLineEdit>("WriteValEdit")->setText(text);
        });
}
