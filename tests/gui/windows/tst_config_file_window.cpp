// Configuration files from the main window: "Salva" writes what the window shows, "Apri..."
// puts a file back into the record and the window, against simulated instruments.

#include "support/window_fixture.h"

#include "config/config_file.h"
#include "i18n/translator.h"
#include "model/device.h"
#include "model/ntide_data.h"
#include "model/rgauge_data.h"
#include "support/small_disk.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QLocale>
#include <QRegularExpression>
#include <QSpinBox>
#include <QtTest>
#include <functional>
#include <map>
#include <utility>

using Kind = TScriptedMessageInterface::Kind;
using vsim::Model;

namespace {

// Control name and what it shows, as the round trip sets and expects it.
using TControlValues = std::vector<std::pair<QString, QString>>;
// Makes the text of a file to open from the record of the connected K-BAROSTAT; a null
// result means no file at all.
using TFileMaker = std::function<QByteArray(const TRGaugeData&)>;

} // namespace

Q_DECLARE_METATYPE(Model)
Q_DECLARE_METATYPE(TControlValues)
Q_DECLARE_METATYPE(TFileMaker)

namespace {

// What a control shows, as one text whatever its kind.
QString shown(QWidget* widget) {
    if (!widget)
        return "(missing)";
    if (auto* edit = qobject_cast<QLineEdit*>(widget))
        return edit->text();
    if (auto* spin = qobject_cast<QSpinBox*>(widget))
        return QString::number(spin->value());
    if (auto* combo = qobject_cast<QComboBox*>(widget))
        return QString::number(combo->currentIndex());
    if (auto* button = qobject_cast<QAbstractButton*>(widget))
        return button->isChecked() ? "checked" : "unchecked";
    return "(unknown kind)";
}

// Sets a control as the user would: a text typed, a spin value, a button clicked into the
// state asked for.
void setShown(QWidget* widget, const QString& value) {
    QVERIFY(widget);
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        edit->setText(value);
    } else if (auto* spin = qobject_cast<QSpinBox*>(widget)) {
        spin->setValue(value.toInt());
    } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        if (button->isChecked() != (value == "checked"))
            button->click();
    } else {
        QFAIL(qPrintable("cannot set " + widget->objectName()));
    }
    QCOMPARE(widget->objectName() + ": " + shown(widget), widget->objectName() + ": " + value);
}

// Every named control of the window with what it shows.
std::map<QString, QString> controlsOf(QWidget* window) {
    std::map<QString, QString> states;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (w->objectName().isEmpty())
            continue;
        if (qobject_cast<QLineEdit*>(w) || qobject_cast<QSpinBox*>(w) ||
            qobject_cast<QComboBox*>(w) || qobject_cast<QAbstractButton*>(w))
            states[w->objectName()] = shown(w);
    }
    return states;
}

QByteArray contentOf(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "(unreadable)";
    return file.readAll();
}

bool writeFile(const QString& path, const QByteArray& text) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

// One simulated instrument of the model on COM3, the windows connected to it, and a folder for
// the files.
class TFileWindow : public TConnectedWindow {
public:
    explicit TFileWindow(Model model_) : TConnectedWindow(model_) {}

    QString path(const QString& name) const { return folder.filePath(name); }
    QWidget* control(const QString& name) { return w.control(name.toLatin1().constData()); }
    // Runs an action with the name the file dialog answers (empty: cancelled).
    void trigger(const char* action, const QString& chosen) {
        w.messages.fileNames.push_back(chosen);
        w.action(action)->trigger();
    }
    void save(const QString& chosen) { trigger("SaveAction", chosen); }
    void open(const QString& chosen) { trigger("OpenAction", chosen); }
    QString caption() { return w.main().windowTitle(); }
    QList<TScriptedMessageInterface::Shown> errors() { return w.messages.of(Kind::Error); }
    QList<TScriptedMessageInterface::Shown> notices() { return w.messages.of(Kind::Notice); }

