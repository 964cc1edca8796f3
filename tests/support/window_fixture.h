#pragma once

// What the window tests share: simulated instruments on pseudo-terminals published through
// VESTRIMA_PORTS, the scripted message boxes, all windows of the program created as at start
// with short serial time-outs, one instrument connected to them, the records of the connected
// instrument by type, and snapshots of what the controls show.

#include "link/port_directory.h"
#include "link/sleeper.h"
#include "model/device.h"
#include "model/ntide_data.h"
#include "model/rgauge_data.h"
#include "sim/instrument_sim.h"
#include "support/isolated_ports.h"
#include "support/scripted_message_interface.h"
#include "ui/application_windows.h"
#include "ui/device_configuration_form.h"
#include "ui/device_selection_form.h"
#include "ui/start_options.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <thread>
#include <vector>

// Records the pauses and waits only briefly, so a retry still finds the port open.
class TShortSleeper : public TSleeper {
public:
    void sleepMs(int ms) override {
        waits.push_back(ms);
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(ms, 20)));
    }
    std::vector<int> waits;
};

// Puts the default locale back when a test ends.
class TLocaleGuard {
public:
    explicit TLocaleGuard(const QLocale& locale) { QLocale::setDefault(locale); }
    explicit TLocaleGuard(const QString& name) : TLocaleGuard(QLocale(name)) {}
    ~TLocaleGuard() { QLocale::setDefault(saved); }
    TLocaleGuard(const TLocaleGuard&) = delete;
    TLocaleGuard& operator=(const TLocaleGuard&) = delete;

private:
    QLocale saved;
};

class TSimulatedPorts {
public:
    TSimulatedPorts() = default;

    vsim::TInstrumentSim& add(const QString& com, vsim::Model model) {
        sims.push_back(std::make_unique<vsim::TInstrumentSim>(model));
        entries << com + "=" + QString::fromStdString(sims.back()->devicePath());
        qputenv("VESTRIMA_PORTS", entries.join(';').toUtf8());
        return *sims.back();
    }
    // A port on which nothing answers.
    vsim::TInstrumentSim& addSilent(const QString& com) {
        vsim::TInstrumentSim& sim = add(com, vsim::Model::RGauge);
        sim.setSilent(true);
        return sim;
    }

private:
    TIsolatedPorts isolated; // only the simulated ports are named
    std::vector<std::unique_ptr<vsim::TInstrumentSim>> sims;
    QStringList entries;
};

class TWindowsUnderTest {
public:
    static constexpr int ReplyTimeoutMs = 400;
    // How long a wait for the windows may take before it fails: generous, since the suites run
    // side by side on a loaded machine, and free when the windows are quick.
    static constexpr int WaitMs = 30000;

    explicit TWindowsUnderTest(const QStringList& options = {})
        : ending(windows.deviceConfigurationForm.get(),
                 &TDeviceConfigurationForm::applicationEnding) {
        setProgramArguments(QStringList{"vestrima"} + options);
        // Long enough for a simulator on a loaded machine (the suites run side by side), short
        // enough that a silent port costs little.
        main().readTimeoutMs = ReplyTimeoutMs;
        main().sleeper = &sleeper;
        selection().readTimeoutMs = ReplyTimeoutMs;
        // The machine's own serial ports never take part in a scan.
        main().portDirectory = TPortDirectory(noMachinePorts.path());
        selection().portDirectory = TPortDirectory(noMachinePorts.path());
    }
    ~TWindowsUnderTest() {
        selection().hide();
        setProgramArguments(QStringList{"vestrima"});
    }

    TDeviceConfigurationForm& main() { return *windows.deviceConfigurationForm; }
    TDeviceSelectionForm& selection() { return *windows.deviceSelectionForm; }

    template <class T = QWidget> T* in(QWidget* window, const char* name) {
        return window->findChild<T*>(QString::fromLatin1(name));
    }
    template <class T = QWidget> T* control(const char* name) { return in<T>(&main(), name); }
    QAction* action(const char* name) { return control<QAction>(name); }
    QComboBox* list() { return in<QComboBox>(&selection(), "ComComboBox"); }
    QPushButton* okButton() { return in<QPushButton>(&selection(), "OkButton"); }
    QStringList listTexts() {
        QStringList texts;
        for (int i = 0; i < list()->count(); ++i)
            texts << list()->itemText(i);
        return texts;
    }

    // Shows the main window and waits until the selection dialog has finished its first scan.
    bool start() {
        main().show();
        return QTest::qWaitFor([this] { return selection().isVisible(); }, WaitMs) && waitForScan();
    }
    bool waitForScan() {
        auto* timer = selection().findChild<QTimer*>("Timer1");
        auto* refresh = in<QPushButton>(&selection(), "RefreshButton");
        return QTest::qWaitFor([&] { return !timer->isActive() && refresh->isEnabled(); }, WaitMs);
    }
    // Picks the entry and confirms it with "Ok".
    void choose(const QString& text) {
        list()->setCurrentIndex(list()->findText(text));
        QTest::mouseClick(okButton(), Qt::LeftButton);
    }
    // Waits until the read that follows a connection (or "Aggiorna") has filled the form: the
    // read's tick has come and its job on the worker is over.
    bool waitForFill() {
        auto* timer = control<QTimer>("TimerSamplig");
        auto* footer = control<QLabel>("FooterLabel");
        return QTest::qWaitFor(
            [&] {
                return !timer->isActive() && !main().windowState().jobRunning() &&
                       !footer->text().isEmpty();
            },
            WaitMs);
    }
    // Waits until the window's job on the worker (a read, an upload, a serial number) is over.
    bool waitForJob() {
        return QTest::qWaitFor([&] { return !main().windowState().jobRunning(); }, WaitMs);
    }
    // What the footer's bar says after a transfer; empty while it says nothing.
    QString progressText() {
        auto* bar = control<QProgressBar>("ProgressBar");
        return bar->isTextVisible() ? bar->text() : QString();
    }
    // Waits until no job of the window's is on the worker any more (a calibration step, a
    // console exchange) and its result has reached the window.
    bool waitForJobs() {
        return QTest::qWaitFor([this] { return !main().windowState().jobRunning(); }, WaitMs);
    }
    // Start, choose the instrument and wait for its first fill.
    bool connectTo(const QString& entry) {
        if (!start())
            return false;
        choose(entry);
        return waitForFill();
    }

