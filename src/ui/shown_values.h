#pragma once

#include "config/form_numbers.h"
#include "model/field_description.h"

#include <QLocale>
#include <QObject>
#include <QString>
#include <map>
#include <optional>

class QLineEdit;
class QSpinBox;

// The language of the windows for typed numbers: a number typed into any edit of the windows
// (values, calibration details, meter readings, trend tolerance, register console) takes the
// decimal separator of the language in use ("23,5" in the Italian windows, "23.5" in the English
// ones) as well as the system locale's. English until a language is set.
void setTypedNumberLanguage(const QString& language);
std::optional<double> typedNumber(const QString& text);

// What the numeric edits of the main window show, beside the record values they were shown from.
// A value goes into its edit through show(), rounded for the eye; as long as the edit still holds
// that text (nobody typed, nothing else wrote it) and the ranges are the same, collecting it gives
// back the value that was shown, bit for bit, so a value the user did not touch goes back to the
// instrument exactly as it came. A text that was typed is read and converted once, by the field's
// description.
class TShownValues : public QObject {
public:
    // Writes the text of the record value into the edit and remembers the value.
    void show(QLineEdit* edit, double recordValue, TShownAs shownAs,
              const TShownRanges& ranges = {});
    // The record value the edit stands for: the value shown when `text` is still the text shown in
    // the same ranges, otherwise `text` read as a typed number and converted. Empty when the text
    // is no number or the ranges give no conversion.
    std::optional<double> collected(const QLineEdit* edit, const QString& text, TShownAs shownAs,
                                    const TShownRanges& ranges = {}) const;
    std::optional<double> collected(const QLineEdit* edit, TShownAs shownAs,
                                    const TShownRanges& ranges = {}) const;
    // A spin edit shows the value limited to what it offers (a response speed of 250 shows 100);
    // left as shown, it gives back the value itself. Empty when the spin edit was changed since.
    void show(QSpinBox* spin, double recordValue);
    std::optional<double> collected(const QSpinBox* spin) const;
    // Whether the edit holds the value it was last shown, untouched.
    bool asShown(const QLineEdit* edit) const;
    // Forgets every value (another instrument).
    void clear() {
        shown.clear();
        spins.clear();
    }

    // The language of the window: a typed number takes its decimal separator as well as the
    // locale's ("23,5" in the Italian window, "23.5" in the English one).
    void setLanguage(const QString& language);
    std::optional<double> typedNumber(const QString& text) const;

private:
    struct TShown {
        QString text;
        double value;
        TShownRanges ranges;
    };
    std::map<const QLineEdit*, TShown> shown;
    struct TSpinShown {
        int value;
        double recordValue;
    };
    std::map<const QSpinBox*, TSpinShown> spins;
};
