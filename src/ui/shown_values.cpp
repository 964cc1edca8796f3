/*
 * Keeps, for each edit and spin box, the exact record value last written into it, so that
 * collecting an untouched control returns that value instead of re-reading rounded text. The
 * textChanged and valueChanged connections drop a control's entry as soon as its content changes
 * by any other route. Typed text is parsed first by parseDisplayText alone, then in the window's
 * language.
 */
#include "ui/shown_values.h"

#include <QLineEdit>
#include <QSpinBox>

#include <algorithm>
#include <cmath>

void TShownValues::show(QLineEdit* edit, double recordValue, TShownAs shownAs,
                        const TShownRanges& ranges) {
    const QString text = displayText(shownValueOf(shownAs, recordValue, ranges));
    // Any other change of the text makes it the user's (or a repair's) from then on.
    if (shown.find(edit) == shown.end())
        connect(edit, &QLineEdit::textChanged, this, [this, edit] { shown.erase(edit); });
    shown.erase(edit);
    edit->setText(text);
    // The entry is stored only after setText, because setText emits textChanged and the connected
    // lambda would erase an entry stored before it.
    shown[edit] = TShown{text, recordValue, ranges};
}

std::optional<double> TShownValues::collected(const QLineEdit* edit, const QString& text,
                                              TShownAs shownAs, const TShownRanges& ranges) const {
    const auto found = shown.find(edit);
    if (found != shown.end() && found->second.text == text && found->second.ranges == ranges)
        return found->second.value;
    const std::optional<double> number = typedNumber(text);
    if (!number)
        return std::nullopt;
    return recordValueOf(shownAs, *number, ranges);
}

std::optional<double> TShownValues::collected(const QLineEdit* edit, TShownAs shownAs,
                                              const TShownRanges& ranges) const {
    return collected(edit, edit->text(), shownAs, ranges);
}

void TShownValues::show(QSpinBox* spin, double recordValue) {
    if (spins.find(spin) == spins.end())
        connect(spin, &QSpinBox::valueChanged, this, [this, spin] { spins.erase(spin); });
    spins.erase(spin);
    const double value = std::trunc(recordValue);
    // For example, 250.7 truncates to 250 and, in a spin box whose maximum is 100, shows 100;
    // 250.7 itself is still kept as the record value.
    spin->setValue(int(std::clamp(value, double(spin->minimum()), double(spin->maximum()))));
    // The stored value is read back from the spin box after setValue, for the same signal-ordering
    // reason as the line edits.
    spins[spin] = TSpinShown{spin->value(), recordValue};
}

std::optional<double> TShownValues::collected(const QSpinBox* spin) const {
    const auto found = spins.find(spin);
    if (found != spins.end() && found->second.value == spin->value())
        return found->second.recordValue;
    return std::nullopt;
}

bool TShownValues::asShown(const QLineEdit* edit) const {
    const auto found = shown.find(edit);
    return found != shown.end() && found->second.text == edit->text();
}

namespace {
QLocale& typingLocale() {
    static QLocale locale{QLocale::English};
    return locale;
}
} // namespace

void setTypedNumberLanguage(const QString& language) {
    // The windows take every language but English for Italian.
    typingLocale() =
        QLocale(language == QLatin1String("English") ? QLocale::English : QLocale::Italian);
}

std::optional<double> typedNumber(const QString& text) {
    // Whatever the one-argument parseDisplayText accepts wins; only text it refuses is read with
    // the window's language locale.
    if (const std::optional<double> number = parseDisplayText(text))
        return number;
    return parseDisplayText(text, typingLocale());
}

void TShownValues::setLanguage(const QString& language) {
    setTypedNumberLanguage(language);
}

std::optional<double> TShownValues::typedNumber(const QString& text) const {
    return ::typedNumber(text);
}