    QTemporaryDir folder;
};

QString otherDeviceText() {
    return TTranslator::instance().message("MSG_OTHER_DEVICE");
}

} // namespace

class TConfigFileWindowTest : public QObject {
    Q_OBJECT

private slots:
    void roundTrip_windowShowsWhatWasSaved_data();
    void roundTrip_windowShowsWhatWasSaved();
    void roundTrip_sameBytesUnderEveryLocale_data();
    void roundTrip_sameBytesUnderEveryLocale();
    void open_refusedFileChangesNothing_data();
    void open_refusedFileChangesNothing();
    void save_fileNameCaptionAndSuffix_data();
    void save_fileNameCaptionAndSuffix();
    void save_failureKeepsCaptionAndFile_data();
    void save_failureKeepsCaptionAndFile();
    void save_fullDiskKeepsTheEarlierFile();
    void cancelledDialog_changesNothing_data();
    void cancelledDialog_changesNothing();
    void toolkitDialog_typedNameGetsTheSuffix_data();
    void toolkitDialog_typedNameGetsTheSuffix();
};

void TConfigFileWindowTest::roundTrip_windowShowsWhatWasSaved_data() {
    QTest::addColumn<Model>("model");
    QTest::addColumn<TControlValues>("saved");   // set before "Salva"
    QTest::addColumn<TControlValues>("changed"); // set after it, before "Apri..."

    const TControlValues gaugeSaved = {
        {"KpSpinEdit", "321"},
        {"VelSpinEdit", "42"},
        {"RadioButtonOut010", "checked"},
        {"RevLedCheckBox", "checked"},
        {"YellowLed3RadioButton", "checked"},
        {"AlarmThresholdEdit", "37.5"},
        {"IngMaxEdit", "150"},
    };
    const TControlValues gaugeChanged = {
        {"KpSpinEdit", "12"},
        {"VelSpinEdit", "7"},
        {"RadioButtonOut420", "checked"},
        {"RevLedCheckBox", "unchecked"},
        {"RedLed3RadioButton", "checked"},
        {"AlarmThresholdEdit", "10"},
        {"IngMaxEdit", "20"},
    };
    QTest::newRow("R-GAUGE") << Model::RGauge << gaugeSaved << gaugeChanged;
    QTest::newRow("K-BAROSTAT") << Model::KBarostat << gaugeSaved << gaugeChanged;
    QTest::newRow("N-TIDE")
        << Model::NTide
        << TControlValues{{"FullScaleEdit", "15000"}, {"OutFilterEdit", "9"},
                          {"LinLwEdit5", "210.5"},    {"LinHiEdit5", "2500"},
                          {"nTideFourEdit", "1234"},  {"nTideRadioButtonOut010", "checked"}}
        << TControlValues{{"FullScaleEdit", "9000"}, {"OutFilterEdit", "3"},
                          {"LinLwEdit5", "1"},       {"LinHiEdit5", "7"},
                          {"nTideFourEdit", "99"},   {"nTideRadioButtonOut420", "checked"}};
}

void TConfigFileWindowTest::roundTrip_windowShowsWhatWasSaved() {
    QFETCH(Model, model);
    QFETCH(TControlValues, saved);
    QFETCH(TControlValues, changed);
    TLocaleGuard locale("en_GB");
    TFileWindow c(model);
    QVERIFY(c.connected);
    if (model != Model::NTide) {
        // A custom scale of 0 to 200 for the thresholds and limits typed below.
        TRGaugeData& d = gauge(c.device());
        d.presetMeasUnit = 4;
        d.outValMin = d.linLimitLowCustom = 0;
        d.outValMax = d.linLimitHiCustom = 200;
        c.w.main().dataToForm();
    }

    for (const auto& [name, value] : saved)
        setShown(c.control(name), value);
    const QString file = c.path("pump.cfg");
    c.save(file);
    QVERIFY2(c.errors().isEmpty(), qPrintable(c.errors().value(0).text));
    QVERIFY(QFileInfo::exists(file));

    for (const auto& [name, value] : changed)
        setShown(c.control(name), value);
    c.sim.clearRequests();
    c.w.main().setModified(true);
    c.open(file);

    QVERIFY(c.notices().isEmpty());
    QVERIFY(c.errors().isEmpty());
    for (const auto& [name, value] : saved)
        QCOMPARE(name + ": " + shown(c.control(name)), name + ": " + value);
    QCOMPARE(c.caption(), QString("Vestrima (pump)"));
    // The loaded values reach the instrument only with "Upload".
    QVERIFY(writtenRegisters(c.sim).empty());
    QVERIFY(!c.w.main().isModified());
    QVERIFY(!c.w.main().isLoading());
}

