// Editing of the input type, the measuring unit, the input linearisation and the output
// options, the focus repair of the numeric edits, and the lock of the editing while an output
// calibration runs.

#include "ui/input_editing.h"

#include "config/form_numbers.h"
#include "link/comm_thread.h"
#include "model/device.h"
#include "model/field_description.h"
#include "model/ntide_data.h"
#include "model/rgauge_data.h"
#include "ui/application.h"
#include "ui/form_bindings.h"
#include "ui/led_bar.h"
#include "ui/message_interface.h"
#include "ui/record_views.h"
#include "ui/service_panel.h"
#include "ui/shown_values.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QWidget>
#include <cstring>
#include <memory>
#include <type_traits>
#include <variant>

namespace {
constexpr TControlName InputButtons[] = {"RadioButtonIn020", "RadioButtonIn420",
                                         "RadioButtonIn010"};
constexpr TControlName OutputButtons[] = {"RadioButtonOut020", "RadioButtonOut420",
                                          "RadioButtonOut010"};
constexpr TControlName GenericButtons[] = {"MaxMinCheckBox",         "BarLedCheckBox",
                                           "RevLedCheckBox",         "nTideRadioButtonOut020",
                                           "nTideRadioButtonOut420", "nTideRadioButtonOut010"};

constexpr TControlName PidControls[] = {
    "VelSpinEdit",  "VelLabel",         "CostGroupBox", "KpSpinEdit",     "KiSpinEdit",
    "KdSpinEdit",   "KpLabel",          "KiLabel",      "KdLabel",        "PositiveGroupBox",
    "IncPSpinEdit", "IncISpinEdit",     "IncDSpinEdit", "IncPLabel",      "IncILabel",
    "IncDLabel",    "NegativeGroupBox", "DecPSpinEdit", "DecISpinEdit",   "DecDSpinEdit",
    "DecPLabel",    "DecILabel",        "DecDLabel",    "OptionGroupBox", "ReversPidCheckBox",
};

// A check box the window itself has switched off (demo mode, calibration) keeps the controls
// it governs off as well. Only the box's own switch counts: during a fill its page is disabled,
// which must not switch off the edits of a checked box for good.
bool editable(const QWidget* box) {
    return !box->testAttribute(Qt::WA_ForceDisabled);
}

} // namespace

TInputEditing::TInputEditing(TFormFrame& frame_, TLedBar& ledBar_, TServicePanel& servicePanel_)
    : TWindowPart(frame_), ledBar(ledBar_), servicePanel(servicePanel_) {
    bindEditingHandlers();
}

void TInputEditing::forgetRanges() {
    inputMin = inputMax = scaleMin = scaleMax = 0.0;
    inputUnit.clear();
    enteredValue = 0.0;
}

void TInputEditing::bindEditingHandlers() {
    // A handler runs when the program sets the control as well as when the user does, as the
    // instrument's settings are shown through the same controls the user edits. Radio buttons
    // run theirs when they become checked.
    const auto onChecked = [this](TControlName name, std::function<void()> handler) {
        connect(control<QAbstractButton>(name), &QAbstractButton::toggled, this,
                guarded([handler = std::move(handler)] { handler(); }));
    };
    for (TControlName name : InputButtons) {
        auto* button = control<QRadioButton>(name);
        connect(button, &QRadioButton::toggled, this, [this](bool checked) {
            if (checked)
                guarded([this] { InRadioButtonClick(); })();
        });
    }
    for (TControlName name : OutputButtons) {
        connect(control<QRadioButton>(name), &QRadioButton::toggled, this, [this](bool checked) {
            if (checked)
                guarded([this] { OutRadioButtonClick(); })();
        });
    }
    for (TControlName name : GenericButtons)
        onChecked(name, [this] { GenericClick(); });
    onChecked("LinearizationCheckBox", [this] { LinearizationCheckBoxClick(); });
    onChecked("RescaleCheckBox", [this] { RescaleCheckBoxClick(); });
    onChecked("AlarmCheckBox", [this] { AlarmCheckBoxClick(); });
    onChecked("PidCheckBox", [this] { PidCheckBoxClick(); });

    // The unit box reacts to the user's choice; the fill runs its handler itself.
    connect(control<QComboBox>("MeasureUnitComboBox"), &QComboBox::activated, this,
            guarded([this] { MeasureUnitComboBoxChange(); }));

    const auto onText = [this](TControlName name, std::function<void()> handler) {
        connect(control<QLineEdit>(name), &QLineEdit::textChanged, this,
                guarded([handler = std::move(handler)] { handler(); }));
    };
    onText("UnitMeasureEdit", [this] { UnitMeasureEditChange(); });
    onText("LinLimitLowEdit", [this] { LinLimitEditChange(); });
    onText("LinLimitHiEdit", [this] { LinLimitEditChange(); });
    onText("IngMinEdit", [this] { IngEditChange(); });
    onText("IngMaxEdit", [this] { IngEditChange(); });
    onText("AlarmThresholdEdit", [this] { GenericClick(); });
    onText("OutFilterEdit", [this] { OutFilterEditChange(); });
    for (int k = 1; k <= TRGaugeData::LinPointCount; ++k) {
        onText(TControlName("RealValue%1Edit").at(k), [this] { RealValueEditChange(); });
        onText(TControlName("LinValue%1Edit").at(k), [this] { RealValueEditChange(); });
        if (k == 1)
            continue;
        auto* edit = control<QLineEdit>(TControlName("RealValue%1Edit").at(k));
        connect(control<QAction>(TControlName("RealValue%1EditRightButton").at(k)),
                &QAction::triggered, this,
                guarded([this, edit] { RealValueEditRightButtonClick(edit); }));
    }

    // Every numeric edit remembers its value when it gets the focus and repairs its text when it
    // loses it.
    for (QLineEdit* edit : window()->findChildren<QLineEdit*>()) {
        if (edit->property("numericEdit").toBool())
            edit->installEventFilter(this);
    }
}

