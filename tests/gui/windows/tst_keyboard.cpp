// The window at the keyboard and for a screen reader: the action keys wherever the focus is,
// the menus' keyboard letters in both languages, the names of the controls, the pages that no
// key or screen reader can turn to unless their tab is shown, and the selection dialog's Enter
// and Cancel, after and during the scan.

#include "support/window_fixture.h"

#include "config/service_password.h"
#include "i18n/translator.h"
#include "ui/about_form.h"
#include "ui/accessible_names.h"
#include "ui/action_keys.h"
#include "ui/application.h"
#include "ui/fw_update_form.h"
#include "ui/history_form.h"
#include "ui/history_view.h"
#include "ui/serialization_form.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QtTest>

#include <functional>

using Kind = TScriptedMessageInterface::Kind;
using vsim::Model;

Q_DECLARE_METATYPE(Model)

namespace {

// The mnemonic letter of a caption, lower case; empty when it has none, "!" when it has more
// than one.
QString mnemonicOf(const QString& caption) {
    QString letter;
    for (qsizetype i = 0; i + 1 < caption.size(); ++i) {
        if (caption[i] != u'&')
            continue;
        if (caption[i + 1] == u'&') {
            ++i;
            continue;
        }
        if (!letter.isEmpty())
            return QStringLiteral("!");
        letter = caption[i + 1].toLower();
    }
    return letter;
}

// Checks one menu level: every entry has one letter, and no two share it.
void checkLetters(const QString& where, const QList<QAction*>& actions) {
    QStringList seen;
    for (const QAction* action : actions) {
        if (action->isSeparator())
            continue;
        const QString text = action->menu() ? action->menu()->title() : action->text();
        const QString letter = mnemonicOf(text);
        QVERIFY2(!letter.isEmpty() && letter != "!",
                 qPrintable(where + ": \"" + text + "\" needs exactly one letter"));
        QVERIFY2(!seen.contains(letter),
                 qPrintable(where + ": \"" + text + "\" repeats the letter " + letter));
        seen << letter;
        if (const QMenu* menu = action->menu())
            checkLetters(where + " > " + menu->title(), menu->actions());
    }
}

bool acceptsAsEditingKey(QWidget* control, const QKeySequence& key) {
    const QKeyCombination combination = key[0];
    QKeyEvent event(QEvent::ShortcutOverride, combination.key(), combination.keyboardModifiers());
    event.ignore();
    QCoreApplication::sendEvent(control, &event);
    return event.isAccepted();
}

} // namespace

class TKeyboardTest : public QObject {
    Q_OBJECT

private slots:
    void actionKeys_noEditingControlTakesThem();
    void actionKeys_workWhateverControlHasTheFocus_data();
    void actionKeys_workWhateverControlHasTheFocus();
    void menus_everyEntryHasItsOwnLetter_data();
    void menus_everyEntryHasItsOwnLetter();
    void accessibleNames_everyControlOfEveryWindowIsNamed_data();
    void accessibleNames_everyControlOfEveryWindowIsNamed();
    void pages_noKeyTurnsToAPageWhoseTabIsHidden_data();
    void pages_noKeyTurnsToAPageWhoseTabIsHidden();
    void tabOrder_alarmBoxComesBeforeItsValue();
    void selection_enterConnectsTheInstrumentShown();
    void selection_cancelAfterTheScanLeavesWithoutAnInstrument();
    void selection_cancelDuringTheScanShowsProgressAndEndsIt();
};

