/*
 * Opens a language with the translator for each row, then has the message interface show one box.
 * A zero-interval timer answers the box from inside the box's own modal loop, because showing it
 * blocks the test until it closes. The timer records the visible button texts, types a password or
 * file name when the row gives one, and presses the named button or closes the box. The row's
 * result is then compared with what the interface call returned. The rows switch among English,
 * Italiano and a test-made "Bare" file.
 */
#include "i18n/translator.h"
#include "ui/message_interface.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>

// The boxes the program really shows (no scripted answers): their buttons speak the language
// chosen last, and each button still gives its own answer. The rows switch between languages
// in one run, as the user does from the language menu.
class BoxButtonsTest : public QObject {
    Q_OBJECT

public:
    // Each value selects one call of the message interface in buttonsSpeakTheChosenLanguage.
    enum Kind {
        Question,
        Notice,
        Error,
        Password,
        OpenFile,
        SaveFile,
        Unsent,
        OkCancel,
        QuestionOrCancel
    };
    // Registers Kind with the meta-object system, so it can serve as a data column type read with
    // QFETCH.
    Q_ENUM(Kind)

private:
    // found tells whether a modal dialog appeared at all. The buttons are sorted so the check does
    // not depend on their order in the box.
    struct Seen {
        bool found = false;
        QStringList buttons; // shown texts without accelerator marks, sorted
    };

    // Removes every '&', so "&Yes" compares as "Yes".
    static QString plain(QString text) { return text.remove(QLatin1Char('&')); }

    // Runs show() and, once its box is the active modal window, records the box's buttons,
    // types the text into its edit (if any) and presses the button labelled press. An empty
    // press takes the file typed into a file dialog; a label no button has closes the box, so
    // a wrong label cannot leave the test waiting.
    static Seen answer(const QString& press, const QString& typed,
                       const std::function<void()>& show) {
        Seen seen;
        // A timer with interval 0 fires whenever the event loop is idle, including the nested loop
        // that show() runs while the box is open.
        QTimer poll;
        poll.setInterval(0);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            // Until the box is up there may be no modal widget, or one that is not a QDialog; in
            // that case the timer keeps polling.
            auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!box)
                return;
            // The timer stops first so each box is handled only once.
            poll.stop();
            seen.found = true;
            QAbstractButton* target = nullptr;
            // Buttons are gathered from every button box in the dialog. Hidden ones are skipped so
            // that only what the user sees is recorded and can be pressed.
            for (QDialogButtonBox* row : box->findChildren<QDialogButtonBox*>()) {
                for (QAbstractButton* b : row->buttons()) {
                    if (b->isHidden())
                        continue;
                    seen.buttons << plain(b->text());
                    // If two visible buttons share the label, the last one found is pressed.
                    if (plain(b->text()) == press)
                        target = b;
                }
            }
            seen.buttons.sort();
            auto* fileDialog = qobject_cast<QFileDialog*>(box);
            // The typed text goes to the file dialog's selection, or into the first line edit of
            // any other dialog.
            if (!typed.isEmpty()) {
                if (fileDialog)
                    fileDialog->selectFile(typed);
                else if (auto* edit = box->findChild<QLineEdit*>())
                    edit->setText(typed);
            }
            // A label that matches no button, such as the rows' "(closed)" and "(close)", falls
            // through to reject(), just as Escape or the close box would.
            if (target)
                target->click();
            else if (fileDialog && press.isEmpty())
                box->accept(); // the file dialog checks and takes the typed name
            else
                box->reject();
        });
        // The timer must be running before show() is called, because show() does not return until
        // the box has been answered.
        poll.start();
        show();
        return seen;
    }

    // Holds the "Bare" language file and the file the file dialogs choose. It comes first among
    // the search folders, ahead of the application's folder with the shipped files.
    QTemporaryDir folder;

