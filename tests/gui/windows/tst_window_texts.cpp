// Every window's texts in both languages: no caption is cut off by the control or the window
// around it (this binary also runs at twice the scale), and the toolkit's own dialogs and
// buttons speak the program's language.

#include "support/window_fixture.h"

#include "i18n/language_setting.h"
#include "i18n/translator.h"
#include "ui/about_form.h"
#include "ui/application.h"
#include "ui/calibration_details_form.h"
#include "ui/fw_update_form.h"
#include "ui/history_form.h"
#include "ui/history_view.h"
#include "ui/message_interface.h"
#include "ui/serialization_form.h"
#include "ui/toolkit_language.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QRadioButton>
#include <QTabWidget>
#include <QToolButton>
#include <QtTest>

using vsim::Model;

// Checks the program's windows in each language as a Qt Test suite. Each data function feeds rows
// of language, model or save mode to its test. The test builds the fixture's windows on simulated
// ports, writes the language and connects, then shows tabs or dialogs and gathers every caption
// clippedTexts finds too wide, so one failure message names all offenders. Other tests compare
// shown texts with TTranslator messages or Qt's own translations. Q_DECLARE_METATYPE lets Model
// travel in a QTest data column.
Q_DECLARE_METATYPE(Model)

namespace {

// The captions of the window's shown labels, buttons and boxes that do not fit their control.
QStringList clippedTexts(QWidget* window) {
    // Each offender becomes one line such as OkButton "OK" (40 of 52 px), giving the control's
    // width first and the width it needs second.
    QStringList clipped;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        // Hidden widgets are skipped, along with tool buttons, which never reach the width check.
        if (!w->isVisible() || qobject_cast<QToolButton*>(w))
            continue;
        QString text;
        int needed = 0;
        // A word-wrapping label matches no branch, so its text stays empty and the check below
        // skips it.
        if (auto* label = qobject_cast<QLabel*>(w); label && !label->wordWrap()) {
            text = label->text();
            needed = label->sizeHint().width();
        } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            text = button->text();
            needed = button->sizeHint().width();
            // A push button's hint keeps a minimum width beyond its text; the text is what
            // must fit.
            if (!qobject_cast<QCheckBox*>(w) && !qobject_cast<QRadioButton*>(w))
                needed = std::min(
                    needed, w->fontMetrics().horizontalAdvance(QString(text).remove(u'&')) + 8);
        } else if (auto* box = qobject_cast<QGroupBox*>(w)) {
            text = box->title();
            // The ampersand is removed because it marks a mnemonic and is not drawn; the same 8 px
            // margin is added.
            needed = w->fontMetrics().horizontalAdvance(QString(text).remove(u'&')) + 8;
        }
        // Controls with an empty caption are never reported.
        if (text.isEmpty())
            continue;
        // Inside the window as well as inside its control.
        const QRect shown = QRect(w->mapTo(window, QPoint(0, 0)), w->size());
        if (w->width() < needed || shown.right() > window->width())
            clipped << QString("%1 \"%2\" (%3 of %4 px)")
                           .arg(w->objectName(), text)
                           .arg(w->width())
                           .arg(needed);
    }
    return clipped;
}

} // namespace

class TWindowTextsTest : public QObject {
    Q_OBJECT

private slots:
    void mainWindow_noCaptionIsCutOff_data();
    void mainWindow_noCaptionIsCutOff();
    void dialogs_noCaptionIsCutOff_data();
    void dialogs_noCaptionIsCutOff();
    void fwUpdate_statusTextsAreShownWhole_data();
    void fwUpdate_statusTextsAreShownWhole();
    void italian_noEnglishLeftInTheWindows();
    void toolkit_speaksTheProgramsLanguage();
    void fileDialog_wordsComeFromTheLanguageFile_data();
    void fileDialog_wordsComeFromTheLanguageFile();
};

// Two languages times three models give six rows; the entry is the list text the selection dialog
// shows for COM3 with that model.
void TWindowTextsTest::mainWindow_noCaptionIsCutOff_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<Model>("model");
    QTest::addColumn<QString>("entry");
    for (const char* language : {"English", "Italiano"}) {
        QTest::addRow("%s R-GAUGE", language) << language << Model::RGauge << "COM3 - R-GAUGE";
        QTest::addRow("%s K-BAROSTAT", language)
            << language << Model::KBarostat << "COM3 - K-BAROSTAT";
        QTest::addRow("%s N-TIDE", language) << language << Model::NTide << "COM3 - N-TIDE";
    }
}

