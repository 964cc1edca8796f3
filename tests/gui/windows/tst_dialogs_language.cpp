// The small dialogs, the language switch across all windows, the shipped language files against
// the real windows, and the application's error display.

#include "support/window_fixture.h"

#include "i18n/language_setting.h"
#include "i18n/translator.h"
#include "link/errors.h"
#include "ui/about_form.h"
#include "ui/application.h"
#include "ui/fw_update_form.h"
#include "ui/message_interface.h"
#include "ui/serialization_form.h"
#include "ui/translate_form.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QSettings>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QtTest>

using Kind = TScriptedMessageInterface::Kind;

namespace {

// The file is opened with truncation, so writing the same path again replaces the earlier text. A
// failed open fails the calling test through QVERIFY and leaves this helper before anything is
// written.
void writeFile(const QString& path, const QByteArray& text) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}

// An object whose event handler fails the way a window handler can.
class TFailingObject : public QObject {
public:
    // The two user event types raise the two kinds of failure the error display must tell apart: a
    // TError that carries a text, and a bare int that carries none. Every other event goes to the
    // base handler unchanged.
    bool event(QEvent* e) override {
        if (e->type() == QEvent::User)
            throw TError("Unable to write");
        if (e->type() == QEvent::User + 1)
            throw 7;
        return QObject::event(e);
    }
};

} // namespace

// The test object lives for the whole run, so the temporary folder and the language files written
// into it stay in place from one test function to the next.
class TDialogsLanguageTest : public QObject {
    Q_OBJECT

private slots:
    void cleanup();
    void formatVersion_fourPartsAndPreRelease_data();
    void formatVersion_fourPartsAndPreRelease();
    void about_showsPictureAndVersion_orReportsMissingPicture();
    void setLanguage_translatesAllWindowsAndKeepsUnmentionedTexts();
    void shippedLanguageFiles_nameOnlyExistingControls();
    void errorDisplay_showsErrorTextAndEventIsDropped();

private:
    QTemporaryDir folder;
};

// Qt Test runs this after each test function. It points the translator back at the program's own
// folder, so a test that searched only the temporary folder does not change what later tests find.
void TDialogsLanguageTest::cleanup() {
    TTranslator::instance().setSearchFolders({QCoreApplication::applicationDirPath()});
}

void TDialogsLanguageTest::formatVersion_fourPartsAndPreRelease_data() {
    QTest::addColumn<QList<unsigned>>("parts");
    QTest::addColumn<bool>("preRelease");
    QTest::addColumn<QString>("text");

    QTest::newRow("release") << QList<unsigned>{1, 0, 2, 4} << false << QString("1.00.02.04");
    QTest::newRow("pre-release, build 0")
        << QList<unsigned>{2, 10, 3, 0} << true << QString("2.10.03.00");
    QTest::newRow("pre-release") << QList<unsigned>{2, 10, 3, 5} << true
                                 << QString("2.10.03.05 Pre-release 5");
}

void TDialogsLanguageTest::formatVersion_fourPartsAndPreRelease() {
    QFETCH(QList<unsigned>, parts);
    QFETCH(bool, preRelease);
    QFETCH(QString, text);
    QCOMPARE(formatVersion(parts[0], parts[1], parts[2], parts[3], preRelease), text);
}

// The version label joins the translated SW_VERSION text to the program's version text. It is
// filled whether or not the picture loads.
void TDialogsLanguageTest::about_showsPictureAndVersion_orReportsMissingPicture() {
    writeFile(folder.filePath("vestrima.Test.lng"), "[Messages]\nSW_VERSION=Version: \n");
    TTranslator::instance().setSearchFolders({folder.path()});
    TTranslator::instance().open("Test");
    // Every message box the windows raise is recorded here and not shown, so the test can count
    // errors and notices.
    TScriptedMessageInterface messages;
    TApplicationWindows windows;
    TAboutForm& about = *windows.aboutForm;
    auto* image = about.findChild<QLabel*>("AboutImage");
    auto* version = about.findChild<QLabel*>("VerionLabel");

    // The picture the build puts beside the program.
    QVERIFY(QFile::exists(about.imagePath));
    about.show();
    QVERIFY(!image->pixmap().isNull());
    QCOMPARE(version->text(), "Version:" + programVersionText());
    QVERIFY(messages.shown.isEmpty());
    QTest::mouseClick(about.findChild<QPushButton*>("CloseButton"), Qt::LeftButton);
    QVERIFY(!about.isVisible());

    // A picture file that was never created must give exactly one error, naming the file, and must
    // leave the image empty. The first show raised no error, so the count of one belongs to this
    // show alone.
    about.imagePath = folder.filePath("missing.bmp");
    about.show();
    const auto errors = messages.of(Kind::Error);
    QCOMPARE(errors.size(), 1);
    QVERIFY(errors.front().text.contains("missing.bmp"));
    QVERIFY(image->pixmap().isNull());
    QCOMPARE(version->text(), "Version:" + programVersionText());
    about.hide();
}

