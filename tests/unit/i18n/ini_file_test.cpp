/*
 * Checks how TIniFile reads language files: the text is split into sections and entries, sections
 * and keys are matched whatever their case, a repeated section carries on the first, and readInt
 * accepts only whole decimal or hex numbers. The encoding is chosen from a byte-order mark or,
 * failing that, from whether the bytes are valid UTF-8, with Windows-1252 as the fallback. load()
 * treats a missing file as an empty one but reports a file it cannot read. All files are built in
 * memory, except in the load test.
 */
#include "i18n/ini_file.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Writes a byte-order mark and then every UTF-16 code unit as two bytes, high first for
// big-endian; 'A' (0x0041) becomes 00 41 big-endian and 41 00 little-endian.
QByteArray utf16(const QString& text, bool bigEndian) {
    QByteArray out = bigEndian ? QByteArray("\xFE\xFF", 2) : QByteArray("\xFF\xFE", 2);
    for (QChar c : text) {
        const char hi = char(c.unicode() >> 8);
        const char lo = char(c.unicode() & 0xFF);
        out.append(bigEndian ? hi : lo);
        out.append(bigEndian ? lo : hi);
    }
    return out;
}

} // namespace

// The lines end in \r\n, \n or a lone \r ("dup=second\r" runs straight into "[Other]"), and all
// three must end a line. A line before any section belongs to none, and a comment line is not an
// entry.
TEST(IniFile, parsesSectionsEntriesCommentsAndBlanks) {
    const TIniFile ini = TIniFile::fromText(QStringLiteral("orphan=before any section\r\n"
                                                           "  [ Messages ]  \r\n"
                                                           "; a comment=not an entry\n"
                                                           "\n"
                                                           "\t KEY_A =  spaced value  \r\n"
                                                           "no equals sign here\n"
                                                           "url=a=b=c\n"
                                                           "quoted=\"kept\"\n"
                                                           "empty=\n"
                                                           "dup=first\n"
                                                           "dup=second\r"
                                                           "[Other]\n"
                                                           "x=1"));
    EXPECT_EQ(ini.sections(), QStringList({"Messages", "Other"}));
    EXPECT_EQ(ini.readString("Messages", "KEY_A"), "spaced value");
    EXPECT_EQ(ini.readString("Messages", "url"), "a=b=c"); // split at the first "="
    EXPECT_EQ(ini.readString("Messages", "quoted"), "\"kept\"");
    EXPECT_EQ(ini.readString("Messages", "empty", "default"), "");
    // readString returns the first of two entries with the same key, while entries() keeps both.
    EXPECT_EQ(ini.readString("Messages", "dup"), "first");
    EXPECT_EQ(ini.readString("Messages", "orphan", "none"), "none");
    EXPECT_EQ(ini.readString("Messages", "; a comment", "none"), "none");
    EXPECT_EQ(ini.readString("Other", "x"), "1");

    // File order, the keyless line included but matching nothing.
    const QList<TIniEntry> entries = ini.entries("messages");
    // The seven entries are KEY_A, the line with no "=", url, quoted, empty and both dup lines;
    // blank and comment lines are not counted, and the lower-case section name still finds
    // Messages.
    ASSERT_EQ(entries.size(), 7);
    EXPECT_EQ(entries[0].key, "KEY_A");
    EXPECT_FALSE(entries[1].hasKey);
    EXPECT_EQ(entries[1].value, "no equals sign here");
    EXPECT_EQ(entries[6].value, "second");
    // An empty key does not find the line that has no key.
    EXPECT_EQ(ini.readString("Messages", "", "none"), "none");
    // keys() leaves out the keyless line but lists both dup keys.
    EXPECT_EQ(ini.keys("Messages"), QStringList({"KEY_A", "url", "quoted", "empty", "dup", "dup"}));
}

TEST(IniFile, matchesSectionsAndKeysWithoutRegardToCase) {
    const TIniFile ini = TIniFile::fromText("[FW]\nVersion=1.2\n[update]\nCommand=x");
    EXPECT_EQ(ini.readString("fw", "VERSION"), "1.2");
    EXPECT_EQ(ini.readString("Update", "COMMAND"), "x");
    EXPECT_TRUE(ini.hasSection("UPDATE"));
    EXPECT_FALSE(ini.hasSection("Updates"));
    EXPECT_TRUE(ini.entries("absent").isEmpty());
}

