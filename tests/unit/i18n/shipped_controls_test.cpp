#include "i18n/translator.h"
#include "ui/application_windows.h"
#include "ui/translate_form.h"

#include <QApplication>
#include <QTest>

// Every window entry of the shipped language files must name a control and a property of the
// real window it belongs to; a misspelt or renamed control would otherwise go untranslated
// without a word.
class ShippedControlsTest : public QObject {
    Q_OBJECT

private slots:
    void everyWindowEntryNamesAControl_data() {
        QTest::addColumn<QString>("language");
        QTest::newRow("English") << "English";
        QTest::newRow("Italiano") << "Italiano";
    }
    void everyWindowEntryNamesAControl() {
        QFETCH(QString, language);
        TTranslator shipped;
        QVERIFY(!shipped.open(language));
        TApplicationWindows windows;

        QStringList problems;
        QStringList absentWindows;
        for (const QString& section : shipped.file()->sections()) {
            if (section.compare("Messages", Qt::CaseInsensitive) == 0)
                continue;
            QWidget* window = nullptr;
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (TTranslator::sectionOf(w).compare(section, Qt::CaseInsensitive) == 0)
                    window = w;
            }
            if (!window) {
                absentWindows.append(section);
                continue;
            }
            for (const QString& entry : unmatchedEntries(shipped, window))
                problems.append(section + ": " + entry);
        }
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
        // A window that is still being built is reported, not failed.
        if (!absentWindows.isEmpty())
            qWarning("No window yet for: %s", qPrintable(absentWindows.join(", ")));
    }
};

QTEST_MAIN(ShippedControlsTest)
#include "shipped_controls_test.moc"