void TConfigFileWindowTest::roundTrip_sameBytesUnderEveryLocale_data() {
    QTest::addColumn<Model>("model");
    QTest::addColumn<QByteArray>("member"); // a decimal that the display writes with a comma
    QTest::newRow("R-GAUGE alarm threshold")
        << Model::RGauge << QByteArray("\"alarmThreshold\":18.75,");
    QTest::newRow("N-TIDE velocity point") << Model::NTide << QByteArray(",12.5],");
}

void TConfigFileWindowTest::roundTrip_sameBytesUnderEveryLocale() {
    QFETCH(Model, model);
    QFETCH(QByteArray, member);
    TFileWindow c(model);
    QVERIFY(c.connected);
    if (model == Model::NTide) {
        tide(c.device()).linearizationV[20] = 12.5;
    } else {
        // 37.5 on a custom scale of 0 to 200.
        TRGaugeData& d = gauge(c.device());
        d.presetMeasUnit = 4;
        d.outValMin = d.linLimitLowCustom = 0;
        d.outValMax = d.linLimitHiCustom = 200;
        d.alarmThreshold = 18.75;
    }

    QList<QByteArray> texts;
    for (const QString& name : QStringList{"it_IT", "en_GB"}) {
        TLocaleGuard locale(name);
        c.w.main().dataToForm();
        const QString first = c.path(name + "-saved.cfg");
        const QString again = c.path(name + "-again.cfg");
        c.save(first);
        c.open(first);
        c.save(again);
        QVERIFY2(c.errors().isEmpty(), qPrintable(c.errors().value(0).text));
        QVERIFY(c.notices().isEmpty());
        texts << contentOf(first) << contentOf(again);
    }
    QVERIFY2(texts[0].contains(member), texts[0].constData());
    for (const QByteArray& text : texts)
        QCOMPARE(text, texts[0]);
}

void TConfigFileWindowTest::open_refusedFileChangesNothing_data() {
    QTest::addColumn<TFileMaker>("file");
    // The K-BAROSTAT's own values with others the file would bring, so an accepted member shows.
    const auto changedText = [](TModelKind kind, const TRGaugeData& d) {
        TRGaugeData other = d;
        other.analogOut = d.analogOut == 1 ? 2 : 1;
        other.ledSelection = !d.ledSelection;
        other.KP = d.KP + 5;
        return rGaugeConfigurationText(kind, other);
    };

    QTest::newRow("R-GAUGE file") << TFileMaker(
        [=](const TRGaugeData& d) { return changedText(TModelKind::RGauge, d); });
    QTest::newRow("member missing after others were read") << TFileMaker([=](const TRGaugeData& d) {
        QByteArray text = changedText(TModelKind::KBarostat, d);
        return text.replace(",\"alarm\":true", "").replace(",\"alarm\":false", "");
    });
    // Entries a short array lacks would keep the window's values: refused like a missing member.
    QTest::newRow("valLedOn of 2 entries") << TFileMaker([=](const TRGaugeData& d) {
        TRGaugeData other = d;
        other.KP = d.KP + 5;
        QJsonObject o =
            QJsonDocument::fromJson(rGaugeConfigurationText(TModelKind::KBarostat, other)).object();
        o["valLedOn"] = QJsonArray{1, 2};
        return QJsonDocument(o).toJson(QJsonDocument::Compact);
    });
    QTest::newRow("cut short") << TFileMaker(
        [=](const TRGaugeData& d) { return changedText(TModelKind::KBarostat, d).left(200); });
    QTest::newRow("not JSON") << TFileMaker(
        [](const TRGaugeData&) { return QByteArray("[Config]\nDevice=2\n"); });
    QTest::newRow("an array") << TFileMaker(
        [](const TRGaugeData&) { return QByteArray("[{\"Device\":\"2\"}]"); });
    QTest::newRow("no such file") << TFileMaker([](const TRGaugeData&) { return QByteArray(); });
}

