// What the instrument holds beside what the controls show: the edits marked per control, and
// the footer's bar saying whether the controls show what was read, written or stored, or edits
// the instrument does not have yet.

#include "ui/edit_state.h"

#include "config/config_file.h"
#include "i18n/translator.h"
#include "model/device.h"
#include "model/field_description.h"
#include "ui/application.h"
#include "ui/form_bindings.h"
#include "ui/progress_bar_indicator.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QFont>
#include <QLineEdit>
#include <QProgressBar>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <span>
#include <type_traits>
#include <variant>

namespace {
// What a calibration step changed in the record (from `before` to `after`) goes into the record
// of what was sent, as the controls now show it (`shown`, when they convert) or else as the
// record holds it. Each entry of a table field counts on its own, so a flow row written by the
// calibration leaves the edits of the other rows as they were.
template <class Record>
void takeCalibratedFields(std::span<const TFieldDescription<Record>* const> fields, Record& sent,
                          const Record& before, const Record& after,
                          const std::optional<Record>& shown) {
    const Record& source = shown ? *shown : after;
    for (const TFieldDescription<Record>* d : fields) {
        std::visit(
            [&](auto member) {
                using T = std::remove_cvref_t<decltype(sent.*member)>;
                if constexpr (std::is_arithmetic_v<T> || std::is_same_v<T, QString>) {
                    if (before.*member != after.*member)
                        sent.*member = source.*member;
                } else {
                    for (std::size_t k = 0; k < (sent.*member).size(); ++k) {
                        if ((before.*member)[k] != (after.*member)[k])
                            (sent.*member)[k] = (source.*member)[k];
                    }
                }
            },
            d->field);
    }
}
} // namespace

namespace {
// Adds the controls that show entry `entry` of a field (every entry when it is -1): the bound
// control, the three type buttons, the numbered edit, the three colour buttons of an LED.
void addControlsOf(QStringList& names, const QString& pattern, bool typeButtons, int entry) {
    if (typeButtons) {
        for (const TAnalogType& type : analogTypes())
            names << TControlName::checked(pattern).typeButton(type.code).text();
    } else if (pattern.contains(QLatin1String("%1"))) {
        names << TControlName::checked(pattern).at(entry + 1).text();
    } else {
        names << TControlName::checked(pattern).text();
    }
}

// The entries of each field in which two records differ; -1 for a field of one value.
template <class Record>
std::vector<std::pair<const TFieldDescription<Record>*, int>>
differingEntries(std::span<const TFieldDescription<Record>* const> fields, const Record& a,
                 const Record& b) {
    std::vector<std::pair<const TFieldDescription<Record>*, int>> found;
    for (const TFieldDescription<Record>* d : fields) {
        std::visit(
            [&](auto member) {
                using T = std::remove_cvref_t<decltype(a.*member)>;
                if constexpr (std::is_arithmetic_v<T> || std::is_same_v<T, QString>) {
                    if (a.*member != b.*member)
                        found.emplace_back(d, -1);
                } else if (d->form == TFieldForm::Text) {
                    if (a.*member != b.*member)
                        found.emplace_back(d, -1);
                } else {
                    for (std::size_t k = 0; k < (a.*member).size(); ++k) {
                        if ((a.*member)[k] != (b.*member)[k])
                            found.emplace_back(d, int(k));
                    }
                }
            },
            d->field);
    }
    return found;
}

template <class Record>
QStringList
controlsOfEntries(const std::vector<std::pair<const TFieldDescription<Record>*, int>>& entries,
                  std::span<const TFieldBinding<Record>> bindings) {
    QStringList names;
    for (const auto& [d, entry] : entries) {
        for (const auto& row : bindings) {
            if (row.description == d && row.collect != TCollect::ShownOnly)
                addControlsOf(names, QString::fromLatin1(row.control),
                              row.form == TTextForm::TypeButtons, entry);
        }
        if constexpr (std::is_same_v<Record, TRGaugeData>) {
            for (const TConvertedField& converted : rGaugeConvertedFields()) {
                if (converted.field != d)
                    continue;
                const QString pattern = QString::fromLatin1(converted.control);
                // An LED's colour shows on its three buttons.
                if (d == &rgf::greenLed || d == &rgf::redLed) {
                    for (TControlName colour : LedColourButtons)
                        names << colour.at(entry + 1).text();
                } else {
                    addControlsOf(names, pattern, d->form == TFieldForm::TypeCode, entry);
                }
            }
        }
    }
    names.removeDuplicates();
    return names;
}
} // namespace

