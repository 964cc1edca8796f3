/*
 * Turns raw INI bytes into a list of sections, each holding its entries in file order, and answers
 * lookups on that list. decode picks the text encoding, fromText splits the text into lines and
 * builds the sections, and load reads a file in bounded pieces before handing the bytes to
 * fromBytes. Every lookup goes through findSection, which compares names without regard to letter
 * case. A repeated section merges into the first one. For a repeated key, value and readInt see
 * only the first entry, while entries and keys list all of them.
 */
#include "i18n/ini_file.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <limits>

namespace {

// Windows-1252 differs from Latin-1 only in 0x80..0x9F; the five unassigned bytes keep their
// Latin-1 (C1 control) meaning, as the Windows conversion functions do.
constexpr char16_t cp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Each byte becomes one UTF-16 unit, so the text has as many characters as there are bytes. Bytes
// below 0x80 and from 0xA0 up keep their own code point, and bytes 0x80..0x9F are looked up at
// index b - 0x80; for example, byte 0x85 reads cp1252High[5].
QString decodeWindows1252(const QByteArray& bytes) {
    QString text;
    text.reserve(bytes.size());
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        text.append(b >= 0x80 && b < 0xA0 ? QChar(cp1252High[b - 0x80]) : QChar(char16_t(b)));
    }
    return text;
}

// Used only after a byte-order mark has fixed the encoding, so errors from this decoder are not
// checked.
QString decodeWith(QStringConverter::Encoding encoding, QByteArrayView bytes) {
    QStringDecoder decoder(encoding, QStringConverter::Flag::Stateless);
    return decoder.decode(bytes);
}

// Lines are trimmed of blanks and control characters only (code points up to U+0020), so a
// deliberate no-break space at the end of a value survives.
QStringView trimBlanks(QStringView s) {
    // Works on a view, so nothing is copied; an all-blank line comes back empty because begin
    // reaches end first.
    qsizetype begin = 0;
    qsizetype end = s.size();
    while (begin < end && s[begin].unicode() <= 0x20)
        ++begin;
    while (end > begin && s[end - 1].unicode() <= 0x20)
        --end;
    return s.mid(begin, end - begin);
}

} // namespace

// The byte-order marks are checked before the UTF-8 trial, and sliced drops the mark so it never
// reaches the text or the first section name.
QString TIniFile::decode(const QByteArray& bytes) {
    const QByteArrayView view(bytes);
    if (view.startsWith("\xEF\xBB\xBF"))
        return decodeWith(QStringConverter::Utf8, view.sliced(3));
    if (view.startsWith("\xFF\xFE"))
        return decodeWith(QStringConverter::Utf16LE, view.sliced(2));
    if (view.startsWith("\xFE\xFF"))
        return decodeWith(QStringConverter::Utf16BE, view.sliced(2));

    // A decoder of its own is kept so that hasError can be asked after decoding; pure ASCII is
    // valid UTF-8 and returns here.
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString text = utf8.decode(view);
    if (!utf8.hasError())
        return text;
    // Not UTF-8: the 8-bit code page the files were first written in.
    return decodeWindows1252(bytes);
}

TIniFile TIniFile::fromBytes(const QByteArray& bytes) {
    return fromText(decode(bytes));
}

TIniFile TIniFile::fromText(const QString& text) {
    TIniFile file;
    TIniSection* current = nullptr;
    qsizetype pos = 0;
    // The loop runs while pos <= size, so a last line without a line ending is still parsed. For
    // the text "a" (size 1), pos 0 gives eol 1, and pos then becomes 2, which ends the loop. An
    // empty text runs once, with an empty line.
    while (pos <= text.size()) {
        qsizetype eol = pos;
        while (eol < text.size() && text[eol] != u'\n' && text[eol] != u'\r')
            ++eol;
        const QStringView line = trimBlanks(QStringView(text).mid(pos, eol - pos));
        // "\r\n" ends one line, not two.
        pos =
            eol + ((eol + 1 < text.size() && text[eol] == u'\r' && text[eol + 1] == u'\n') ? 2 : 1);

        if (line.isEmpty() || line.startsWith(u';'))
            continue;
        // The name is trimmed, so "[ Messages ]" matches "Messages"; "[]" gives a section with an
        // empty name.
        if (line.startsWith(u'[') && line.endsWith(u']') && line.size() >= 2) {
            const QString name = trimBlanks(line.mid(1, line.size() - 2)).toString();
            // A section that appears twice continues the first one, so no entry is lost.
            current = nullptr;
            // current points into sectionList. An append may move the earlier sections, but
            // current is set again at every header and only entries lists grow between headers, so
            // it never refers to a moved element.
            for (TIniSection& s : file.sectionList) {
                if (s.name.compare(name, Qt::CaseInsensitive) == 0) {
                    current = &s;
                    break;
                }
            }
            if (!current) {
                file.sectionList.append(TIniSection{name, {}});
                current = &file.sectionList.last();
            }
            continue;
        }
        if (!current)
            continue; // lines before the first section belong to nothing
        // Only the first "=" splits the line, so "a=b=c" gives key "a" and value "b=c"; "=x" gives
        // an empty key that still counts as a key.
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 0) {
            // hasKey false makes value() and keys() skip this entry, while entries() still lists
            // it.
            current->entries.append(TIniEntry{QString(), line.toString(), false});
        } else {
            current->entries.append(TIniEntry{trimBlanks(line.left(eq)).toString(),
                                              trimBlanks(line.mid(eq + 1)).toString(), true});
        }
    }
    return file;
}

