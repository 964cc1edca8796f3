#pragma once
// A calibration session's points in the quantity they measure or produce: for every input and
// output point the nominal value, the instrument's indication or output as found and as left,
// the errors, the uncertainty budget and the verdict under the session's tolerance and decision
// rule. The certificate prints these; the calibration words stay in its adjustment log.
//
// The instrument maps its calibration words linearly between the two nominal points of a pair
// (4 mA and 20 mA, 0 mA and 20 mA, 0 V and 10 V): a word is the converter count that stands for
// the point's nominal value. With the words w (this point, nominal N) and w' (its partner,
// nominal N') one count is worth (N' - N) / (w' - w) in the unit.
#include "history/history_store.h"

#include <QString>
#include <optional>
#include <vector>

// The signal of one point: its nominal value, the nominal value of the partner the instrument
// maps it against, and their unit.
struct TPointSignal {
    double nominal = 0;
    double partner = 0;
    QString unit;           // "mA" or "V"
    QString partnerCaption; // the partner point as the buttons name it: "20mA"
    double span() const;
};
// The signal of a point named by its caption ("4mA", any letter case) taken under the type
// (0 4-20 mA, 1 0-20 mA, 2 0-10 V): the 20 mA point pairs with 0 mA under 0-20 mA and with 4 mA
// otherwise. nullopt for a caption no point has.
std::optional<TPointSignal> pointSignal(const QString& caption, int type);
// The type an output point is always driven under (the model table's); the input points take the
// type the technician chose, recorded with each step.
std::optional<int> outputTypeOfCaption(const QString& caption);

// The value, in the unit, that the count stands for under the words of the pair:
// N + (count - w) * (N' - N) / (w' - w). nullopt when the two words are equal.
std::optional<double> valueOfCount(const TPointSignal& signal, double count, double word,
                                   double partnerWord);

// The standard uncertainties of one point's result, in its unit (GUM, type A and B).
struct TUncertaintyBudget {
    // The reference standard: its expanded uncertainty from its certificate divided by its k = 2.
    std::optional<double> reference;
    // One count of the instrument in the unit, as a rectangular distribution of a full count's
    // width: q / sqrt(12).
    double resolution = 0;
    // The experimental standard deviation of the mean of the readings at the point, s / sqrt(n);
    // none below two readings.
    std::optional<double> repeatability;
    int readings = 0;
    // The root sum of squares of the contributions given.
    double combined() const;
    // Coverage factor k = 2 (about 95 %).
    double expanded() const { return 2.0 * combined(); }
};

enum class TVerdict { None, Pass, Fail, Conditional };
// Simple acceptance: pass when |error| <= T. Guarded acceptance with a guard band of U: pass when
// |error| <= T - U, fail when |error| > T + U, and conditional between. None without a tolerance.
TVerdict judgeError(double error, std::optional<double> tolerance, double expanded,
                    TDecisionRule rule);

// One input or output point of the session, from all its steps.
struct TPointResult {
    QString direction; // "input" or "output"
    QString caption;   // "4mA"
    int type = 0;
    TPointSignal signal;
    bool taken = false;              // the instrument took at least one step of the point
    std::optional<double> asFound;   // the indication (input) or output before the adjustment
    std::optional<double> asLeft;    // after it, from readings; none without readings
    std::optional<double> countSize; // one count in the unit
    TUncertaintyBudget budget;
    std::optional<double> tolerance; // in the unit; none when not given or given in another unit
    TVerdict found = TVerdict::None;
    TVerdict left = TVerdict::None;

    std::optional<double> errorFound() const;
    std::optional<double> errorLeft() const;
    // An error as a percentage of the point's span.
    double percentOfSpan(double error) const;
    // Whether the budget could be drawn up (the words of the pair are known).
    bool hasBudget() const { return countSize.has_value(); }
};

// The mean of the readings and the standard deviation of that mean (0 below two readings).
struct TReadingStatistics {
    double mean = 0;
    std::optional<double> deviationOfMean;
};
TReadingStatistics readingStatistics(const std::vector<double>& readings);

// The input and output points of a session in the order they were first taken; flow rows and
// meter checks are not points of their own. A point's as-found figure comes from its first step,
// its as-left figure from its last step and the readings after it: for an input point the live
// converter counts read after the step, for an output point the external meter's readings of the
// latest check after the step.
std::vector<TPointResult> pointResults(const TCalibrationSession& session);

// A value in the unit, rounded as a certificate prints it: "4.0123".
QString quantityText(double value);
// An uncertainty to two significant digits: "0.0029".
QString uncertaintyText(double value);