TEditState::TEditState(TFormFrame& frame_, TFlags flags_, TCollectors collect_,
                       TProgressBarIndicator& progress_)
    : TWindowPart(frame_), flags(flags_), collect(std::move(collect_)), progress(progress_),
      bar(control<QProgressBar>("ProgressBar")), timer(new QTimer(this)) {
    // Every change of a tab's control may make it an edit, or undo one; the marks and the bar
    // follow once the changes of one step are over.
    timer->setInterval(20);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, guarded([this] { show(); }));
    const auto changed = [this] { timer->start(); };
    for (QWidget* widget : control<QTabWidget>("PageControl")->findChildren<QWidget*>()) {
        if (auto* edit = qobject_cast<QLineEdit*>(widget))
            connect(edit, &QLineEdit::textChanged, this, changed);
        else if (auto* spin = qobject_cast<QSpinBox*>(widget))
            connect(spin, &QSpinBox::valueChanged, this, changed);
        else if (auto* box = qobject_cast<QComboBox*>(widget))
            connect(box, &QComboBox::currentIndexChanged, this, changed);
        else if (auto* button = qobject_cast<QAbstractButton*>(widget);
                 button && button->isCheckable())
            connect(button, &QAbstractButton::toggled, this, changed);
    }
}

void TEditState::showNow() {
    show();
    timer->stop();
}

void TEditState::followChanges() {
    timer->start();
}

void TEditState::forget() {
    flags.sent = TSentState::NothingShown;
    sentText.reset();
    sentRGauge.reset();
    sentNTide.reset();
    flags.fillShowsInstrument = true;
    timer->stop();
    for (const QPointer<QWidget>& widget : std::as_const(markedControls)) {
        if (widget) {
            widget->setProperty("edited", false);
            widget->setFont(QFont());
        }
    }
    markedControls.clear();
}

void TEditState::markShownAsSent() {
    sentText = collect.text();
    flags.sent = TSentState::Shown;
    sentRGauge.reset();
    sentNTide.reset();
    if (frame.rGaugeRecord())
        sentRGauge = TSentRecords<TRGaugeData>{*frame.rGaugeRecord(), collect.rGauge()};
    else if (frame.nTideRecord())
        sentNTide = TSentRecords<TNTideData>{*frame.nTideRecord(), collect.nTide()};
}

void TEditState::calibrationWritten() {
    // After a failed upload everything shown counts as unsent anyway.
    if (flags.sent != TSentState::Shown || !frame.currentDevice())
        return;
    if (frame.rGaugeRecord() && sentRGauge && sentRGauge->collected) {
        takeCalibratedFields(rGaugeFields(), *sentRGauge->collected, sentRGauge->held,
                             *frame.rGaugeRecord(), collect.rGauge());
        sentRGauge->held = *frame.rGaugeRecord();
        sentText =
            rGaugeConfigurationText(frame.currentDevice()->modelKind, *sentRGauge->collected);
    } else if (frame.nTideRecord() && sentNTide && sentNTide->collected) {
        takeCalibratedFields(nTideFields(), *sentNTide->collected, sentNTide->held,
                             *frame.nTideRecord(), collect.nTide());
        sentNTide->held = *frame.nTideRecord();
        sentText = nTideConfigurationText(frame.currentDevice()->modelKind, *sentNTide->collected);
    }
    timer->start();
}

bool TEditState::hasUnsentEdits() {
    if (!frame.currentDevice() || (!frame.rGaugeRecord() && !frame.nTideRecord()))
        return false;
    switch (flags.sent) {
    case TSentState::NothingShown:
        return false;
    case TSentState::WriteFailed:
        return true;
    case TSentState::Shown:
        break;
    }
    return collect.text() != sentText;
}

QStringList TEditState::editedControlNames() {
    if (!frame.currentDevice() || flags.sent == TSentState::NothingShown)
        return {};
    if (frame.rGaugeRecord() && sentRGauge && sentRGauge->collected) {
        const std::optional<TRGaugeData> shown = collect.rGauge();
        if (!shown)
            return {};
        return controlsOfEntries(differingEntries(rGaugeFields(), *sentRGauge->collected, *shown),
                                 rGaugeBindings());
    }
    if (frame.nTideRecord() && sentNTide && sentNTide->collected) {
        const std::optional<TNTideData> shown = collect.nTide();
        if (!shown)
            return {};
        return controlsOfEntries(differingEntries(nTideFields(), *sentNTide->collected, *shown),
                                 nTideBindings());
    }
    return {};
}

void TEditState::show() {
    if (!frame.currentDevice() || frame.isLoading())
        return;
    QList<QPointer<QWidget>> marks;
    for (const QString& name : editedControlNames()) {
        if (QWidget* widget = window()->findChild<QWidget*>(name))
            marks << widget;
    }
    for (const QPointer<QWidget>& widget : std::as_const(markedControls)) {
        if (widget && !marks.contains(widget)) {
            widget->setProperty("edited", false);
            widget->setFont(QFont());
        }
    }
    for (const QPointer<QWidget>& widget : std::as_const(marks)) {
        widget->setProperty("edited", true);
        QFont bold = widget->font();
        bold.setBold(true);
        widget->setFont(bold);
    }
    markedControls = marks;

    const char* key = "MSG_STATUS_AS_READ";
    if (hasUnsentEdits())
        key = "MSG_STATUS_UNSENT";
    else if (flags.agreement == TAgreement::Written)
        key = "MSG_UPLOAD_WRITTEN";
    else if (flags.agreement == TAgreement::Stored)
        key = "MSG_UPLOAD_STORED";
    const QString text = TTranslator::instance().message(QString::fromLatin1(key));
    if (!bar->isTextVisible() || bar->format() != text)
        progress.showDone(text);
}
