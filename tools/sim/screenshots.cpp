// vestrima-screenshots: pictures of every tab of the main window for each model, filled from
// simulated instruments. Run it on the offscreen platform:
//   QT_QPA_PLATFORM=offscreen vestrima-screenshots <folder> [language [start option...]]
// It writes <folder>/<model>-<tab>.png (for example rgauge-input.png; the N-TIDE's live tab, and
// at service level the input tabs, after some seconds of a wandering reading, so their trend
// shows), and fw-update.png: the firmware update window with a package for the last instrument
// chosen, and history.png: the history of that instrument with a read and an upload compared.
// The language is a language file name such as "English" (the default) or "Italiano"; start
// options such as "-Service" follow it and are taken as the program's own.

#include "model/device.h"
#include "sim/instrument_sim.h"
#include "ui/application.h"
#include "ui/application_windows.h"
#include "ui/device_configuration_form.h"
#include "ui/device_selection_form.h"
#include "ui/fw_update_form.h"
#include "ui/history_form.h"
#include "ui/message_interface.h"
#include "ui/start_options.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <cstdio>
#include <memory>
#include <vector>
#include <zip.h>

namespace {

struct TShotModel {
    vsim::Model model;
    const char* com;
    const char* fileStem;
};

constexpr TShotModel Models[] = {
    {vsim::Model::RGauge, "COM3", "rgauge"},
    {vsim::Model::KBarostat, "COM4", "kbarostat"},
    {vsim::Model::NTide, "COM12", "ntide"},
};

int fail(const QString& why) {
    std::fprintf(stderr, "vestrima-screenshots: %s\n", qPrintable(why));
    return 1;
}

// The file name part of a tab: its object name without the model prefix and "TabSheet",
// in lower case ("rGaugeInputTabSheet" gives "input").
QString tabStem(const QString& objectName) {
    QString stem = objectName;
    stem.remove("TabSheet");
    for (const char* prefix : {"rGauge", "nTide"}) {
        if (stem.startsWith(QLatin1String(prefix))) {
            stem.remove(0, int(qstrlen(prefix)));
        }
    }
    return stem.toLower();
}

// A firmware package for the model with identification code device, as a user would pick it.
bool writePackage(const QString& path, int device) {
    // libzip reads the buffers when the archive is closed.
    static QByteArray cfg;
    static QByteArray image = ":00000001FF\n";
    cfg = QStringLiteral("[FW]\nVersion=2.1\nDevice=%1\n[Update]\n"
                         "COMMAND=\"%s\" -c --pn %s --fn \"%s\"\n")
              .arg(device)
              .toLatin1();
    int error = 0;
    zip_t* archive =
        zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive)
        return false;
    for (const auto& [name, data] : {std::pair{"update.cfg", &cfg}, std::pair{"fw.hex", &image}}) {
        zip_source_t* source = zip_source_buffer(archive, data->constData(),
                                                 static_cast<zip_uint64_t>(data->size()), 0);
        if (!source || zip_file_add(archive, name, source, ZIP_FL_ENC_UTF_8) < 0) {
            zip_source_free(source);
            zip_discard(archive);
            return false;
        }
    }
    return zip_close(archive) == 0;
}

// The file dialog of the firmware window answers with the package; the rest is the toolkit's.
class TPackageChoice : public TMessageInterface {
public:
    explicit TPackageChoice(QString path_) : path(std::move(path_)) {}
    bool askYesNo(QWidget*, const QString&, const QString&) override { return false; }
    TUnsentChoice askUnsent(QWidget*, const QString&, const QString&) override {
        return TUnsentChoice::Discard;
    }
    bool askOkCancel(QWidget*, const QString&, const QString&) override { return true; }
    void notify(QWidget*, const QString&, const QString&) override {}
    void showError(QWidget*, const QString& text) override {
        std::fprintf(stderr, "vestrima-screenshots: %s\n", qPrintable(text));
    }
    QString openFileName(QWidget*, const QString&, const QString&, const QString&,
                         const QString&) override {
        return path;
    }
    QString saveFileName(QWidget*, const QString&, const QString&, const QString&,
                         const QString&) override {
        return {};
    }
    QString password(QWidget*, const QString&, const QString&) override { return {}; }
    QString text(QWidget*, const QString&, const QString&) override { return {}; }

private:
    QString path;
};

} // namespace

