/*
 * Lists one instrument's history, either as text lines or as one JSON object per line. The serial
 * word is parsed first. Entries are then streamed from the store, and calibration sessions are
 * placed among them by start time. The text helpers pass database texts through oneLine before
 * printing. The JSON helpers put the same texts into objects unchanged, along with the registers,
 * the configuration and the calibration points.
 */
#include "app/cli/cli_history_list.h"

#include "app/cli/cli_output.h"

#include "app/cli/cli.h"
#include "config/excerpt.h"
#include "history/history_store.h"
#include "model/register_coding.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <algorithm>
#include <optional>

namespace {

// Three forms are tried in this order. The first is "high/low" with two decimal halves of at most
// 65535 each: "24/123" gives (24 << 16) | 123 = 1572987. The second is "0x" followed by one to
// eight hex digits. The third is one to ten decimal digits no larger than 0xFFFFFFFF. Any other
// text, including an empty one, yields nullopt, and the caller reports it as a usage error.
std::optional<std::uint32_t> parseSerial(const QString& text) {
    bool ok = false;
    if (text.contains(QLatin1Char('/'))) {
        const QStringList parts = text.split(QLatin1Char('/'));
        if (parts.size() != 2)
            return std::nullopt;
        std::uint32_t halves[2] = {0, 0};
        for (int i = 0; i < 2; ++i) {
            const QString& part = parts[i];
            // Each half must be one to five digits and nothing else, so signs, spaces and empty
            // halves like "24/" are refused before conversion. Five digits still allow 99999,
            // which the 0xFFFF bound below stops.
            if (part.isEmpty() || part.size() > 5 ||
                !std::all_of(part.begin(), part.end(), [](QChar c) { return c.isDigit(); }))
                return std::nullopt;
            const uint v = part.toUInt(&ok);
            if (!ok || v > 0xFFFFu)
                return std::nullopt;
            halves[i] = v;
        }
        return (halves[0] << 16) | halves[1];
    }
    if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        const QString digits = text.mid(2);
        // Eight hex digits at most always fit in 32 bits, so no range check follows. "0xFFFFFFFF"
        // passes, and a ninth digit is refused.
        if (digits.isEmpty() || digits.size() > 8 ||
            !std::all_of(digits.begin(), digits.end(), [](QChar c) {
                return c.isDigit() ||
                       (c.toLower() >= QLatin1Char('a') && c.toLower() <= QLatin1Char('f'));
            }))
            return std::nullopt;
        return digits.toUInt(&ok, 16);
    }
    // Ten decimal digits can reach 9999999999, which is more than 32 bits. The text is therefore
    // converted as 64-bit and then bounded by 4294967295.
    if (text.isEmpty() || text.size() > 10 ||
        !std::all_of(text.begin(), text.end(), [](QChar c) { return c.isDigit(); }))
        return std::nullopt;
    const qulonglong v = text.toULongLong(&ok, 10);
    if (!ok || v > 0xFFFFFFFFull)
        return std::nullopt;
    return static_cast<std::uint32_t>(v);
}

// An invalid time prints as "-" so every text column stays filled. Valid times are shown in UTC
// without the milliseconds that the JSON form keeps.
QString timeText(const QDateTime& time) {
    return time.isValid() ? time.toUTC().toString(Qt::ISODate) : QStringLiteral("-");
}

// Texts from the database may come from any program on a shared server: on one line, and
// without control characters a terminal would act on.
QString oneLine(const QString& text) {
    // Each C0 control, DEL and C1 character (0x80 to 0x9F) becomes a space. The length stays the
    // same, and a newline in a stored text cannot split one record across two lines.
    QString out = text;
    for (QChar& c : out) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F ||
            (c.unicode() >= 0x80 && c.unicode() < 0xA0))
            c = QLatin1Char(' ');
    }
    return out;
}

QString instrumentText(const THistoryInstrument& i) {
    return QStringLiteral("%1  rev %2  %3")
        .arg(oneLine(i.modelName), revisionText(i.revision), oneLine(i.port));
}