// Every tab of the model, the development level showing them all, filled from the instrument.
void TWindowTextsTest::mainWindow_noCaptionIsCutOff() {
    QFETCH(QString, language);
    QFETCH(Model, model);
    QFETCH(QString, entry);
    TSimulatedPorts ports;
    ports.add("COM3", model);
    TWindowsUnderTest w({"-sviluppo"});
    QVERIFY(writeLanguage(language));
    QVERIFY(w.connectTo(entry));
    auto* tabs = w.control<QTabWidget>("PageControl");
    for (int i = 0; i < tabs->count(); ++i) {
        // Hidden tabs are skipped, and their pages are never made current.
        if (!tabs->isTabVisible(i))
            continue;
        tabs->setCurrentIndex(i);
        // The short wait lets the event loop handle the page switch so sizes are read after
        // layout.
        QTest::qWait(20);
        // The whole main window is checked, so controls outside the page count too.
        const QStringList clipped = clippedTexts(&w.main());
        QVERIFY2(clipped.isEmpty(),
                 qPrintable(tabs->widget(i)->objectName() + ": " + clipped.join("; ")));
    }

    // Captions that fit may still crowd what stands beside them.
    if (model == Model::NTide) {
        tabs->setCurrentWidget(w.control("nTideInputTabSheet"));
        QTest::qWait(20);
        // Each flow heading ends well before the next one begins.
        const char* const headings[] = {"LinLwLeftLabel", "LinHiLeftLabel", "LinLwRightLabel",
                                        "LinHiRightLabel"};
        // Only the three neighbouring pairs are compared; the last heading has no successor.
        for (int h = 0; h + 1 < 4; ++h) {
            auto* heading = w.control<QLabel>(headings[h]);
            // The end of the drawn text is measured, not the label's width, so a wide label with
            // short text does not count as crowding.
            const int textEnd =
                heading->x() + heading->fontMetrics().horizontalAdvance(heading->text());
            const int gap = w.control(headings[h + 1])->x() - textEnd;
            // The gap must be at least two average character widths, e.g. 14 px for a 7 px
            // average.
            QVERIFY2(gap >= heading->fontMetrics().averageCharWidth() * 2,
                     qPrintable(QString("%1: %2 px").arg(headings[h]).arg(gap)));
        }
    } else {
        // Every model other than N-TIDE is checked on the same configuration page.
        tabs->setCurrentWidget(w.control("rGaugeConfigurationTabSheet"));
        QTest::qWait(20);
        // The unit box shows a unit of ten characters whole, whatever the caption beside it.
        auto* unit = w.control<QLineEdit>("UnitMeasureEdit");
        // The same 8 px margin as in clippedTexts is added to the ten characters' advance.
        QVERIFY(unit->width() >= unit->fontMetrics().horizontalAdvance("kg/cm2 rel") + 8);
    }
}

void TWindowTextsTest::dialogs_noCaptionIsCutOff_data() {
    QTest::addColumn<QString>("language");
    QTest::newRow("English") << "English";
    QTest::newRow("Italiano") << "Italiano";
}

void TWindowTextsTest::dialogs_noCaptionIsCutOff() {
    QFETCH(QString, language);
    TSimulatedPorts ports;
    ports.add("COM3", Model::NTide);
    TWindowsUnderTest w({"-update"});
    QVERIFY(writeLanguage(language));
    QVERIFY(w.connectTo("COM3 - N-TIDE"));
    THistoryView historyView(w.main());
    THistoryForm history(w.main(), historyView);
    TCalibrationDetailsForm details(&w.main(), 1);
    QWidget* const dialogs[] = {&w.selection(),
                                w.windows.aboutForm.get(),
                                w.windows.serializationForm.get(),
                                w.windows.fwUpdateForm.get(),
                                &history,
                                &details};
    for (QWidget* dialog : dialogs) {
        // The firmware window gets a worker and a model before it is shown; the worker is cleared
        // again after the loop.
        if (dialog == w.windows.fwUpdateForm.get()) {
            w.windows.fwUpdateForm->setWorker(w.main().currentCommThread());
            w.windows.fwUpdateForm->prepare(TModelKind::NTide);
        }
        dialog->show();
        QTest::qWait(20);
        const QStringList clipped = clippedTexts(dialog);
        // Each dialog is hidden before the verdict, so a failing one does not stay shown.
        dialog->hide();
        QVERIFY2(clipped.isEmpty(), qPrintable(dialog->objectName() + ": " + clipped.join("; ")));
    }
    w.windows.fwUpdateForm->setWorker(nullptr);
}

