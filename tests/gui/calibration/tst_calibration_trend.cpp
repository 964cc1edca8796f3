// The trend beside the calibration points at the service level, against simulated instruments:
// it draws the input reading (R-GAUGE) or the converter's raw reading (N-TIDE), tells a wandering
// reading from a settled one with the user's tolerance, exports what it shows, and reads nothing
// while an output calibration runs, while it is hidden or closed, or while a window that is not
// a message box (the firmware update, for one) is open over the main window, also behind a
// message box of its own.

#include "support/window_fixture.h"

#include "i18n/translator.h"
#include "ui/calibration_details_form.h"
#include "ui/fw_update_form.h"
#include "ui/live_trend_panel.h"
#include "ui/trend_plot.h"

#include <QDialog>
#include <QMessageBox>
#include <QTabWidget>
#include <QtTest>
#include <cmath>

using vsim::Model;

namespace {

QString message(const char* key) {
    return TTranslator::instance().message(QString::fromLatin1(key));
}

// Where each model's trend sits: its input tab and the names of its controls.
struct TTrendPlace {
    QString page;
    QString prefix;
    QString outputPoint; // the 4 mA output point, which starts an output calibration
    QString stop;
};
TTrendPlace placeOf(Model model) {
    if (model == Model::NTide)
        return {"nTideInputTabSheet", "nTideCal", "nTideFour", "StopCalibrationNTideButton"};
    return {"rGaugeInputTabSheet", "rGaugeCal", "rGaugeFourOut", "StopCalibrationButton"};
}

// One simulated instrument connected at the service level, its input tab in front. The reading
// is 4200 from the start, whichever tab the window shows first.
class TTrendWindow : public TConnectedWindow {
public:
    explicit TTrendWindow(Model model)
        : TConnectedWindow(model, {"-Service"},
                           [](vsim::TInstrumentSim& sim) { sim.setLiveValues(4200, 1234); }),
          place(placeOf(model)) {
        if (connected)
            showPage(place.page);
    }
    void showPage(const QString& name) {
        w.control<QTabWidget>("PageControl")->setCurrentWidget(find(name));
    }
    template <class T = QWidget> T* trend(const char* part) { return find<T>(place.prefix + part); }
    // Whether the trend asks the instrument for its reading within a few of its intervals.
    bool reads() {
        sim.clearRequests();
        QTest::qWait(4 * TLiveTrendPanel::IntervalMs);
        return !requestsOf(sim, 'V').empty();
    }
    bool readsAgain() {
        sim.clearRequests();
        return QTest::qWaitFor([&] { return !requestsOf(sim, 'V').empty(); },
                               TWindowsUnderTest::WaitMs);
    }

    TTrendPlace place;
};

enum class Situation {
    OutputCalibration,
    OtherTab,
    LevelClosed,
    Dialog,
    MessageBox,
    BoxOverDialog
};

} // namespace

Q_DECLARE_METATYPE(Model)
Q_DECLARE_METATYPE(Situation)

class TCalibrationTrendTest : public QObject {
    Q_OBJECT

private slots:
    void trend_drawsTheReadingAndMarksItStable_data();
    void trend_drawsTheReadingAndMarksItStable();
    void trend_readingThatFailsIsNoVerdictAndAGap();
    void trend_readsOnlyWhileShownAndFree_data();
    void trend_readsOnlyWhileShownAndFree();
    void trend_readsNothingWhileTheFirmwareWindowIsOpen();
    void trend_windowRunsWhileAReadingIsOnTheWire();
};

void TCalibrationTrendTest::trend_drawsTheReadingAndMarksItStable_data() {
    QTest::addColumn<Model>("model");
    QTest::newRow("R-GAUGE") << Model::RGauge;
    QTest::newRow("N-TIDE") << Model::NTide;
}

