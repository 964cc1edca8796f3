/*
 * Tests configurationRangeProblems, which reads a configuration text against a device and lists
 * each member whose value the instrument's registers cannot hold, each with a message, without
 * loading anything. Each case builds a sample device of one model, writes its configuration into a
 * JSON object and edits that object. It then compares the reported member names, in report order,
 * with the expected list, and the first message with an expected fragment. A text that would not
 * load at all throws the same TConfigFileError a load throws, rather than giving an empty list.
 */
#include "config_fixture.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QStringList>
#include <functional>

namespace {

// One scenario. An empty members list means the edited file fits every register.
struct RangeCase {
    const char* what;
    const char* model;
    double scale; // as the instrument's revision sets it
    std::function<void(QJsonObject&)> edit;
    QStringList members; // the members named, in order
    // Found in the first problem's message: the value and the allowed range.
    const char* message = "";
};

// Fills the record with the sample for its record type, so each case starts from a configuration
// that fits.
std::unique_ptr<TDevice> sampleDevice(const char* model, double scale) {
    std::unique_ptr<TDevice> device = makeModel(model);
    device->scale = scale;
    if (auto* r = dynamic_cast<TRGaugeData*>(device->getData())) {
        *r = sampleRGauge();
        r->outValMin = 12.25; // the register holds no negative value
    } else {
        *dynamic_cast<TNTideData*>(device->getData()) = sampleNTide();
    }
    return device;
}

// toArray returns a copy, so the array is taken out, changed and stored back under the same
// member.
void setEntry(QJsonObject& o, const char* member, int i, const QJsonValue& value) {
    QJsonArray a = o[QLatin1String(member)].toArray();
    a[i] = value;
    o[QLatin1String(member)] = a;
}

// What each member becomes in its register decides its range: words and 10-bit PID fields,
// percentages in tenths or hundredths of a word, whole 32-bit registers, two-bit type codes.
TEST(ConfigRangeProblems, valuesTheRegistersCannotHoldAreNamed) {
    const RangeCase cases[] = {
        {"a saved R-GAUGE fits", "R-GAUGE", 100, [](QJsonObject&) {}, {}},
        {"a saved N-TIDE fits", "N-TIDE", 10, [](QJsonObject&) {}, {}},
        {"700 % is beyond a word in hundredths",
         "R-GAUGE",
         100,
         [](QJsonObject& o) { o["alarmThreshold"] = 700; },
         {"alarmThreshold"},
         "\"alarmThreshold\": 700 is outside 0 to 655.35"},
        {"700 % fits a word in tenths",
         "K-BAROSTAT",
         10,
         [](QJsonObject& o) {
             o["Device"] = "2";
             // 2 is the K-BAROSTAT model number in the reader's messages. At scale 10, 700 becomes
             // 7000, inside a word; at scale 100 in the R-GAUGE case it becomes 70000, above
             // 65535.
             o["alarmThreshold"] = 700;
         },
         {}},
        {"the edges of a scaled word",
         "R-GAUGE",
         100,
         [](QJsonObject& o) {
             // At scale 100, -0.004 becomes -0.4, which rounds to 0, and 655.35 becomes 65535, the
             // top of a word, so neither is named. 655.36 gives 65536 and -0.01 gives -1, so both
             // are named, linInReal[10] first: report order, not edit order.
             o["EEScalCalOutMin"] = -0.004; // rounds to 0
             o["EEScalCalOutMax"] = 655.35;
             setEntry(o, "linIn", 0, 655.36);
             setEntry(o, "linInReal", 10, -0.01);
         },
         {"linInReal[10]", "linIn[0]"},
         "-0.01 is outside 0 to 655.35"},
        {"-5 % and a string 1e300 in an array",
         "R-GAUGE",
         100,
         [](QJsonObject& o) {
             setEntry(o, "valLedOn", 3, -5);
             // The string "1e300" is range-checked as the number it holds, just as a numeric entry
             // is.
             setEntry(o, "valLedOn", 9, "1e300");
         },
         {"valLedOn[3]", "valLedOn[9]"},
         "\"valLedOn[3]\": -5 is outside"},
        {"input and output types 3 and 7",
         "R-GAUGE",
         100,
         [](QJsonObject& o) {
             // A two-bit type code here allows 0 to 2. The string "3" is named as the number 7 is.
             o["analogIn"] = "3";
             o["analogOut"] = 7;
         },
         {"analogIn", "analogOut"},
         "\"analogIn\": 3 is outside 0 to 2"},
        {"set point beyond its word, speed below zero",
         "R-GAUGE",
         100,
         [](QJsonObject& o) {
             o["pidSetPoint"] = 70000;
             o["pidVel"] = -1;
         },
         {"pidSetPoint", "pidVel"},
         "\"pidSetPoint\": 70000 is outside 0 to 65535"},
        {"measuring-unit limits beyond 32 bits or below zero",
         "R-GAUGE",
         100,
         [](QJsonObject& o) {
             o["outValMin"] = -1;
             // These limits fill a whole 32-bit register at scale 100, so the top is 4294967295 /
             // 100 = 42949672.95; -1 and 1e300 fall outside.
             o["outValMax"] = 1e300;
         },
         {"outValMin", "outValMax"},
         "-1 is outside 0 to 42949672.95"},
        {"16-bit counts and the preset that the file reader reduces",
         "R-GAUGE",
         100,
         [](QJsonObject& o) {
             o["fourInCalibration"] = 65536;
             o["tenOutCalibration"] = 65535;
             // tenOutCalibration at 65535 passes. presetMeasUnit 40000 is named, although the
             // reader would load it by keeping its low 16 bits, as it turns 65535 into -1.
             o["presetMeasUnit"] = 40000;
         },
         {"fourInCalibration", "presetMeasUnit"},
         "65536 is outside 0 to 65535"},
        {"PID gains have 10 bits",
         "K-BAROSTAT",
         10,
         [](QJsonObject& o) {
             o["Device"] = "2";
             o["KP"] = 70000;
             o["KI"] = 1023;
             // 1023 is the largest 10-bit value. KP 70000 and the string "1024" exceed it, while
             // KI at exactly 1023 passes.
             o["Dm"] = "1024";
         },
         {"KP", "Dm"},
         "\"KP\": 70000 is outside 0 to 1023"},
        {"a unit the instrument cannot hold",
         "R-GAUGE",
         100,
         [](QJsonObject& o) { o["customMeasUnit"] = QString(900000, QLatin1Char('m')); },
         {"customMeasUnit"},
         "is longer than 8 characters; the instrument keeps its unit"},
        {"a unit holding a NUL character, not cut at it",
         "R-GAUGE",
         100,
         [](QJsonObject& o) {
             // The string has five characters with the NUL in the middle; the check must see all
             // of them, not stop at the NUL as C strings do.
             o["customMeasUnit"] = QStringLiteral("m") + QChar(0) + QStringLiteral("bar");
         },
         {"customMeasUnit"},
         "holds a NUL character; the instrument keeps its unit"},
        {"N-TIDE: output type, full scale beyond a signed register",
         "N-TIDE",
         10,
         [](QJsonObject& o) {
             o["analogOut"] = 3;
             // 3000000000 is above 2147483647, the largest signed 32-bit value, while -12000 below
             // would fit.
             o["FullScale"] = 3000000000.0;
         },
         {"analogOut", "FullScale"},
         "\"analogOut\": 3 is outside 0 to 2"},
        {"N-TIDE: points in words, negative counts in whole registers",
         "N-TIDE",
         10,
         [](QJsonObject& o) {
             setEntry(o, "linearizationV", 2, 70000);
             setEntry(o, "linearizationDAC", 20, -1);
             o["LinPoint"] = -1;
             o["OutFilter"] = -1;
         },
         {"linearizationV[2]", "linearizationDAC[20]", "LinPoint", "OutFilter"},
         "70000 is outside 0 to 65535"},
        {"N-TIDE: values that truncate into range",
         "N-TIDE",
         10,
         [](QJsonObject& o) {
             setEntry(o, "linearizationV", 2, 65535.9);
             o["LinPoint"] = -0.9;
             // Fractions truncate toward zero before the check: 65535.9 becomes 65535 and -0.9
             // becomes 0. Both are inside, so nothing is named.
             o["FullScale"] = -12000;
         },
         {}},
    };
    for (const RangeCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<TDevice> device = sampleDevice(c.model, c.scale);
        // The object is written from the device itself, so every member the edit leaves alone
        // already fits.
        QJsonObject o = objectOf(configurationText(*device));
        c.edit(o);
        // The edit changed only the object copy. This snapshot is compared at the end to show that
        // checking left the device's record as it was.
        const QByteArray before = configurationText(*device);
        const std::vector<TConfigRangeProblem> problems =
            configurationRangeProblems(*device, textOf(o));
        QStringList named;
        for (const TConfigRangeProblem& p : problems)
            named << p.member;
        EXPECT_EQ(named, c.members);
        if (!problems.empty()) {
            EXPECT_TRUE(problems[0].message.contains(QLatin1String(c.message)))
                << problems[0].message.toStdString();
            for (const TConfigRangeProblem& p : problems)
                EXPECT_LT(p.message.size(), 140) << p.message.toStdString();
        }
        EXPECT_EQ(configurationText(*device), before); // checking loads nothing
    }
}

// Without KP the text cannot load, and the second text has another model's number and no members.
// Both throw instead of returning a list that would read as a file that fits.
TEST(ConfigRangeProblems, textThatDoesNotLoadFailsAsTheLoadDoes) {
    std::unique_ptr<TDevice> device = sampleDevice("R-GAUGE", 100);
    QJsonObject o = objectOf(configurationText(*device));
    o.remove("KP");
    EXPECT_THROW(configurationRangeProblems(*device, textOf(o)), TConfigFileError);
    EXPECT_THROW(configurationRangeProblems(*device, "{\"Device\":\"2\"}"), TConfigFileError);
}

} // namespace
