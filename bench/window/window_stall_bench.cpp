// How long the main window stops answering while it works with an instrument: the window is
// driven on the offscreen platform, as a user drives it (its actions, its buttons, its tabs),
// through a read, an upload, a calibration step and a trend, against a simulated instrument that
// answers and against one that has fallen silent. A timer on the window's own event loop checks
// its own lateness; the longest gap between two of its ticks is the longest the window could
// not paint or take a key press.
//
//   window_stall_bench [--model rgauge|kbarostat|ntide] [--trend-ms N] [--unpaced]
//
// Without --model every model is measured. The simulator answers at the real 38400 baud unless
// --unpaced, and the window uses its real reply time-out, so the figures are those a technician
// meets at the bench. The window is driven only through what it offers the user, so the program
// measures the same cases whichever thread ends up making the exchanges.

#include "link/port_directory.h"
#include "sim/instrument_sim.h"
#include "ui/application.h"
#include "ui/application_windows.h"
#include "ui/device_configuration_form.h"
#include "ui/device_selection_form.h"
#include "ui/message_interface.h"
#include "ui/start_options.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using vsim::Model;

// The window's boxes answered as a technician who goes along with everything: Yes, OK, store,
// Discard. Notices and errors are counted, so a case that ended in one says so.
class TAnsweringBoxes : public TMessageInterface {
public:
    TAnsweringBoxes() { setMessageInterface(this); }
    ~TAnsweringBoxes() override { setMessageInterface(nullptr); }
    bool askYesNo(QWidget*, const QString&, const QString&) override { return true; }
    TUnsentChoice askUnsent(QWidget*, const QString&, const QString&) override {
        return TUnsentChoice::Discard;
    }
    bool askOkCancel(QWidget*, const QString&, const QString&) override { return true; }
    void notify(QWidget*, const QString& text, const QString&) override { told << text; }
    void showError(QWidget*, const QString& text) override { told << text; }
    QString openFileName(QWidget*, const QString&, const QString&, const QString&,
                         const QString&) override {
        return {};
    }
    QString saveFileName(QWidget*, const QString&, const QString&, const QString&,
                         const QString&) override {
        return {};
    }
    QString password(QWidget*, const QString&, const QString&) override { return {}; }
    QString text(QWidget*, const QString&, const QString&) override { return {}; }

    QStringList told;
};

// A timer on the event loop that notes how late it comes: the longest gap between two of its
// ticks beyond its interval is the longest stall of the loop since the last reset.
class TStallMeter {
public:
    static constexpr int IntervalMs = 5;

    TStallMeter() {
        timer.setTimerType(Qt::PreciseTimer);
        timer.setInterval(IntervalMs);
        QObject::connect(&timer, &QTimer::timeout, [this] { tick(); });
        clock.start();
        timer.start();
    }
    void reset() {
        last = clock.nsecsElapsed();
        longestNs = 0;
        over50 = 0;
    }
    double longestMs() const {
        // A stall still running when the case ends counts as well.
        const qint64 open = clock.nsecsElapsed() - last;
        return double(std::max(longestNs, open)) / 1e6;
    }
    int stallsOver50Ms() const { return over50; }

private:
    void tick() {
        const qint64 now = clock.nsecsElapsed();
        const qint64 gap = now - last - qint64(IntervalMs) * 1000000;
        last = now;
        if (gap > longestNs)
            longestNs = gap;
        if (gap > 50 * 1000000LL)
            ++over50;
    }

    QTimer timer;
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longestNs = 0;
    int over50 = 0;
};

// Runs the event loop until done() or the limit; true when done() came first.
bool runUntil(const std::function<bool()>& done, int limitMs) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > limitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

void runFor(int ms) {
    runUntil([] { return false; }, ms);
}

// What the bench needs of each model's window: where its trend runs, its calibration step, and a
// page without a trend for the other actions.
struct TModelCase {
    Model model;
    const char* name;
    const char* level;     // the start option that shows the calibration page
    const char* entry;     // the selection's entry
    const char* quietPage; // a page without readings of its own
    const char* trendPage; // the page whose trend reads the instrument
    const char* stepButton;
    const char* stepEdit; // typed before the step (the flow row's velocity), or null
    const char* stepValue;
};

const TModelCase ModelCases[] = {
    {Model::RGauge, "R-GAUGE", "-Service", "COM3 - R-GAUGE", "rGaugeConfigurationTabSheet",
     "rGaugeInputTabSheet", "rGaugeFourInButton", nullptr, nullptr},
    // The K-BAROSTAT's input page is shown in the development mode only.
    {Model::KBarostat, "K-BAROSTAT", "-sviluppo", "COM3 - K-BAROSTAT",
     "rGaugeConfigurationTabSheet", "rGaugeInputTabSheet", "rGaugeFourInButton", nullptr, nullptr},
    {Model::NTide, "N-TIDE", "-Service", "COM3 - N-TIDE", "nTideOutputTabSheet",
     "nTideInputTabSheet", "Button12", "LinLwEdit12", "150"},
};