// A wandering reading is drawn as it comes and is settling; once it stays within the tolerance
// for the whole window it is stable. Each reading is the raw value alone, one exchange, and the
// series shown goes to a CSV file.
void TCalibrationTrendTest::trend_drawsTheReadingAndMarksItStable() {
    QFETCH(Model, model);
    TTrendWindow c(model);
    QVERIFY(c.connected);
    c.sim.setLiveNoise(300);
    c.trend<QSpinBox>("WindowSpinEdit")->setValue(1);
    c.trend<QLineEdit>("ToleranceEdit")->setText("20");
    auto* stable = c.trend<QLabel>("StableLabel");
    auto* spread = c.trend<QLineEdit>("SpreadEdit");
    auto* plot = c.trend<TTrendPlot>("TrendPlot");
    c.sim.clearRequests();

    QVERIFY(QTest::qWaitFor([&] { return plot->shownPoints().size() >= 4; }, 10000));
    QTest::qWait(1200);
    QCOMPARE(stable->text(), message("MSG_LIVE_SETTLING"));
    QVERIFY2(spread->text().toDouble() > 20, qPrintable(spread->text()));
    bool wandered = false;
    for (const auto& [ms, value] : plot->shownPoints()) {
        QVERIFY2(value >= 3900 && value <= 4500, qPrintable(QString::number(value)));
        wandered = wandered || value != 4200;
    }
    QVERIFY(wandered);
    const auto live = requestsOf(c.sim, 'V');
    QVERIFY(!live.empty());
    for (const auto& r : live)
        QCOMPARE(r, (std::vector<std::uint8_t>{'V', 'R'}));

    c.sim.setLiveNoise(0);
    QVERIFY(QTest::qWaitFor([&] { return stable->text() == message("MSG_LIVE_STABLE"); }, 10000));
    QVERIFY2(spread->text().toDouble() <= 20, qPrintable(spread->text()));
    QCOMPARE(plot->shownPoints().back().second, 4200.0);

    const QTemporaryDir dir;
    const QString file = dir.filePath("trend.csv");
    c.w.messages.fileNames.push_back(file);
    c.trend<QAbstractButton>("ExportButton")->click();
    QFile csv(file);
    QVERIFY(csv.open(QIODevice::ReadOnly));
    const QList<QByteArray> rows = csv.readAll().split('\n');
    QCOMPARE(rows.front(), QByteArray("time,reading"));
    QVERIFY(rows[rows.size() - 2].endsWith(",4200"));
}

// An instrument that stops answering is not "stable": the label says there is no reading, the
// spread is empty, the line breaks and the CSV row has no value. Readings that come back start
// the stability afresh.
void TCalibrationTrendTest::trend_readingThatFailsIsNoVerdictAndAGap() {
    TTrendWindow c(Model::RGauge);
    QVERIFY(c.connected);
    c.trend<QSpinBox>("WindowSpinEdit")->setValue(1);
    c.trend<QLineEdit>("ToleranceEdit")->setText("20");
    auto* stable = c.trend<QLabel>("StableLabel");
    auto* spread = c.trend<QLineEdit>("SpreadEdit");
    auto* plot = c.trend<TTrendPlot>("TrendPlot");
    QVERIFY(QTest::qWaitFor([&] { return stable->text() == message("MSG_LIVE_STABLE"); }, 10000));

    c.sim.setSilent(true);
    QVERIFY(
        QTest::qWaitFor([&] { return stable->text() == message("MSG_LIVE_NO_READING"); }, 10000));
    QVERIFY(spread->text().isEmpty());
    QVERIFY(std::isnan(plot->shownPoints().back().second));
    c.sim.setSilent(false);
    QVERIFY(QTest::qWaitFor([&] { return !std::isnan(plot->shownPoints().back().second); }, 10000));
    QCOMPARE(stable->text(), message("MSG_LIVE_SETTLING"));

    const QTemporaryDir dir;
    const QString file = dir.filePath("trend.csv");
    c.w.messages.fileNames.push_back(file);
    c.trend<QAbstractButton>("ExportButton")->click();
    QFile csv(file);
    QVERIFY(csv.open(QIODevice::ReadOnly));
    const QList<QByteArray> rows = csv.readAll().split('\n');
    int gaps = 0;
    for (const QByteArray& row : rows.mid(1)) {
        if (row.endsWith(','))
            ++gaps;
        else if (!row.isEmpty())
            QVERIFY2(row.endsWith(",4200"), row.constData());
    }
    QVERIFY(gaps >= 1);
    QVERIFY(rows[rows.size() - 2].endsWith(",4200"));
}

void TCalibrationTrendTest::trend_readsOnlyWhileShownAndFree_data() {
    QTest::addColumn<Model>("model");
    QTest::addColumn<Situation>("situation");
    QTest::addColumn<bool>("reads");
    QTest::newRow("R-GAUGE, output calibration running")
        << Model::RGauge << Situation::OutputCalibration << false;
    QTest::newRow("N-TIDE, output calibration running")
        << Model::NTide << Situation::OutputCalibration << false;
    QTest::newRow("R-GAUGE, another tab") << Model::RGauge << Situation::OtherTab << false;
    QTest::newRow("N-TIDE, another tab") << Model::NTide << Situation::OtherTab << false;
    QTest::newRow("R-GAUGE, service level closed")
        << Model::RGauge << Situation::LevelClosed << false;
    QTest::newRow("N-TIDE, a dialog over the window") << Model::NTide << Situation::Dialog << false;
    QTest::newRow("R-GAUGE, a message box over the window")
        << Model::RGauge << Situation::MessageBox << true;
    QTest::newRow("R-GAUGE, a message box over a dialog")
        << Model::RGauge << Situation::BoxOverDialog << false;
}