bool TInputEditing::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
        if (auto* edit = qobject_cast<QLineEdit*>(watched)) {
            guarded([&] {
                if (event->type() == QEvent::FocusIn)
                    OnEnter(edit);
                else
                    OnExit(edit);
            })();
        }
    }
    return QObject::eventFilter(watched, event);
}

void TInputEditing::OnEnter(QLineEdit* edit) {
    enteredValue = enteredValueOf(edit->text());
}

void TInputEditing::OnExit(QLineEdit* edit) {
    const QString repaired = repairedEditText(edit->text(), enteredValue);
    if (repaired != edit->text())
        edit->setText(repaired);
}

void TInputEditing::showScaleMirrors(const QString& low, const QString& high) {
    control<QLineEdit>("LinLimitLowEditDisable")->setText(low);
    control<QLineEdit>("LinLimitHiEditDisable")->setText(high);
}

void TInputEditing::setUnitLabels(const QString& unit) {
    for (TControlName name : TControlNames{"MeasureUnitLedLabel", "UnitMeasureLabel",
                                           "AlarmUnitLabel", "IngMinUnitLabel", "IngMaxUnitLabel"})
        control<QLabel>(name)->setText(unit);
}

void TInputEditing::InRadioButtonClick() {
    frame.setModified(true);
    const TInputRange range =
        inputRangeOfButtons(control<QRadioButton>("RadioButtonIn020")->isChecked(),
                            control<QRadioButton>("RadioButtonIn420")->isChecked());
    inputMin = range.range.min;
    inputMax = range.range.max;
    inputUnit = range.unit;
    // A new input type shows everything on the input's own range.
    control<QComboBox>("MeasureUnitComboBox")->setCurrentIndex(MeasureUnitInputItem);
    MeasureUnitComboBoxChange();
    control<QLabel>("MeasureUnitLabel")->setText(inputUnit);
    setUnitLabels(inputUnit);
    scaleMin = inputMin;
    scaleMax = inputMax;
    showScaleMirrors(generalText(inputMin), generalText(inputMax));
    if (!frame.isLoading()) {
        // The rescaled output returns to the full scale.
        control<QLineEdit>("IngMinEdit")->setText(generalText(scaleMin));
        control<QLineEdit>("IngMaxEdit")->setText(generalText(scaleMax));
    }
    showLinearisation(true);
}