// Fields are joined by two spaces. The detail and the session number are appended only when
// present.
QString entryLine(const THistoryEntry& e) {
    QString line = QStringLiteral("%1  %2  %3  %4")
                       .arg(timeText(e.time), historyKindName(e.kind), instrumentText(e.instrument),
                            oneLine(e.user));
    if (!e.detail.isEmpty())
        line += QStringLiteral("  ") + oneLine(e.detail);
    if (e.calibrationSession > 0)
        line += QStringLiteral("  (session %1)").arg(e.calibrationSession);
    return line;
}

QString sessionLine(const TCalibrationSession& s) {
    // The numeric id gets its own arg() call, because the multi-argument arg() takes strings only.
    QString line = QStringLiteral("%1  session %2  %3  %4")
                       .arg(timeText(s.started))
                       .arg(s.id)
                       .arg(instrumentText(s.instrument), oneLine(s.user));
    if (!s.technician.isEmpty())
        line += QStringLiteral("  technician %1").arg(oneLine(s.technician));
    line += s.finished.isValid() ? QStringLiteral("  finished %1").arg(timeText(s.finished))
                                 : QStringLiteral("  not finished");
    return line;
}

// Writes the instrument fields flat into the record object. The serial and the revision each
// appear both as a raw number and as display text.
void addInstrument(QJsonObject& o, const THistoryInstrument& i) {
    o.insert(QStringLiteral("model"), kindNumber(i.model));
    o.insert(QStringLiteral("modelName"), i.modelName);
    o.insert(QStringLiteral("serial"), static_cast<qint64>(i.serial));
    o.insert(QStringLiteral("serialText"), serialNumberText(i.serial));
    o.insert(QStringLiteral("revision"), static_cast<qint64>(i.revision));
    o.insert(QStringLiteral("revisionText"), revisionText(i.revision));
    o.insert(QStringLiteral("port"), i.port);
}

// Null for an invalid time; otherwise UTC with milliseconds.
QJsonValue timeValue(const QDateTime& time) {
    return time.isValid() ? QJsonValue(time.toUTC().toString(Qt::ISODateWithMs))
                          : QJsonValue(QJsonValue::Null);
}

QJsonObject entryObject(const THistoryEntry& e) {
    QJsonObject o;
    o.insert(QStringLiteral("record"), QStringLiteral("entry"));
    o.insert(QStringLiteral("id"), e.id);
    o.insert(QStringLiteral("kind"), historyKindName(e.kind));
    o.insert(QStringLiteral("time"), timeValue(e.time));
    o.insert(QStringLiteral("user"), e.user);
    addInstrument(o, e.instrument);
    o.insert(QStringLiteral("detail"), e.detail);
    // A session number of 0 or less means the entry belongs to no session, and it becomes null.
    o.insert(QStringLiteral("calibrationSession"), e.calibrationSession > 0
                                                       ? QJsonValue(e.calibrationSession)
                                                       : QJsonValue(QJsonValue::Null));
    QJsonArray registers;
    for (const THistoryRegister& r : e.registers) {
        registers.append(QJsonObject{{QStringLiteral("number"), r.number},
                                     {QStringLiteral("value"), static_cast<qint64>(r.value)},
                                     {QStringLiteral("valid"), r.valid}});
    }
    o.insert(QStringLiteral("registers"), registers);
    // The configuration as the object a .cfg file holds; a text that is not one stays a text.
    QJsonValue configuration(QJsonValue::Null);
    // An empty configuration stays null. A JSON array counts as not an object, so it also falls
    // back to the bytes decoded as UTF-8.
    if (!e.configuration.isEmpty()) {
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(e.configuration, &error);
        configuration = error.error == QJsonParseError::NoError && document.isObject()
                            ? QJsonValue(document.object())
                            : QJsonValue(QString::fromUtf8(e.configuration));
    }
    o.insert(QStringLiteral("configuration"), configuration);
    return o;
}