TEST(IniFile, repeatedSectionContinuesTheFirst) {
    // "[a]" reopens A, so its entry joins A and the section list keeps only the first spelling.
    const TIniFile ini = TIniFile::fromText("[A]\na=1\n[B]\nb=2\n[a]\nc=3");
    EXPECT_EQ(ini.sections(), QStringList({"A", "B"}));
    EXPECT_EQ(ini.readString("A", "c"), "3");
    EXPECT_EQ(ini.keys("A"), QStringList({"a", "c"}));
}

TEST(IniFile, readIntAcceptsDecimalAndHexAndFallsBackOnAnythingElse) {
    const TIniFile ini = TIniFile::fromText("[FW]\n"
                                            "dec=3\nneg=-1\nplus=+7\nhex=0x1F\ndollar=$ff\n"
                                            "word=three\nmixed=3a\nempty=\nspace=1 2\n"
                                            "big=4294967296\nfrac=1.5\nbare=0x");
    struct Case {
        const char* key;
        int expected;
    } cases[] = {{"dec", 3},   {"neg", -1},   {"plus", 7},    {"hex", 31},   {"dollar", 255},
                 {"word", -9}, {"mixed", -9}, {"empty", -9},  {"space", -9}, {"big", -9},
                 {"frac", -9}, {"bare", -9},  {"missing", -9}};
    for (const Case& c : cases)
        EXPECT_EQ(ini.readInt("FW", c.key, -9), c.expected) << c.key;
}

TEST(IniFile, encodingFollowsTheByteOrderMarkOrTheBytes) {
    const QString text = QStringLiteral("[Messages]\nMSG=Velocità € ok\n");
    QByteArray cp1252 = "[Messages]\nMSG=Velocit\xE0 \x80 ok\n";
    struct Case {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"utf-8 with BOM", QByteArray("\xEF\xBB\xBF") + text.toUtf8()},
        {"utf-8 without BOM", text.toUtf8()},
        {"utf-16 LE", utf16(text, false)},
        {"utf-16 BE", utf16(text, true)},
        {"windows-1252", cp1252},
    };
    // Each encoding of the same text must read back the same message, and a byte-order mark must
    // not become part of the first section name.
    for (const Case& c : cases) {
        const TIniFile ini = TIniFile::fromBytes(c.bytes);
        EXPECT_EQ(ini.readString("Messages", "MSG"), QStringLiteral("Velocità € ok")) << c.name;
        EXPECT_EQ(ini.sections(), QStringList({"Messages"})) << c.name;
    }
}

// Bytes that are not valid UTF-8 are read one character per byte; the last case shows two bytes
// coming out as the characters of the same numbers.
TEST(IniFile, invalidUtf8IsReadAsWindows1252) {
    // Overlong forms and encoded surrogates are not UTF-8 either.
    EXPECT_EQ(TIniFile::decode("\xC0\xAF"), QStringLiteral("À¯"));
    EXPECT_EQ(TIniFile::decode("\xED\xA0\x80"), QStringLiteral("í\u00A0€"));
    EXPECT_EQ(TIniFile::decode("caf\xC3\xA9"), QStringLiteral("café"));
    EXPECT_EQ(TIniFile::decode("\x81\x9D"), QStringLiteral("\u0081\u009D"));
}

// A missing file counts as success, and like a failed load it empties what was loaded before; only
// a failed load sets the error, which may be left out.
TEST(IniFile, loadDistinguishesMissingFromUnreadable) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());

    TIniFile ini = TIniFile::fromText("[A]\na=1");
    QString error;
    EXPECT_TRUE(ini.load(dir.filePath("absent.lng"), &error));
    EXPECT_TRUE(ini.sections().isEmpty());
    EXPECT_TRUE(error.isEmpty());

    ini = TIniFile::fromText("[A]\na=1");
    EXPECT_FALSE(ini.load(dir.path(), &error)); // a folder where the file should be
    EXPECT_TRUE(ini.sections().isEmpty());
    EXPECT_FALSE(error.isEmpty());

    QFile f(dir.filePath("ok.lng"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("\xEF\xBB\xBF[FW]\nDevice=3\n");
    f.close();
    EXPECT_TRUE(ini.load(f.fileName()));
    EXPECT_EQ(ini.readInt("FW", "Device", -1), 3);
}
