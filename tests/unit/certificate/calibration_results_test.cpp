#include "history/calibration_results.h"

#include <cmath>
#include <gtest/gtest.h>

namespace {

// The expected figures below were worked out by hand from the words and readings of each step:
// as found (input)  N + (w_left - w_found) * (N' - N) / (w'_before - w_found)
// as found (output) M + (w_found_first - w_left_last) * (N' - N) / (w'_left - w_left_last),
//                   M the meter's mean, or N without one
// as left (input)   N + (mean of counts - w_left) * (N' - N) / (w' - w_left)
// one count q = |N' - N| / |w' - w_left|; u_res = q / sqrt(12); u_ref = U_ref / 2;
// u_rep = s / sqrt(n) (times q for counts); U = 2 * sqrt(u_ref^2 + u_res^2 + u_rep^2).
constexpr double near = 1e-9;

TCalibrationPointRecord step(const char* direction, const char* point, int type,
                             std::uint32_t found, std::uint32_t left,
                             std::optional<std::uint32_t> other, std::vector<double> readings = {},
                             bool answered = true) {
    TCalibrationPointRecord r;
    r.direction = QLatin1String(direction);
    r.point = QLatin1String(point);
    r.signalType = type;
    r.asFound = found;
    r.asLeft = left;
    r.otherWord = other;
    r.readings = std::move(readings);
    r.succeeded = answered;
    return r;
}

TCalibrationPointRecord check(const char* point, int type, std::vector<double> readings) {
    TCalibrationPointRecord r = step("check", point, type, 0, 0, std::nullopt, std::move(readings));
    return r;
}

struct Expected {
    const char* direction;
    const char* caption;
    const char* unit;
    double nominal;
    double span;
    std::optional<double> asFound;
    std::optional<double> asLeft;
    std::optional<double> countSize;
    std::optional<double> repeatability; // standard uncertainty in the unit
    int readings;
    std::optional<double> expanded;
    TVerdict guardedFound, guardedLeft; // 0.1 % of span, guard band U
    TVerdict simpleFound, simpleLeft;
};

void expectResults(TCalibrationSession session, const std::vector<Expected>& expected) {
    session.details.referenceUncertainty = 0.002;
    session.details.tolerance = TTolerance(0.1, TToleranceUnit::PercentOfSpan);
    for (const TDecisionRule rule : {TDecisionRule::Guarded, TDecisionRule::Simple}) {
        session.details.decisionRule = rule;
        const std::vector<TPointResult> results = pointResults(session);
        ASSERT_EQ(results.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            const Expected& e = expected[i];
            const TPointResult& r = results[i];
            SCOPED_TRACE(QStringLiteral("%1 %2").arg(e.direction, e.caption).toStdString());
            EXPECT_EQ(r.direction, QLatin1String(e.direction));
            EXPECT_EQ(r.caption, QLatin1String(e.caption));
            EXPECT_EQ(r.signal.unit, QLatin1String(e.unit));
            EXPECT_DOUBLE_EQ(r.signal.nominal, e.nominal);
            EXPECT_DOUBLE_EQ(r.signal.span(), e.span);
            const auto same = [](std::optional<double> got, std::optional<double> want,
                                 const char* what) {
                ASSERT_EQ(got.has_value(), want.has_value()) << what;
                if (want) {
                    EXPECT_NEAR(*got, *want, near) << what;
                }
            };
            same(r.asFound, e.asFound, "as found");
            same(r.asLeft, e.asLeft, "as left");
            same(r.countSize, e.countSize, "one count");
            same(r.budget.repeatability, e.repeatability, "repeatability");
            EXPECT_EQ(r.budget.readings, e.readings);
            same(r.hasBudget() ? std::optional<double>(r.budget.expanded()) : std::nullopt,
                 e.expanded, "U");
            if (r.hasBudget()) {
                EXPECT_NEAR(*r.budget.reference, 0.001, near);
                EXPECT_NEAR(r.budget.resolution, *e.countSize / std::sqrt(12.0), near);
                EXPECT_NEAR(*r.tolerance, e.span / 1000.0, near);
            }
            const bool guarded = rule == TDecisionRule::Guarded;
            EXPECT_EQ(r.found, guarded ? e.guardedFound : e.simpleFound);
            EXPECT_EQ(r.left, guarded ? e.guardedLeft : e.simpleLeft);
        }
    }
}

constexpr TVerdict Pass = TVerdict::Pass, Fail = TVerdict::Fail,
                   Conditional = TVerdict::Conditional, None = TVerdict::None;

// R-GAUGE: input points of all three types, words moving up and down, with and without live
// readings; output points of both current types, adjusted twice, checked with a meter.
TEST(CalibrationResults, rGaugeInputAndOutputPointsInTheirUnit) {
    TCalibrationSession s;
    s.points = {
        step("input", "4mA", TypeFourTwenty, 6540, 6560, 32760, {6560, 6561, 6559, 6560}),
        step("input", "20mA", TypeZeroTwenty, 32790, 32760, 12),
        step("input", "10V", TypeZeroTen, 32700, 32755, 12, {32754, 32756}),
        // A meter's reading taken before the point was sent is not its as-left figure.
        check("4mA", TypeFourTwenty, {9.9}),
        step("output", "4mA", TypeFourTwenty, 823, 1200, 4087),
        step("output", "4mA", TypeFourTwenty, 1200, 830, 4087),
        check("4mA", TypeFourTwenty, {4.002, 4.004}),
        step("output", "0mA", TypeZeroTwenty, 3, 1, 4087),
    };
    expectResults(
        s,
        {
            {"input", "4mA", "mA", 4, 16, 4.012204424103738, 4.0, 0.0006106870229007634,
             0.0002493119331077026, 4, 0.002091157248974691, Pass, Pass, Pass, Pass},
            {"input", "20mA", "mA", 20, 20, 19.981695039355664, std::nullopt, 0.0006107243190423843,
             std::nullopt, 0, 0.002030844175367293, Conditional, None, Pass, None},
            {"input", "10V", "V", 10, 10, 10.016825746451298, 10.0, 0.00030540878966496657,
             0.00030540878966496657, 2, 0.002098616121357124, Fail, Pass, Fail, Pass},
            {"output", "4mA", "mA", 4, 16, 3.9686125268652135, 4.003, 0.004912496162112374, 0.001,
             2, 0.004005521961108446, Fail, Pass, Fail, Pass},
            {"output", "0mA", "mA", 0, 20, 0.00978952520802741, std::nullopt, 0.004894762604013705,
             std::nullopt, 0, 0.003462114043454328, Pass, None, Pass, None},
        });
}

// N-TIDE: a voltage output whose word moved up, a point the instrument refused, and flow rows,
// which stay in the adjustment log as velocity and ADC count.
TEST(CalibrationResults, nTideOutputPointsAndFlowRowsThatAreNoPoints) {
    TCalibrationSession s;
    s.points = {
        step("output", "10V", TypeZeroTen, 4091, 4100, 3),
        step("output", "20mA", TypeFourTwenty, 4087, 4087, 823, {}, false),
        step("flow", "3", 0, (100u << 16) | 2576u, (100u << 16) | 2430u, std::nullopt),
    };
    expectResults(
        s, {
               {"output", "10V", "V", 10, 10, 9.978032706858677, std::nullopt, 0.00244081034903588,
                std::nullopt, 0, 0.002446600032695758, Fail, None, Fail, None},
               {"output", "20mA", "mA", 20, 16, std::nullopt, std::nullopt, std::nullopt,
                std::nullopt, 0, std::nullopt, None, None, None, None},
           });
    EXPECT_FALSE(pointResults(s)[1].taken);
    EXPECT_TRUE(pointResults(s)[0].taken);
}

// Sessions recorded before the partner's word was kept: nothing can be derived, and nothing is
// made up (no zero where there is no reading).
TEST(CalibrationResults, olderSessionsWithoutThePartnersWordDeriveNothing) {
    TCalibrationSession s;
    TCalibrationPointRecord old = step("input", "4mA", TypeFourTwenty, 6540, 6560, std::nullopt);
    old.signalType.reset();
    s.points = {old, step("output", "20mA", TypeFourTwenty, 4087, 4080, std::nullopt)};
    s.details.tolerance = TTolerance(20u);
    const std::vector<TPointResult> results = pointResults(s);
    ASSERT_EQ(results.size(), 2u);
    for (const TPointResult& r : results) {
        EXPECT_TRUE(r.taken);
        EXPECT_FALSE(r.asFound);
        EXPECT_FALSE(r.asLeft);
        EXPECT_FALSE(r.hasBudget());
        EXPECT_EQ(r.found, TVerdict::None);
    }
    // An output point's type follows from its caption.
    EXPECT_EQ(results[1].type, TypeFourTwenty);
    EXPECT_DOUBLE_EQ(results[1].signal.partner, 4);
}

// Each caption names an end of a type's range: its value, its partner at the other end and its
// unit; the 20 mA point pairs with the low end of the type it was taken under.
TEST(CalibrationResults, pointSignalsByCaptionAndType) {
    struct Case {
        const char* caption;
        int type;
        double nominal;
        double partner;
        const char* unit;
        const char* partnerCaption;
        int drivenType;
    };
    const Case cases[] = {
        {"0V", TypeFourTwenty, 0, 10, "V", "10V", TypeZeroTen},
        {"10v", TypeZeroTen, 10, 0, "V", "0V", TypeZeroTen},
        {"0mA", TypeFourTwenty, 0, 20, "mA", "20mA", TypeZeroTwenty},
        {" 4MA ", TypeZeroTwenty, 4, 20, "mA", "20mA", TypeFourTwenty},
        {"20mA", TypeZeroTwenty, 20, 0, "mA", "0mA", TypeFourTwenty},
        {"20mA", TypeFourTwenty, 20, 4, "mA", "4mA", TypeFourTwenty},
        {"20mA", TypeZeroTen, 20, 4, "mA", "4mA", TypeFourTwenty},
        {"20mA", 7, 20, 4, "mA", "4mA", TypeFourTwenty},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.caption) + " type " + std::to_string(c.type));
        const std::optional<TPointSignal> signal = pointSignal(QLatin1String(c.caption), c.type);
        ASSERT_TRUE(signal);
        EXPECT_DOUBLE_EQ(signal->nominal, c.nominal);
        EXPECT_DOUBLE_EQ(signal->partner, c.partner);
        EXPECT_EQ(signal->unit, QLatin1String(c.unit));
        EXPECT_EQ(signal->partnerCaption, QLatin1String(c.partnerCaption));
        EXPECT_EQ(outputTypeOfCaption(QLatin1String(c.caption)), c.drivenType);
    }
    for (const char* none : {"", "5mA", "0", "20", "10mA", "4V"}) {
        EXPECT_FALSE(pointSignal(QLatin1String(none), TypeFourTwenty)) << none;
        EXPECT_FALSE(outputTypeOfCaption(QLatin1String(none))) << none;
    }
}

