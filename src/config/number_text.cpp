#include "config/number_text.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>
#include <system_error>

namespace {
constexpr int significantDigits = 15;
// Magnitudes below 1E-5, or with more integer digits than the precision, use the exponent form.
constexpr int lowestPlainExponent = -5;
constexpr int highestPlainExponent = significantDigits - 1;

bool isDigit(QChar c) {
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

int skipDigits(const QString& text, int i) {
    while (i < text.size() && isDigit(text[i]))
        ++i;
    return i;
}
} // namespace

TDecimalDigits decimalDigits(double value) {
    // to_chars is locale-independent, unlike printf. The scientific form with 14 decimals rounds
    // to 15 significant digits and carries into the exponent (9.999...E14 becomes 1E15).
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value,
                                      std::chars_format::scientific, significantDigits - 1);
    const std::string scientific(buffer, result.ptr);
    const std::size_t ePos = scientific.find('e');
    TDecimalDigits d;
    d.negative = scientific[0] == '-';
    for (std::size_t i = d.negative ? 1 : 0; i < ePos; ++i) {
        if (scientific[i] != '.')
            d.digits += scientific[i];
    }
    d.exponent = std::atoi(scientific.c_str() + ePos + 1);
    return d;
}

namespace {

// The general notation of a digit string whose first digit weighs 10^exponent.
QString generalText(bool negative, std::string digits, int exponent) {
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();

    std::string text = negative ? "-" : "";
    if (exponent < lowestPlainExponent || exponent > highestPlainExponent) {
        text += digits[0];
        if (digits.size() > 1)
            text += "." + digits.substr(1);
        text += "E" + std::to_string(exponent);
    } else if (exponent >= 0) {
        const std::size_t integerDigits = static_cast<std::size_t>(exponent) + 1;
        if (digits.size() <= integerDigits) {
            text += digits + std::string(integerDigits - digits.size(), '0');
        } else {
            text += digits.substr(0, integerDigits) + "." + digits.substr(integerDigits);
        }
    } else {
        text += "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
    }
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

// The fewest significant digits that read back as exactly this value (at most 17).
TDecimalDigits shortestDigits(double value) {
    char buffer[64];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    const std::string scientific(buffer, result.ptr);
    const std::size_t ePos = scientific.find('e');
    TDecimalDigits d;
    d.negative = scientific[0] == '-';
    for (std::size_t i = d.negative ? 1 : 0; i < ePos; ++i) {
        if (scientific[i] != '.')
            d.digits += scientific[i];
    }
    d.exponent = std::atoi(scientific.c_str() + ePos + 1);
    return d;
}

} // namespace

std::optional<QString> decimalText(double value) {
    if (!std::isfinite(value))
        return std::nullopt;
    // Negative zero would otherwise come out as "-0".
    if (value == 0.0)
        return QStringLiteral("0");

    const TDecimalDigits rounded = decimalDigits(value);
    QString text = generalText(rounded.negative, rounded.digits, rounded.exponent);
    // Rounded to 15 digits, a magnitude just below the largest double goes above it
    // (1.79769313486232E308) and would read back as no number at all. Such a value is written
    // with the fewest digits that give it back exactly instead.
    if (!parseDecimalText(text)) {
        const TDecimalDigits exact = shortestDigits(value);
        text = generalText(exact.negative, exact.digits, exact.exponent);
    }
    return text;
}

std::optional<std::int64_t> parseIntegerText(const QString& text) {
    int i = 0;
    if (i < text.size() && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+')))
        ++i;
    const int digitsStart = i;
    i = skipDigits(text, i);
    if (i == digitsStart || i != text.size())
        return std::nullopt;
    const QByteArray latin = text.toLatin1();
    const char* begin = latin.constData() + (latin.startsWith('+') ? 1 : 0);
    std::int64_t value = 0;
    const auto result = std::from_chars(begin, latin.constData() + latin.size(), value);
    if (result.ec != std::errc() || result.ptr != latin.constData() + latin.size())
        return std::nullopt;
    return value;
}

std::optional<double> parseDecimalText(const QString& text) {
    // -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
    int i = 0;
    if (i < text.size() && text[i] == QLatin1Char('-'))
        ++i;
    if (i >= text.size() || !isDigit(text[i]))
        return std::nullopt;
    if (text[i] == QLatin1Char('0'))
        ++i;
    else
        i = skipDigits(text, i);
    if (i < text.size() && text[i] == QLatin1Char('.')) {
        const int start = ++i;
        i = skipDigits(text, i);
        if (i == start)
            return std::nullopt;
    }
    if (i < text.size() && (text[i] == QLatin1Char('e') || text[i] == QLatin1Char('E'))) {
        ++i;
        if (i < text.size() && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-')))
            ++i;
        const int start = i;
        i = skipDigits(text, i);
        if (i == start)
            return std::nullopt;
    }
    if (i != text.size())
        return std::nullopt;

    const QByteArray latin = text.toLatin1();
    double value = 0.0;
    const auto result = std::from_chars(latin.constData(), latin.constData() + latin.size(), value);
    if (result.ec != std::errc() || !std::isfinite(value))
        return std::nullopt;
    return value;
}