// Each key of the window against every editing control it could meet: none takes it first.
void TKeyboardTest::actionKeys_noEditingControlTakesThem() {
    QLineEdit lineEdit;
    QSpinBox spin;
    QDoubleSpinBox doubleSpin;
    QCheckBox check;
    QComboBox list;
    QComboBox editableList;
    editableList.setEditable(true);
    QPlainTextEdit text;
    QWidget* const controls[] = {&lineEdit, &spin,         &doubleSpin, &check,
                                 &list,     &editableList, &text};
    // The keys the Linux desktops give edits, spin boxes, check boxes and lists besides the
    // ones of the platform the test runs on (the offscreen platform has the Windows set):
    // the editing keys of X11, KDE and GNOME, the Emacs-style ones of GTK's key theme, and the
    // input method's Unicode entry.
    const QKeySequence linuxEditingKeys[] = {Qt::CTRL | Qt::Key_A,
                                             Qt::CTRL | Qt::Key_B,
                                             Qt::CTRL | Qt::Key_C,
                                             Qt::CTRL | Qt::Key_D,
                                             Qt::CTRL | Qt::Key_E,
                                             Qt::CTRL | Qt::Key_F,
                                             Qt::CTRL | Qt::Key_H,
                                             Qt::CTRL | Qt::Key_K,
                                             Qt::CTRL | Qt::Key_N,
                                             Qt::CTRL | Qt::Key_P,
                                             Qt::CTRL | Qt::Key_U,
                                             Qt::CTRL | Qt::Key_V,
                                             Qt::CTRL | Qt::Key_W,
                                             Qt::CTRL | Qt::Key_X,
                                             Qt::CTRL | Qt::Key_Y,
                                             Qt::CTRL | Qt::Key_Z,
                                             Qt::CTRL | Qt::SHIFT | Qt::Key_A,
                                             Qt::CTRL | Qt::SHIFT | Qt::Key_U,
                                             Qt::CTRL | Qt::SHIFT | Qt::Key_Z,
                                             Qt::CTRL | Qt::Key_Insert,
                                             Qt::SHIFT | Qt::Key_Insert,
                                             Qt::SHIFT | Qt::Key_Delete,
                                             Qt::CTRL | Qt::Key_Backspace,
                                             Qt::CTRL | Qt::Key_Delete,
                                             Qt::Key_Space,
                                             Qt::Key_F4,
                                             Qt::ALT | Qt::Key_Down,
                                             Qt::Key_Up,
                                             Qt::Key_Down,
                                             Qt::Key_PageUp,
                                             Qt::Key_PageDown,
                                             Qt::Key_Home,
                                             Qt::Key_End};
    QVERIFY(!actionKeys().isEmpty());
    for (const TActionKey& entry : actionKeys()) {
        for (QWidget* control : controls) {
            QVERIFY2(!acceptsAsEditingKey(control, entry.key),
                     qPrintable(entry.key.toString() + " is taken by a " +
                                control->metaObject()->className()));
        }
        for (const QKeySequence& editing : linuxEditingKeys)
            QVERIFY2(entry.key != editing,
                     qPrintable(entry.key.toString() + " edits the control with the focus"));
    }
}

void TKeyboardTest::actionKeys_workWhateverControlHasTheFocus_data() {
    QTest::addColumn<Model>("model");
    QTest::addColumn<QString>("tab");
    QTest::addColumn<QString>("focus");
    QTest::addColumn<QKeySequence>("key");
    QTest::addColumn<int>("shown"); // the box the key opens; -1: the instrument is read again

    const QKeySequence upload(Qt::CTRL | Qt::Key_T);
    const int question = int(Kind::Question);
    QTest::newRow("Upload from a line edit") << Model::NTide << "nTideOutputTabSheet"
                                             << "OutFilterEdit" << upload << question;
    QTest::newRow("Upload from a spin box") << Model::NTide << "nTideLiveTabSheet"
                                            << "LiveWindowSpinEdit" << upload << question;
    QTest::newRow("Upload from a check box") << Model::RGauge << "rGaugeConfigurationTabSheet"
                                             << "LedScaleCheckBox" << upload << question;
    QTest::newRow("Open from a line edit")
        << Model::NTide << "nTideOutputTabSheet"
        << "OutFilterEdit" << QKeySequence(Qt::CTRL | Qt::Key_O) << int(Kind::OpenFile);
    QTest::newRow("Save from a spin box")
        << Model::NTide << "nTideLiveTabSheet"
        << "LiveWindowSpinEdit" << QKeySequence(Qt::CTRL | Qt::Key_S) << int(Kind::SaveFile);
    QTest::newRow("Refresh from a line edit") << Model::NTide << "nTideOutputTabSheet"
                                              << "OutFilterEdit" << QKeySequence(Qt::Key_F5) << -1;
}