// A tolerance in counts judges as the words always did; in the other unit it does not apply.
TEST(CalibrationResults, toleranceInCountsOrAnotherUnit) {
    TCalibrationSession s;
    s.points = {step("input", "4mA", TypeFourTwenty, 6540, 6560, 32760, {6560})};
    const struct {
        TTolerance tolerance;
        std::optional<double> inUnit;
        TVerdict found;
    } cases[] = {
        // 20 counts of 16 mA / 26200 counts; the error is 20 counts of the words found.
        {TTolerance(20u), 20 * 16.0 / 26200, Pass},
        {TTolerance(19u), 19 * 16.0 / 26200, Fail},
        {TTolerance(0.05, TToleranceUnit::Milliampere), 0.05, Pass},
        {TTolerance(0.01, TToleranceUnit::Milliampere), 0.01, Fail},
        {TTolerance(0.05, TToleranceUnit::Volt), std::nullopt, None},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(toleranceText(c.tolerance).toStdString());
        s.details.tolerance = c.tolerance;
        const TPointResult r = pointResults(s).at(0);
        ASSERT_EQ(r.tolerance.has_value(), c.inUnit.has_value());
        if (c.inUnit) {
            EXPECT_NEAR(*r.tolerance, *c.inUnit, near);
        }
        EXPECT_EQ(r.found, c.found);
    }
}

