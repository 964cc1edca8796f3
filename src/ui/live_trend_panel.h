#pragma once
// A live trend of an instrument's raw reading, shown in a group built by trendGroup: while its
// area is shown it reads the raw value a few times a second through the window's worker, draws
// the last minute, shows the spread over the window the user set and marks the reading stable
// once it stays within the tolerance. It reads nothing while its area is hidden or locked (a
// calibration step runs), while a window that takes over the instrument (the firmware update, a
// file dialog) is open, or while the source names no instrument. Each reading is a job in the
// worker's trend lane with at most one in flight: the window never waits for it, and a user's
// action waits at most for the one exchange on the wire. The N-TIDE's Live tab has one, and the
// calibration points of each model one beside them.
#include "bench/live_monitor.h"
#include "model/model_table.h"

#include <QDateTime>
#include <QObject>
#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class QSpinBox;
class QTimer;
class QWidget;
class TCommJob;
class TCommThread;
class TDevice;
class TTrendPlot;

class TLiveTrendPanel : public QObject {
public:
    struct TSource {
        TDevice* device = nullptr;
        TCommThread* thread = nullptr;
    };
    // area holds the controls trendGroup built under prefix; source names the instrument now;
    // the trend reads only instruments with a record of the given type.
    TLiveTrendPanel(QWidget* area, std::function<TSource()> source,
                    TRecordType record = TRecordType::NTide,
                    const QString& prefix = QStringLiteral("Live"));
    ~TLiveTrendPanel() override;

    // Milliseconds between two readings.
    static constexpr int IntervalMs = 250;
    const TTrendSeries& series() const { return trend; }
    // Asks for one reading, as the timer does; the trend shows it when the worker has it.
    void tick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void show();
    void exportCsv();
    void readingDone(const std::shared_ptr<TCommJob>& job);
    double tolerance() const;

    QWidget* page;
    std::function<TSource()> source;
    TRecordType record;
    QTimer* timer;
    // The panel's controls, built with the tab.
    TTrendPlot* plot;
    QLineEdit* spreadEdit;
    QLineEdit* toleranceEdit;
    QSpinBox* windowSpin;
    QLabel* stableLabel;
    TSource current;
    std::unique_ptr<TLiveMonitor> monitor;
    TTrendSeries trend;
    std::shared_ptr<TCommJob> pending; // the reading in flight
    QDateTime pendingAsked;
    QMetaObject::Connection finished;
};