void TKeyboardTest::actionKeys_workWhateverControlHasTheFocus() {
    QFETCH(Model, model);
    QFETCH(QString, tab);
    QFETCH(QString, focus);
    QFETCH(QKeySequence, key);
    QFETCH(int, shown);

    TSimulatedPorts ports;
    vsim::TInstrumentSim& sim = ports.add("COM3", model);
    TWindowsUnderTest w;
    QVERIFY(w.connectTo(model == Model::NTide ? "COM3 - N-TIDE" : "COM3 - R-GAUGE"));
    w.control<QTabWidget>("PageControl")->setCurrentWidget(w.control(qPrintable(tab)));
    QWidget* control = w.control(qPrintable(focus));
    QVERIFY(control && control->isVisible() && control->isEnabled());
    w.main().activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w.main()));
    control->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), control);
    auto* edit = qobject_cast<QLineEdit*>(control);
    const QString textBefore = edit ? edit->text() : QString();
    const auto checkBefore = qobject_cast<QCheckBox*>(control)
                                 ? qobject_cast<QCheckBox*>(control)->checkState()
                                 : Qt::Unchecked;
    sim.clearRequests();
    w.messages.shown.clear();

    QTest::keySequence(control, key);

    if (shown >= 0) {
        QCOMPARE(w.messages.of(Kind(shown)).size(), 1);
        if (Kind(shown) == Kind::Question)
            QCOMPARE(w.messages.of(Kind::Question)[0].text,
                     TTranslator::instance().message("MSG_UPLOAD"));
    } else {
        QVERIFY(w.waitForFill());
        QVERIFY(!requestsOf(sim, 'R').empty());
    }
    // The control keeps what it held: the key was not an edit of it.
    if (edit)
        QCOMPARE(edit->text(), textBefore);
    if (auto* check = qobject_cast<QCheckBox*>(control))
        QCOMPARE(check->checkState(), checkBefore);
    QVERIFY(w.messages.of(Kind::Error).isEmpty());
}

void TKeyboardTest::menus_everyEntryHasItsOwnLetter_data() {
    QTest::addColumn<QString>("language");
    QTest::newRow("English") << "English";
    QTest::newRow("Italiano") << "Italiano";
}

void TKeyboardTest::menus_everyEntryHasItsOwnLetter() {
    QFETCH(QString, language);
    TSimulatedPorts ports;
    ports.add("COM3", Model::RGauge);
    TWindowsUnderTest w({"-update"}); // the firmware entry shows too
    QVERIFY(w.connectTo("COM3 - R-GAUGE"));
    QVERIFY(w.main().setLanguage(language));

    QMenuBar* bar = w.main().menuBar();
    checkLetters(language, bar->actions());

    // Alt and the File menu's letter opens it, whatever has the focus.
    auto* file = w.control<QMenu>("FileMenu");
    QCOMPARE(mnemonicOf(file->title()), QString("f"));
    w.main().activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w.main()));
    QTest::keyClick(&w.main(), Qt::Key_F, Qt::AltModifier);
    QTRY_VERIFY(file->isVisible());
    file->close();
}

void TKeyboardTest::accessibleNames_everyControlOfEveryWindowIsNamed_data() {
    QTest::addColumn<QString>("language");
    QTest::newRow("English") << "English";
    QTest::newRow("Italiano") << "Italiano";
}