void TWindowTextsTest::fwUpdate_statusTextsAreShownWhole_data() {
    QTest::addColumn<QString>("language");
    QTest::newRow("English") << "English";
    QTest::newRow("Italiano") << "Italiano";
}

// The firmware window's status line takes texts of every length while the update runs: each
// one is shown whole, descenders included, above the progress bar and inside the window.
void TWindowTextsTest::fwUpdate_statusTextsAreShownWhole() {
    QFETCH(QString, language);
    TSimulatedPorts ports;
    ports.add("COM3", Model::RGauge);
    TWindowsUnderTest w({"-update"});
    QVERIFY(writeLanguage(language));
    QVERIFY(w.connectTo("COM3 - R-GAUGE"));
    TFwUpdateForm& form = *w.windows.fwUpdateForm;
    form.setWorker(w.main().currentCommThread());
    form.prepare(TModelKind::RGauge);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    auto* status = form.findChild<QLabel*>("Label1");
    auto* bar = form.findChild<QWidget*>("LoadingProgressBar");
    QStringList cut;
    // Status texts of different lengths are set one after another on the same label.
    for (const char* key : {"MSG_LOAD_OK", "MSG_PAUSE", "MSG_WAIT_LOADER", "MSG_FW_READ_BACK"}) {
        const QString text = TTranslator::instance().message(key);
        status->setText(text);
        QTest::qWait(20);
        const QRect room = status->contentsRect();
        // The very tall rectangle lets only the width limit the wrapping. With 300x32 px of room
        // and a text that wraps into three 16 px lines, needed is 48 px high and the key is
        // reported.
        const QRect needed = status->fontMetrics().boundingRect(
            QRect(0, 0, room.width(), 100000), int(status->alignment()) | Qt::TextWordWrap, text);
        const QRect shown(status->mapTo(&form, QPoint(0, 0)), status->size());
        // The label must also end above the bar's top edge and stay inside the form.
        if (needed.height() > room.height() || needed.width() > room.width() ||
            shown.bottom() >= bar->y() || shown.right() >= form.width())
            cut << QString("%1 (%2x%3 px in %4x%5)")
                       .arg(key)
                       .arg(needed.width())
                       .arg(needed.height())
                       .arg(room.width())
                       .arg(room.height());
    }
    form.hide();
    // The form lets go of the worker before the verdict, so a failure does not leave it attached.
    form.setWorker(nullptr);
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join("; ")));
}

// Texts that stayed English in the Italian windows: the scan's title, the measuring unit's
// choices, the flow page's point count and the date fields of the calibration details.
void TWindowTextsTest::italian_noEnglishLeftInTheWindows() {
    TSimulatedPorts ports;
    ports.add("COM3", Model::NTide);
    ports.addSilent("COM4"); // keeps the scan going for a reply time-out
    TWindowsUnderTest w;
    QVERIFY(writeLanguage("Italiano"));
    QStringList scanTitles;
    QTimer watch;
    // Every millisecond the timer records the selection window's title, only while the scan bar is
    // shown and only once per distinct title.
    watch.setInterval(1);
    connect(&watch, &QTimer::timeout, this, [&] {
        if (w.in<QWidget>(&w.selection(), "ScanProgressBar")->isVisible() &&
            !scanTitles.contains(w.selection().windowTitle()))
            scanTitles << w.selection().windowTitle();
    });
    watch.start();
    QVERIFY(w.connectTo("COM3 - N-TIDE"));
    watch.stop();

    QStringList english;
    const TTranslator& t = TTranslator::instance();
    // The scan must show exactly one title, and it must begin with the translated scanning text.
    QCOMPARE(scanTitles.size(), 1);
    QVERIFY(scanTitles.front().startsWith(t.message("MSG_SCANNING_C")));
    if (scanTitles.front().contains("Scanning"))
        english << scanTitles;
    auto* unit = w.control<QComboBox>("MeasureUnitComboBox");
    for (int i = 0; i < unit->count(); ++i) {
        // These two English unit names must not remain among the choices.
        if (unit->itemText(i) == "Input" || unit->itemText(i) == "Custom")
            english << unit->itemText(i);
    }
    if (w.control<QLabel>("LinPointLabel")->text() == "Lin. point")
        english << "Lin. point";
    TCalibrationDetailsForm details(&w.main(), 1);
    details.show();
    for (const char* name : {"ReferenceDueEdit", "NextCalibrationEdit"}) {
        const QString shown = details.findChild<QLineEdit*>(name)->placeholderText();
        // An empty placeholder counts as untranslated as well as the English date pattern.
        if (shown.isEmpty() || shown == "YYYY-MM-DD")
            english << QString("%1 \"%2\"").arg(name, shown);
    }
    details.hide();
    // English is written back before the verdict, so the setting is restored even when the check
    // fails.
    QVERIFY(writeLanguage("English"));
    QVERIFY2(english.isEmpty(), qPrintable(english.join("; ")));
}

