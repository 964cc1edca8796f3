#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>

// Writes one compact JSON object member by member, in the order the members are added: no
// blanks, no line breaks, no final line break. The text is pure ASCII.
class TJsonWriter {
public:
    TJsonWriter();

    void addString(const QString& name, const QString& value);
    void addInteger(const QString& name, std::int64_t value);
    // Raises TError when the value is not finite.
    void addDecimal(const QString& name, double value);
    void addBoolean(const QString& name, bool value);

    void beginArray(const QString& name);
    void arrayDecimal(double value);
    void arrayBoolean(bool value);
    void endArray();

    // The finished object.
    QByteArray text() const;

    // A JSON string literal with the quotation marks: the named escapes for quotation mark,
    // backslash, slash, backspace, tab, line feed, form feed and carriage return, and \uXXXX
    // (upper-case hexadecimal) for every other character below 32 or above 127.
    static QByteArray quoted(const QString& value);

private:
    void beginMember(const QString& name);
    void beginEntry();

    QByteArray buffer;
    bool firstMember = true;
    bool firstEntry = true;
};
