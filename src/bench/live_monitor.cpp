/*
 * Takes live readings from the instrument and keeps figures over them. TLiveMonitor reads a raw
 * value and, for a record type that converts it, an engineering value, either on the spot or from
 * a finished communication job; a failure becomes text in the sample instead of an exception.
 * TLiveStatistics keeps a running low, high, mean and deviation. TStabilityWindow holds the
 * readings of one time span to tell whether they settled. TTrendSeries keeps the points shown over
 * its span, marks gaps, and writes them as CSV.
 */
#include "bench/live_monitor.h"
#include "link/comm_thread.h"

#include "link/errors.h"
#include "model/device.h"
#include "model/model_table.h"

#include <QDateTime>
#include <algorithm>
#include <cmath>

// The local time is pinned to its current UTC offset so the ISO text carries that offset.
QString readingTimeText(const QDateTime& utc) {
    const QDateTime local = utc.toLocalTime();
    return local.toOffsetFromUtc(local.offsetFromUtc()).toString(Qt::ISODateWithMs);
}

// Running update of mean and squared deviations: values 2 then 4 give mean 2, squares 0, then
// delta 2, mean 3, squares 2*(4-3) = 2.
void TLiveStatistics::add(double value) {
    ++n;
    if (n == 1) {
        low = high = value;
    } else {
        low = std::min(low, value);
        high = std::max(high, value);
    }
    const double delta = value - meanValue;
    meanValue += delta / double(n);
    squares += delta * (value - meanValue);
}

// Sample deviation over n-1: for 2 and 4, sqrt(2/1) ≈ 1.414; zero below two readings.
double TLiveStatistics::deviation() const {
    return n < 2 ? 0.0 : std::sqrt(squares / double(n - 1));
}

void TStabilityWindow::add(qint64 elapsedMs, double value) {
    points.emplace_back(elapsedMs, value);
    // Points older than span before the newest are dropped; one exactly span old stays.
    while (!points.empty() && points.front().first < elapsedMs - span)
        points.pop_front();
}

std::optional<double> TStabilityWindow::spread() const {
    if (points.empty())
        return std::nullopt;
    const auto [low, high] =
        std::minmax_element(points.begin(), points.end(),
                            [](const auto& a, const auto& b) { return a.second < b.second; });
    return high->second - low->second;
}

// With span 10000 ms the points held must cover at least 9000 ms; spread() cannot be empty here
// since at least two points exist.
bool TStabilityWindow::stable(double tolerance) const {
    // A window that has not yet seen its whole span cannot tell a settled reading.
    if (points.size() < 2 || points.back().first - points.front().first < span * 9 / 10)
        return false;
    return *spread() <= tolerance;
}

TLiveMonitor::TLiveMonitor(TDevice& device_, TCommThread& thread_)
    : device(device_), thread(thread_), startMs(QDateTime::currentMSecsSinceEpoch()) {}

bool TLiveMonitor::hasEngineering() const {
    if (!device.model())
        return false;
    // Only the flow meter converts its reading into a velocity; a new record type says here
    // whether it does.
    switch (device.model()->record) {
    case TRecordType::NTide:
        return true;
    case TRecordType::RGauge:
        return false;
    }
    return false;
}

TLiveSample TLiveMonitor::sample() {
    return read(hasEngineering());
}

TLiveSample TLiveMonitor::rawSample() {
    return read(false);
}

std::shared_ptr<TCommJob> TLiveMonitor::rawJob() const {
    return TCommThread::liveValueJob(false, TJobLane::Trend);
}

// The sample is timed when the reading was asked, not when the job ended; a failure without error
// text reads "No reading".
TLiveSample TLiveMonitor::sampleOf(const TCommJob& job, const QDateTime& asked) const {
    TLiveSample s;
    s.time = asked;
    s.elapsedMs = asked.toMSecsSinceEpoch() - startMs;
    if (job.outcome() == TJobOutcome::Succeeded)
        s.raw = job.value;
    else
        s.error = job.error.isEmpty() ? QStringLiteral("No reading") : job.error;
    return s;
}

TLiveSample TLiveMonitor::read(bool withEngineering) {
    TLiveSample s;
    s.time = QDateTime::currentDateTimeUtc();
    s.elapsedMs = s.time.toMSecsSinceEpoch() - startMs;
    try {
        // If the raw read succeeds and the engineering read raises, the sample keeps raw and also
        // carries the error.
        s.raw = device.readRawValue(thread);
        if (withEngineering)
            s.engineering = device.readEngineeringValue(thread);
    } catch (const TError& e) {
        s.error = e.message();
    }
    return s;
}

void TTrendSeries::add(const TLiveSample& sample, double value) {
    shown.push_back({sample.time, sample.elapsedMs, value});
    while (!shown.empty() && shown.front().elapsedMs < sample.elapsedMs - span)
        shown.pop_front();
    window.add(sample.elapsedMs, value);
}

void TTrendSeries::addMissing(const TLiveSample& sample) {
    // A gap is stored with value 0.0 and the missing flag; csv() writes its value field empty.
    shown.push_back({sample.time, sample.elapsedMs, 0.0, true});
    while (!shown.empty() && shown.front().elapsedMs < sample.elapsedMs - span)
        shown.pop_front();
    // Readings on either side of a gap say nothing about whether it settled.
    window.clear();
}

void TTrendSeries::clear() {
    shown.clear();
    window.clear();
}

// Each line holds the local time with its offset, a comma, and the value to 12 significant digits.
QByteArray TTrendSeries::csv() const {
    QByteArray text("time,reading\n");
    for (const TPoint& p : shown)
        text += readingTimeText(p.time).toUtf8() + ',' +
                (p.missing ? QByteArray() : QByteArray::number(p.value, 'g', 12)) + '\n';
    return text;
}