void TConfigFileWindowTest::open_refusedFileChangesNothing() {
    QFETCH(TFileMaker, file);
    TFileWindow c(Model::KBarostat);
    QVERIFY(c.connected);
    c.save(c.path("baro.cfg"));
    QCOMPARE(c.caption(), QString("Vestrima (baro)"));

    const QString path = c.path("other.cfg");
    const QByteArray text = file(gauge(c.device()));
    if (!text.isNull())
        QVERIFY(writeFile(path, text));
    // An edit not yet written anywhere stays in the window.
    setShown(c.control("KpSpinEdit"), "77");
    const auto controls = controlsOf(&c.w.main());
    const QByteArray record = configurationText(c.device());
    const auto noticesBefore = c.notices().size();
    c.sim.clearRequests();

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("configuration not loaded:.*other"));
    c.open(path);

    QCOMPARE(c.notices().size(), noticesBefore + 1);
    QCOMPARE(c.notices().back().text, otherDeviceText());
    QCOMPARE(c.notices().back().caption, TTranslator::instance().message("MSG_OTHER_DEVICE_C"));
    QVERIFY(!otherDeviceText().isEmpty());
    QVERIFY(c.errors().isEmpty());
    QCOMPARE(c.caption(), QString("Vestrima (baro)"));
    QCOMPARE(configurationText(c.device()), record);
    const auto after = controlsOf(&c.w.main());
    for (const auto& [name, state] : controls)
        QCOMPARE(name + ": " + after.at(name), name + ": " + state);
    QVERIFY(writtenRegisters(c.sim).empty());
    // The next dialog starts from the file refused.
    c.save(QString());
    QCOMPARE(c.w.messages.fileDialogs.back().dir, path);
}

void TConfigFileWindowTest::save_fileNameCaptionAndSuffix_data() {
    QTest::addColumn<QString>("typed"); // in the dialog, under the test's folder
    QTest::addColumn<QString>("written");
    QTest::addColumn<QString>("caption");
    QTest::newRow("last extension off") << "pump.old.cfg"
                                        << "pump.old.cfg"
                                        << "Vestrima (pump.old)";
    QTest::newRow("no extension gets .cfg") << "pump"
                                            << "pump.cfg"
                                            << "Vestrima (pump)";
    QTest::newRow("another extension is kept") << "pump.old"
                                               << "pump.old"
                                               << "Vestrima (pump)";
    QTest::newRow("a point in the folder is no extension") << "v1.2/pump"
                                                           << "v1.2/pump.cfg"
                                                           << "Vestrima (pump)";
}

