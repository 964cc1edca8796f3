#pragma once
// Live readings of an instrument over time, as the monitor command prints them and the window's
// trend plots show them: one sample per call (the raw input or converter reading, and the
// N-TIDE's engineering value), and the figures a technician judges a reading by (count, mean,
// spread over the last seconds, standard deviation).
#include <QDateTime>
#include <QString>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>

class TCommJob;
class TCommThread;
class TDevice;

struct TLiveSample {
    QDateTime time;       // UTC
    qint64 elapsedMs = 0; // since the monitor began
    std::optional<std::uint32_t> raw;
    std::optional<std::uint32_t> engineering; // models with an engineering value only
    QString error;                            // why the reading failed; empty when it did not
    bool failed() const { return !error.isEmpty(); }
};

// A reading's time as the lines of a monitor and its CSV give it: local time with its offset from
// UTC and milliseconds, so readings from benches in other zones still compare.
QString readingTimeText(const QDateTime& utc);

// Count, mean, extremes and standard deviation of a series of readings.
class TLiveStatistics {
public:
    void add(double value);
    std::int64_t count() const { return n; }
    double mean() const { return n ? meanValue : 0.0; }
    double minimum() const { return n ? low : 0.0; }
    double maximum() const { return n ? high : 0.0; }
    // The sample standard deviation; 0 below two readings.
    double deviation() const;

private:
    std::int64_t n = 0;
    double meanValue = 0.0;
    double squares = 0.0; // sum of squared differences from the mean (Welford)
    double low = 0.0;
    double high = 0.0;
};

// The readings of the last seconds and their spread: a reading counts as stable when its spread
// over the window stayed within the tolerance and the window is full.
class TStabilityWindow {
public:
    explicit TStabilityWindow(qint64 windowMs = 5000) : span(windowMs) {}
    void setWindow(qint64 windowMs) { span = windowMs; }
    qint64 window() const { return span; }
    void add(qint64 elapsedMs, double value);
    void clear() { points.clear(); }
    // Largest minus smallest reading within the window; nullopt without readings.
    std::optional<double> spread() const;
    bool stable(double tolerance) const;

private:
    qint64 span;
    std::deque<std::pair<qint64, double>> points;
};

// The readings of the last minute as a trend shows them, with the spread over the last seconds.
class TTrendSeries {
public:
    explicit TTrendSeries(qint64 spanMs = 60000) : span(spanMs) {}
    void add(const TLiveSample& sample, double value);
    // A reading that failed: the line has a gap there, the CSV a row without a value, and the
    // spread starts afresh with the next reading.
    void addMissing(const TLiveSample& sample);
    void clear();
    struct TPoint {
        QDateTime time;
        qint64 elapsedMs;
        double value;
        bool missing = false; // no reading came; value means nothing
    };
    // Whether the latest reading failed.
    bool lost() const { return !shown.empty() && shown.back().missing; }
    const std::deque<TPoint>& points() const { return shown; }
    TStabilityWindow& stability() { return window; }
    const TStabilityWindow& stability() const { return window; }
    // The shown series as CSV: a header row and one row a reading, UTF-8, a final newline; a
    // reading that failed has its time and an empty value.
    QByteArray csv() const;

private:
    qint64 span;
    std::deque<TPoint> shown;
    TStabilityWindow window;
};

class TLiveMonitor {
public:
    TLiveMonitor(TDevice& device, TCommThread& thread);
    // Whether the model has an engineering value beside the raw reading.
    bool hasEngineering() const;
    // Reads the live values once; a failed exchange is a sample with its error.
    TLiveSample sample();
    // Reads the raw reading alone: one exchange, for a trend that polls between the user's own
    // exchanges.
    TLiveSample rawSample();
    // The same raw reading as a job for the worker's trend lane, for a window that must not
    // wait on the wire; sampleOf turns the finished job into the sample, timed when it was asked.
    std::shared_ptr<TCommJob> rawJob() const;
    TLiveSample sampleOf(const TCommJob& job, const QDateTime& asked) const;

private:
    TLiveSample read(bool withEngineering);

    TDevice& device;
    TCommThread& thread;
    qint64 startMs;
};