void TInputEditing::LinearizationCheckBoxClick() {
    frame.setModified(true);
    auto* box = control<QCheckBox>("LinearizationCheckBox");
    // The fill shows what the instrument holds; the question is for the user's own switch.
    if (box->isChecked() && !frame.isLoading() && frame.rGaugeRecord()) {
        const int shownType =
            typeOfButtons(control<QRadioButton>("RadioButtonIn020")->isChecked(),
                          control<QRadioButton>("RadioButtonIn420")->isChecked(),
                          control<QRadioButton>("RadioButtonIn010")->isChecked(), -1);
        if (shownType != frame.rGaugeRecord()->analogIn) {
            if (askMessage(window(), "MSG_CHECK_DEVICE")) {
                frame.formToData();
                frame.writeRecord(false);
            } else {
                // Clearing the box runs this handler again for the unchecked state.
                box->setChecked(false);
                return;
            }
        }
    }
    MeasureUnitComboBoxChange();

    const bool on = box->isChecked() && editable(box);
    control<QWidget>("RealValue1Edit")->setEnabled(false);
    for (int k = 1; k <= TRGaugeData::LinPointCount; ++k) {
        control<QWidget>(TControlName("LinValue%1Edit").at(k))->setEnabled(on);
        if (k > 1)
            control<QWidget>(TControlName("RealValue%1Edit").at(k))->setEnabled(on);
    }
    // The input type cannot change while the linearisation is on.
    for (TControlName name : InputButtons)
        control<QWidget>(name)->setEnabled(!box->isChecked() && editable(box));
}

void TInputEditing::MeasureUnitComboBoxChange() {
    frame.setModified(true);
    const int item = control<QComboBox>("MeasureUnitComboBox")->currentIndex();
    const bool custom = item == MeasureUnitCustomItem;
    setUnitLabels(custom ? control<QLineEdit>("UnitMeasureEdit")->text()
                         : control<QLabel>("MeasureUnitLabel")->text());
    for (TControlName name : TControlNames{"UnitMeasureEdit", "LinLimitLowEdit", "LinLimitHiEdit"})
        control<QWidget>(name)->setEnabled(custom);
    if (item == MeasureUnitInputItem) {
        scaleMin = inputMin;
        scaleMax = inputMax;
        showScaleMirrors(generalText(inputMin), generalText(inputMax));
    } else if (custom) {
        const QString low = control<QLineEdit>("LinLimitLowEdit")->text();
        const QString high = control<QLineEdit>("LinLimitHiEdit")->text();
        TScale scale{scaleMin, scaleMax};
        readCustomLimits(low, high, scale);
        scaleMin = scale.min;
        scaleMax = scale.max;
        showScaleMirrors(low, high);
    }
    showLinearisation(false);
    showRescaleLimits();
}

void TInputEditing::UnitMeasureEditChange() {
    setUnitLabels(control<QLineEdit>("UnitMeasureEdit")->text());
}

void TInputEditing::LinLimitEditChange() {
    if (frame.isLoading() ||
        control<QComboBox>("MeasureUnitComboBox")->currentIndex() != MeasureUnitCustomItem)
        return;
    TScale scale{scaleMin, scaleMax};
    const bool bothRead = readCustomLimits(control<QLineEdit>("LinLimitLowEdit")->text(),
                                           control<QLineEdit>("LinLimitHiEdit")->text(), scale);
    scaleMin = scale.min;
    scaleMax = scale.max;
    if (bothRead) {
        showScaleMirrors(generalText(scaleMin), generalText(scaleMax));
        if (scaleMin > scaleMax)
            showMessage(window(), "MSG_LIN");
    }
    showLinearisation(false);
    showRescaleLimits();
}

void TInputEditing::RealValueEditChange() {
    if (frame.isLoading())
        return;
    frame.setModified(true);
    // A new linearisation makes the LED thresholds start again from the defaults.
    ledBar.ResetButtonClick();
}

void TInputEditing::RealValueEditRightButtonClick(QLineEdit* edit) {
    if (!frame.currentDevice() || !frame.currentCommThread())
        return;
    // The reading is asked of the worker and the point takes it when it comes; a reading that
    // does not come leaves the point as it was (the user simply tries again).
    const std::shared_ptr<TCommJob> job = TCommThread::liveValueJob(false, TJobLane::User);
    auto finished = std::make_shared<QMetaObject::Connection>();
    *finished = connect(
        frame.currentCommThread(), &TCommThread::jobFinished, edit,
        [this, edit, job, finished](const std::shared_ptr<TCommJob>& done) {
            if (done != job)
                return;
            disconnect(*finished);
            if (done->outcome() != TJobOutcome::Succeeded || !frame.currentDevice())
                return;
            const std::optional<double> value = liveReadingValue(
                done->value, frame.currentDevice()->scale, TScale{inputMin, inputMax});
            if (value)
                edit->setText(displayText(*value));
        },
        Qt::QueuedConnection);
    frame.currentCommThread()->submit(job);
}

