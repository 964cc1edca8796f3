/*
 * Turns a calibration session's recorded steps into per-point results in mA or V and formats
 * tolerances, decision rules and figures for display. pointResults groups the input and output
 * records into points, asks pointSignal for each point's nominal and partner values, and converts
 * calibration words into values through the linear map of the pair. It then builds each point's
 * uncertainty budget, converts the session tolerance into the point's unit and judges the as-found
 * and as-left errors with judgeError. The budget and verdicts depend on the count size, so they
 * are drawn up only when the words of the pair differ.
 */
#include "history/calibration_results.h"

#include "model/model_table.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

// Accepts a number with a decimal point or comma and an optional unit in any letter case: "0,5 mA"
// gives 0.5 mA, "12" gives 12 counts, while "1.5" and "70000" without a unit give nullopt. The
// pattern has no sign, so negative values never match.
std::optional<TTolerance> toleranceFromText(const QString& text) {
    static const QRegularExpression form(
        QStringLiteral("^\\s*([0-9]+(?:[.,][0-9]+)?)\\s*(mA|V|%)?\\s*$"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    QString number = m.captured(1);
    number.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double value = number.toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    const QString unit = m.captured(2).toLower();
    if (unit.isEmpty()) {
        // Counts of a 16-bit calibration word.
        if (number.contains(QLatin1Char('.')) || value > 0xFFFF)
            return std::nullopt;
        return TTolerance(static_cast<std::uint32_t>(value));
    }
    if (unit == QLatin1String("ma"))
        return TTolerance(value, TToleranceUnit::Milliampere);
    if (unit == QLatin1String("v"))
        return TTolerance(value, TToleranceUnit::Volt);
    // The unit group can only have matched "%" at this point.
    return TTolerance(value, TToleranceUnit::PercentOfSpan);
}

QString toleranceText(const TTolerance& tolerance) {
    // Twelve significant digits print 0.5 as "0.5", and toleranceFromText reads the result back.
    const QString value = QString::number(tolerance.value, 'g', 12);
    switch (tolerance.unit) {
    case TToleranceUnit::Counts:
        return value;
    case TToleranceUnit::Milliampere:
        return value + QStringLiteral("mA");
    case TToleranceUnit::Volt:
        return value + QStringLiteral("V");
    case TToleranceUnit::PercentOfSpan:
        return value + QStringLiteral("%");
    }
    // Reached only for a unit outside the enumerators.
    return value;
}

// Empty or unknown words give nullopt, which leaves the default to the caller.
std::optional<TDecisionRule> decisionRuleFromText(const QString& text) {
    const QString word = text.trimmed().toLower();
    if (word == QLatin1String("simple"))
        return TDecisionRule::Simple;
    if (word == QLatin1String("guarded"))
        return TDecisionRule::Guarded;
    return std::nullopt;
}

QString decisionRuleText(TDecisionRule rule) {
    // Every rule other than Guarded prints as "simple".
    return rule == TDecisionRule::Guarded ? QStringLiteral("guarded") : QStringLiteral("simple");
}

double TPointSignal::span() const {
    // The span is taken as an absolute value so that a partner below the nominal still gives a
    // positive span: 20 against 4 gives 16.
    return std::fabs(partner - nominal);
}

namespace {
// How the buttons name an end of a type's range: "4mA", "10V".
QString endCaption(double value, const TAnalogType& type) {
    return QString::number(value) + QLatin1String(type.unit);
}

// Whether the caption names the low (true) or high (false) end of the type's range.
std::optional<bool> endOf(const QString& caption, const TAnalogType& type) {
    // Case-insensitive, so "4MA" names the same end as "4mA".
    if (caption.compare(endCaption(type.min, type), Qt::CaseInsensitive) == 0)
        return true;
    if (caption.compare(endCaption(type.max, type), Qt::CaseInsensitive) == 0)
        return false;
    return std::nullopt;
}
} // namespace

std::optional<TPointSignal> pointSignal(const QString& caption, int type) {
    const QString c = caption.trimmed();
    // The ends of the model table's ranges: a point shared by two types (20 mA) belongs to the
    // type it was taken under, and to 4-20 mA when that was neither of them.
    const std::optional<int> shared = outputTypeOfCaption(c);
    if (!shared)
        return std::nullopt;
    const TAnalogType* pointType = analogTypeOf(type);
    if (!pointType || !endOf(c, *pointType))
        pointType = analogTypeOf(*shared);
    // This cannot be empty: either the requested type matched the caption, or the fallback type
    // was found by the same endOf test.
    const bool low = *endOf(c, *pointType);
    const double nominal = low ? pointType->min : pointType->max;
    const double partner = low ? pointType->max : pointType->min;
    return TPointSignal{nominal, partner, QString::fromLatin1(pointType->unit),
                        endCaption(partner, *pointType)};
}

std::optional<int> outputTypeOfCaption(const QString& caption) {
    const QString c = caption.trimmed();
    std::optional<int> found;
    // The first matching type is kept unless a later match is TypeFourTwenty, which always takes
    // precedence.
    for (const TAnalogType& type : analogTypes()) {
        if (endOf(c, type) && (!found || type.code == TypeFourTwenty))
            found = type.code;
    }
    return found;
}

std::optional<double> valueOfCount(const TPointSignal& signal, double count, double word,
                                   double partnerWord) {
    // Equal words would mean dividing by zero.
    if (partnerWord == word)
        return std::nullopt;
    // Example: nominal 4, partner 20, word 1000, partner word 5000 and count 3000 give 4 + 2000 *
    // 16 / 4000 = 12.
    return signal.nominal +
           (count - word) * (signal.partner - signal.nominal) / (partnerWord - word);
}

double TUncertaintyBudget::combined() const {
    // Resolution always contributes; the reference and repeatability contribute only when present.
    // For example, 0.003 and 0.004 alone combine to 0.005.
    double sum = resolution * resolution;
    if (reference)
        sum += *reference * *reference;
    if (repeatability)
        sum += *repeatability * *repeatability;
    return std::sqrt(sum);
}

TVerdict judgeError(double error, std::optional<double> tolerance, double expanded,
                    TDecisionRule rule) {
    if (!tolerance)
        return TVerdict::None;
    // A figure computed to lie on a limit counts as on it, not a rounding error beyond it.
    const double slack = 1e-9 * std::max(1.0, std::fabs(*tolerance));
    const double e = std::fabs(error);
    if (rule == TDecisionRule::Simple)
        return e <= *tolerance + slack ? TVerdict::Pass : TVerdict::Fail;
    // Example with tolerance 0.1 and U 0.02: |e| of 0.08 or less passes, above 0.12 fails, and
    // 0.09 is conditional.
    if (e <= *tolerance - expanded + slack)
        return TVerdict::Pass;
    if (e > *tolerance + expanded + slack)
        return TVerdict::Fail;
    return TVerdict::Conditional;
}

std::optional<double> TPointResult::errorFound() const {
    if (!asFound)
        return std::nullopt;
    // Positive when the indication or output lies above the nominal value.
    return *asFound - signal.nominal;
}

std::optional<double> TPointResult::errorLeft() const {
    if (!asLeft)
        return std::nullopt;
    return *asLeft - signal.nominal;
}

double TPointResult::percentOfSpan(double error) const {
    const double span = signal.span();
    // A zero span gives 0 instead of dividing by zero.
    return span > 0 ? 100.0 * error / span : 0.0;
}

// No readings give mean 0 with no deviation; one reading gives its value with no deviation.
// Example: readings 4.0 and 4.2 give mean 4.1, s = 0.1414 with n - 1, and s / sqrt(2) = 0.1.
TReadingStatistics readingStatistics(const std::vector<double>& readings) {
    TReadingStatistics s;
    if (readings.empty())
        return s;
    double sum = 0;
    for (const double r : readings)
        sum += r;
    s.mean = sum / double(readings.size());
    if (readings.size() >= 2) {
        double squares = 0;
        for (const double r : readings)
            squares += (r - s.mean) * (r - s.mean);
        const double deviation = std::sqrt(squares / double(readings.size() - 1));
        s.deviationOfMean = deviation / std::sqrt(double(readings.size()));
    }
    return s;
}

namespace {

bool sameCaption(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// The tolerance of the session in the point's unit; none when it is given in the other unit.
std::optional<double> toleranceInUnit(const TCalibrationDetails& details,
                                      const TPointResult& point) {
    // Examples: 5 counts at 0.004 mA a count give 0.02 mA; 0.5 % of a 16 mA span gives 0.08 mA; a
    // mA tolerance on a V point gives none.
    if (!details.tolerance)
        return std::nullopt;
    const TTolerance& t = *details.tolerance;
    switch (t.unit) {
    case TToleranceUnit::Counts:
        if (!point.countSize)
            return std::nullopt;
        return t.value * *point.countSize;
    case TToleranceUnit::Milliampere:
        if (point.signal.unit != QLatin1String("mA"))
            return std::nullopt;
        return t.value;
    case TToleranceUnit::Volt:
        if (point.signal.unit != QLatin1String("V"))
            return std::nullopt;
        return t.value;
    case TToleranceUnit::PercentOfSpan:
        return t.value * point.signal.span() / 100.0;
    }
    return std::nullopt;
}

// Groups records by direction, caption (case-insensitive) and signal type; the caption kept is the
// one from the first record.
struct TPointSteps {
    QString direction;
    QString caption;
    int type = 0;
    std::vector<std::size_t> steps; // indexes into the session's points
};

} // namespace

std::vector<TPointResult> pointResults(const TCalibrationSession& session) {
    const std::vector<TCalibrationPointRecord>& records = session.points;
    // The steps of each point, in the order the points were first taken.
    std::vector<TPointSteps> points;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const TCalibrationPointRecord& r = records[i];
        // Only input and output records become points; check and flow rows are skipped here.
        const bool input = r.direction == QLatin1String("input");
        if (!input && r.direction != QLatin1String("output"))
            continue;
        // A record without a type falls back to 4-20 mA for an input, and for an output to its
        // caption's model type, or else 4-20 mA.
        const int type = r.signalType.value_or(
            input ? TypeFourTwenty : outputTypeOfCaption(r.point).value_or(TypeFourTwenty));
        // A linear search keeps the points in the order they were first taken.
        auto it = std::find_if(points.begin(), points.end(), [&](const TPointSteps& p) {
            return p.direction == r.direction && sameCaption(p.caption, r.point) && p.type == type;
        });
        if (it == points.end()) {
            points.push_back({r.direction, r.point, type, {}});
            it = points.end() - 1;
        }
        it->steps.push_back(i);
    }

    // A session without a decision rule is judged by simple acceptance.
    const TDecisionRule rule = session.details.decisionRule.value_or(TDecisionRule::Simple);
    std::vector<TPointResult> results;
    for (const TPointSteps& steps : points) {
        // A caption with no known signal leaves no result at all.
        const std::optional<TPointSignal> signal = pointSignal(steps.caption, steps.type);
        if (!signal)
            continue;
        TPointResult result;
        result.direction = steps.direction;
        result.caption = steps.caption;
        result.type = steps.type;
        result.signal = *signal;
        std::vector<std::size_t> answered;
        // Only succeeded steps count; a point with none is still listed, with taken false and no
        // figures.
        for (const std::size_t i : steps.steps)
            if (records[i].succeeded)
                answered.push_back(i);
        result.taken = !answered.empty();
        if (!result.taken) {
            results.push_back(result);
            continue;
        }
        const TCalibrationPointRecord& first = records[answered.front()];
        const TCalibrationPointRecord& last = records[answered.back()];
        const bool input = steps.direction == QLatin1String("input");
        std::vector<double> readings;
        if (input) {
            // The indication as found: the count the converter gives for the nominal signal now
            // (the new word) under the words the instrument held before.
            if (first.otherWord)
                result.asFound =
                    valueOfCount(*signal, first.asLeft, first.asFound, *first.otherWord);
            if (last.otherWord) {
                const double partnerWord = *last.otherWord;
                // Equal words leave countSize empty, which means no budget and no verdicts for the
                // point.
                if (partnerWord != last.asLeft)
                    result.countSize = std::fabs((signal->partner - signal->nominal) /
                                                 (partnerWord - last.asLeft));
                readings = last.readings;
                if (!readings.empty())
                    result.asLeft = valueOfCount(*signal, readingStatistics(readings).mean,
                                                 last.asLeft, partnerWord);
            }
        } else {
            // The meter's readings of the output as left: the latest check after the last step.
            for (std::size_t i = answered.back() + 1; i < records.size(); ++i) {
                const TCalibrationPointRecord& r = records[i];
                if (r.direction == QLatin1String("check") && sameCaption(r.point, steps.caption) &&
                    r.signalType.value_or(steps.type) == steps.type && !r.readings.empty())
                    readings = r.readings;
            }
            // The partner's word as it was left: its last step in the session, or as this
            // point's last step found it.
            std::optional<double> partnerWord;
            if (last.otherWord)
                partnerWord = *last.otherWord;
            // Every succeeded step of the partner overrides, so the partner's last step in the
            // session takes precedence over this step's otherWord.
            for (const TCalibrationPointRecord& r : records)
                if (r.direction == steps.direction && r.succeeded &&
                    sameCaption(r.point, signal->partnerCaption))
                    partnerWord = r.asLeft;
            if (partnerWord && *partnerWord != last.asLeft) {
                // Example: nominal 20, partner 4, partner word 1000 and word left 5000 give a
                // slope of 0.004 per count; a word found of 5025 then gives 20 + 25 * 0.004 = 20.1
                // as found.
                const double slope =
                    (signal->partner - signal->nominal) / (*partnerWord - last.asLeft);
                result.countSize = std::fabs(slope);
                // The output at the word left is what the meter read, or the nominal value the
                // technician adjusted it to; the word found drove it that many counts away.
                if (!readings.empty())
                    result.asLeft = readingStatistics(readings).mean;
                const double atLeft = result.asLeft.value_or(signal->nominal);
                result.asFound = atLeft + (double(first.asFound) - double(last.asLeft)) * slope;
            }
        }
        // The budget exists only with a count size. The reference is halved as k = 2; input
        // readings are counts, so their repeatability is scaled by the count size, while output
        // readings are already in the unit.
        if (result.countSize) {
            TUncertaintyBudget& b = result.budget;
            if (session.details.referenceUncertainty)
                b.reference = *session.details.referenceUncertainty / 2.0;
            b.resolution = *result.countSize / std::sqrt(12.0);
            // The reading count is recorded even when it is 0 or 1 and gives no repeatability.
            b.readings = int(readings.size());
            if (const std::optional<double> s = readingStatistics(readings).deviationOfMean)
                b.repeatability = input ? *s * *result.countSize : *s;
        }
        // Must follow the count size, because a tolerance in counts is converted through it.
        result.tolerance = toleranceInUnit(session.details, result);
        const double expanded = result.budget.expanded();
        // Verdicts need the budget, since expanded is meaningless without it; a missing tolerance
        // yields None from judgeError.
        if (const std::optional<double> e = result.errorFound(); e && result.hasBudget())
            result.found = judgeError(*e, result.tolerance, expanded, rule);
        if (const std::optional<double> e = result.errorLeft(); e && result.hasBudget())
            result.left = judgeError(*e, result.tolerance, expanded, rule);
        results.push_back(result);
    }
    return results;
}

QString quantityText(double value) {
    // Four decimals; a value rounding to zero prints "0.0000" rather than "-0.0000".
    const double rounded = std::round(value * 1e4) / 1e4;
    return QString::number(rounded == 0 ? 0.0 : rounded, 'f', 4);
}

QString uncertaintyText(double value) {
    if (!(value > 0) || !std::isfinite(value))
        return QStringLiteral("0");
    // Two significant digits: 0.00287 has floor(log10) of -3, so it prints with 4 decimals as
    // "0.0029"; 12.3 prints as "12". Zero, negative, NaN and infinite values print "0".
    const int decimals = std::max(0, 1 - int(std::floor(std::log10(value))));
    return QString::number(value, 'f', std::min(decimals, 12));
}
