/*
 * Reads the reply time-out from the user settings and returns it in milliseconds, falling back to
 * 1000 when the value is unset, is not an integer, or lies outside the allowed range.
 */
#include "link/reply_timeout.h"

#include "link/link_log.h"

#include <QSettings>

int replyTimeoutSetting() {
    constexpr int Default = 1000;
    const QVariant value = QSettings(QStringLiteral("Tarvik"), QStringLiteral("Vestrima"))
                               .value(QStringLiteral("ReplyTimeout"));
    if (!value.isValid())
        return Default;
    bool ok = false;
    // The value is trimmed and parsed as text, so " 250 " gives 250, while "abc" or "50" logs a
    // warning and returns the default.
    const int ms = value.toString().trimmed().toInt(&ok);
    if (!ok || ms < MinReplyTimeoutMs || ms > MaxReplyTimeoutMs) {
        qCWarning(linkLog).noquote()
            << QStringLiteral("the setting ReplyTimeout=\"%1\" is not taken: it must be %2 to %3 "
                              "milliseconds; %4 applies")
                   .arg(value.toString())
                   .arg(MinReplyTimeoutMs)
                   .arg(MaxReplyTimeoutMs)
                   .arg(Default);
        return Default;
    }
    return ms;
}
