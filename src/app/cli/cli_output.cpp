#include "app/cli/cli_output.h"

#include <QFile>
#include <QJsonDocument>

#include <algorithm>
#include <unistd.h>

void jsonLine(QTextStream& out, const QJsonObject& object) {
    out << QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)) << Qt::endl;
}

TCliProgress::TCliProgress(QTextStream& err_, QString label_, int total_, Form form_)
    : err(err_), label(std::move(label_)), total(total_), form(form_) {
    draw();
}

TCliProgress::~TCliProgress() {
    err << "\r\033[K";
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
    err << '\r' << label;
    if (total > 0) {
        const int shown = std::clamp(position, 0, total);
        if (form == Form::Percent)
            err << ' ' << shown * 100 / total << '%';
        else
            err << ' ' << shown << '/' << total;
    }
    err << "\033[K";
    err.flush();
}

bool progressWanted(const QTextStream& err, bool quiet) {
    const auto* file = qobject_cast<const QFile*>(err.device());
    return !quiet && file && file->handle() == STDERR_FILENO && ::isatty(STDERR_FILENO);
}
