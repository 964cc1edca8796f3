/*
 * Cuts a value to excerptLength characters without splitting a surrogate pair, blanks control
 * characters and marks any cut with "...".
 */
#include "config/excerpt.h"

QString excerpt(const QString& text) {
    QString out = text.left(excerptLength);
    if (out.size() < text.size() && !out.isEmpty() && out.back().isHighSurrogate())
        out.chop(1);
    for (QChar& c : out) {
        if (c.unicode() < 0x20 || (c.unicode() >= 0x7F && c.unicode() <= 0x9F))
            c = QLatin1Char(' ');
    }
    if (out.size() < text.size())
        out += QStringLiteral("...");
    return out;
}