void TKeyboardTest::accessibleNames_everyControlOfEveryWindowIsNamed() {
    QFETCH(QString, language);
    TSimulatedPorts ports;
    TWindowsUnderTest w({"-sviluppo"});
    QVERIFY(w.main().setLanguage(language));
    THistoryView view(w.main());
    THistoryForm history(w.main(), view);
    history.show(); // it takes its language when shown
    history.hide();
    w.windows.fwUpdateForm->show();
    w.windows.fwUpdateForm->hide();

    QWidget* const windows[] = {&w.main(),
                                &w.selection(),
                                w.windows.aboutForm.get(),
                                w.windows.serializationForm.get(),
                                w.windows.fwUpdateForm.get(),
                                &history};
    int named = 0;
    for (QWidget* window : windows) {
        QHash<QWidget*, QString> captionOfBuddy;
        for (QLabel* label : window->findChildren<QLabel*>()) {
            if (label->buddy() && !label->text().isEmpty())
                captionOfBuddy.insert(label->buddy(), withoutMnemonic(label->text()).simplified());
        }
        for (QWidget* control : window->findChildren<QWidget*>()) {
            if (!isNamedControl(control))
                continue;
            const QString where = window->objectName() + "/" + control->objectName() + " (" +
                                  control->metaObject()->className() + ")";
            QVERIFY2(!control->accessibleName().isEmpty(), qPrintable(where + " has no name"));
            ++named;
            if (captionOfBuddy.contains(control)) {
                QCOMPARE(control->accessibleName(), captionOfBuddy.value(control));
            } else if (auto* tool = qobject_cast<QToolButton*>(control);
                       tool && tool->defaultAction() && !tool->defaultAction()->text().isEmpty()) {
                QCOMPARE(control->accessibleName(),
                         withoutMnemonic(tool->defaultAction()->text()).simplified());
            } else if (auto* button = qobject_cast<QAbstractButton*>(control);
                       button && !button->text().isEmpty()) {
                QCOMPARE(control->accessibleName(), withoutMnemonic(button->text()).simplified());
            } else if (auto* box = qobject_cast<QGroupBox*>(control);
                       box && !box->title().isEmpty()) {
                QCOMPARE(control->accessibleName(), withoutMnemonic(box->title()).simplified());
            }
        }
    }
    QVERIFY(named > 100);
    // A control named by the label beside it, and one by its column's heading.
    QCOMPARE(w.control("UnitMeasureEdit")->accessibleName().isEmpty(), false);
    const QString velocityHeading = w.control<QLabel>("LinLwLeftLabel")->text();
    QCOMPARE(w.control("LinLwEdit3")->accessibleName(), velocityHeading);
}

void TKeyboardTest::pages_noKeyTurnsToAPageWhoseTabIsHidden_data() {
    QTest::addColumn<Model>("model");
    QTest::addColumn<QString>("level"); // a start option, or "password"
    QTest::addColumn<QStringList>("shown");

    const QStringList rGauge{"rGaugeInputTabSheet", "rGaugeOutputTabSheet",
                             "rGaugeConfigurationTabSheet"};
    const QStringList kBarostat{"rGaugeOutputTabSheet", "rGaugeConfigurationTabSheet"};
    const QStringList nTide{"nTideOutputTabSheet", "nTideLiveTabSheet"};
    const QStringList nTideService = QStringList{"nTideInputTabSheet"} + nTide;
    const QString service = "ServiceTabSheet";
    QTest::newRow("R-GAUGE") << Model::RGauge << "" << rGauge;
    QTest::newRow("R-GAUGE -Service") << Model::RGauge << "-Service" << rGauge;
    QTest::newRow("R-GAUGE password") << Model::RGauge << "password" << rGauge;
    QTest::newRow("R-GAUGE -sviluppo")
        << Model::RGauge << "-sviluppo" << rGauge + QStringList{service};
    QTest::newRow("K-BAROSTAT") << Model::KBarostat << "" << kBarostat;
    QTest::newRow("K-BAROSTAT -Service") << Model::KBarostat << "-Service" << kBarostat;
    QTest::newRow("K-BAROSTAT password") << Model::KBarostat << "password" << kBarostat;
    QTest::newRow("K-BAROSTAT -sviluppo")
        << Model::KBarostat << "-sviluppo" << rGauge + QStringList{service};
    QTest::newRow("N-TIDE") << Model::NTide << "" << nTide;
    QTest::newRow("N-TIDE -Service") << Model::NTide << "-Service" << nTideService;
    QTest::newRow("N-TIDE password") << Model::NTide << "password" << nTideService;
    QTest::newRow("N-TIDE -sviluppo")
        << Model::NTide << "-sviluppo" << nTideService + QStringList{service};
}