void TInputEditing::RescaleCheckBoxClick() {
    frame.setModified(true);
    auto* box = control<QCheckBox>("RescaleCheckBox");
    const bool on = box->isChecked() && editable(box);
    control<QWidget>("IngMinEdit")->setEnabled(on);
    control<QWidget>("IngMaxEdit")->setEnabled(on);
}

void TInputEditing::IngEditChange() {
    if (!frame.isLoading())
        frame.setModified(true);
}

void TInputEditing::AlarmCheckBoxClick() {
    auto* box = control<QCheckBox>("AlarmCheckBox");
    control<QWidget>("AlarmThresholdEdit")->setEnabled(box->isChecked() && editable(box));
}

void TInputEditing::OutRadioButtonClick() {
    frame.setModified(true);
}

void TInputEditing::GenericClick() {
    frame.setModified(true);
}

void TInputEditing::OutFilterEditChange() {
    frame.setModified(true);
}

void TInputEditing::PidCheckBoxClick() {
    const bool on = control<QCheckBox>("PidCheckBox")->isChecked();
    for (TControlName name : PidControls)
        control<QWidget>(name)->setEnabled(on);
}

void TInputEditing::setEditingEnabled(bool enabled) {
    if (!frame.currentDevice() || !frame.currentDevice()->model())
        return;
    const TModelRow& model = *frame.currentDevice()->model();
    const TRecordView& view = recordView(model.record);
    // Re-running the handlers that restore the dependent states is no change of the user's.
    const bool wasModified = frame.isModified();
    switch (model.record) {
    case TRecordType::NTide:
        // The flow rows and the live readings are the calibration's own; the file, read and
        // write actions stay usable during an N-TIDE calibration.
        for (int n = 1; n <= TNTideData::LinPointCount; ++n) {
            control<QWidget>(TControlName("LinLwEdit%1").at(n))->setEnabled(enabled);
            control<QWidget>(TControlName("Button%1").at(n))->setEnabled(enabled);
        }
        setTreeEnabled(frame.page("nTideLiveTabSheet"), enabled);
        for (const char* name : view.lockedControls)
            control<QWidget>(name)->setEnabled(enabled);
        servicePanel.followLevel();
        frame.applyWindowState();
        break;
    case TRecordType::RGauge:
        if (enabled)
            freeRGaugeEditing();
        else
            lockRGaugeEditing();
        break;
    }
    frame.setModified(wasModified);
}

void TInputEditing::lockRGaugeEditing() {
    // The output tab stays usable: the calibration goes on there.
    const auto lockTabs = [this] {
        setTreeEnabled(frame.page("rGaugeInputTabSheet"), false);
        setTreeEnabled(frame.page("rGaugeConfigurationTabSheet"), false);
    };
    lockTabs();
    LinearizationCheckBoxClick();
    ledBar.LedScaleCheckBoxClick();
    // The unit box's handler, run by the linearisation's, frees the custom unit's edits by
    // its own rule; the locked tabs stay locked.
    lockTabs();
    for (const char* name : recordView(TRecordType::RGauge).lockedControls)
        control<QWidget>(name)->setEnabled(false);
    frame.applyWindowState();
}

void TInputEditing::freeRGaugeEditing() {
    const TRecordView& view = recordView(TRecordType::RGauge);
    for (const char* name : view.filledTabs)
        setTreeEnabled(frame.page(name), true);
    for (const char* name : view.lockedControls)
        control<QWidget>(name)->setEnabled(true);
    LinearizationCheckBoxClick();
    ledBar.LedScaleCheckBoxClick();
    RescaleCheckBoxClick();
    AlarmCheckBoxClick();
    // The custom unit's edits follow the unit box; the box keeps the unit the form shows.
    const bool customUnit =
        control<QComboBox>("MeasureUnitComboBox")->currentIndex() == MeasureUnitCustomItem;
    for (TControlName name : TControlNames{"UnitMeasureEdit", "LinLimitLowEdit", "LinLimitHiEdit"})
        control<QWidget>(name)->setEnabled(customUnit);

    freeOptionControls();

    frame.applyWindowState();
}

