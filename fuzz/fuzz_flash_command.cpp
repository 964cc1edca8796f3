// The flash tool's command line: split by the Windows rules, then filled. The input is the
// template and the three values (tool path, port number, image path) as UTF-8, separated by
// zero bytes. A filled value never splits or joins arguments: filling the template with the
// values gives, argument by argument, what filling it with three marker characters gives with
// each marker replaced by its value.

#include "firmware/flash_command.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

const QChar markers[3] = {QChar(0xE000), QChar(0xE001), QChar(0xE002)};

[[noreturn]] void fail(const char* what, const QString& templ, const QStringList& values) {
    std::fprintf(stderr, "property failed: %s\ntemplate: [%s]\nvalues: [%s]\n", what,
                 qPrintable(templ), qPrintable(values.join(QStringLiteral("] ["))));
    std::abort();
}

// The marker argument with each marker replaced by its value, in one pass.
QString substitute(const QString& argument, const QStringList& values) {
    QString out;
    for (const QChar c : argument) {
        if (c == markers[0])
            out += values[0];
        else if (c == markers[1])
            out += values[1];
        else if (c == markers[2])
            out += values[2];
        else
            out += c;
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QList<QByteArray> parts = bytes.split('\0');
    const QString templ = QString::fromUtf8(parts.value(0));
    QStringList values;
    for (int i = 1; i <= 3; ++i)
        values << QString::fromUtf8(parts.value(i));

    (void)splitWindowsCommandLine(templ);
    (void)flashPortNumber(values[1]);
    for (const QChar m : markers) {
        if (templ.contains(m))
            return 0;
    }

    const std::optional<QStringList> marked =
        flashArguments(templ, QString(markers[0]), QString(markers[1]), QString(markers[2]));
    if (marked.has_value() != isValidFlashTemplate(templ))
        fail("the template's validity depends on the values", templ, values);
    const std::optional<QStringList> filled =
        flashArguments(templ, values[0], values[1], values[2]);
    if (filled.has_value() != marked.has_value())
        fail("the values changed whether the template is valid", templ, values);
    if (!filled)
        return 0;
    if (filled->size() != marked->size())
        fail("a value added or removed arguments", templ, values);
    for (qsizetype i = 0; i < filled->size(); ++i) {
        if (filled->at(i) != substitute(marked->at(i), values))
            fail("a value changed an argument beyond its placeholder", templ, values);
    }
    return 0;
}