QJsonObject sessionObject(const TCalibrationSession& s) {
    QJsonObject o;
    o.insert(QStringLiteral("record"), QStringLiteral("calibrationSession"));
    o.insert(QStringLiteral("id"), s.id);
    o.insert(QStringLiteral("time"), timeValue(s.started));
    o.insert(QStringLiteral("user"), s.user);
    addInstrument(o, s.instrument);
    o.insert(QStringLiteral("technician"), s.technician);
    // Both "time" and "started" carry the start time, so a reader can take "time" from either kind
    // of record.
    o.insert(QStringLiteral("started"), timeValue(s.started));
    o.insert(QStringLiteral("finished"), timeValue(s.finished));
    QJsonArray points;
    for (const TCalibrationPointRecord& p : s.points) {
        QJsonArray readings;
        for (const double r : p.readings)
            readings.append(r);
        points.append(QJsonObject{
            {QStringLiteral("direction"), p.direction},
            {QStringLiteral("point"), p.point},
            {QStringLiteral("register"), p.registerNumber},
            {QStringLiteral("lowPoint"), p.lowPoint},
            {QStringLiteral("rawSent"), p.rawSent ? QJsonValue(static_cast<qint64>(*p.rawSent))
                                                  : QJsonValue(QJsonValue::Null)},
            {QStringLiteral("asFound"), static_cast<qint64>(p.asFound)},
            {QStringLiteral("asLeft"), static_cast<qint64>(p.asLeft)},
            {QStringLiteral("succeeded"), p.succeeded},
            {QStringLiteral("time"), timeValue(p.time)},
            {QStringLiteral("otherWord"), p.otherWord
                                              ? QJsonValue(static_cast<qint64>(*p.otherWord))
                                              : QJsonValue(QJsonValue::Null)},
            {QStringLiteral("signalType"),
             p.signalType ? QJsonValue(*p.signalType) : QJsonValue(QJsonValue::Null)},
            {QStringLiteral("readings"), readings},
        });
    }
    o.insert(QStringLiteral("points"), points);
    return o;
}

} // namespace

int runHistoryCommand(const QString& serialText, bool json, QTextStream& out, QTextStream& err) {
    // The serial is checked before the store is opened, so a bad serial gives the usage status
    // even when no database is reachable.
    const std::optional<std::uint32_t> serial = parseSerial(serialText);
    if (!serial) {
        err << "vestrima-cli: \"" << excerpt(serialText)
            << "\" is not a serial number (24/123 as info shows it, or the register value)"
               " (see vestrima-cli --help)"
            << Qt::endl;
        return CliUsage;
    }
    // Newest first: the entries and the sessions, each newest first from the database, are
    // merged as they are read; an entry goes before a session of the same time.
    // With --json one object a record, a line each, as the other commands print theirs.
    const auto writeSession = [&](const TCalibrationSession& s) {
        if (json)
            jsonLine(out, sessionObject(s));
        else
            out << sessionLine(s) << Qt::endl;
    };
    try {
        const THistoryStore store(historyConnectionFromSettings());
        // All session summaries are loaded up front, newest first. nextSession is the index of the
        // first session not yet written, and it is shared with the entry visitor below.
        const std::vector<TCalibrationSession> sessions = store.calibrationSessions(*serial);
        std::size_t nextSession = 0;
        // The session with its points; a session removed meanwhile is left out.
        const auto writeSessionsAfter = [&](const QDateTime* time) {
            // Writes each remaining session that started strictly after the given time; a null
            // time writes all the rest. Example: sessions at 10:05 and 09:00 and an entry at
            // 10:00. The 10:05 session is written before the entry, and the 09:00 one waits for a
            // later entry or for the end.
            for (;
                 nextSession < sessions.size() && (!time || sessions[nextSession].started > *time);
                 ++nextSession) {
                if (std::optional<TCalibrationSession> full =
                        store.calibrationSession(sessions[nextSession].id))
                    writeSession(*full);
            }
        };
        store.visitEntries(*serial, [&](THistoryEntry&& e) {
            writeSessionsAfter(&e.time);
            if (json)
                jsonLine(out, entryObject(e));
            else
                out << entryLine(e) << Qt::endl;
        });
        // Sessions older than every entry are still pending after the last entry and are written
        // here.
        writeSessionsAfter(nullptr);
    } catch (const THistoryError& e) {
        // What was already listed is flushed before the error line is written.
        out.flush();
        err << "vestrima-cli: " << e.message() << Qt::endl;
        return CliFile;
    }
    return CliOk;
}