void TConfigFileWindowTest::save_fileNameCaptionAndSuffix() {
    QFETCH(QString, typed);
    QFETCH(QString, written);
    QFETCH(QString, caption);
    TFileWindow c(Model::RGauge);
    QVERIFY(c.connected);
    QVERIFY(QDir(c.folder.path()).mkpath("v1.2"));

    c.save(c.path(typed));
    QVERIFY2(c.errors().isEmpty(), qPrintable(c.errors().value(0).text));
    QCOMPARE(c.caption(), caption);
    QCOMPARE(contentOf(c.path(written)), configurationText(c.device()));
    QCOMPARE(QDir(c.folder.path()).entryList(QDir::Files).size(), written.contains('/') ? 0 : 1);
    const TScriptedMessageInterface::FileDialog first = c.w.messages.fileDialogs.front();
    QCOMPARE(first.dir, QString());
    QCOMPARE(first.filter, QString("Tarvik configuration (*.cfg)"));
    QCOMPARE(first.defaultSuffix, QString("cfg"));

    // The same name in the open dialog finds the file; the dialog starts from it.
    c.w.main().setWindowTitle("Vestrima");
    c.open(c.path(typed));
    QVERIFY(c.notices().isEmpty());
    QCOMPARE(c.caption(), caption);
    const TScriptedMessageInterface::FileDialog second = c.w.messages.fileDialogs.back();
    QCOMPARE(second.dir, c.path(written));
    QCOMPARE(second.filter, first.filter);
    QCOMPARE(second.defaultSuffix, first.defaultSuffix);
}

void TConfigFileWindowTest::save_failureKeepsCaptionAndFile_data() {
    QTest::addColumn<Model>("model");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("edit"); // a control set before the save, "" for none
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("fileError"); // the error is the one of the file, with its path
    QTest::newRow("folder does not exist") << Model::RGauge << "missing/pump.cfg"
                                           << ""
                                           << "" << true;
    QTest::newRow("a folder of that name") << Model::RGauge << "folder.cfg"
                                           << ""
                                           << "" << true;
    QTest::newRow("field that is not a number") << Model::NTide << "pump.cfg"
                                                << "FullScaleEdit"
                                                << "12x" << false;
}

void TConfigFileWindowTest::save_failureKeepsCaptionAndFile() {
    QFETCH(Model, model);
    QFETCH(QString, typed);
    QFETCH(QString, edit);
    QFETCH(QString, text);
    QFETCH(bool, fileError);
    TFileWindow c(model);
    QVERIFY(c.connected);
    c.save(c.path("first.cfg"));
    QCOMPARE(c.caption(), QString("Vestrima (first)"));
    QVERIFY(QDir(c.folder.path()).mkpath("folder.cfg"));
    const QString path = c.path(typed);
    if (!fileError)
        QVERIFY(writeFile(path, "kept"));
    if (!edit.isEmpty())
        setShown(c.control(edit), text);

    c.save(path);

    QCOMPARE(c.errors().size(), qsizetype(1));
    if (fileError) {
        QCOMPARE(c.errors().front().text, "Impossibile creare il file " + path);
        QVERIFY(!QFileInfo(path).isFile());
    } else {
        // The field's own complaint, naming what was typed, and the file as it was.
        QVERIFY2(c.errors().front().text.contains(text), qPrintable(c.errors().front().text));
        QVERIFY2(!c.errors().front().text.startsWith("Impossibile creare il file"),
                 qPrintable(c.errors().front().text));
        QCOMPARE(contentOf(path), QByteArray("kept"));
    }
    QCOMPARE(c.caption(), QString("Vestrima (first)"));
    // No file half written, no temporary file left behind.
    QStringList files{"first.cfg"};
    if (!fileError)
        files << typed;
    QCOMPARE(QDir(c.folder.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name), files);
}

// A full disk fails the save with the error box; the earlier file stays byte for byte, and the
// caption still names the last file saved.
void TConfigFileWindowTest::save_fullDiskKeepsTheEarlierFile() {
    TSmallDisk disk;
    if (!disk.unavailable().isEmpty())
        QSKIP(qPrintable(disk.unavailable()));
    TFileWindow c(Model::RGauge);
    QVERIFY(c.connected);
    const QString path = disk.filePath("pump.cfg");
    c.save(path);
    QVERIFY(c.errors().isEmpty());
    const QByteArray earlier = contentOf(path);
    QVERIFY(!earlier.isEmpty());
    QVERIFY(disk.fill());

    c.save(path);

    QCOMPARE(c.errors().size(), qsizetype(1));
    QCOMPARE(c.errors().front().text, "Impossibile creare il file " + path);
    QCOMPARE(contentOf(path), earlier);
    QCOMPARE(c.caption(), QString("Vestrima (pump)"));
    QCOMPARE(disk.entries(), QStringList({"filler", "pump.cfg"}));
}

