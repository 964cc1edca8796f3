/*
 * Checks TTranslator, which reads one "<base>.<language>.lng" file at open() and answers message()
 * and lookup() from the table read then. The fixture points the search folders at a private
 * temporary directory, so each test writes the language files it needs and only those can be
 * found. open() returns false when it has a table, even an empty one for a missing file, and true
 * when it refuses the name or cannot read the file. Escapes are checked on their own through the
 * static unescape(), and the last test uses a translator that has no search folders at all.
 */
#include "i18n/translator.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A translator reading "vestrima.<language>.lng" from a private folder.
class TranslatorTest : public ::testing::Test {
protected:
    // A temporary directory that failed to appear ends the test before anything is written; after
    // that the translator looks only in this directory.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        translator.setSearchFolders({dir.path()});
    }

    // Writes contents under the name the translator looks for, in the fixture folder or in folder
    // when one is given; Truncate makes a second call replace the file rather than add to it,
    // which fileIsReadOnlyAtOpen relies on. An ASSERT failure here leaves only this helper, not
    // the calling test.
    void writeFile(const QString& language, const QByteArray& contents,
                   const QString& folder = QString()) {
        QFile f(
            QDir(folder.isEmpty() ? dir.path() : folder).filePath("vestrima." + language + ".lng"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(contents);
    }

    // Removed with its contents when the fixture ends, so each test starts with an empty folder.
    QTemporaryDir dir;
    TTranslator translator;
};

} // namespace

