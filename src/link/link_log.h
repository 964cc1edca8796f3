#pragma once

#include <QLoggingCategory>
#include <QString>

// The link's wire trace: QT_LOGGING_RULES="vestrima.link.debug=true" shows every exchange.
Q_DECLARE_LOGGING_CATEGORY(linkLog)

// Hands a notice for the user to the handler installed with setLinkNoticeHandler; without
// one the notice is logged as a warning.
void linkNotice(const QString& text, const QString& caption);