// The English file covers messages and controls of four windows. The Italian file has only one
// message caption and one control caption, so the test can tell "translated" apart from "left as
// it was".
void TDialogsLanguageTest::setLanguage_translatesAllWindowsAndKeepsUnmentionedTexts() {
    writeFile(folder.filePath("vestrima.English.lng"),
              "[Messages]\n"
              "MSG_UPLOAD=Write the configuration?\\nSure\n"
              "MSG_UPLOAD_C=Upload\n"
              "MSG_LANGUAGE_NOT_SAVED=Not stored in %1\n"
              "MSG_LANGUAGE_NOT_SAVED_C=Language\n"
              "[DeviceConfigurationForm]\n"
              "UploadAction.Caption=Write\n"
              "UploadAction.Hint=Write to the instrument\n"
              "rGaugeOutputTabSheet.Caption=Output\n"
              "ItalianAction.Caption=Italian\n"
              "Exit.Caption=Exit\n"
              "Language.Caption=Language\n"
              "[DeviceSelectionForm]\n"
              "FormTitle=Instrument selection\n"
              "RefreshButton.Caption=Refresh\n"
              "[SerializationForm]\n"
              "DiscardButton.Caption=Cancel\n"
              "[AboutForm]\n"
              "CloseButton.Caption=Close\n");
    writeFile(folder.filePath("vestrima.Italiano.lng"),
              "[Messages]\nMSG_UPLOAD_C=Carica\n"
              "[DeviceConfigurationForm]\nUploadAction.Caption=Scrivi\n");
    // Only the two files written here can be found. A language without a file here, such as the
    // "Deutsch" used below, has no file at all.
    TTranslator::instance().setSearchFolders({folder.path()});
    TScriptedMessageInterface messages;
    TApplicationWindows windows;
    TDeviceConfigurationForm& main = *windows.deviceConfigurationForm;
    auto* upload = main.findChild<QAction*>("UploadAction");
    auto* italiano = main.findChild<QAction*>("Italiano");
    auto* english = main.findChild<QAction*>("English");
    auto* tabs = main.findChild<QTabWidget*>("PageControl");
    const int outputTab = tabs->indexOf(main.findChild<QWidget*>("rGaugeOutputTabSheet"));
    // The toolbar button for the upload action is checked on its own, so the test shows that the
    // button's text follows its action.
    auto* uploadButton = main.findChild<QToolBar*>("ToolBar")->widgetForAction(upload);
    const auto text = [](QWidget* window, const char* name) {
        return window->findChild<QPushButton*>(name)->text();
    };

    main.setLanguage("English");
    QCOMPARE(upload->text(), QString("Write"));
    QCOMPARE(upload->toolTip(), QString("Write to the instrument"));
    QCOMPARE(static_cast<QToolButton*>(uploadButton)->text(), QString("Write"));
    QCOMPARE(tabs->tabText(outputTab), QString("Output"));
    QCOMPARE(italiano->text(), QString("Italian")); // the menu item follows its action
    QCOMPARE(main.findChild<QAction*>("Exit")->text(), QString("Exit"));
    QCOMPARE(main.findChild<QMenu*>("Language")->title(), QString("Language"));
    QCOMPARE(windows.deviceSelectionForm->windowTitle(), QString("Instrument selection"));
    QCOMPARE(text(windows.deviceSelectionForm.get(), "RefreshButton"), QString("Refresh"));
    QCOMPARE(text(windows.serializationForm.get(), "DiscardButton"), QString("Cancel"));
    QCOMPARE(text(windows.aboutForm.get(), "CloseButton"), QString("Close"));
    QVERIFY(english->isChecked());
    QVERIFY(!italiano->isChecked());
    // The chosen language is written to the settings, where readLanguage finds it.
    QCOMPARE(readLanguage(), QString("English"));
    // Messages take text and caption from the file, escapes resolved.
    askMessage(&main, "MSG_UPLOAD");
    QCOMPARE(messages.shown.back().text, QString("Write the configuration?\nSure"));
    QCOMPARE(messages.shown.back().caption, QString("Upload"));

    // The menu item switches; what the Italian file does not mention stays as it was.
    italiano->trigger();
    QVERIFY(italiano->isChecked());
    QVERIFY(!english->isChecked());
    QCOMPARE(readLanguage(), QString("Italiano"));
    QCOMPARE(upload->text(), QString("Scrivi"));
    QCOMPARE(tabs->tabText(outputTab), QString("Output"));
    QCOMPARE(text(windows.aboutForm.get(), "CloseButton"), QString("Close"));
    askMessage(&main, "MSG_UPLOAD");
    // Messages behave differently from controls. A message the Italian file does not name gets an
    // empty text and keeps no English text, while a control it does not name keeps its earlier
    // caption.
    QCOMPARE(messages.shown.back().text, QString());
    QCOMPARE(messages.shown.back().caption, QString("Carica"));

    english->trigger();
    QVERIFY(english->isChecked());
    // Any other name checks "Italiano" and its (missing) file empties the messages.
    main.setLanguage("Deutsch");
    QVERIFY(italiano->isChecked());
    QVERIFY(!english->isChecked());
    QCOMPARE(readLanguage(), QString("Deutsch"));
    // Before the switch to "Deutsch", English had been applied. A language with no file changes no
    // control caption, so the English caption stays.
    QCOMPARE(upload->text(), QString("Write"));
    // A missing language file raises no notice.
    QVERIFY(messages.of(Kind::Notice).isEmpty());

    // A choice that cannot be stored is said, naming the settings file; the window switches.
    const QString settingsFile = QSettings("Tarvik", "Vestrima").fileName();
    // The file must exist to be removed; the earlier language switches wrote it.
    QVERIFY(QFile::remove(settingsFile));
    QVERIFY(QDir().mkpath(settingsFile)); // a folder where the file should be
    english->trigger();
    QVERIFY(english->isChecked());
    QCOMPARE(upload->text(), QString("Write"));
    const auto notices = messages.of(Kind::Notice);
    // The folder is removed before the checks below, so a failing comparison cannot leave it in
    // place to block the settings in later runs.
    QVERIFY(QDir().rmdir(settingsFile));
    QCOMPARE(notices.size(), qsizetype(1));
    // The %1 in MSG_LANGUAGE_NOT_SAVED is replaced by the settings path.
    QCOMPARE(notices.back().text, "Not stored in " + settingsFile);
    QCOMPARE(notices.back().caption, QString("Language"));
}