// The trend reads while it is shown; in each situation it stops (or goes on) and reads again
// once the situation is over.
void TCalibrationTrendTest::trend_readsOnlyWhileShownAndFree() {
    QFETCH(Model, model);
    QFETCH(Situation, situation);
    QFETCH(bool, reads);
    TTrendWindow c(model);
    QVERIFY(c.connected);
    QVERIFY(c.readsAgain());

    // Modal over the main window, as the firmware update and the message boxes are.
    std::vector<std::unique_ptr<QWidget>> dialogs;
    const auto open = [&](std::unique_ptr<QWidget> dialog) {
        dialog->setWindowModality(Qt::ApplicationModal);
        dialog->show();
        QVERIFY(QTest::qWaitFor([&] { return QApplication::activeModalWidget() == dialog.get(); }));
        dialogs.push_back(std::move(dialog));
    };
    const auto box = [&] {
        return std::make_unique<QMessageBox>(QMessageBox::NoIcon, "Calibration", "Apply the signal",
                                             QMessageBox::Ok, &c.w.main());
    };
    switch (situation) {
    case Situation::OutputCalibration:
        c.edit(c.place.outputPoint + "Edit")->setText("1200");
        c.find<QAbstractButton>(c.place.outputPoint + "Button")->click();
        QTRY_VERIFY(c.find(c.place.stop)->isEnabled()); // once the worker has sent the point
        break;
    case Situation::OtherTab:
        c.showPage(model == Model::NTide ? "nTideOutputTabSheet" : "rGaugeOutputTabSheet");
        break;
    case Situation::LevelClosed:
        c.w.messages.passwords.push_back(QString());
        c.w.action("Psw1Action")->trigger();
        QVERIFY(!c.trend("TrendGroupBox")->isEnabled());
        break;
    case Situation::Dialog:
        open(std::make_unique<QDialog>(&c.w.main()));
        break;
    case Situation::MessageBox:
        open(box());
        break;
    case Situation::BoxOverDialog:
        open(std::make_unique<QDialog>(&c.w.main()));
        open(box());
        break;
    }
    QCOMPARE(c.reads(), reads);

    switch (situation) {
    case Situation::OutputCalibration:
        c.find<QAbstractButton>(c.place.stop)->click();
        // The end of the session asks for the certificate's details; the trend waits for that
        // question as for any other window over the main one.
        QVERIFY(!c.reads());
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (auto* details = qobject_cast<TCalibrationDetailsForm*>(top);
                details && details->isVisible())
                details->findChild<QAbstractButton*>("SkipButton")->click();
        }
        break;
    case Situation::OtherTab:
        c.showPage(c.place.page);
        break;
    case Situation::LevelClosed:
        c.w.messages.passwords.push_back("Morvane");
        c.w.action("Psw1Action")->trigger();
        break;
    case Situation::Dialog:
    case Situation::MessageBox:
    case Situation::BoxOverDialog:
        for (const auto& dialog : dialogs)
            dialog->hide();
        break;
    }
    QVERIFY(c.readsAgain());
}

// The firmware update talks to the instrument's loader through the same worker: the Live tab's
// trend, shown behind its window, sends nothing until the window is closed.
void TCalibrationTrendTest::trend_readsNothingWhileTheFirmwareWindowIsOpen() {
    TConnectedWindow c(Model::NTide, {"-update"});
    QVERIFY(c.connected);
    c.w.control<QTabWidget>("PageControl")->setCurrentWidget(c.find("nTideLiveTabSheet"));
    c.sim.clearRequests();
    QVERIFY(QTest::qWaitFor([&] { return !requestsOf(c.sim, 'V').empty(); }, 10000));

    c.w.action("FwUpdateAction")->trigger();
    auto* firmware = c.w.windows.fwUpdateForm.get();
    QVERIFY(QTest::qWaitFor([&] { return firmware->isVisible(); }));
    c.sim.clearRequests();
    QTest::qWait(4 * TLiveTrendPanel::IntervalMs);
    QVERIFY(requestsOf(c.sim, 'V').empty());
    firmware->hide();
}

// A reading on the wire does not hold the window: while the instrument takes its time to answer,
// the window's event loop goes on (the check below runs in it), and the reading is drawn once it
// has come.
void TCalibrationTrendTest::trend_windowRunsWhileAReadingIsOnTheWire() {
    TTrendWindow c(Model::RGauge);
    QVERIFY(c.connected);
    auto* plot = c.trend<TTrendPlot>("TrendPlot");
    QVERIFY(QTest::qWaitFor([&] { return !plot->shownPoints().empty(); }, 10000));
    c.sim.setReplyDelayMs(300);
    c.sim.clearRequests();
    std::size_t shown = plot->shownPoints().size();
    bool seenOnTheWire = false;
    QVERIFY(QTest::qWaitFor(
        [&] {
            // A reading asked before the delay may still come in first.
            if (requestsOf(c.sim, 'V').empty())
                shown = plot->shownPoints().size();
            seenOnTheWire = !requestsOf(c.sim, 'V').empty() && plot->shownPoints().size() == shown;
            return seenOnTheWire;
        },
        10000));
    QVERIFY(QTest::qWaitFor([&] { return plot->shownPoints().size() > shown; }, 10000));
    c.sim.setReplyDelayMs(0);
}

QTEST_MAIN(TCalibrationTrendTest)
#include "tst_calibration_trend.moc"