struct TFigure {
    QString name;
    double ms = 0;      // to the case's last request on the wire, or the fixed measuring time
    double stallMs = 0; // the longest stall in it
    int over50 = 0;
    bool ended = true;
    int told = 0;
    int liveReadings = 0;
};

class TBench {
public:
    TBench(const TModelCase& c_, bool paced, int trendMs_)
        : c(c_), sim(c_.model), trendMs(trendMs_) {
        sim.setPaced(paced);
        sim.setLiveNoise(3);
        qputenv("VESTRIMA_PORTS", QByteArray("COM3=") + sim.devicePath().c_str());
        setProgramArguments({QStringLiteral("vestrima"), QString::fromLatin1(c.level)});
        main().portDirectory = TPortDirectory(noMachinePorts.path());
        selection().portDirectory = TPortDirectory(noMachinePorts.path());
    }
    ~TBench() {
        selection().hide();
        main().hide();
        qputenv("VESTRIMA_PORTS", "");
    }

    bool connect() {
        main().show();
        auto* refresh = selection().findChild<QPushButton*>("RefreshButton");
        auto* timer = selection().findChild<QTimer*>("Timer1");
        if (!runUntil([&] { return selection().isVisible(); }, 30000) ||
            !runUntil([&] { return !timer->isActive() && refresh->isEnabled(); }, 30000))
            return false;
        auto* list = selection().findChild<QComboBox*>("ComComboBox");
        const int index = list->findText(QString::fromLatin1(c.entry));
        if (index < 0)
            return false;
        list->setCurrentIndex(index);
        selection().findChild<QPushButton*>("OkButton")->click();
        auto* sampling = main().findChild<QTimer*>("TimerSamplig");
        auto* footer = main().findChild<QLabel*>("FooterLabel");
        return runUntil([&] { return !sampling->isActive() && !footer->text().isEmpty(); }, 30000);
    }

    std::vector<TFigure> measure() {
        std::vector<TFigure> figures;
        showPage(c.quietPage);
        runFor(300);
        figures.push_back(timed(
            "idle (no job)", [] {}, Wait::Fixed, 1000));
        for (bool silent : {false, true}) {
            const QString how = silent ? QStringLiteral("silent") : QStringLiteral("answering");
            const auto fault = [this, silent] { sim.setSilent(silent); };
            showPage(c.quietPage);
            figures.push_back(timed(how + ", read (F5)", [this, fault] {
                fault();
                action("UpdateAction")->trigger();
            }));
            figures.push_back(timed(how + ", upload", [this, fault] {
                fault();
                action("UploadAction")->trigger();
            }));
            showPage(c.trendPage);
            sim.setMeasuredInput(std::uint16_t(1000 + figures.size()),
                                 std::uint16_t(2000 + figures.size()));
            if (c.stepEdit)
                main()
                    .findChild<QLineEdit*>(QString::fromLatin1(c.stepEdit))
                    ->setText(QString::fromLatin1(c.stepValue));
            figures.push_back(timed(how + ", calibration step", [this, fault] {
                fault();
                click(c.stepButton);
            }));
            // The trend reads on its own while its page is shown.
            showPage(c.quietPage);
            runFor(300);
            fault();
            figures.push_back(timed(
                how + ", trend shown", [this] { showPage(c.trendPage); }, Wait::Fixed, trendMs));
            showPage(c.quietPage);
            sim.setSilent(false);
            // What a silent case left running ends before the next case.
            settle();
        }
        return figures;
    }

private:
    enum class Wait { Quiet, Fixed };

    TDeviceConfigurationForm& main() { return *windows.deviceConfigurationForm; }
    TDeviceSelectionForm& selection() { return *windows.deviceSelectionForm; }
    QAction* action(const char* name) {
        return main().findChild<QAction*>(QString::fromLatin1(name));
    }
    // The user clicks the page's tab; a page the user cannot reach is an error of the bench.
    void showPage(const char* name) {
        auto* tabs = main().findChild<QTabWidget*>("PageControl");
        QWidget* page = main().findChild<QWidget*>(QString::fromLatin1(name));
        const int index = tabs->indexOf(page);
        if (index < 0 || !tabs->isTabVisible(index) || !tabs->isTabEnabled(index)) {
            std::fprintf(stderr, "%s: the page %s is not offered\n", c.name, name);
            std::exit(1);
        }
        tabs->setCurrentIndex(index);
    }
    // A click where the user clicks: on a button that is shown and enabled.
    void click(const char* name) {
        auto* button = main().findChild<QAbstractButton*>(QString::fromLatin1(name));
        if (!button || !button->isVisible() || !button->isEnabled()) {
            std::fprintf(stderr, "%s: the button %s is not offered\n", c.name, name);
            std::exit(1);
        }
        button->click();
    }

