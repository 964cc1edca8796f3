#pragma once
// The trend of the N-TIDE's Live tab: while the tab is shown it reads the raw value a few times a
// second through the window's worker, draws the last minute, shows the spread over the window the
// user set and marks the reading stable once it stays within the tolerance. It stops reading
// while the tab is hidden or locked (a calibration step runs), so a user's action waits at most
// for the one exchange in flight. The frame tells it where the instrument is.
#include "bench/live_monitor.h"

#include <QObject>
#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class QSpinBox;
class QTimer;
class QWidget;
class TCommThread;
class TDevice;
class TTrendPlot;

class TLiveTrendPanel : public QObject {
public:
    struct TSource {
        TDevice* device = nullptr;
        TCommThread* thread = nullptr;
    };
    // page holds the panel's controls (built with the tab); source names the instrument now.
    TLiveTrendPanel(QWidget* page, std::function<TSource()> source);
    ~TLiveTrendPanel() override;

    // Milliseconds between two readings.
    static constexpr int IntervalMs = 250;
    const TTrendSeries& series() const { return trend; }
    // One reading, as the timer takes it.
    void tick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void show();
    void exportCsv();
    double tolerance() const;

    QWidget* page;
    std::function<TSource()> source;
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
};
