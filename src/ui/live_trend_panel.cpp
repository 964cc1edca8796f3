#include "ui/live_trend_panel.h"

#include "config/form_numbers.h"
#include "i18n/translator.h"
#include "link/checked_file.h"
#include "link/comm_thread.h"
#include "model/device.h"
#include "model/model_table.h"
#include "ui/form_frame.h"
#include "ui/message_interface.h"
#include "ui/shown_values.h"
#include "ui/trend_plot.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QWidget>

#include <algorithm>

namespace {
template <class T> T* child(QWidget* area, const QString& prefix, const char* name) {
    return windowControl<T>(area, TControlName::checked(prefix + QString::fromLatin1(name)));
}

// A window that owns the instrument's port for a while (the firmware update) or would be
// answered late (a file dialog) stops the readings, also while a message box of its own is on
// top of it; a message box alone does not, so the technician watches the reading settle while a
// calibration prompt waits for the signal.
bool blockedByDialog() {
    const QList<QWidget*> windows = QApplication::topLevelWidgets();
    return std::any_of(windows.begin(), windows.end(), [](const QWidget* w) {
        return w->isVisible() && w->windowModality() != Qt::NonModal &&
               !qobject_cast<const QMessageBox*>(w);
    });
}
} // namespace

TLiveTrendPanel::TLiveTrendPanel(QWidget* area, std::function<TSource()> source_,
                                 TRecordType record_, const QString& prefix)
    : QObject(area), page(area), source(std::move(source_)), record(record_),
      timer(new QTimer(this)), plot(child<TTrendPlot>(area, prefix, "TrendPlot")),
      spreadEdit(child<QLineEdit>(area, prefix, "SpreadEdit")),
      toleranceEdit(child<QLineEdit>(area, prefix, "ToleranceEdit")),
      windowSpin(child<QSpinBox>(area, prefix, "WindowSpinEdit")),
      stableLabel(child<QLabel>(area, prefix, "StableLabel")) {
    timer->setObjectName(TControlName::checked(prefix + QStringLiteral("TrendTimer")).text());
    timer->setInterval(IntervalMs);
    connect(timer, &QTimer::timeout, this, [this] { tick(); });
    connect(child<QPushButton>(area, prefix, "ExportButton"), &QPushButton::clicked, this,
            [this] { exportCsv(); });
    page->installEventFilter(this);
}

TLiveTrendPanel::~TLiveTrendPanel() = default;

bool TLiveTrendPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == page) {
        if (event->type() == QEvent::Show)
            timer->start();
        else if (event->type() == QEvent::Hide)
            timer->stop();
    }
    return QObject::eventFilter(watched, event);
}

double TLiveTrendPanel::tolerance() const {
    const std::optional<double> value = typedNumber(toleranceEdit->text());
    return value && *value >= 0 ? *value : 0.0;
}

void TLiveTrendPanel::tick() {
    // Hidden or locked by a calibration step: no reading goes out.
    if (!page->isVisible() || !page->isEnabled() || blockedByDialog())
        return;
    const TSource now = source();
    if (!now.device || !now.thread || !now.device->model() || now.device->model()->record != record)
        return;
    if (!monitor || now.device != current.device || now.thread != current.thread) {
        current = now;
        monitor = std::make_unique<TLiveMonitor>(*now.device, *now.thread);
        trend.clear();
        // A reading asked of the worker before is no reading of this instrument.
        if (pending)
            pending->cancel();
        pending.reset();
        disconnect(finished);
        finished = connect(now.thread, &TCommThread::jobFinished, this,
                           &TLiveTrendPanel::readingDone, Qt::QueuedConnection);
    }
    if (pending)
        return;
    pending = monitor->rawJob();
    pendingAsked = QDateTime::currentDateTimeUtc();
    now.thread->submit(pending);
}

void TLiveTrendPanel::readingDone(const std::shared_ptr<TCommJob>& job) {
    if (!job || job != pending)
        return;
    pending.reset();
    // Dropped when the worker stopped: no reading, and no verdict either.
    if (job->outcome() == TJobOutcome::Cancelled || !monitor)
        return;
    trend.stability().setWindow(qint64(windowSpin->value()) * 1000);
    const TLiveSample sample = monitor->sampleOf(*job, pendingAsked);
    if (sample.failed())
        trend.addMissing(sample);
    else
        trend.add(sample, double(*sample.raw));
    show();
}

void TLiveTrendPanel::show() {
    std::deque<std::pair<qint64, double>> points;
    for (const TTrendSeries::TPoint& p : trend.points())
        points.emplace_back(p.elapsedMs, p.missing ? TTrendPlot::NoReading : p.value);
    const double band = tolerance();
    plot->setPoints(std::move(points), 60000);
    plot->setBand(band);
    const TTranslator& t = TTranslator::instance();
    // A reading that failed is no verdict on the last good ones.
    if (trend.lost()) {
        spreadEdit->clear();
        stableLabel->setText(t.message("MSG_LIVE_NO_READING"));
        return;
    }
    const std::optional<double> spread = trend.stability().spread();
    spreadEdit->setText(spread ? generalText(*spread) : QString());
    stableLabel->setText(
        spread ? t.message(trend.stability().stable(band) ? "MSG_LIVE_STABLE" : "MSG_LIVE_SETTLING")
               : QString());
}

void TLiveTrendPanel::exportCsv() {
    const TTranslator& t = TTranslator::instance();
    const QString path =
        messages().saveFileName(page->window(), t.message("MSG_LIVE_EXPORT_C"), QString(),
                                QStringLiteral("CSV (*.csv)"), QStringLiteral("csv"));
    if (path.isEmpty())
        return;
    try {
        writeFileChecked(path, trend.csv());
    } catch (const TError& e) {
        messages().notify(page->window(), t.message("MSG_LIVE_EXPORT_FAILED").arg(e.message()),
                          t.message("MSG_LIVE_EXPORT_FAILED_C"));
    }
}
