#include "ui/live_trend_panel.h"

#include "config/form_numbers.h"
#include "i18n/translator.h"
#include "link/checked_file.h"
#include "model/device.h"
#include "model/model_table.h"
#include "ui/message_interface.h"
#include "ui/trend_plot.h"

#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QWidget>

namespace {
template <class T> T* child(QWidget* page, const char* name) {
    return page->findChild<T*>(QString::fromLatin1(name));
}
} // namespace

TLiveTrendPanel::TLiveTrendPanel(QWidget* page_, std::function<TSource()> source_)
    : QObject(page_), page(page_), source(std::move(source_)), timer(new QTimer(this)),
      plot(child<TTrendPlot>(page_, "LiveTrendPlot")),
      spreadEdit(child<QLineEdit>(page_, "LiveSpreadEdit")),
      toleranceEdit(child<QLineEdit>(page_, "LiveToleranceEdit")),
      windowSpin(child<QSpinBox>(page_, "LiveWindowSpinEdit")),
      stableLabel(child<QLabel>(page_, "LiveStableLabel")) {
    timer->setObjectName(QStringLiteral("LiveTrendTimer"));
    timer->setInterval(IntervalMs);
    connect(timer, &QTimer::timeout, this, [this] { tick(); });
    connect(child<QPushButton>(page, "LiveExportButton"), &QPushButton::clicked, this,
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
    const std::optional<double> value = parseDisplayText(toleranceEdit->text());
    return value && *value >= 0 ? *value : 0.0;
}

void TLiveTrendPanel::tick() {
    // Hidden or locked by a calibration step: no reading goes out.
    if (!page->isVisible() || !page->isEnabled())
        return;
    const TSource now = source();
    if (!now.device || !now.thread || !now.device->model() ||
        now.device->model()->record != TRecordType::NTide)
        return;
    if (!monitor || now.device != current.device || now.thread != current.thread) {
        current = now;
        monitor = std::make_unique<TLiveMonitor>(*now.device, *now.thread);
        trend.clear();
    }
    trend.stability().setWindow(qint64(windowSpin->value()) * 1000);
    const TLiveSample sample = monitor->sample();
    if (!sample.failed())
        trend.add(sample, double(*sample.raw));
    show();
}

void TLiveTrendPanel::show() {
    std::deque<std::pair<qint64, double>> points;
    for (const TTrendSeries::TPoint& p : trend.points())
        points.emplace_back(p.elapsedMs, p.value);
    const double band = tolerance();
    plot->setPoints(std::move(points), 60000);
    plot->setBand(band);
    const std::optional<double> spread = trend.stability().spread();
    spreadEdit->setText(spread ? generalText(*spread) : QString());
    const TTranslator& t = TTranslator::instance();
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
