/*
 * Checks translateForm and TTranslator against a small window holding one control of each kind a
 * language file addresses. Each test writes a language file into a temporary folder that the
 * shared translator searches, opens it, translates a fresh window and checks what the controls
 * then show. The cases cover file and Qt property names, list entries split at bars, combo boxes
 * that keep their item data and selection, entries that cannot apply (which unmatchedEntries lists
 * in file order), the window title, finding the section by object name, switching files, and the
 * shipped English and Italian files.
 */
#include "i18n/translator.h"
#include "ui/translate_form.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

namespace {

// A small window with one control of each kind the language files address.
class TTestForm : public QMainWindow {
    Q_OBJECT

public:
    // Object names are the keys the language files use; every control starts with a text of its
    // own, so both a change and the lack of one can be seen.
    TTestForm() {
        setObjectName("TestForm");
        setWindowTitle("Finestra");
        auto* central = new QWidget(this);
        auto* layout = new QVBoxLayout(central);
        setCentralWidget(central);

        uploadAction = new QAction("Upload", this);
        uploadAction->setObjectName("UploadAction");
        uploadAction->setToolTip("Upload");
        auto* bar = addToolBar("tools");
        bar->addAction(uploadAction);
        // The button the toolbar made for the action, used to check that action texts reach it.
        uploadToolButton = qobject_cast<QToolButton*>(bar->widgetForAction(uploadAction));
        fileMenu = menuBar()->addMenu("File");
        fileMenu->setObjectName("FileMenu");
        languageMenu = fileMenu->addMenu("Lingua");
        languageMenu->setObjectName("Language");
        // The same action also sits in the File menu, so one entry must reach both places.
        fileMenu->addAction(uploadAction);

        button = add<QPushButton>(layout, "OkButton", "Ok");
        label = add<QLabel>(layout, "SelectFileLabel", "Selezionare");
        check = add<QCheckBox>(layout, "AlarmCheckBox", "Allarme");
        radio = add<QRadioButton>(layout, "TenLedRadioButton", "10 Led");
        group = new QGroupBox("Opzioni", central);
        group->setObjectName("GroupBox2");
        layout->addWidget(group);
        edit = new QLineEdit("0", central);
        edit->setObjectName("PathEdit");
        layout->addWidget(edit);
        memo = new QPlainTextEdit(central);
        memo->setObjectName("NotesMemo");
        layout->addWidget(memo);
        list = new QListWidget(central);
        list->setObjectName("PortList");
        list->addItems({"a", "b", "c"});
        layout->addWidget(list);

        combo = new QComboBox(central);
        combo->setObjectName("MeasureUnitComboBox");
        // Item data 10 and 20, with the second item selected, must survive a translation of the
        // item texts.
        combo->addItem("Input", 10);
        combo->addItem("Custom", 20);
        combo->setCurrentIndex(1);
        layout->addWidget(combo);

        tabs = new QTabWidget(central);
        tabs->setObjectName("PageControl");
        inputPage = new QWidget;
        inputPage->setObjectName("rGaugeInputTabSheet");
        tabs->addTab(inputPage, "Ingresso");
        auto* outputPage = new QWidget;
        outputPage->setObjectName("rGaugeOutputTabSheet");
        tabs->addTab(outputPage, "Uscita");
        // This label's parent is the second tab page, not the central widget, so translation must
        // reach controls on tab pages.
        pageLabel = new QLabel("KP", outputPage);
        pageLabel->setObjectName("KpSpinEditLabel");
        layout->addWidget(tabs);
    }

    // Makes a control of type T with its starting text on the central widget, names it and adds it
    // to the layout.
    template <class T> T* add(QVBoxLayout* layout, const char* name, const char* text) {
        auto* w = new T(text, centralWidget());
        w->setObjectName(name);
        layout->addWidget(w);
        return w;
    }

    QAction* uploadAction;
    QToolButton* uploadToolButton;
    QMenu* fileMenu;
    QMenu* languageMenu;
    QPushButton* button;
    QLabel* label;
    QCheckBox* check;
    QRadioButton* radio;
    QGroupBox* group;
    QLineEdit* edit;
    QPlainTextEdit* memo;
    QListWidget* list;
    QComboBox* combo;
    QTabWidget* tabs;
    QWidget* inputPage;
    QLabel* pageLabel;
};

QStringList comboItems(const QComboBox* c) {
    QStringList items;
    for (int i = 0; i < c->count(); ++i)
        items.append(c->itemText(i));
    return items;
}

// Joins the texts a user sees into one string, so a single comparison catches any change to any of
// them.
QString shownTexts(const TTestForm& f) {
    return QStringList({f.windowTitle(), f.button->text(), f.label->text(), f.check->text(),
                        f.group->title(), f.tabs->tabText(0), f.uploadAction->text(),
                        comboItems(f.combo).join('|')})
        .join(';');
}

} // namespace

class TranslateFormTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    // One translator for the whole test program; its search folder is set once, in initTestCase.
    TTranslator translator;
    std::unique_ptr<TTestForm> form;

    // Writes the file under the name the translator looks for in its folder and opens it; open()
    // returns false on success, as the check shows.
    void open(const QByteArray& contents, const QString& language = "English") {
        QFile f(QDir(dir.path()).filePath("vestrima." + language + ".lng"));
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(contents);
        f.close();
        QVERIFY(!translator.open(language));
    }

private slots:
    void initTestCase() {
        QVERIFY(dir.isValid());
        translator.setSearchFolders({dir.path()});
    }
    // Every test gets a new window, so texts set by one test cannot show in the next.
    void init() { form = std::make_unique<TTestForm>(); }
    void cleanup() { form.reset(); }

    // Keys use the language files' own property names (Caption, Hint, Text) or Qt's (title,
    // toolTip, placeholderText), in any letter case; shown names the text that must change. A
    // combo box's Text goes to its placeholder.
    void fileAndQtPropertyNamesReachWhatTheUserSees_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("shown");
        QTest::newRow("button caption") << "OkButton.Caption"
                                        << "button";
        QTest::newRow("label caption") << "SelectFileLabel.caption"
                                       << "label";
        QTest::newRow("check box caption") << "AlarmCheckBox.CAPTION"
                                           << "check";
        QTest::newRow("radio button caption") << "TenLedRadioButton.Caption"
                                              << "radio";
        QTest::newRow("group box caption") << "GroupBox2.Caption"
                                           << "group";
        QTest::newRow("group box Qt title") << "groupbox2.Title"
                                            << "group";
        QTest::newRow("tab page caption") << "rGaugeInputTabSheet.Caption"
                                          << "tab";
        QTest::newRow("action caption") << "UploadAction.Caption"
                                        << "action";
        QTest::newRow("action Qt text") << "uploadaction.TEXT"
                                        << "action";
        QTest::newRow("menu caption") << "Language.Caption"
                                      << "menu";
        QTest::newRow("menu Qt title") << "FileMenu.title"
                                       << "file menu";
        QTest::newRow("button hint") << "OkButton.Hint"
                                     << "button tip";
        QTest::newRow("button Qt toolTip") << "OkButton.tooltip"
                                           << "button tip";
        QTest::newRow("action hint") << "UploadAction.Hint"
                                     << "action tip";
        QTest::newRow("edit text") << "PathEdit.Text"
                                   << "edit";
        QTest::newRow("edit Qt placeholder") << "PathEdit.placeholderText"
                                             << "placeholder";
        QTest::newRow("label text") << "SelectFileLabel.Text"
                                    << "label";
        QTest::newRow("memo text") << "NotesMemo.Text"
                                   << "memo";
        QTest::newRow("combo box text") << "MeasureUnitComboBox.Text"
                                        << "combo placeholder";
        QTest::newRow("label on a page") << "KpSpinEditLabel.Caption"
                                         << "page label";
    }
    void fileAndQtPropertyNamesReachWhatTheUserSees() {
        QFETCH(QString, key);
        QFETCH(QString, shown);
        // The C++ "\\n" puts a backslash and an n into the value, and the real newline after it
        // ends the line.
        open("[TestForm]\n" + key.toUtf8() + "=New | text\\n\n");
        translateForm(translator, form.get());
        const TTestForm& f = *form;
        const QHash<QString, QString> seen = {
            {"button", f.button->text()},
            {"label", f.label->text()},
            {"check", f.check->text()},
            {"radio", f.radio->text()},
            {"group", f.group->title()},
            {"tab", f.tabs->tabText(0)},
            {"action", f.uploadAction->text()},
            {"menu", f.languageMenu->title()},
            {"file menu", f.fileMenu->title()},
            {"button tip", f.button->toolTip()},
            {"action tip", f.uploadAction->toolTip()},
            {"edit", f.edit->text()},
            {"placeholder", f.edit->placeholderText()},
            {"memo", f.memo->toPlainText()},
            {"combo placeholder", f.combo->placeholderText()},
            {"page label", f.pageLabel->text()},
        };
        // Window entries are used verbatim: the bar and the backslash stay.
        QCOMPARE(seen.value(shown), QStringLiteral("New | text\\n"));
        // Every entry applied, so none is left unmatched.
        QVERIFY(unmatchedEntries(translator, form.get()).isEmpty());
    }

    void actionTextReachesMenuItemAndToolButton() {
        open("[TestForm]\nUploadAction.Caption=Send\nUploadAction.Hint=Write to the instrument\n");
        translateForm(translator, form.get());
        QCOMPARE(form->uploadToolButton->text(), QStringLiteral("Send"));
        QCOMPARE(form->uploadToolButton->toolTip(), QStringLiteral("Write to the instrument"));
        QVERIFY(form->fileMenu->actions().contains(form->uploadAction));
    }

    // Items and Lines entries split at bars, whatever their third part (x for the list), and Lines
    // are joined with newlines in the memo; a Caption with the same value keeps its bars.
    void listEntrySplitsAtBarsWhileCaptionKeepsThem() {
        open("[TestForm]\n"
             "MeasureUnitComboBox.Items.Strings=Input|Custom unit\n"
             "OkButton.Caption=Input|Custom unit\n"
             "PortList.Items.x=one|two|\n"
             "NotesMemo.Lines.Text=first|second\n");
        translateForm(translator, form.get());
        QCOMPARE(comboItems(form->combo), QStringList({"Input", "Custom unit"}));
        QCOMPARE(form->button->text(), QStringLiteral("Input|Custom unit"));
        QCOMPARE(form->list->count(), 2); // a final bar adds no empty item
        QCOMPARE(form->list->item(1)->text(), QStringLiteral("two"));
        QCOMPARE(form->memo->toPlainText(), QStringLiteral("first\nsecond"));
    }

    void comboItemsKeepTheirDataAndTheSelectionWithoutAChangeSignal() {
        // The spy is made before the translation, so any change signal it sends is counted.
        QSignalSpy changed(form->combo, &QComboBox::currentIndexChanged);
        open("[TestForm]\nMeasureUnitComboBox.Items.Strings=Ingresso|Personalizzata|Terza\n");
        translateForm(translator, form.get());
        QCOMPARE(comboItems(form->combo), QStringList({"Ingresso", "Personalizzata", "Terza"}));
        QCOMPARE(form->combo->currentIndex(), 1);
        QCOMPARE(form->combo->itemData(1).toInt(), 20);
        QCOMPARE(changed.count(), 0);

        // Fewer items than the selected index: nothing stays selected.
        open("[TestForm]\nMeasureUnitComboBox.Items.Strings=Only\n");
        // The third item is selected first, so the selection lies beyond the single new item.
        form->combo->setCurrentIndex(2);
        translateForm(translator, form.get());
        QCOMPARE(comboItems(form->combo), QStringList({"Only"}));
        QCOMPARE(form->combo->currentIndex(), -1);
    }

    void entriesThatCannotApplyAreSkippedAndTheRestStillApply() {
        // Taken before translating, so the final comparison shows that only the check box changed.
        const QString before = shownTexts(*form);
        open("[TestForm]\n"
             "NoSuchButton.Caption=x\n"
             "OkButton.NoSuchProperty=x\n"
             "OkButton.Items.Strings=a|b\n"    // not a list
             "MeasureUnitComboBox.Items=a|b\n" // a list needs the third part
             "PathEdit.readOnly=true\n"        // not a text property
             "PathEdit.Caption=x\n"            // an edit has no caption
             "OkButton=x\n"                    // no "."
             "a line without an equals sign\n"
             "AlarmCheckBox.Caption=Alarm\n");
        translateForm(translator, form.get());
        QCOMPARE(form->check->text(), QStringLiteral("Alarm"));
        QCOMPARE(form->button->text(), QStringLiteral("Ok"));
        QCOMPARE(comboItems(form->combo), QStringList({"Input", "Custom"}));
        QVERIFY(!form->edit->isReadOnly());
        QCOMPARE(shownTexts(*form), QString(before).replace("Allarme", "Alarm"));
        // The entries that could not apply, in file order, named by the key of each line or by the
        // whole line when it has no "=".
        QCOMPARE(
            unmatchedEntries(translator, form.get()),
            QStringList({"NoSuchButton.Caption", "OkButton.NoSuchProperty",
                         "OkButton.Items.Strings", "MeasureUnitComboBox.Items", "PathEdit.readOnly",
                         "PathEdit.Caption", "OkButton", "a line without an equals sign"}));
    }

    void formTitleSetsTheCaptionOnlyWhenPresent() {
        // No FormTitle entry: the window keeps its own title.
        open("[TestForm]\nOkButton.Caption=OK\n");
        translateForm(translator, form.get());
        QCOMPARE(form->windowTitle(), QStringLiteral("Finestra"));

        // Section and key are matched whatever their case.
        open("[testform]\nformtitle=Window\n");
        translateForm(translator, form.get());
        QCOMPARE(form->windowTitle(), QStringLiteral("Window"));
    }

    void laterEntryWinsAndSectionIsFoundByObjectName() {
        // Only the section named by the window is read, and of two spellings of one key the later
        // wins here, unlike TIniFile::readString, which returns the first.
        open("[OtherForm]\nOkButton.Caption=wrong window\n"
             "[TestForm]\nOkButton.Caption=first\nokbutton.caption=second\n");
        translateForm(translator, form.get());
        QCOMPARE(form->button->text(), QStringLiteral("second"));
    }

    void windowWithoutObjectNameReadsItsClassSection() {
        // A plain QWidget with no object name reads the section of its class name; the test window
        // reads TestForm with or without its object name.
        QWidget plain;
        QCOMPARE(TTranslator::sectionOf(&plain), QStringLiteral("QWidget"));
        QCOMPARE(TTranslator::sectionOf(form.get()), QStringLiteral("TestForm"));
        form->setObjectName(QString());
        QCOMPARE(TTranslator::sectionOf(form.get()), QStringLiteral("TestForm"));
    }

    void switchingToAFileWithoutTheSectionKeepsTheWindowTexts() {
        open("[TestForm]\nFormTitle=Window\nOkButton.Caption=OK\n", "English");
        translateForm(translator, form.get());
        const QString english = shownTexts(*form);
        // The Italian file has no TestForm section, so every text stays as the English file left
        // it.
        open("[Messages]\nMSG_LIN=Limiti\n", "Italiano");
        translateForm(translator, form.get());
        QCOMPARE(shownTexts(*form), english);

        // No file at all (an unreadable one): nothing changes either.
        QVERIFY(QDir(dir.path()).mkdir("vestrima.Broken.lng"));
        QVERIFY(translator.open("Broken"));
        translateForm(translator, form.get());
        QCOMPARE(shownTexts(*form), english);
    }

    // The shipped files lie beside the executables, where the program looks for them.
    void shippedFilesHaveEveryMessage_data() {
        QTest::addColumn<QString>("language");
        QTest::newRow("English") << "English";
        QTest::newRow("Italiano") << "Italiano";
    }
    void shippedFilesHaveEveryMessage() {
        QFETCH(QString, language);
        TTranslator shipped;
        // The shipped file must exist where fileName() says; the failure message names that path.
        QVERIFY2(QFile::exists(shipped.fileName(language)), qPrintable(shipped.fileName(language)));
        QVERIFY(!shipped.open(language));
        // Every message key with the key of its caption ("" for texts shown in a label or on
        // the buttons of the boxes).
        const std::pair<const char*, const char*> keys[] = {
            {"MSG_CHECK_DEVICE", "MSG_CHECK_DEVICE_C"},
            {"MSG_LIN", "MSG_LIN_C"},
            {"MSG_INPUT_CAL_0V", "MSG_INPUT_CAL"},
            {"MSG_INPUT_CAL_0mA", "MSG_INPUT_CAL"},
            {"MSG_INPUT_CAL_4mA", "MSG_INPUT_CAL"},
            {"MSG_INPUT_CAL_10V", "MSG_INPUT_CAL"},
            {"MSG_INPUT_CAL_20mA", "MSG_INPUT_CAL"},
            {"MSG_ERROR_INTEGER", "MSG_ERROR_INTEGER_C"},
            {"MSG_ERROR_INT", "MSG_ERROR_INT_C"},
            {"MSG_FLOW_CAL", "MSG_FLOW_CAL_C"},
            {"MSG_OTHER_INSTRUMENT", "MSG_OTHER_INSTRUMENT_CAL_C"},
            {"MSG_SERIALIZATION", "MSG_SERIALIZATION_C"},
            {"MSG_SERIAL_RANGE", "MSG_SERIAL_RANGE_C"},
            {"MSG_OVER_MAX", "MSG_OVER_MAX_C"},
            {"MSG_UPLOAD", "MSG_UPLOAD_C"},
            {"MSG_UPLOAD_START_DEMO", "MSG_UPLOAD_START_DEMO_C"},
            {"MSG_UNSENT_EDITS", "MSG_UNSENT_EDITS_C"},
            {"MSG_UPLOAD_NOT_NOW", "MSG_UPLOAD_NOT_NOW_C"},
            {"MSG_WRONG_PASSWORD", "MSG_WRONG_PASSWORD_C"},
            {"MSG_UPLOAD_WRITTEN", ""},
            {"MSG_UPLOAD_STORED", ""},
            {"MSG_FOOTER_CONNECTED", ""},
            {"MSG_FOOTER_SERVICE", ""},
            {"MSG_OTHER_DEVICE", "MSG_OTHER_DEVICE_C"},
            {"MSG_FW_FORCE", "MSG_FW_FORCE_C"},
            {"MSG_STEP_1", "MSG_STEP_C"},
            {"MSG_STEP_2", "MSG_STEP_C"},
            {"MSG_DISCONNECT_DEV", "MSG_DISCONNECT_DEV_C"},
            {"MSG_CONNECT_DEV", "MSG_CONNECT_DEV_C"},
            {"MSG_FW_ERROR", "MSG_FW_ERROR_C"},
            {"MSG_FW_DEVICE", "MSG_FW_DEVICE_C"},
            {"MSG_PAUSE", ""},
            {"MSG_LOAD_OK", ""},
            {"MSG_READ_FAILED", "MSG_READ_FAILED_C"},
            {"SW_VERSION", ""},
            {"BUTTON_YES", ""},
            {"BUTTON_NO", ""},
            {"BUTTON_OK", ""},
            {"BUTTON_CANCEL", ""},
            {"BUTTON_UPLOAD", ""},
            {"BUTTON_DISCARD", ""},
        };
        QStringList missing;
        for (const auto& [key, caption] : keys) {
            // Every message key and its caption key must have a text; an empty caption key stands
            // for none and is skipped.
            for (const QString& k : {QString(key), QString(caption)}) {
                if (!k.isEmpty() && shipped.message(k).isEmpty())
                    missing.append(k);
            }
        }
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(", ")));

        const QStringList windows = {"DeviceConfigurationForm", "DeviceSelectionForm",
                                     "FwUpdateForm", "SerializationForm", "AboutForm"};
        for (const QString& w : windows) {
            // Each main window needs a FormTitle and at least one other entry.
            QVERIFY2(shipped.file()->value(w, "FormTitle").has_value(), qPrintable(w));
            QVERIFY2(shipped.file()->entries(w).size() > 1, qPrintable(w));
        }
        QVERIFY(!shipped.file()->hasSection("NoDeviceFoundForm"));
    }

    void shippedFilesTranslateTheSameControls() {
        TTranslator english;
        TTranslator italian;
        QVERIFY(!english.open("English"));
        QVERIFY(!italian.open("Italiano"));
        // The accents of the Italian file survive (it is UTF-8 with a byte-order mark).
        QCOMPARE(italian.file()->readString("DeviceConfigurationForm", "Psw1Action.Caption"),
                 QStringLiteral("&Password di 1° livello"));
        QVERIFY(italian.message("MSG_UPLOAD_START_DEMO").contains(QStringLiteral("modalità")));
        // Both files carry the same keys in every section, the messages included, so a text added
        // to one language is not missing from the other.
        for (const QString& section : english.file()->sections()) {
            QStringList en = english.file()->keys(section);
            QStringList it = italian.file()->keys(section);
            // Keys are compared in lower case and sorted, since lookups ignore case;
            // removeDuplicates returns how many it dropped, so any key twice in a section fails
            // and names that section.
            for (QStringList* l : {&en, &it}) {
                for (QString& k : *l)
                    k = k.toLower();
                l->sort();
                QVERIFY2(l->removeDuplicates() == 0, qPrintable(section));
            }
            QCOMPARE(en, it);
        }
        // The section lists must match in order as well as in content.
        QCOMPARE(english.file()->sections(), italian.file()->sections());
    }
};

// Creates the application the widgets need and runs every private slot in turn.
QTEST_MAIN(TranslateFormTest)
#include "translate_form_test.moc"