// Every key that turns a page, from a field of the page in front and from the tab bar, the tab
// bar's keyboard letters (a translation may give the captions some) and a screen reader's press
// on each tab: only the pages whose tabs are shown come up, each of them can, and nothing goes
// to the instrument.
void TKeyboardTest::pages_noKeyTurnsToAPageWhoseTabIsHidden() {
    QFETCH(Model, model);
    QFETCH(QString, level);
    QFETCH(QStringList, shown);
    TConnectedWindow c(model, level.startsWith('-') ? QStringList{level} : QStringList{});
    QVERIFY(c.connected);
    if (level == "password") {
        c.w.messages.passwords.push_back(defaultServicePassword);
        c.w.action("Psw1Action")->trigger();
        QVERIFY(c.w.main().isServiceLevel());
    }
    auto* pages = c.w.control<QTabWidget>("PageControl");
    QTabBar* bar = pages->tabBar();
    QStringList marked;
    for (int i = 0; i < pages->count(); ++i) {
        if (pages->isTabVisible(i))
            marked << pages->widget(i)->objectName();
    }
    marked.sort();
    QStringList expected = shown;
    expected.sort();
    QCOMPARE(marked, expected);
    c.w.main().activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&c.w.main()));
    c.sim.clearRequests();

    QStringList wrong;
    QSet<QString> reached;
    const auto look = [&](const QString& how) {
        const QString name = pages->currentWidget()->objectName();
        if (!shown.contains(name))
            wrong << how + " turned to " + name;
        reached << name;
    };
    // A field of the page in front takes the focus; the tab bar when the page has none.
    const auto focusField = [&] {
        for (QLineEdit* edit : pages->currentWidget()->findChildren<QLineEdit*>()) {
            if (edit->isVisible() && edit->isEnabled()) {
                edit->setFocus();
                return;
            }
        }
        bar->setFocus();
    };
    struct TPageKey {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool fromTabBar;
    };
    const TPageKey keys[] = {
        {"Ctrl+Tab", Qt::Key_Tab, Qt::ControlModifier, false},
        {"Ctrl+Shift+Tab", Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, false},
        {"Ctrl+PgDown", Qt::Key_PageDown, Qt::ControlModifier, false},
        {"Ctrl+PgUp", Qt::Key_PageUp, Qt::ControlModifier, false},
        {"Ctrl+Tab on the tab bar", Qt::Key_Tab, Qt::ControlModifier, true},
        {"Right on the tab bar", Qt::Key_Right, Qt::NoModifier, true},
        {"Left on the tab bar", Qt::Key_Left, Qt::NoModifier, true},
        {"End on the tab bar", Qt::Key_End, Qt::NoModifier, true},
        {"Home on the tab bar", Qt::Key_Home, Qt::NoModifier, true},
    };
    QSet<QString> byCtrlTab;
    for (const TPageKey& k : keys) {
        for (int n = 0; n < 2 * pages->count(); ++n) {
            if (k.fromTabBar)
                bar->setFocus();
            else
                focusField();
            QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : pages;
            QTest::keyClick(target, k.key, k.modifiers);
            look(k.name);
            if (k.key == Qt::Key_Tab && !k.fromTabBar)
                byCtrlTab << pages->currentWidget()->objectName();
        }
    }
    // Every shown page is one key away: the keys above did turn pages.
    QCOMPARE(byCtrlTab, QSet<QString>(shown.begin(), shown.end()));

    // Keyboard letters on every caption, the hidden ones too.
    for (int i = 0; i < pages->count(); ++i)
        pages->setTabText(i, QString("&%1 ").arg(i + 1) + pages->tabText(i));
    for (int i = 0; i < pages->count(); ++i) {
        focusField();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(Qt::Key_1 + i), Qt::AltModifier);
        look(QString("Alt+%1").arg(i + 1));
    }

    // A screen reader's press on every tab the tab bar holds.
    QAccessibleInterface* tabs = QAccessible::queryAccessibleInterface(bar);
    QVERIFY(tabs);
    int pressed = 0;
    for (int i = 0; i < tabs->childCount(); ++i) {
        QAccessibleInterface* tab = tabs->child(i);
        if (!tab || tab->role() != QAccessible::PageTab || !tab->actionInterface())
            continue;
        tab->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        look("a screen reader's press on " + tab->text(QAccessible::Name));
        ++pressed;
    }
    QVERIFY(pressed >= shown.size());

    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join('\n')));
    QCOMPARE(reached, QSet<QString>(shown.begin(), shown.end()));
    // Turning pages sends nothing; a trend's reading asked before the keys may still reach the
    // instrument meanwhile, as the trend no longer holds the window while it reads.
    for (const auto& request : c.sim.requests())
        QVERIFY2(!request.empty() && request[0] == 'V', "only a trend's live reading");
}

