#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <string>

// Text forms of numbers in configuration files. They never depend on the user's locale: a file
// written under an Italian locale must load under an English one and the reverse.

// Shortest general notation with at most 15 significant digits and a point as decimal
// separator: 100, 37.5, 0.00001, 1E-6, 1.5E20. Empty when the value is not finite (JSON has no
// form for it).
std::optional<QString> decimalText(double value);

// A finite, non-zero value as its 15 significant decimal digits, correctly rounded: digits[0]
// weighs 10^exponent. Trailing zeros are kept.
struct TDecimalDigits {
    bool negative = false;
    std::string digits;
    int exponent = 0;
};
TDecimalDigits decimalDigits(double value);

// A decimal integer: an optional sign and digits, nothing else.
std::optional<std::int64_t> parseIntegerText(const QString& text);

// A number in JSON's grammar (point as separator, optional fraction and exponent).
std::optional<double> parseDecimalText(const QString& text);
