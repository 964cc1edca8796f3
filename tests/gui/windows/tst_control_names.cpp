// The table of control names and the window agree: the window of every model, at every level,
// has a control for each name of the table and no named control the table lacks, and the
// language files name only controls of the table. A name put together while the program runs is
// checked against the table and refused when it is not there. Nothing is connected: the window
// lays out its tabs for a model object that has no port.

#include "support/window_fixture.h"

#include "i18n/ini_file.h"
#include "model/model_table.h"
#include "ui/control_names.h"

#include <QCoreApplication>
#include <QDir>
#include <QSet>
#include <QTabBar>
#include <QtTest>

#include <stdexcept>

namespace {

// Names the toolkit gives objects of its own inside the window.
bool toolkitName(const QObject* object) {
    const QString name = object->objectName();
    return name.startsWith(QLatin1String("qt_")) || name == QLatin1String("_layout") ||
           qobject_cast<const QTabBar*>(object->parent());
}

} // namespace

class TControlNamesTest : public QObject {
    Q_OBJECT

private slots:
    void windowOfEveryModelAndLevel_hasExactlyTheTablesControls();
    void languageFiles_nameControlsOfTheTable();
    void namesPutTogether_areCheckedAgainstTheTable();
};

void TControlNamesTest::windowOfEveryModelAndLevel_hasExactlyTheTablesControls() {
    QSet<QString> seen;
    for (const QStringList& options : {QStringList{}, {"-Service"}, {"-sviluppo"}}) {
        TWindowsUnderTest w(options);
        TDeviceConfigurationForm& main = w.main();
        main.FormShow();
        for (const TModelRow& model : modelRows()) {
            main.takeDevice(
                makeDevice(TInstrumentDescriptor::named(QString::fromLatin1(model.name), "COM3")));
            QStringList unlisted;
            for (const QObject* object : main.findChildren<QObject*>()) {
                if (object->objectName().isEmpty() || toolkitName(object))
                    continue;
                seen.insert(object->objectName());
                try {
                    (void)TControlName::checked(object->objectName());
                } catch (const std::logic_error&) {
                    unlisted << object->objectName();
                }
            }
            QVERIFY2(unlisted.isEmpty(),
                     qPrintable(QString::fromLatin1(model.name) + " " + options.join(' ') +
                                ": not in the control table: " + unlisted.join(", ")));
        }
    }
    QStringList missing;
    for (const QString& name : allControlNames()) {
        if (!seen.contains(name))
            missing << name;
    }
    QVERIFY2(missing.isEmpty(), qPrintable("no such control: " + missing.join(", ")));
}

void TControlNamesTest::languageFiles_nameControlsOfTheTable() {
    QSet<QString> names;
    for (const QString& name : allControlNames())
        names.insert(name.toLower());
    const QDir dir(QCoreApplication::applicationDirPath());
    const QStringList files = dir.entryList({"vestrima.*.lng"}, QDir::Files);
    QVERIFY2(files.size() >= 2, "the language files are copied beside the programs");
    for (const QString& file : files) {
        TIniFile ini;
        QString error;
        QVERIFY2(ini.load(dir.filePath(file), &error), qPrintable(error));
        QStringList unknown;
        int keys = 0;
        for (const TIniEntry& entry : ini.entries("DeviceConfigurationForm")) {
            // The window's caption is no control.
            if (!entry.hasKey || entry.key.compare("FormTitle", Qt::CaseInsensitive) == 0)
                continue;
            ++keys;
            // Keys, like the window's lookup of them, do not regard letter case.
            const QString control = entry.key.section('.', 0, 0);
            if (!names.contains(control.toLower()))
                unknown << entry.key;
        }
        QVERIFY2(keys > 0, qPrintable(file));
        QVERIFY2(unknown.isEmpty(), qPrintable(file + ": " + unknown.join(", ")));
    }
}

void TControlNamesTest::namesPutTogether_areCheckedAgainstTheTable() {
    // Numbered rows within and outside their numbers, the type buttons of a code, a misspelling.
    QCOMPARE(TControlName("Led%1Edit").at(10).text(), QString("Led10Edit"));
    QCOMPARE(TControlName::checked(QStringLiteral("Led10Edit")), TControlName("Led%1Edit").at(10));
    QCOMPARE(TControlName("Led10Edit"), TControlName("Led%1Edit").at(10));
    QCOMPARE(TControlName("RadioButtonOut").typeButton(InputType4To20mA).text(),
             QString("RadioButtonOut420"));
    QCOMPARE(TControlName("RealValue%1EditRightButton").at(2).text(),
             QString("RealValue2EditRightButton"));
    QVERIFY_THROWS_EXCEPTION(std::logic_error, TControlName("Led%1Edit").at(11));
    QVERIFY_THROWS_EXCEPTION(std::logic_error, TControlName("Led%1Edit").at(0));
    QVERIFY_THROWS_EXCEPTION(std::logic_error, TControlName("RealValue%1EditRightButton").at(1));
    QVERIFY_THROWS_EXCEPTION(std::logic_error, TControlName("IngMinEdit").at(1));
    QVERIFY_THROWS_EXCEPTION(std::logic_error, TControlName("RadioButtonOut").typeButton(7));
    QVERIFY_THROWS_EXCEPTION(std::logic_error, TControlName("IngMinEdit").typeButton(0));
    for (const char* wrong : {"IngMinEdt", "Led010Edit", "Led1xEdit", "ingminedit", "LedEdit", ""})
        QVERIFY_THROWS_EXCEPTION(std::logic_error,
                                 TControlName::checked(QString::fromLatin1(wrong)));
}

QTEST_MAIN(TControlNamesTest)
#include "tst_control_names.moc"