// Enter after the scan connects to the instrument the list shows, at start and again after
// "Disconnect": the list has the focus, not the Cancel button the scan left it on.
// Tab reaches the alarm's check box before the value it switches on.
void TKeyboardTest::tabOrder_alarmBoxComesBeforeItsValue() {
    TSimulatedPorts ports;
    TWindowsUnderTest w;
    QStringList order;
    for (QWidget* next = w.main().nextInFocusChain(); next && next != &w.main();
         next = next->nextInFocusChain()) {
        if (next->objectName() == "AlarmCheckBox" || next->objectName() == "AlarmThresholdEdit")
            order << next->objectName();
    }
    QCOMPARE(order, (QStringList{"AlarmCheckBox", "AlarmThresholdEdit"}));
}

void TKeyboardTest::selection_enterConnectsTheInstrumentShown() {
    TSimulatedPorts ports;
    ports.add("COM3", Model::RGauge);
    TWindowsUnderTest w;
    // Enter where the keyboard focus is; the dialog closes one way or the other.
    const auto pressEnter = [&] {
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &w.selection(),
                        Qt::Key_Return);
        return QTest::qWaitFor([&] { return !w.selection().isVisible(); },
                               TWindowsUnderTest::WaitMs);
    };
    QVERIFY(w.start());
    QVERIFY(QTest::qWaitForWindowActive(&w.selection()));
    QVERIFY(pressEnter());
    QCOMPARE(w.ending.count(), 0);
    QVERIFY(w.waitForFill());
    QCOMPARE(w.main().currentDevice()->portName, QString("COM3"));

    w.action("DisconnectAction")->trigger();
    QVERIFY(QTest::qWaitFor([&] { return w.selection().isVisible(); }, TWindowsUnderTest::WaitMs));
    QVERIFY(w.waitForScan());
    QVERIFY(QTest::qWaitForWindowActive(&w.selection()));
    QCOMPARE(QApplication::focusWidget(), w.list());
    QVERIFY(pressEnter());
    QCOMPARE(w.ending.count(), 0);
    QVERIFY(w.waitForFill());
    QVERIFY(w.main().currentDevice());
}

void TKeyboardTest::selection_cancelAfterTheScanLeavesWithoutAnInstrument() {
    TSimulatedPorts ports;
    ports.add("COM3", Model::RGauge);
    TWindowsUnderTest w;
    QVERIFY(w.start());
    auto* cancel = w.in<QPushButton>(&w.selection(), "CancelButton");
    QVERIFY(cancel->isEnabled());

    QTest::mouseClick(cancel, Qt::LeftButton);

    QTRY_COMPARE(w.ending.count(), 1);
    QVERIFY(!w.selection().isVisible());
    QVERIFY(!w.main().currentDevice());
}

void TKeyboardTest::selection_cancelDuringTheScanShowsProgressAndEndsIt() {
    TSimulatedPorts ports;
    ports.add("COM3", Model::RGauge);
    ports.addSilent("COM4"); // keeps the scan going for a reply time-out
    TWindowsUnderTest w;
    auto* progress = w.in<QProgressBar>(&w.selection(), "ScanProgressBar");
    auto* status = w.in<QLabel>(&w.selection(), "ScanLabel");
    auto* cancel = w.in<QPushButton>(&w.selection(), "CancelButton");
    QVERIFY(progress && status && cancel);
    QVERIFY(!progress->isVisible());

    // The scan waits inside its own loop; what the user does meanwhile comes in from there.
    bool progressSeen = false;
    QString statusText;
    QTimer user;
    user.setInterval(5);
    connect(&user, &QTimer::timeout, this, [&] {
        if (!progress->isVisible())
            return;
        progressSeen = true;
        statusText = status->text();
        user.stop();
        QTest::mouseClick(cancel, Qt::LeftButton);
    });
    user.start();
    w.main().show();

    QTRY_VERIFY_WITH_TIMEOUT(w.ending.count() == 1, TWindowsUnderTest::WaitMs);
    QVERIFY(progressSeen);
    QCOMPARE(statusText, TTranslator::instance().message("MSG_SCANNING"));
    QVERIFY(!statusText.isEmpty());
    QVERIFY(!w.selection().isVisible());
    QVERIFY(!progress->isVisible());
    // The scan's finds are dropped: nothing is listed or chosen.
    QCOMPARE(w.list()->count(), 0);
    QVERIFY(!w.main().currentDevice());
}

int main(int argc, char** argv) {
    TVestrimaApplication app(argc, argv);
    TKeyboardTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_keyboard.moc"
