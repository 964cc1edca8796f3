/*
 * Helpers that several commands share: one-line JSON results, a configuration read from a file or
 * from standard input, raw bytes written through a text stream, and a progress line on the error
 * stream. TCliProgress picks its drawing style once in the constructor, from whether err is the
 * process's own standard error on a terminal and from TERM. It redraws only when the text changes
 * and clears what it left behind in its destructor. progressWanted decides beforehand whether a
 * progress line is worth creating.
 */
#include "app/cli/cli_output.h"

#include "config/config_file.h"

#include <QFile>
#include <QJsonDocument>

#include <algorithm>
#include <unistd.h>

void jsonLine(QTextStream& out, const QJsonObject& object) {
    out << QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)) << Qt::endl;
}

QByteArray readConfigurationArgument(const QString& path, QIODevice* input) {
    if (path != QLatin1String("-"))
        return readConfigurationFile(path);
    // The QFile is only opened when no input is given, and it lives until readConfiguration has
    // returned.
    QFile standardInput;
    if (!input) {
        if (!standardInput.open(stdin, QIODevice::ReadOnly))
            throw TConfigFileError(TConfigFileError::Unreadable,
                                   QStringLiteral("cannot read the standard input: %1")
                                       .arg(standardInput.errorString()));
        input = &standardInput;
    }
    return readConfiguration(*input, QStringLiteral("the standard input"));
}

void writeRawOutput(QTextStream& out, const QByteArray& bytes) {
    // Flushed first, so text already queued on the stream lands before the raw bytes.
    out.flush();
    if (QIODevice* device = out.device()) {
        if (device->write(bytes) != bytes.size())
            out.setStatus(QTextStream::WriteFailed);
        return;
    }
    // With no device the stream writes to a string, where Latin-1 turns each byte into exactly one
    // character.
    out << QString::fromLatin1(bytes);
}

namespace {

// The error stream is the program's own and a terminal.
bool errorIsTerminal(const QTextStream& err) {
    const auto* file = qobject_cast<const QFile*>(err.device());
    return file && file->handle() == STDERR_FILENO && ::isatty(STDERR_FILENO);
}

} // namespace

TCliProgress::TCliProgress(QTextStream& err_, QString label_, int total_, Form form_)
    : err(err_), label(std::move(label_)), total(total_), form(form_) {
    // The style is chosen once: anything other than the stderr terminal gives Lines, a dumb
    // terminal gives Overwrite, and otherwise the default Erase stays.
    if (!errorIsTerminal(err))
        style = Style::Lines;
    else if (qgetenv("TERM") == "dumb")
        style = Style::Overwrite;
    draw();
}

TCliProgress::~TCliProgress() {
    if (style == Style::Erase)
        err << "\r\033[K";
    else if (style == Style::Overwrite)
        err << '\r' << QString(int(shownText.size()), QLatin1Char(' ')) << '\r';
    err.flush();
}

void TCliProgress::setPosition(int value) {
    position = value;
    draw();
}

void TCliProgress::stepIt() {
    ++position;
    draw();
}

void TCliProgress::draw() {
    QString text = label;
    if (total > 0) {
        // Clamped so a position past either end shows as that end: position 45 of 40 shows
        // "40/40". In Percent form, position 7 of 40 gives 700/40 = 17, drawn as " 17%".
        const int shown = std::clamp(position, 0, total);
        if (form == Form::Percent)
            text += QStringLiteral(" %1%").arg(shown * 100 / total);
        else
            text += QStringLiteral(" %1/%2").arg(shown).arg(total);
    }
    // Unchanged text is skipped, so the Lines style never prints the same state twice, as when
    // several steps round to one percentage.
    if (text == shownText)
        return;
    switch (style) {
    case Style::Erase:
        err << '\r' << text << "\033[K";
        break;
    case Style::Overwrite:
        // A terminal that knows no erase: spaces cover what the longer line before left.
        err << '\r' << text.leftJustified(shownText.size(), QLatin1Char(' '));
        break;
    case Style::Lines:
        err << text << '\n';
        break;
    }
    shownText = text;
    err.flush();
}

bool progressWanted(const QTextStream& err, bool quiet, bool verbose) {
    return !quiet && (verbose || errorIsTerminal(err));
}