// unescape makes a single left-to-right pass: backslash-n becomes a newline and a doubled
// backslash becomes one backslash, while any other pair, an uppercase N or a lone trailing
// backslash stays as written. For the input backslash, backslash, backslash, n, the first two give
// one backslash and the remaining pair gives a newline.
TEST(TranslatorEscapes, singlePassOverBackslashes) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {R"(first\nsecond)", "first\nsecond"},
        {R"(one \\ slash)", R"(one \ slash)"},
        {R"(tab \t stays)", R"(tab \t stays)"},
        {R"(upper \N stays)", R"(upper \N stays)"},
        {R"(ends in \)", R"(ends in \)"},
        {R"(\\n)", R"(\n)"}, // an escaped backslash is not scanned again
        {R"(\\\n)", "\\\n"},
        {R"(\)", R"(\)"},
        {"", ""},
    };
    // The input is streamed after a failed check so the case that broke is named.
    for (const Case& c : cases)
        EXPECT_EQ(TTranslator::unescape(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

// Sections and keys match without regard to case, so msg_upload_c answers MSG_UPLOAD_C and
// deviceselectionform finds [DeviceSelectionForm]. message() reads the Messages section with
// escapes applied, and an empty value and an absent key both give an empty string.
TEST_F(TranslatorTest, lookupAndMessageReadTheLoadedFile) {
    writeFile("English", "[Messages]\n"
                         "MSG_UPLOAD=Write the configuration?\\nKeep it after power-off?\n"
                         "msg_upload_c=Upload\n"
                         "MSG_EMPTY=\n"
                         "[DeviceSelectionForm]\n"
                         "OkButton.Caption=OK\n");
    // false here means the file was read.
    EXPECT_FALSE(translator.open("English"));
    EXPECT_TRUE(translator.isLoaded());
    EXPECT_EQ(translator.message("MSG_UPLOAD"),
              "Write the configuration?\nKeep it after power-off?");
    EXPECT_EQ(translator.message("MSG_UPLOAD_C"), "Upload");
    EXPECT_EQ(translator.message("MSG_EMPTY"), "");
    EXPECT_EQ(translator.message("MSG_ABSENT"), "");
    EXPECT_EQ(translator.lookup("deviceselectionform", "okbutton.caption", "x"), "OK");
    // The default also goes through the escapes once a file is loaded.
    EXPECT_EQ(translator.lookup("Nowhere", "Key", R"(a\nb)"), "a\nb");
}

// Before any open, lookup hands back the default with its backslash still in place, unlike after a
// load; once open has run, isLoaded is true even though nothing was found.
TEST_F(TranslatorTest, withoutAFileEveryMessageIsEmptyAndDefaultsStayAsGiven) {
    EXPECT_FALSE(translator.isLoaded());
    EXPECT_EQ(translator.message("MSG_UPLOAD"), "");
    EXPECT_EQ(translator.lookup("Messages", "MSG_UPLOAD", R"(a\nb)"), R"(a\nb)");

    // A missing file is no error: an empty table.
    EXPECT_FALSE(translator.open("Klingon"));
    EXPECT_TRUE(translator.isLoaded());
    EXPECT_EQ(translator.message("MSG_UPLOAD"), "");
}

// A directory named like the language file exists but cannot be read as one. open reports it with
// true and also drops the table the English open had loaded, so isLoaded turns false and MSG_LIN
// is gone.
TEST_F(TranslatorTest, unreadableFileLeavesNoFileAndReportsAnError) {
    writeFile("English", "[Messages]\nMSG_LIN=Limits\n");
    ASSERT_FALSE(translator.open("English"));
    ASSERT_TRUE(QDir(dir.path()).mkdir("vestrima.Broken.lng"));
    EXPECT_TRUE(translator.open("Broken"));
    EXPECT_FALSE(translator.isLoaded());
    EXPECT_EQ(translator.message("MSG_LIN"), "");
}

// fileName joins the search folder, the base name, the language and lng with dots and does not
// check the language, so an empty one gives a double dot. setBaseName changes only the leading
// part.
TEST_F(TranslatorTest, fileNameIsBaseNameLanguageAndExtension) {
    const QString base = QDir(dir.path()).filePath("vestrima");
    EXPECT_EQ(translator.fileName("English"), base + ".English.lng");
    EXPECT_EQ(translator.fileName("Italiano"), base + ".Italiano.lng");
    EXPECT_EQ(translator.fileName("Deutsch"), base + ".Deutsch.lng");
    EXPECT_EQ(translator.fileName(""), base + "..lng");

    translator.setBaseName("other");
    EXPECT_EQ(translator.fileName("English"), QDir(dir.path()).filePath("other.English.lng"));
}

// Any text, the empty one included, is taken as a language when its file exists, and each open
// replaces the previous table.
TEST_F(TranslatorTest, anyLanguageNameLoadsTheFileOfThatName) {
    writeFile("Deutsch", "[Messages]\nMSG_LIN=Grenzen\n");
    writeFile("", "[Messages]\nMSG_LIN=no name\n");
    EXPECT_FALSE(translator.open("Deutsch"));
    EXPECT_EQ(translator.message("MSG_LIN"), "Grenzen");
    EXPECT_FALSE(translator.open(""));
    EXPECT_EQ(translator.message("MSG_LIN"), "no name");
}

// Every name tried contains a slash or a backslash, and each one is refused with true and leaves
// an empty, unloaded table, even though the joined path names a real file.
TEST_F(TranslatorTest, languageNameCannotReachIntoAnotherFolder) {
    QTemporaryDir other;
    ASSERT_TRUE(other.isValid());
    writeFile("x", "[Messages]\nMSG_LIN=outside\n", other.path());
    // With a folder "vestrima." present, this name would resolve to the other folder's file.
    ASSERT_TRUE(QDir(dir.path()).mkdir("vestrima."));
    // For example, with dir at /tmp/A and other at /tmp/B, relativeFilePath gives ../B, so the
    // joined path /tmp/A/vestrima./../../B/vestrima.x.lng steps back out through the vestrima.
    // folder into B.
    const QString escape = "/../" + QDir(dir.path()).relativeFilePath(other.path()) + "/vestrima.x";
    ASSERT_TRUE(QFile::exists(dir.path() + "/vestrima." + escape + ".lng"));
    for (const QString& name : {QString("../x"), QString("a/b"), QString("a\\b"), escape}) {
        EXPECT_TRUE(translator.open(name)) << name.toStdString();
        EXPECT_FALSE(translator.isLoaded());
        EXPECT_EQ(translator.message("MSG_LIN"), "");
    }
}

// Folders are tried in the order given: shared serves while dir has no file, and once dir holds
// one, that file wins on the next open.
TEST_F(TranslatorTest, laterFoldersServeWhenTheFirstLacksTheFile) {
    QTemporaryDir shared;
    ASSERT_TRUE(shared.isValid());
    translator.setSearchFolders({dir.path(), shared.path()});
    writeFile("Italiano", "[Messages]\nMSG_LIN=installato\n", shared.path());
    EXPECT_FALSE(translator.open("Italiano"));
    EXPECT_EQ(translator.message("MSG_LIN"), "installato");

    writeFile("Italiano", "[Messages]\nMSG_LIN=accanto\n"); // beside the executable wins
    EXPECT_FALSE(translator.open("Italiano"));
    EXPECT_EQ(translator.message("MSG_LIN"), "accanto");
}

// open() takes its table from the file as it stands at that moment; rewriting the file changes
// nothing until the next open.
TEST_F(TranslatorTest, fileIsReadOnlyAtOpen) {
    writeFile("English", "[Messages]\nMSG_LIN=first\n");
    ASSERT_FALSE(translator.open("English"));
    writeFile("English", "[Messages]\nMSG_LIN=second\n");
    EXPECT_EQ(translator.message("MSG_LIN"), "first");
    ASSERT_FALSE(translator.open("English"));
    EXPECT_EQ(translator.message("MSG_LIN"), "second");

    // Deleting the file of the current language and opening it again empties the messages.
    ASSERT_TRUE(QFile::remove(translator.fileName("English")));
    EXPECT_FALSE(translator.open("English"));
    EXPECT_EQ(translator.message("MSG_LIN"), "");
}

// A default-built TTranslator has no search folders, and open then fails with true instead of
// falling back to the working folder, even when a matching file is there. An explicitly empty
// folder list gives the same result.
TEST(TranslatorFolders, withoutAnExecutableFolderNothingIsReadFromTheWorkingFolder) {
    // This test program has no application object, so there is no executable folder.
    QTemporaryDir cwd;
    ASSERT_TRUE(cwd.isValid());
    QFile f(QDir(cwd.path()).filePath("vestrima.English.lng"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[Messages]\nMSG_LIN=from the working folder\n");
    f.close();
    // The working folder is shared by the whole test program, so the old one is saved here and set
    // again at the end.
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(cwd.path()));

    TTranslator translator;
    EXPECT_TRUE(translator.searchFolders().isEmpty());
    EXPECT_TRUE(translator.open("English"));
    EXPECT_EQ(translator.message("MSG_LIN"), "");
    translator.setSearchFolders({});
    EXPECT_TRUE(translator.open("English"));
    QDir::setCurrent(previous);
}
