#pragma once

// What several commands print the same way: a --json result line, and the progress line a
// person at a terminal sees while a long exchange runs.

#include "link/progress.h"

#include <QJsonObject>
#include <QString>
#include <QTextStream>

#include <memory>

// One JSON object on one line: the --json output of the commands, one line a result.
void jsonLine(QTextStream& out, const QJsonObject& object);

// The text of the configuration file a command names; "-" reads input, or the standard input
// when input is null. Raises TConfigFileError as readConfigurationFile does.
QByteArray readConfigurationArgument(const QString& path, QIODevice* input);

// Bytes that are no text (a PDF) on the standard output: past the stream's encoding, straight
// to its device after what the stream holds; a stream on a string keeps one character a byte.
// A failed write shows in out's status.
void writeRawOutput(QTextStream& out, const QByteArray& bytes);

// The progress of a long exchange as one line on a terminal, redrawn in place and cleared at the
// end ("COM3: reading 12/40"); on a terminal without an erase (TERM=dumb) it is covered with
// spaces instead, and on an error stream that is no terminal (-v) each new state is a line of
// its own. A total of 0 draws the label alone; a percentage is a total of 100 drawn with a "%".
class TCliProgress : public TProgressIndicator {
public:
    enum class Form { Count, Percent };
    TCliProgress(QTextStream& err, QString label, int total, Form form = Form::Count);
    ~TCliProgress() override;
    TCliProgress(const TCliProgress&) = delete;
    TCliProgress& operator=(const TCliProgress&) = delete;
    void setPosition(int value) override;
    void stepIt() override;
    void setBarRed() override {}

private:
    enum class Style { Erase, Overwrite, Lines };
    void draw();
    QTextStream& err;
    Style style = Style::Erase;
    QString shownText;
    QString label;
    int total;
    Form form;
    int position = 0;
};

// Whether a progress line is wanted on err: the user did not ask for quiet, and either asked
// for it (verbose) or err is the program's own error stream and a terminal.
bool progressWanted(const QTextStream& err, bool quiet, bool verbose = false);
