/*
 * Builds one compact JSON object in a byte buffer that starts as "{". Each add writes a comma
 * after any earlier member, then the quoted name, a colon and the value. Arrays open with
 * beginArray, take entries with their own first-entry flag, and must be closed by endArray before
 * the next member. Strings escape to ASCII, and decimals take decimalText's form.
 */
#include "config/json_writer.h"

#include "config/number_text.h"
#include "link/errors.h"

namespace {
// Throws before anything is written, which is why the decimal adders format first: a non-finite
// value leaves no dangling name or comma.
QByteArray decimalBytes(double value) {
    const std::optional<QString> text = decimalText(value);
    if (!text)
        throw TError(QStringLiteral("value %1 has no form in a configuration file").arg(value));
    return text->toLatin1();
}
} // namespace

TJsonWriter::TJsonWriter() : buffer("{") {}

QByteArray TJsonWriter::quoted(const QString& value) {
    static const char hex[] = "0123456789ABCDEF";
    QByteArray out;
    out.reserve(value.size() + 2);
    out += '"';
    for (const QChar c : value) {
        const char16_t u = c.unicode();
        switch (u) {
        case u'"':
            out += "\\\"";
            break;
        case u'\\':
            out += "\\\\";
            break;
        case u'/':
            out += "\\/";
            break;
        case u'\b':
            out += "\\b";
            break;
        case u'\t':
            out += "\\t";
            break;
        case u'\n':
            out += "\\n";
            break;
        case u'\f':
            out += "\\f";
            break;
        case u'\r':
            out += "\\r";
            break;
        default:
            if (u < 32 || u > 127) {
                // Characters outside the BMP come as two UTF-16 units, each escaped: the
                // surrogate pair form JSON readers expect.
                out += "\\u";
                out += hex[(u >> 12) & 0xF];
                out += hex[(u >> 8) & 0xF];
                out += hex[(u >> 4) & 0xF];
                out += hex[u & 0xF];
            } else {
                out += static_cast<char>(u);
            }
        }
    }
    out += '"';
    return out;
}

void TJsonWriter::beginMember(const QString& name) {
    // The comma goes before every member but the first, so no trailing comma is left.
    if (!firstMember)
        buffer += ',';
    firstMember = false;
    buffer += quoted(name);
    buffer += ':';
}

void TJsonWriter::beginEntry() {
    if (!firstEntry)
        buffer += ',';
    firstEntry = false;
}

void TJsonWriter::addString(const QString& name, const QString& value) {
    beginMember(name);
    buffer += quoted(value);
}

void TJsonWriter::addInteger(const QString& name, std::int64_t value) {
    beginMember(name);
    buffer += QByteArray::number(static_cast<qlonglong>(value));
}

void TJsonWriter::addDecimal(const QString& name, double value) {
    const QByteArray text = decimalBytes(value);
    beginMember(name);
    buffer += text;
}

void TJsonWriter::addBoolean(const QString& name, bool value) {
    beginMember(name);
    buffer += value ? "true" : "false";
}

void TJsonWriter::beginArray(const QString& name) {
    beginMember(name);
    buffer += '[';
    // The reset keeps the first array entry free of a comma.
    firstEntry = true;
}

void TJsonWriter::arrayDecimal(double value) {
    const QByteArray text = decimalBytes(value);
    beginEntry();
    buffer += text;
}

void TJsonWriter::arrayBoolean(bool value) {
    beginEntry();
    buffer += value ? "true" : "false";
}

void TJsonWriter::endArray() {
    buffer += ']';
}

QByteArray TJsonWriter::text() const {
    // The brace goes onto a copy, so more members can still be added.
    return buffer + '}';
}
