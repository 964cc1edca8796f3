// The INI reader behind the language files and "update.cfg": the input is the raw file. It is
// read from memory and, through the translator, from a file, and every look-up is exercised.

#include "i18n/ini_file.h"
#include "i18n/translator.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "property failed: %s\n", what);
        std::abort();
    }
}

// A private folder for the language file, removed when the run ends. Made once and never
// destroyed, so the clean-up at exit still finds it.
const QString& languageFolder() {
    static const QString* const folder = [] {
        QByteArray templ = QDir::tempPath().toLocal8Bit() + "/vestrima-fuzz-ini-XXXXXX";
        check(mkdtemp(templ.data()) != nullptr, "cannot create a temporary folder");
        auto* path = new QString(QString::fromLocal8Bit(templ));
        std::atexit([] { QDir(languageFolder()).removeRecursively(); });
        return path;
    }();
    return *folder;
}

void exercise(const TIniFile& ini) {
    const QStringList sections = ini.sections();
    for (const QString& section : sections) {
        check(ini.hasSection(section), "a listed section is not found");
        const QStringList keys = ini.keys(section);
        for (const QString& key : keys) {
            const std::optional<QString> value = ini.value(section, key);
            check(value.has_value(), "a listed key has no value");
            (void)ini.readString(section, key);
            (void)ini.readInt(section, key, -7);
            const QString plain = TTranslator::unescape(*value);
            check(plain.size() <= value->size(), "unescaping made a text longer");
        }
        for (const TIniEntry& entry : ini.entries(section))
            (void)TTranslator::unescape(entry.value);
    }
    (void)ini.value(QStringLiteral("Messages"), QString());
    (void)ini.entries(QString());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const TIniFile ini = TIniFile::fromBytes(bytes);
    exercise(ini);
    check(ini.sections() == TIniFile::fromText(TIniFile::decode(bytes)).sections(),
          "reading the bytes and reading their decoded text disagree");

    // The same bytes as a language file, loaded the way the program loads one. A file written
    // and read for every input would hold the run to the disk's pace, so one input in 16, by its
    // size, takes this path.
    if (size == 0 || size % 16 != 0)
        return 0;
    static TTranslator translator;
    translator.setSearchFolders({languageFolder()});
    translator.setBaseName(QStringLiteral("fuzz"));
    QFile file(translator.fileName(QStringLiteral("Test")));
    check(file.open(QIODevice::WriteOnly | QIODevice::Truncate), "cannot write the language file");
    file.write(bytes);
    file.close();
    check(!translator.open(QStringLiteral("Test")), "a readable language file was not read");
    check(translator.isLoaded(), "no file is held after open");
    exercise(*translator.file());
    check(translator.file()->sections() == ini.sections(), "the file and the memory read disagree");
    for (const QString& key : ini.keys(QStringLiteral("Messages")))
        (void)translator.message(key);
    for (const QString& section : ini.sections())
        for (const QString& key : ini.keys(section))
            (void)translator.lookup(section, key, QStringLiteral("default"));
    return 0;
}
