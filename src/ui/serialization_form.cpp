/*
 * Builds the serialization dialog and runs its single write. Showing it puts the current year and
 * serial 0 in the fields. OK checks that both fit the register, locks the inputs and hands the
 * number to the main window's writeSerial with a callback. writeEnded unlocks the inputs and
 * either closes the dialog or shows the error. The callback holds only a QPointer to the dialog,
 * so a dialog destroyed while the write is under way is not touched when the result arrives.
 */
#include "ui/serialization_form.h"

#include "config/serial_number.h"
#include "link/errors.h"
#include "ui/accessible_names.h"
#include "ui/application.h"
#include "ui/device_configuration_form.h"
#include "ui/message_interface.h"

#include <QDate>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>
#include <QSpinBox>
#include <QVBoxLayout>
#include <cstdint>
#include <limits>

namespace {
constexpr int ClientWidth = 351;
constexpr int ClientHeight = 173;
} // namespace

TSerializationForm::TSerializationForm(TDeviceConfigurationForm* mainForm_, QWidget* parent)
    : QDialog(parent), mainForm(mainForm_) {
    setObjectName("SerializationForm");
    setWindowTitle("Serialization");
    setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    resize(ClientWidth, ClientHeight);

    TitleLabel = new QLabel("Inserire i dati per la serializzazione dello strumento", this);
    TitleLabel->setObjectName("TitleLabel");
    TitleLabel->setAlignment(Qt::AlignCenter);
    TitleLabel->setWordWrap(true);
    QFont font = TitleLabel->font();
    font.setPointSize(10);
    TitleLabel->setFont(font);

    // Whole numbers without limits of their own; OK refuses what the register cannot hold.
    const auto spinEdit = [this](const char* name) {
        auto* spin = new QSpinBox(this);
        spin->setObjectName(name);
        spin->setRange(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
        return spin;
    };
    YearLabel = new QLabel("Anno", this);
    YearLabel->setObjectName("YearLabel");
    YearSpinEdit = spinEdit("YearSpinEdit");
    SerialLabel = new QLabel("Seriale", this);
    SerialLabel->setObjectName("SerialLabel");
    SerialSpinEdit = spinEdit("SerialSpinEdit");
    DiscardButton = new QPushButton("Annulla", this);
    DiscardButton->setObjectName("DiscardButton");
    OkButton = new QPushButton("Ok", this);
    OkButton->setObjectName("OkButton");
    OkButton->setDefault(true);

    auto* grid = new QGridLayout;
    grid->addWidget(YearLabel, 0, 0);
    grid->addWidget(YearSpinEdit, 0, 1);
    grid->addWidget(SerialLabel, 1, 0);
    grid->addWidget(SerialSpinEdit, 1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(DiscardButton);
    buttons->addWidget(OkButton);
    auto* column = new QVBoxLayout(this);
    column->addWidget(TitleLabel);
    column->addLayout(grid);
    column->addStretch(1);
    column->addLayout(buttons);

    connect(OkButton, &QPushButton::clicked, this, guarded([this] { OkButtonClick(); }));
    connect(DiscardButton, &QPushButton::clicked, this, guarded([this] { DiscardButtonClick(); }));
    nameControlsForAccessibility(this);
}

void TSerializationForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Only a show the program asks for resets the fields; a spontaneous show from the window
    // system, such as restoring a minimised dialog, keeps what the user typed.
    if (!event->spontaneous())
        guarded([this] { FormShow(); })();
}

void TSerializationForm::FormShow() {
    YearSpinEdit->setValue(QDate::currentDate().year());
    SerialSpinEdit->setValue(0);
    // The discard button stays enabled during a write, so the dialog can be closed with the inputs
    // locked; unlocking here makes a reopened dialog usable again.
    setWriting(false);
}

void TSerializationForm::setWriting(bool writing) {
    // DiscardButton is deliberately left out of this list, so the user can still close the dialog
    // while a write is under way.
    for (QWidget* control :
         {static_cast<QWidget*>(YearSpinEdit), static_cast<QWidget*>(SerialSpinEdit),
          static_cast<QWidget*>(OkButton)})
        control->setEnabled(!writing);
}

void TSerializationForm::OkButtonClick() {
    // A year or number the register cannot hold would label the instrument with another number
    // than the one it answers with: say so and let the user correct it.
    const std::int64_t year = YearSpinEdit->value();
    if (serialNumberFault(year, SerialSpinEdit->value()) != TSerialNumberFault::None) {
        showMessage(this, "MSG_SERIAL_RANGE");
        return;
    }
    // The main window has the worker write the number; the dialog closes once the instrument
    // took and kept it, and stays open with the error shown when it did not. Meanwhile the
    // number cannot be changed or sent twice.
    setWriting(true);
    const QPointer<TSerializationForm> self(this);
    try {
        // The instrument receives the year as its distance from SerialYearFirst, not as the
        // calendar year.
        mainForm->writeSerial(static_cast<std::int32_t>(year - SerialYearFirst),
                              SerialSpinEdit->value(), [self](const QString& error) {
                                  if (self)
                                      self->writeEnded(error);
                              });
    } catch (...) {
        // When submitting throws, the inputs are unlocked before the exception goes on, so a
        // failed submission does not leave the dialog locked.
        setWriting(false);
        throw;
    }
}

void TSerializationForm::writeEnded(const QString& error) {
    setWriting(false);
    if (error.isEmpty()) {
        close();
        return;
    }
    // The dialog stays open with both values as typed for another try, and the error text goes out
    // as a TError through the application's error display.
    showApplicationError(std::make_exception_ptr(TError(error)));
}

void TSerializationForm::DiscardButtonClick() {
    close();
}