private slots:
    void initTestCase() {
        QVERIFY(folder.isValid());
        setMessageInterface(nullptr);
        // "Bare" is a language whose file has no button texts; the shipped files come after it.
        QFile bare(QDir(folder.path()).filePath("vestrima.Bare.lng"));
        QVERIFY(bare.open(QIODevice::WriteOnly));
        // The file has only a [Messages] entry and no button texts, so the "Bare" rows expect the
        // toolkit's own labels.
        bare.write("[Messages]\nMSG_LIN=Limits\n");
        bare.close();
        QFile existing(QDir(folder.path()).filePath("chosen.cfg"));
        QVERIFY(existing.open(QIODevice::WriteOnly));
        // chosen.cfg must exist so that the open dialog accepts it and its canonical path can be
        // compared.
        existing.write("{}");
        existing.close();
        TTranslator::instance().setSearchFolders(
            {folder.path(), QCoreApplication::applicationDirPath()});
    }
    // Clears the search folders so the temporary folder is no longer searched after the tests.
    void cleanupTestCase() { TTranslator::instance().setSearchFolders({}); }

    void buttonsSpeakTheChosenLanguage_data() {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QString>("language");
        // For file dialogs these are checked as a subset, because such dialogs show more buttons
        // than the rows list.
        QTest::addColumn<QStringList>("buttons"); // all buttons; for file dialogs among others
        QTest::addColumn<QString>("press");
        QTest::addColumn<QString>("typed"); // a password or a file name
        // "yes"/"no" for questions, "upload"/"discard"/"cancel" for the unsent edits
        QTest::addColumn<QString>("result");

        const QString chosen = QDir(folder.path()).filePath("chosen.cfg");
        // Built with QStringLiteral so that the accented letter is kept exactly in the expected
        // button text.
        const QString si = QStringLiteral("Sì");
        QTest::newRow("question, English, Yes")
            << Question << "English" << QStringList{"No", "Yes"} << "Yes"
            << ""
            << "yes";
        QTest::newRow("question, Italiano, Sì")
            << Question << "Italiano" << QStringList{"No", si} << si << ""
            << "yes";
        QTest::newRow("question, Italiano, No")
            << Question << "Italiano" << QStringList{"No", si} << "No"
            << ""
            << "no";
        QTest::newRow("question back in English, No")
            << Question << "English" << QStringList{"No", "Yes"} << "No"
            << ""
            << "no";
        // Same question as the English row, but the Bare file supplies no texts, so the buttons
        // read "No" and "Yes".
        QTest::newRow("question, no button texts in the file: the toolkit's")
            << Question << "Bare" << QStringList{"No", "Yes"} << "Yes"
            << ""
            << "yes";
        // The upload's store question: Cancel, Escape and the close box write nothing.
        QTest::newRow("store question, English, Cancel")
            << QuestionOrCancel << "English" << QStringList{"Cancel", "No", "Yes"} << "Cancel"
            << ""
            << "cancel";
        QTest::newRow("store question, Italiano, No")
            << QuestionOrCancel << "Italiano" << QStringList{"Annulla", "No", si} << "No"
            << ""
            << "no";
        // "(closed)" names no button, so answer() rejects the box, and askYesNoCancel must then
        // give no answer, which is expected as "cancel".
        QTest::newRow("store question, closed without a button")
            << QuestionOrCancel << "English" << QStringList{"Cancel", "No", "Yes"} << "(closed)"
            << ""
            << "cancel";
        // Notice and error boxes set nothing in got, so their result is empty and only the buttons
        // are checked.
        QTest::newRow("notice, Italiano") << Notice << "Italiano" << QStringList{"OK"} << "OK"
                                          << ""
                                          << "";
        QTest::newRow("error, Italiano") << Error << "Italiano" << QStringList{"OK"} << "OK"
                                         << ""
                                         << "";
        QTest::newRow("password, Italiano, OK")
            << Password << "Italiano" << QStringList{"Annulla", "OK"} << "OK"
            << "s3cret"
            << "s3cret";
        // The password is typed but the box is cancelled, so the password call must return an
        // empty string.
        QTest::newRow("password, Italiano, Annulla")
            << Password << "Italiano" << QStringList{"Annulla", "OK"} << "Annulla"
            << "s3cret"
            << "";
        QTest::newRow("password, English, Cancel")
            << Password << "English" << QStringList{"Cancel", "OK"} << "Cancel"
            << "s3cret"
            << "";
        QTest::newRow("password, no button texts in the file: the toolkit's")
            << Password << "Bare" << QStringList{"Cancel", "OK"} << "OK"
            << "s3cret"
            << "s3cret";
        QTest::newRow("unsent edits, English, Upload")
            << Unsent << "English" << QStringList{"Cancel", "Discard", "Upload"} << "Upload"
            << ""
            << "upload";
        QTest::newRow("unsent edits, Italiano, Scarta")
            << Unsent << "Italiano" << QStringList{"Annulla", "Scarta", "Upload"} << "Scarta"
            << ""
            << "discard";
        QTest::newRow("unsent edits, Italiano, Annulla")
            << Unsent << "Italiano" << QStringList{"Annulla", "Scarta", "Upload"} << "Annulla"
            << ""
            << "cancel";
        // Closing without a button must count as Cancel, not Discard, so the unsent edits stay.
        QTest::newRow("unsent edits, closed: the edits stay")
            << Unsent << "English" << QStringList{"Cancel", "Discard", "Upload"} << "(close)"
            << ""
            << "cancel";
        QTest::newRow("OK or Cancel, Italiano, OK")
            << OkCancel << "Italiano" << QStringList{"Annulla", "OK"} << "OK"
            << ""
            << "yes";
        QTest::newRow("OK or Cancel, English, Cancel")
            << OkCancel << "English" << QStringList{"Cancel", "OK"} << "Cancel"
            << ""
            << "no";
        QTest::newRow("open file, Italiano, Annulla")
            << OpenFile << "Italiano" << QStringList{"Annulla"} << "Annulla" << chosen << "";
        // An empty press takes the branch that accepts the file dialog with the typed name, and
        // the chosen path must come back.
        QTest::newRow("open file, Italiano, chosen")
            << OpenFile << "Italiano" << QStringList{"Annulla"} << "" << chosen << chosen;
        QTest::newRow("save file, Italiano, Annulla")
            << SaveFile << "Italiano" << QStringList{"Annulla"} << "Annulla" << chosen << "";
        QTest::newRow("save file, English, Cancel")
            << SaveFile << "English" << QStringList{"Cancel"} << "Cancel" << chosen << "";
    }
    void buttonsSpeakTheChosenLanguage() {
        QFETCH(Kind, kind);
        QFETCH(QString, language);
        QFETCH(QStringList, buttons);
        QFETCH(QString, press);
        QFETCH(QString, typed);
        QFETCH(QString, result);
        // The row fails when open() returns a true value for its language. Each row opens its
        // language again, so a row that follows another language checks switching.
        QVERIFY(!TTranslator::instance().open(language));

        // The file dialog rows take two different paths below: the button check and the result
        // check.
        const bool fileDialog = kind == OpenFile || kind == SaveFile;
        TMessageInterface& boxes = messages();
        QString got;
        const Seen seen = answer(press, typed, [&] {
            switch (kind) {
            case Question:
                got = boxes.askYesNo(nullptr, "Write?", "Upload") ? "yes" : "no";
                break;
            case QuestionOrCancel: {
                const std::optional<bool> answer =
                    boxes.askYesNoCancel(nullptr, "Store too?", "Upload");
                // No value means the box was cancelled or closed; otherwise the bool picks "yes"
                // or "no".
                got = !answer ? "cancel" : *answer ? "yes" : "no";
                break;
            }
            case Notice:
                boxes.notify(nullptr, "Done.", "Upload");
                break;
            case Unsent:
                switch (boxes.askUnsent(nullptr, "Not uploaded.", "Changes")) {
                case TUnsentChoice::Upload:
                    got = "upload";
                    break;
                case TUnsentChoice::Discard:
                    got = "discard";
                    break;
                case TUnsentChoice::Cancel:
                    got = "cancel";
                    break;
                }
                break;
            case OkCancel:
                got = boxes.askOkCancel(nullptr, "Apply 4 mA.", "Input calibration") ? "yes" : "no";
                break;
            case Error:
                boxes.showError(nullptr, "Unable to write");
                break;
            case Password:
                got = boxes.password(nullptr, "Service", "Password");
                break;
            case OpenFile:
                got = boxes.openFileName(nullptr, "Open", folder.path(), "*.cfg");
                break;
            case SaveFile:
                got = boxes.saveFileName(nullptr, "Save", folder.path(), "*.cfg");
                break;
            }
        });

        // If this is false, no modal dialog was ever found, and the buttons and result would mean
        // nothing.
        QVERIFY(seen.found);
        if (fileDialog) {
            for (const QString& b : buttons)
                QVERIFY2(seen.buttons.contains(b), qPrintable(seen.buttons.join(", ")));
        } else {
            QCOMPARE(seen.buttons, buttons);
        }
        if (fileDialog && press.isEmpty()) {
            // No button named: the file was taken by its name, as a double click does.
            QCOMPARE(QFileInfo(got).canonicalFilePath(), QFileInfo(result).canonicalFilePath());
        } else {
            QCOMPARE(got, result);
        }
    }
};

// QTEST_MAIN supplies main() and the application object the dialogs need. The .moc include that
// follows is required because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(BoxButtonsTest)
#include "tst_box_buttons.moc"