    // The requests of the case, the trend's live readings left aside: the case has ended when
    // none has come for a while (longer than a reply time-out, for a silent instrument).
    int caseRequests() {
        for (const auto& r : sim.takeRequests()) {
            if (r.empty() || r[0] != 'V')
                ++seen;
            else
                ++liveSeen;
        }
        return seen;
    }
    void settle() {
        runUntil(
            [this, last = caseRequests(), quiet = QElapsedTimer()]() mutable {
                if (!quiet.isValid())
                    quiet.start();
                const int now = caseRequests();
                if (now != last) {
                    last = now;
                    quiet.restart();
                }
                return quiet.elapsed() > main().readTimeoutMs + 500 && windowFree();
            },
            60000);
    }
    // The window is done with its read, upload or serial number: no job of its own on the
    // worker, and no read waiting for the timer's tick.
    bool windowFree() {
        auto* sampling = main().findChild<QTimer*>("TimerSamplig");
        return !main().windowState().jobRunning() && !(sampling && sampling->isActive());
    }

    TFigure timed(const QString& name, const std::function<void()>& start, Wait wait = Wait::Quiet,
                  int fixedMs = 0) {
        TFigure f;
        f.name = name;
        boxes.told.clear();
        caseRequests();
        const int before = seen;
        const int liveBefore = liveSeen;
        QElapsedTimer clock;
        bool started = false;
        // The job is started from the event loop, as a key press or a click would start it.
        QTimer::singleShot(0, [&] {
            meter.reset();
            clock.start();
            start();
            started = true;
        });
        runUntil([&] { return started; }, 10000);
        if (wait == Wait::Fixed) {
            runUntil([&] { return clock.elapsed() >= fixedMs; }, fixedMs + 60000);
        } else {
            // Ended: the case made its exchanges and none came for longer than a reply time-out
            // would take (a job that is still waiting for a reply has not ended), and the window
            // has no job of its own on the worker any more: a read's pause before its second
            // pass is longer than a time-out, and the window goes on answering meanwhile.
            const int quietMs = main().readTimeoutMs + 300;
            int last = caseRequests();
            QElapsedTimer quiet;
            quiet.start();
            f.ended = runUntil(
                [&] {
                    const int now = caseRequests();
                    if (now != last) {
                        last = now;
                        quiet.restart();
                    }
                    return now > before && quiet.elapsed() > quietMs && windowFree();
                },
                120000);
            f.ms = double(clock.elapsed() - quiet.elapsed());
        }
        if (wait == Wait::Fixed)
            f.ms = double(clock.elapsed());
        f.stallMs = meter.longestMs();
        f.over50 = meter.stallsOver50Ms();
        f.told = int(boxes.told.size());
        caseRequests();
        f.liveReadings = liveSeen - liveBefore;
        return f;
    }

    const TModelCase& c;
    vsim::TInstrumentSim sim;
    int trendMs;
    int seen = 0;
    int liveSeen = 0;             // the trend's readings
    QTemporaryDir noMachinePorts; // an empty sysfs tree: the machine's own ports stay out
    TAnsweringBoxes boxes;
    TApplicationWindows windows;
    TStallMeter meter;
};

int usage() {
    std::fprintf(stderr,
                 "usage: window_stall_bench [--model rgauge|kbarostat|ntide] [--trend-ms N] "
                 "[--unpaced]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<const TModelCase*> models;
    bool paced = true;
    int trendMs = 3000;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--unpaced") {
            paced = false;
        } else if (a == "--trend-ms" && i + 1 < argc) {
            trendMs = std::max(500, std::atoi(argv[++i]));
        } else if (a == "--model" && i + 1 < argc) {
            const std::string m = argv[++i];
            const Model model = m == "rgauge"      ? Model::RGauge
                                : m == "kbarostat" ? Model::KBarostat
                                : m == "ntide"     ? Model::NTide
                                                   : Model(-1);
            for (const TModelCase& c : ModelCases) {
                if (c.model == model)
                    models.push_back(&c);
            }
            if (models.empty())
                return usage();
        } else {
            return usage();
        }
    }
    if (models.empty()) {
        for (const TModelCase& c : ModelCases)
            models.push_back(&c);
    }

    // The toolkit takes the program's name alone; the bench's options are its own.
    int appArgc = 1;
    TVestrimaApplication app(appArgc, argv);
    std::printf("Longest stall of the window's event loop (timer of %d ms checking its own "
                "lateness), simulator %s\n",
                TStallMeter::IntervalMs, paced ? "paced at 38400 baud" : "unpaced");
    std::printf("%-11s %-32s %10s %12s %9s %6s %6s\n", "model", "case", "wire ms", "longest ms",
                ">50 ms", "boxes", "live");
    int status = 0;
    for (const TModelCase* c : models) {
        TBench bench(*c, paced, trendMs);
        if (!bench.connect()) {
            std::fprintf(stderr, "%s: the window did not connect to the simulator\n", c->name);
            status = 1;
            continue;
        }
        for (const TFigure& f : bench.measure()) {
            std::printf("%-11s %-32s %10.0f %12.1f %9d %6d %6d%s\n", c->name, qPrintable(f.name),
                        f.ms, f.stallMs, f.over50, f.told, f.liveReadings,
                        f.ended ? "" : "  (did not end)");
            if (!f.ended)
                status = 1;
        }
        std::fflush(stdout);
    }
    return status;
}