void TInputEditing::fillInputRange(int analogIn) {
    const std::optional<TInputRange> range = inputRangeOfType(analogIn);
    // An unknown type leaves the buttons and the range as they were.
    if (!range)
        return;
    inputMin = range->range.min;
    inputMax = range->range.max;
    inputUnit = range->unit;
    control<QRadioButton>(TControlName("RadioButtonIn").typeButton(analogIn))->setChecked(true);
}

void TInputEditing::fillCustomUnit() {
    const auto& unit = frame.rGaugeRecord()->customMeasUnit;
    const char* text = unit.data();
    const QString shown =
        QString::fromLatin1(text, qsizetype(strnlen(text, unit.size()))).trimmed();
    const TModelRow* model = frame.currentDevice() ? frame.currentDevice()->model() : nullptr;
    control<QLineEdit>("UnitMeasureEdit")
        ->setText(shown.isEmpty() && model ? QString::fromLatin1(model->defaultUnit) : shown);
}

void TInputEditing::fillMeasureUnitPreset() {
    const std::optional<int> item = measureUnitItemOfPreset(frame.rGaugeRecord()->presetMeasUnit);
    if (!item)
        return;
    control<QComboBox>("MeasureUnitComboBox")->setCurrentIndex(*item);
    if (*item == MeasureUnitCustomItem) {
        scaleMin = frame.rGaugeRecord()->outValMin;
        scaleMax = frame.rGaugeRecord()->outValMax;
    }
}

void TInputEditing::fillRealValues() {
    for (int k = 1; k <= TRGaugeData::LinPointCount; ++k)
        frame.shownNumbers().show(control<QLineEdit>(TControlName("RealValue%1Edit").at(k)),
                                  frame.rGaugeRecord()->linInReal[k - 1], rgf::linInReal.shownAs,
                                  shownRanges());
}

void TInputEditing::showLinearisation(bool withRealValues) {
    if (!frame.rGaugeRecord())
        return;
    if (withRealValues)
        fillRealValues();
    for (int k = 1; k <= TRGaugeData::LinPointCount; ++k)
        frame.shownNumbers().show(control<QLineEdit>(TControlName("LinValue%1Edit").at(k)),
                                  frame.rGaugeRecord()->linIn[k - 1], rgf::linIn.shownAs,
                                  shownRanges());
    frame.shownNumbers().show(control<QLineEdit>("AlarmThresholdEdit"),
                              frame.rGaugeRecord()->alarmThreshold, rgf::alarmThreshold.shownAs,
                              shownRanges());
    // A bound field shown in a range follows the range, as the points above do.
    for (const TRGaugeBinding& row : rGaugeBindings()) {
        if (row.form == TTextForm::Display && row.description->shownAs != TShownAs::Value)
            frame.shownNumbers().show(control<QLineEdit>(row.control),
                                      numberOf(*frame.rGaugeRecord(), row.field),
                                      row.description->shownAs, shownRanges());
    }
}

void TInputEditing::showRescaleLimits() {
    if (!frame.rGaugeRecord())
        return;
    frame.shownNumbers().show(control<QLineEdit>("IngMinEdit"),
                              frame.rGaugeRecord()->EEScalCalOutMin, rgf::EEScalCalOutMin.shownAs,
                              shownRanges());
    frame.shownNumbers().show(control<QLineEdit>("IngMaxEdit"),
                              frame.rGaugeRecord()->EEScalCalOutMax, rgf::EEScalCalOutMax.shownAs,
                              shownRanges());
}

void TInputEditing::freeOptionControls() {
    auto* pid = control<QCheckBox>("PidCheckBox");
    pid->setEnabled(true);
    if (frame.rGaugeRecord())
        pid->setChecked(frame.rGaugeRecord()->pidOut);
    PidCheckBoxClick();

    servicePanel.followLevel();

    // Enabling a page as a whole also enabled the controls that must stay disabled.
    control<QWidget>("LinLimitLowEditDisable")->setEnabled(false);
    control<QWidget>("LinLimitHiEditDisable")->setEnabled(false);
    if (frame.currentDevice() && frame.currentDevice()->model() &&
        frame.currentDevice()->model()->unitFixed && !frame.isDevelopmentMode())
        control<QWidget>("MeasureUnitComboBox")->setEnabled(false);
    control<QWidget>("MaxMinCheckBox")->setEnabled(false);
    control<QWidget>("BarLedCheckBox")
        ->setEnabled(control<QRadioButton>("NineLedRadioButton")->isChecked());
}
