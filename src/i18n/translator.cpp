/*
 * Holds the one loaded language file and answers text lookups from it. open drops the current
 * file, checks the language name, finds the path through fileName and searchFolders, and keeps the
 * parsed file only when load succeeds. lookup, message and messageOr then read from that file and
 * pass the values through unescape; until a successful open they return their defaults. sectionOf
 * maps a window to the section its texts come from.
 */
#include "i18n/translator.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcI18n, "vestrima.i18n")

namespace {

const QString messagesSection = QStringLiteral("Messages");

} // namespace

TTranslator& TTranslator::instance() {
    static TTranslator translator;
    return translator;
}

void TTranslator::setSearchFolders(const QStringList& list) {
    folders = list;
    // An empty list brings back the default folders instead of meaning no folder.
    foldersSet = !list.isEmpty();
}

QStringList TTranslator::searchFolders() const {
    if (foldersSet)
        return folders;
    // Without an application object there is no executable folder; the working folder is
    // never searched.
    if (!QCoreApplication::instance())
        return {};
    const QString exeDir = QCoreApplication::applicationDirPath();
    // An executable in "/opt/x/bin" gives "/opt/x/bin" and "/opt/x/share/vestrima".
    return {exeDir, QDir::cleanPath(exeDir + QStringLiteral("/../share/vestrima"))};
}

void TTranslator::setBaseName(const QString& baseName) {
    stem = baseName;
}

QString TTranslator::fileName(const QString& language) const {
    const QString name = stem + u'.' + language + QStringLiteral(".lng");
    const QStringList list = searchFolders();
    for (const QString& folder : list) {
        const QString path = QDir(folder).filePath(name);
        if (QFileInfo::exists(path))
            return path;
    }
    // When no folder has the file, the path in the first folder still comes back, so load finds no
    // file and open ends with an empty table.
    return list.isEmpty() ? name : QDir(list.first()).filePath(name);
}

bool TTranslator::open(const QString& language) {
    // Reset first so that every early return leaves no file; true means the file could not be
    // read, false that it was read.
    loaded.reset();
    // The language comes from the user's settings; a name that reaches into another folder
    // names no language file of ours.
    if (language.contains(u'/') || language.contains(u'\\') || language.contains(QChar())) {
        qCWarning(lcI18n) << "Not a language name:" << language;
        return true;
    }
    if (searchFolders().isEmpty()) {
        qCWarning(lcI18n) << "No folder to look for language files in";
        return true;
    }
    auto file = std::make_unique<TIniFile>();
    QString error;
    if (!file->load(fileName(language), &error)) {
        qCWarning(lcI18n).noquote() << error;
        return true;
    }
    loaded = std::move(file);
    return false;
}

// Pairs are consumed left to right, so the four characters a, backslash, backslash, n give a,
// backslash, n: a backslash and an n, not a line feed.
QString TTranslator::unescape(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'\\' && i + 1 < text.size()) {
            const QChar next = text[i + 1];
            if (next == u'\\' || next == u'n') {
                out.append(next == u'n' ? QChar(u'\n') : QChar(u'\\'));
                ++i;
                continue;
            }
        }
        out.append(c);
    }
    return out;
}

QString TTranslator::lookup(const QString& section, const QString& key,
                            const QString& defaultText) const {
    if (!loaded)
        return defaultText;
    // When the key is missing, the default also goes through unescape here, unlike the unloaded
    // case above.
    return unescape(loaded->readString(section, key, defaultText));
}

QString TTranslator::message(const QString& key) const {
    return lookup(messagesSection, key, QString());
}

QString TTranslator::messageOr(const QString& key, const QString& fallback) const {
    const QString text = message(key);
    // An entry that is present but empty also falls back.
    return text.isEmpty() ? fallback : text;
}

QString TTranslator::sectionOf(const QObject* window) {
    if (!window)
        return {};
    if (!window->objectName().isEmpty())
        return window->objectName();
    // A window class TFooForm without an object name reads the section "FooForm".
    QString name = QString::fromLatin1(window->metaObject()->className());
    // The size and upper-case checks keep names such as "T" or "Tab" unchanged, while "TForm"
    // becomes "Form".
    if (name.startsWith(u'T') && name.size() > 1 && name[1].isUpper())
        name.remove(0, 1);
    return name;
}