int main(int argc, char** argv) {
    // The program keeps its language in the user's settings; the pictures must not change them.
    QTemporaryDir settingsHome;
    qputenv("XDG_CONFIG_HOME", settingsHome.path().toLocal8Bit());
    // Nor does the history it records land in the user's.
    QTemporaryDir dataHome;
    qputenv("XDG_DATA_HOME", dataHome.path().toLocal8Bit());
    TVestrimaApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        return fail("usage: vestrima-screenshots <folder> [language [start option...]]");
    }
    const QDir folder(args[1]);
    if (!folder.exists()) {
        return fail("the folder " + args[1] + " does not exist");
    }
    const QString language = args.size() >= 3 ? args[2] : QStringLiteral("English");
    setProgramArguments(QStringList{"vestrima"} + args.mid(3));

    // The instruments, published the way vestrima-sim publishes them.
    std::vector<std::unique_ptr<vsim::TInstrumentSim>> sims;
    QStringList ports;
    for (const TShotModel& m : Models) {
        sims.push_back(std::make_unique<vsim::TInstrumentSim>(m.model));
        ports << QString::fromLatin1(m.com) + "=" +
                     QString::fromStdString(sims.back()->devicePath());
    }
    qputenv("VESTRIMA_PORTS", ports.join(';').toUtf8());

    TApplicationWindows windows;
    TDeviceConfigurationForm& main = *windows.deviceConfigurationForm;
    TDeviceSelectionForm& selection = *windows.deviceSelectionForm;
    main.setLanguage(language);
    main.show();

    auto* list = selection.findChild<QComboBox*>("ComComboBox");
    auto* ok = selection.findChild<QPushButton*>("OkButton");
    auto* scanTimer = selection.findChild<QTimer*>("Timer1");
    auto* refresh = selection.findChild<QPushButton*>("RefreshButton");
    auto* readTimer = main.findChild<QTimer*>("TimerSamplig");
    auto* footer = main.findChild<QLabel*>("FooterLabel");
    auto* pages = main.findChild<QTabWidget*>();
    if (!list || !ok || !scanTimer || !refresh || !readTimer || !footer || !pages) {
        return fail("the windows lack a control the pictures need");
    }
    const auto scanned = [&] {
        return QTest::qWaitFor([&] { return selection.isVisible(); }, 5000) &&
               QTest::qWaitFor([&] { return !scanTimer->isActive() && refresh->isEnabled(); },
                               10000);
    };

    bool first = true;
    std::size_t simIndex = 0;
    for (const TShotModel& m : Models) {
        vsim::TInstrumentSim& sim = *sims[simIndex++];
        // Leaving an instrument brings the selection back for the next one.
        if (!first) {
            auto* disconnectAction = main.findChild<QAction*>("DisconnectAction");
            if (!disconnectAction) {
                return fail("no action leaves the instrument");
            }
            disconnectAction->trigger();
        }
        first = false;
        if (!scanned()) {
            return fail("the scan of the simulated ports did not finish");
        }
        const int entry = list->findText(QString::fromLatin1(m.com), Qt::MatchStartsWith);
        if (entry < 0) {
            return fail(QString("the scan did not list %1").arg(m.com));
        }
        footer->clear();
        list->setCurrentIndex(entry);
        QTest::mouseClick(ok, Qt::LeftButton);
        if (!QTest::qWaitFor([&] { return !readTimer->isActive() && !footer->text().isEmpty(); },
                             10000)) {
            return fail(QString("the instrument on %1 was not read").arg(m.com));
        }
        for (int i = 0; i < pages->count(); ++i) {
            if (!pages->isTabVisible(i)) {
                continue;
            }
            pages->setCurrentIndex(i);
            QTest::qWait(50);
            if (pages->widget(i)->objectName() == QLatin1String("nTideLiveTabSheet")) {
                // A reading that wanders a little, read once by hand and drawn for some
                // seconds by the trend.
                sim.setLiveValues(4200, 1234);
                sim.setLiveNoise(40);
                for (const char* read : {"nTideReadDigButton", "nTideReadIngButton"}) {
                    if (auto* button = main.findChild<QPushButton*>(read))
                        QTest::mouseClick(button, Qt::LeftButton);
                }
                QTest::qWait(6000);
            }
            // At service level the trend beside the calibration points draws the same reading.
            for (const char* name : {"rGaugeCalTrendGroupBox", "nTideCalTrendPanel"}) {
                const auto* trend = pages->widget(i)->findChild<QWidget*>(name);
                if (trend && trend->isVisible() && trend->isEnabled()) {
                    sim.setLiveValues(4200, 1234);
                    sim.setLiveNoise(40);
                    QTest::qWait(6000);
                }
            }
            const QString file = folder.filePath(
                QString("%1-%2.png").arg(m.fileStem, tabStem(pages->widget(i)->objectName())));
            if (!main.grab().save(file)) {
                return fail("cannot write " + file);
            }
            std::printf("%s\n", qPrintable(file));
        }
    }

    // The firmware window with a package that fits the instrument, ready for "Update".
    TFwUpdateForm& firmware = *windows.fwUpdateForm;
    const TDevice* device = main.currentDevice();
    QTemporaryDir packages;
    const QString package = packages.filePath("ntide-2.1.fw");
    if (!device || !writePackage(package, 3)) {
        return fail("cannot make a firmware package for the picture");
    }
    TPackageChoice choice(package);
    setMessageInterface(&choice);
    firmware.setWorker(main.currentCommThread());
    firmware.prepare(device->modelKind);
    firmware.show();
    QTest::mouseClick(firmware.findChild<QPushButton*>("FileSelectButton"), Qt::LeftButton);
    QTest::qWait(50);
    const QString file = folder.filePath("fw-update.png");
    const bool saved = firmware.grab().save(file);
    firmware.hide();
    if (!saved) {
        setMessageInterface(nullptr);
        return fail("cannot write " + file);
    }
    std::printf("%s\n", qPrintable(file));

    // The history of the same instrument: its read, an upload with another output filter, and
    // the two compared.
    auto* filter = main.findChild<QLineEdit*>("OutFilterEdit");
    auto* upload = main.findChild<QAction*>("UploadAction");
    auto* historyAction = main.findChild<QAction*>("HistoryAction");
    if (!filter || !upload || !historyAction) {
        setMessageInterface(nullptr);
        return fail("the window lacks a control the history picture needs");
    }
    filter->setText(QString::number(filter->text().toInt() + 5));
    upload->trigger();
    // A flow point, its session finished.
    auto* velocity = main.findChild<QLineEdit*>("LinLwEdit3");
    auto* flowPoint = main.findChild<QPushButton*>("Button3");
    auto* finish = main.findChild<QAction*>("FinishCalibrationAction");
    if (velocity && flowPoint && finish) {
        velocity->setText("12");
        flowPoint->click();
        finish->trigger();
    }
    historyAction->trigger();
    THistoryForm* history = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (auto* form = qobject_cast<THistoryForm*>(top))
            history = form;
    }
    auto* entries = history ? history->findChild<QTreeWidget*>("EntriesTable") : nullptr;
    if (!entries || entries->topLevelItemCount() < 2) {
        setMessageInterface(nullptr);
        return fail("the history lists no read and upload to compare");
    }
    // The newest records: the calibration point, the upload and the read.
    const int last = entries->topLevelItemCount() - 1;
    entries->topLevelItem(last - 1)->setSelected(true);
    entries->topLevelItem(last)->setSelected(true);
    history->findChild<QPushButton*>("CompareButton")->click();
    QTest::qWait(50);
    const QString historyFile = folder.filePath("history.png");
    const bool historySaved = history->grab().save(historyFile);
    history->hide();
    setMessageInterface(nullptr);
    if (!historySaved) {
        return fail("cannot write " + historyFile);
    }
    std::printf("%s\n", qPrintable(historyFile));
    return 0;
}
