#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// One "key=value" line of a section. A line without "=" is kept as an entry without a key: it is
// listed in file order but never matches a key.
struct TIniEntry {
    QString key;
    QString value;
    bool hasKey = true;
};

struct TIniSection {
    QString name;
    QList<TIniEntry> entries; // in file order
};

// Read-only INI text held in memory: the language files and the "update.cfg" of a firmware
// package. Sections and keys match without regard to letter case; values are kept verbatim.
class TIniFile {
public:
    // Files larger than this are refused rather than read into memory.
    static constexpr qint64 maxFileSize = 16 * 1024 * 1024;

    TIniFile() = default;

    // Reads the whole file. A file that does not exist gives an empty table and counts as read;
    // a file that exists but cannot be read (a folder, no permission, too large) returns false,
    // leaves the table empty and puts the reason into *error.
    bool load(const QString& path, QString* error = nullptr);

    // Decodes raw file contents (encoding rules in decode()) and parses them.
    static TIniFile fromBytes(const QByteArray& bytes);
    static TIniFile fromText(const QString& text);

    // A byte-order mark selects UTF-8, UTF-16 LE or UTF-16 BE. Without one the text is UTF-8
    // when the bytes are valid UTF-8, otherwise Windows-1252.
    static QString decode(const QByteArray& bytes);

    QStringList sections() const;
    bool hasSection(const QString& section) const;
    // The entries of a section in file order; an absent section gives an empty list.
    QList<TIniEntry> entries(const QString& section) const;
    QStringList keys(const QString& section) const;

    // The first entry of the key in the section, if any.
    std::optional<QString> value(const QString& section, const QString& key) const;
    QString readString(const QString& section, const QString& key,
                       const QString& defaultValue = QString()) const;
    // Decimal, or hexadecimal with "0x" or "$"; a missing or malformed value gives the default.
    int readInt(const QString& section, const QString& key, int defaultValue = 0) const;

private:
    const TIniSection* findSection(const QString& section) const;

    QList<TIniSection> sectionList;
};
