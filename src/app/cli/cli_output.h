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

// The progress of a long exchange as one line on a terminal, redrawn in place and cleared at the
// end ("COM3: reading 12/40"). A total of 0 draws the label alone; a percentage is a total of
// 100 drawn with a "%".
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
    void draw();
    QTextStream& err;
    QString label;
    int total;
    Form form;
    int position = 0;
};

// Whether a progress line is wanted on err: it is the program's own error stream, a terminal,
// and the user did not ask for quiet.
bool progressWanted(const QTextStream& err, bool quiet);
