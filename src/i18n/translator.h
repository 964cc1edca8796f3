#pragma once

#include "i18n/ini_file.h"

#include <QString>
#include <QStringList>

#include <memory>

class QObject;

// The application's texts in the user's language. One language file ("vestrima.<language>.lng",
// an INI text) is held in memory at a time; every message box takes its text from the
// "Messages" section and each window applies the section named after it (ui/translate_form.h).
// Only texts live here, so the command-line tool reads its messages without loading the
// window libraries.
class TTranslator {
public:
    // Empty: until the first open() every message is empty and windows keep their texts.
    TTranslator() = default;
    TTranslator(const TTranslator&) = delete;
    TTranslator& operator=(const TTranslator&) = delete;

    // The one translator of the application.
    static TTranslator& instance();

    // Folders searched for the language files, in order. Unset (or set to none), they are the
    // executable's folder and, for an installed program, <prefix>/share/vestrima beside its bin
    // folder.
    void setSearchFolders(const QStringList& folders);
    QStringList searchFolders() const;
    // The file name stem; the program's language files are named after the executable.
    void setBaseName(const QString& baseName);
    QString baseName() const { return stem; }

    // The file open() reads for the language: the first search folder that has it, else the
    // name in the first folder. The empty language gives "<base>..lng".
    QString fileName(const QString& language) const;

    // Drops the loaded file and loads the one of the language. A file that does not exist is no
    // error (an empty table). Returns true when the file could not be read; the translator then
    // holds no file.
    bool open(const QString& language);
    bool isLoaded() const { return loaded != nullptr; }
    const TIniFile* file() const { return loaded.get(); }

    // The value of the key in the section, or the default, after the escapes of unescape().
    // Without a loaded file the default comes back unchanged.
    QString lookup(const QString& section, const QString& key, const QString& defaultText) const;
    // The text of a "Messages" entry; empty when the key, its value or the file is missing.
    QString message(const QString& key) const;
    // The text of a "Messages" entry, or the given text when the entry is missing or empty:
    // for the layers below the windows, whose texts must read right without a language file
    // too (the command-line tool).
    QString messageOr(const QString& key, const QString& fallback) const;

    // One left-to-right pass: "\\" gives "\", "\n" a line feed; every other backslash, also a
    // final one, stays.
    static QString unescape(const QString& text);
    // The section a window reads: its object name, else its class name without the leading T.
    static QString sectionOf(const QObject* window);

private:
    QStringList folders;
    bool foldersSet = false;
    QString stem = QStringLiteral("vestrima");
    std::unique_ptr<TIniFile> loaded;
};

// Texts by key with their English words beside them, for documents written below the windows
// (certificates, reports): t("MSG_CERT_INPUT", "input") reads right with or without a language
// file.
class TFallbackTexts {
public:
    explicit TFallbackTexts(const TTranslator& translator_) : translator(translator_) {}
    QString operator()(const char* key, const char* english) const {
        return translator.messageOr(QString::fromLatin1(key), QString::fromUtf8(english));
    }

private:
    const TTranslator& translator;
};