    TScriptedMessageInterface messages;
    TShortSleeper sleeper;
    QTemporaryDir noMachinePorts; // an empty sysfs tree
    TApplicationWindows windows;
    QSignalSpy ending;
};

// The requests of one command letter (and, when given, second byte) the simulator received.
inline std::vector<std::vector<std::uint8_t>> requestsOf(const vsim::TInstrumentSim& sim,
                                                         char command, int second = -1) {
    std::vector<std::vector<std::uint8_t>> found;
    for (const auto& r : sim.requests()) {
        if (!r.empty() && r[0] == std::uint8_t(command) &&
            (second < 0 || (r.size() > 1 && r[1] == std::uint8_t(second))))
            found.push_back(r);
    }
    return found;
}

// Register writes are 'R' n '=' and four value bytes.
inline std::vector<std::uint8_t> writtenRegisters(const vsim::TInstrumentSim& sim) {
    std::vector<std::uint8_t> numbers;
    for (const auto& r : requestsOf(sim, 'R')) {
        if (r.size() == 7 && r[2] == '=')
            numbers.push_back(r[1]);
    }
    return numbers;
}

// The selection list's entry of a simulated instrument on a port.
inline QString entryOf(vsim::Model model, const QString& com = QStringLiteral("COM3")) {
    return QString("%1 - %2").arg(com, vsim::modelName(model));
}

// The record of a model object, as its type.
inline TRGaugeData& gauge(TDeviceData& data) {
    return dynamic_cast<TRGaugeData&>(data);
}
inline TNTideData& tide(TDeviceData& data) {
    return dynamic_cast<TNTideData&>(data);
}
inline TRGaugeData& gauge(TDevice& device) {
    return gauge(*device.getData());
}
inline TNTideData& tide(TDevice& device) {
    return tide(*device.getData());
}

// One simulated instrument on COM3 and the windows, started with the options and connected to
// it. `prepare` sets the instrument up before the windows connect.
class TConnectedWindow {
public:
    explicit TConnectedWindow(vsim::Model model_, const QStringList& options = {},
                              const std::function<void(vsim::TInstrumentSim&)>& prepare = {})
        : model(model_), sim(ports.add("COM3", model_)), w(options) {
        if (prepare)
            prepare(sim);
        connected = w.connectTo(entryOf(model));
    }

    TDevice& device() { return *w.main().currentDevice(); }
    TDeviceData& data() { return *device().getData(); }
    // A control of the main window; one the window lacks ends the test.
    template <class T = QWidget> T* find(const QString& name) {
        T* found = w.main().findChild<T*>(name);
        if (!found)
            qFatal("no control %s", qPrintable(name));
        return found;
    }
    QLineEdit* edit(const QString& name) { return find<QLineEdit>(name); }

    // Every named control of the tabs with what it shows: the text of an edit, the value of a
    // spin box, the item of a list, whether a check box or radio button is checked.
    std::map<QString, QString> shownValues() {
        std::map<QString, QString> states;
        for (QWidget* widget : w.control("PageControl")->findChildren<QWidget*>()) {
            const QString name = widget->objectName();
            if (name.isEmpty() || name.startsWith("qt_"))
                continue;
            if (auto* line = qobject_cast<QLineEdit*>(widget))
                states[name] = line->text();
            else if (auto* spin = qobject_cast<QSpinBox*>(widget))
                states[name] = QString::number(spin->value());
            else if (auto* combo = qobject_cast<QComboBox*>(widget))
                states[name] = QString::number(combo->currentIndex());
            else if (auto* button = qobject_cast<QAbstractButton*>(widget);
                     button && button->isCheckable())
                states[name] = button->isChecked() ? "checked" : "unchecked";
        }
        return states;
    }
    // Every named control of the tabs enabled or not with its content, every action enabled or
    // not, and whether the window counts as modified.
    std::map<QString, QString> enabledStates() {
        std::map<QString, QString> states;
        for (QWidget* widget : w.control("PageControl")->findChildren<QWidget*>()) {
            const QString name = widget->objectName();
            if (name.isEmpty() || name.startsWith("qt_"))
                continue;
            QString value = widget->isEnabled() ? "enabled" : "disabled";
            if (auto* line = qobject_cast<QLineEdit*>(widget))
                value += " " + line->text();
            else if (auto* combo = qobject_cast<QComboBox*>(widget))
                value += " " + QString::number(combo->currentIndex());
            else if (auto* button = qobject_cast<QAbstractButton*>(widget))
                value += button->isChecked() ? " checked" : "";
            states[name] = value;
        }
        for (QAction* action : w.main().findChildren<QAction*>()) {
            if (!action->objectName().isEmpty())
                states[action->objectName()] = action->isEnabled() ? "enabled" : "disabled";
        }
        states["modified"] = w.main().isModified() ? "yes" : "no";
        return states;
    }

    TSimulatedPorts ports;
    vsim::Model model;
    vsim::TInstrumentSim& sim;
    TWindowsUnderTest w;
    bool connected = false;
};