void TDialogsLanguageTest::shippedLanguageFiles_nameOnlyExistingControls() {
    const QDir dir(QCoreApplication::applicationDirPath());
    const QStringList files = dir.entryList({"vestrima.*.lng"}, QDir::Files);
    QVERIFY2(files.size() >= 2, "the language files are copied beside the programs");
    TTranslator& translator = TTranslator::instance();
    translator.setSearchFolders({dir.path()});
    TApplicationWindows windows;
    const QList<QWidget*> translated = {windows.deviceConfigurationForm.get(),
                                        windows.fwUpdateForm.get(),
                                        windows.deviceSelectionForm.get(),
                                        windows.serializationForm.get(), windows.aboutForm.get()};
    for (const QString& file : files) {
        // The language name is everything between the first dot and the last one. For example,
        // "vestrima.Italiano.lng" gives "Italiano".
        const QString language = file.section('.', 1, -2);
        QVERIFY(!translator.open(language));
        for (QWidget* window : translated) {
            // Every shipped file is checked against each of the five windows. A failure names the
            // file, the window and the entries that matched nothing.
            const QStringList unmatched = unmatchedEntries(translator, window);
            QVERIFY2(unmatched.isEmpty(),
                     qPrintable(file + " [" + window->objectName() + "]: " + unmatched.join(", ")));
        }
    }
}

void TDialogsLanguageTest::errorDisplay_showsErrorTextAndEventIsDropped() {
    TScriptedMessageInterface messages;
    TFailingObject target;
    QEvent failing(QEvent::User);
    // The application catches the exception the handler throws and shows it as an error, and the
    // event counts as not handled.
    QVERIFY(!QCoreApplication::sendEvent(&target, &failing));
    QEvent silent(QEvent::Type(QEvent::User + 1));
    // The int that is thrown has no text, yet it must still produce an error entry.
    QCoreApplication::sendEvent(&target, &silent);
    const auto errors = messages.of(Kind::Error);
    QCOMPARE(errors.size(), 2);
    QCOMPARE(errors[0].text, QString("Unable to write"));
    QCOMPARE(errors[1].text, QString()); // an error without a message shows an empty box

    // A handler wrapped for its signal reports the same way and the caller goes on.
    bool after = false;
    // The wrapper that guarded returns catches the error thrown inside it, shows the error and
    // returns normally. The caller therefore reaches the next statement.
    guarded([] { throw TError("Unable to complete L command"); })();
    after = true;
    QVERIFY(after);
    QCOMPARE(messages.of(Kind::Error).back().text, QString("Unable to complete L command"));
}

// The test runs under the program's own application class and not the plain test main. The error
// display checked above is part of that class's handling of events.
int main(int argc, char** argv) {
    TVestrimaApplication app(argc, argv);
    TDialogsLanguageTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_dialogs_language.moc"