bool TIniFile::load(const QString& path, QString* error) {
    // Cleared first, so every failure below leaves the table empty, as a missing file does.
    sectionList.clear();
    const QFileInfo info(path);
    // A missing file returns true and leaves *error untouched.
    if (!info.exists())
        return true;
    auto fail = [&](const QString& reason) {
        if (error)
            *error = reason;
        return false;
    };
    if (info.isDir())
        return fail(QStringLiteral("%1 is a folder, not a file").arg(path));
    // The reported size allows an early refusal; the loop below enforces the same limit on what is
    // actually read.
    if (info.size() > maxFileSize)
        return fail(QStringLiteral("%1 is too large (%2 bytes)").arg(path).arg(info.size()));
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("Cannot read %1: %2").arg(path, f.errorString()));
    // Read in pieces up to the limit: asking for the limit in one read would reserve 16 MiB for
    // every file loaded, and a file may grow after the size check.
    QByteArray bytes;
    for (;;) {
        const QByteArray piece = f.read(64 * 1024);
        if (f.error() != QFileDevice::NoError)
            return fail(QStringLiteral("Cannot read %1: %2").arg(path, f.errorString()));
        if (piece.isEmpty())
            break;
        bytes += piece;
        // Checked after appending, so at most one 64 KiB piece beyond the limit is held before the
        // refusal.
        if (bytes.size() > maxFileSize)
            return fail(QStringLiteral("%1 is too large").arg(path));
    }
    *this = fromBytes(bytes);
    return true;
}

// Linear search, first match wins; fromText merges repeated sections, so each name occurs once.
const TIniSection* TIniFile::findSection(const QString& section) const {
    for (const TIniSection& s : sectionList) {
        if (s.name.compare(section, Qt::CaseInsensitive) == 0)
            return &s;
    }
    return nullptr;
}

QStringList TIniFile::sections() const {
    QStringList names;
    for (const TIniSection& s : sectionList)
        names.append(s.name);
    return names;
}

bool TIniFile::hasSection(const QString& section) const {
    return findSection(section);
}

QList<TIniEntry> TIniFile::entries(const QString& section) const {
    const TIniSection* s = findSection(section);
    return s ? s->entries : QList<TIniEntry>();
}

// Keys come back as written, in file order, and may repeat; entries without "=" are left out.
QStringList TIniFile::keys(const QString& section) const {
    QStringList result;
    if (const TIniSection* s = findSection(section)) {
        for (const TIniEntry& e : s->entries) {
            if (e.hasKey)
                result.append(e.key);
        }
    }
    return result;
}

// A key that is present with an empty value gives an empty text, not nullopt, so readString then
// returns "" rather than its default.
std::optional<QString> TIniFile::value(const QString& section, const QString& key) const {
    if (const TIniSection* s = findSection(section)) {
        for (const TIniEntry& e : s->entries) {
            if (e.hasKey && e.key.compare(key, Qt::CaseInsensitive) == 0)
                return e.value;
        }
    }
    return std::nullopt;
}

QString TIniFile::readString(const QString& section, const QString& key,
                             const QString& defaultValue) const {
    return value(section, key).value_or(defaultValue);
}

// Parsing order is sign, then "$" or "0x", then only ASCII digits of the base. For example, "-$1F"
// is negative, base 16, text "1F", magnitude 31, result -31. "-", "$" or "0x" alone leave no
// digits and give the default.
int TIniFile::readInt(const QString& section, const QString& key, int defaultValue) const {
    const std::optional<QString> v = value(section, key);
    if (!v)
        return defaultValue;
    QString text = *v;
    bool negative = false;
    if (text.startsWith(u'-') || text.startsWith(u'+')) {
        negative = text.startsWith(u'-');
        text.remove(0, 1);
    }
    int base = 10;
    if (text.startsWith(u'$')) {
        text.remove(0, 1);
        base = 16;
    } else if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        text.remove(0, 2);
        base = 16;
    }
    // Only plain digits: toLongLong would also take blanks and a second sign.
    if (text.isEmpty())
        return defaultValue;
    for (QChar c : text) {
        // isDigit also accepts digits outside ASCII, hence the extra check against 0x7F.
        if (!(c.isDigit() || (base == 16 && QStringLiteral("abcdefABCDEF").contains(c))) ||
            c.unicode() > 0x7F)
            return defaultValue;
    }
    bool ok = false;
    // Digits beyond the 64-bit range make ok false and give the default.
    const qlonglong magnitude = text.toLongLong(&ok, base);
    if (!ok)
        return defaultValue;
    const qlonglong n = negative ? -magnitude : magnitude;
    // "2147483648" lies above the int range and gives the default, while "-2147483648" fits and is
    // returned.
    if (n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max())
        return defaultValue;
    return static_cast<int>(n);
}