void TWindowTextsTest::toolkit_speaksTheProgramsLanguage() {
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    // The test is skipped rather than failed when Qt's Italian translation file is absent.
    if (!QFile::exists(folder + "/qtbase_it.qm"))
        QSKIP("Qt's Italian translation (qt6-translations-l10n) is not installed");
    // The Cancel text is looked up in the toolkit's platform-theme context, which Qt uses for its
    // standard buttons.
    const auto cancel = [] { return QCoreApplication::translate("QPlatformTheme", "Cancel"); };
    QVERIFY(applyToolkitLanguage("Italiano"));
    QCOMPARE(cancel(), QString("Annulla"));
    QVERIFY(applyToolkitLanguage("English"));
    QCOMPARE(cancel(), QString("Cancel"));
}

void TWindowTextsTest::fileDialog_wordsComeFromTheLanguageFile_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<bool>("save");
    QTest::newRow("English open") << "English" << false;
    QTest::newRow("Italiano open") << "Italiano" << false;
    QTest::newRow("Italiano save") << "Italiano" << true;
}

// The toolkit's own file dialog, as the program opens it.
void TWindowTextsTest::fileDialog_wordsComeFromTheLanguageFile() {
    QFETCH(QString, language);
    QFETCH(bool, save);
    QVERIFY(!TTranslator::instance().open(language));
    QTemporaryDir folder;
    QHash<int, QString> labels;
    // The dialog call below blocks in its own event loop, so this zero-delay timer runs while the
    // dialog is open, reads five labels and rejects it.
    QTimer::singleShot(0, this, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        for (auto which : {QFileDialog::LookIn, QFileDialog::FileName, QFileDialog::FileType,
                           QFileDialog::Accept, QFileDialog::Reject})
            labels.insert(int(which), dialog->labelText(which));
        dialog->reject();
    });
    const QString chosen =
        save ? messages().saveFileName(nullptr, "x", folder.path(), "Configuration (*.cfg)", "cfg")
             : messages().openFileName(nullptr, "x", folder.path(), "Configuration (*.cfg)", "cfg");
    // Rejecting the dialog must yield an empty file name.
    QVERIFY(chosen.isEmpty());
    const TTranslator& t = TTranslator::instance();
    QCOMPARE(labels.value(QFileDialog::Accept), t.message(save ? "BUTTON_SAVE" : "BUTTON_OPEN"));
    QCOMPARE(labels.value(QFileDialog::Reject), t.message("BUTTON_CANCEL"));
    QCOMPARE(labels.value(QFileDialog::LookIn), t.message("FILE_DIALOG_LOOK_IN"));
    QCOMPARE(labels.value(QFileDialog::FileName), t.message("FILE_DIALOG_FILE_NAME"));
    QCOMPARE(labels.value(QFileDialog::FileType), t.message("FILE_DIALOG_FILE_TYPE"));
    // Without this check, an empty label matching an empty message would pass every comparison
    // above.
    QVERIFY(!labels.value(QFileDialog::Accept).isEmpty());
}

int main(int argc, char** argv) {
    // The application object is built before the test object and before qExec runs the slots.
    TVestrimaApplication app(argc, argv);
    TWindowTextsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_window_texts.moc"
