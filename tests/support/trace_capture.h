#pragma once

#include <QLoggingCategory>
#include <QStringList>
#include <QtGlobal>
#include <mutex>

// The link's debug lines (the wire trace), collected while the object lives; the worker thread
// writes them too.
class TTraceCapture {
public:
    TTraceCapture() {
        QLoggingCategory::setFilterRules(QStringLiteral("vestrima.link.debug=true"));
        previous = qInstallMessageHandler(&TTraceCapture::collect);
        lines().clear();
    }
    ~TTraceCapture() {
        qInstallMessageHandler(previous);
        QLoggingCategory::setFilterRules(QString());
    }
    TTraceCapture(const TTraceCapture&) = delete;
    TTraceCapture& operator=(const TTraceCapture&) = delete;

    // The lines so far that contain text.
    static QStringList matching(const QString& text) {
        std::lock_guard lock(mutex());
        return lines().filter(text);
    }

private:
    static void collect(QtMsgType type, const QMessageLogContext& context, const QString& text) {
        if (type != QtDebugMsg || qstrcmp(context.category, "vestrima.link") != 0)
            return;
        std::lock_guard lock(mutex());
        lines() << text;
    }
    static QStringList& lines() {
        static QStringList all;
        return all;
    }
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }

    QtMessageHandler previous = nullptr;
};