TEST(CalibrationResults, decisionRules) {
    const struct {
        double error;
        std::optional<double> tolerance;
        double expanded;
        TDecisionRule rule;
        TVerdict verdict;
    } cases[] = {
        {0.05, 0.05, 0.004, TDecisionRule::Simple, Pass},
        {-0.0501, 0.05, 0.004, TDecisionRule::Simple, Fail},
        {0.046, 0.05, 0.004, TDecisionRule::Guarded, Pass},
        {0.047, 0.05, 0.004, TDecisionRule::Guarded, Conditional},
        {-0.054, 0.05, 0.004, TDecisionRule::Guarded, Conditional},
        {0.0541, 0.05, 0.004, TDecisionRule::Guarded, Fail},
        // A band wider than the tolerance leaves no room to pass.
        {0.0, 0.003, 0.004, TDecisionRule::Guarded, Conditional},
        {0.01, std::nullopt, 0.004, TDecisionRule::Guarded, None},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        EXPECT_EQ(judgeError(c.error, c.tolerance, c.expanded, c.rule), c.verdict);
    }
}

TEST(CalibrationResults, toleranceAndRuleTexts) {
    const struct {
        const char* text;
        std::optional<TTolerance> read;
        const char* written;
    } cases[] = {
        {"5", TTolerance(5u), "5"},
        {"0.05mA", TTolerance(0.05, TToleranceUnit::Milliampere), "0.05mA"},
        {" 0,05 MA ", TTolerance(0.05, TToleranceUnit::Milliampere), "0.05mA"},
        {"0.01V", TTolerance(0.01, TToleranceUnit::Volt), "0.01V"},
        {"0.1%", TTolerance(0.1, TToleranceUnit::PercentOfSpan), "0.1%"},
        {"65535", TTolerance(65535u), "65535"},
        {"65536", std::nullopt, ""},
        {"5.5", std::nullopt, ""},
        {"-1mA", std::nullopt, ""},
        {"0.05A", std::nullopt, ""},
        {"", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<TTolerance> read = toleranceFromText(QLatin1String(c.text));
        EXPECT_EQ(read, c.read);
        if (read) {
            EXPECT_EQ(toleranceText(*read), QLatin1String(c.written));
        }
    }
    EXPECT_EQ(decisionRuleFromText(QStringLiteral("Guarded")), TDecisionRule::Guarded);
    EXPECT_EQ(decisionRuleFromText(QStringLiteral("simple")), TDecisionRule::Simple);
    EXPECT_EQ(decisionRuleFromText(QStringLiteral("strict")), std::nullopt);
    EXPECT_EQ(uncertaintyText(0.002091157), QStringLiteral("0.0021"));
    EXPECT_EQ(uncertaintyText(0.00048), QStringLiteral("0.00048"));
    EXPECT_EQ(quantityText(-0.00001), QStringLiteral("0.0000"));
}

} // namespace