void TConfigFileWindowTest::cancelledDialog_changesNothing_data() {
    QTest::addColumn<QString>("action");
    QTest::newRow("Salva") << "SaveAction";
    QTest::newRow("Apri...") << "OpenAction";
}

void TConfigFileWindowTest::cancelledDialog_changesNothing() {
    QFETCH(QString, action);
    TFileWindow c(Model::RGauge);
    QVERIFY(c.connected);
    const QString first = c.path("first.cfg");
    c.save(first);
    setShown(c.control("KpSpinEdit"), "77");
    const auto controls = controlsOf(&c.w.main());
    const QByteArray record = configurationText(c.device());
    const auto shownBefore = c.w.messages.shown.size();

    // "Apri..." asks about the unsent edit first; they are discarded, yet the dialog is
    // cancelled, so the window keeps them.
    c.w.messages.unsentAnswers = {TUnsentChoice::Discard};
    c.trigger(action.toLatin1().constData(), QString());

    const bool opening = action == "OpenAction";
    QCOMPARE(c.w.messages.of(Kind::Unsent).size(), opening ? 1 : 0);
    // The dialog, nothing after it.
    QCOMPARE(c.w.messages.shown.size(), shownBefore + (opening ? 2 : 1));
    QCOMPARE(QDir(c.folder.path()).entryList(QDir::Files), QStringList{"first.cfg"});
    QCOMPARE(c.caption(), QString("Vestrima (first)"));
    QCOMPARE(configurationText(c.device()), record);
    QVERIFY(controlsOf(&c.w.main()) == controls);
    // The next dialog starts from the last file chosen, not from the cancelled one.
    c.open(QString());
    QCOMPARE(c.w.messages.fileDialogs.back().dir, first);
}

void TConfigFileWindowTest::toolkitDialog_typedNameGetsTheSuffix_data() {
    QTest::addColumn<bool>("save");
    QTest::newRow("save dialog") << true;
    QTest::newRow("open dialog") << false;
}

void TConfigFileWindowTest::toolkitDialog_typedNameGetsTheSuffix() {
    QFETCH(bool, save);
    QTemporaryDir folder;
    const QString expected = QDir(folder.path()).filePath("pump.cfg");
    if (!save)
        QVERIFY(writeFile(expected, "{}"));
    // The toolkit's own dialog: the name is typed into its name edit without extension and
    // taken. A warning (the name refused), and the dialog if it stays open, is closed, so a
    // refused name fails the test rather than leaving it waiting.
    QTimer poll;
    poll.setInterval(20);
    bool typed = false;
    connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!box)
            return;
        auto* dialog = qobject_cast<QFileDialog*>(box);
        auto* name = dialog ? dialog->findChild<QLineEdit*>("fileNameEdit") : nullptr;
        if (name && !typed) {
            typed = true;
            name->setText("pump");
            // Queued, so the poll goes on while the dialog checks the name (and may warn).
            QMetaObject::invokeMethod(box, &QDialog::accept, Qt::QueuedConnection);
        } else {
            box->reject();
        }
    });
    poll.start();
    const QString filter = "Tarvik configuration (*.cfg)";
    const QString chosen =
        save ? messages().saveFileName(nullptr, "Salva", folder.path() + "/", filter, "cfg")
             : messages().openFileName(nullptr, "Apri", folder.path() + "/", filter, "cfg");
    QCOMPARE(QFileInfo(chosen).absoluteFilePath(), QFileInfo(expected).absoluteFilePath());
}

QTEST_MAIN(TConfigFileWindowTest)
#include "tst_config_file_window.moc"
