/*
 * Tests that the configuration writer turns device records into compact JSON text: the exact bytes
 * of the N-TIDE form, the member order and value forms of the R-GAUGE form, ASCII-only escaping,
 * the fixed-size unit text, independence from the process locales, and refusal of values JSON
 * cannot hold. Helpers such as sampleRGauge, sampleNTide, setUnit, objectOf and textOf supply the
 * records and convert between text and objects. The tests check the written bytes directly, not
 * only the parsed object, because the byte form is what is being tested.
 */
#include "config/json_writer.h"
#include "config_fixture.h"

#include <gtest/gtest.h>

#include <QLocale>
#include <QStringList>
#include <clocale>
#include <cmath>
#include <locale>

namespace {

// The text is compared byte for byte, so any change in member order, number form or spacing fails
// here. Device is a quoted string, while every other value is a bare number or array.
TEST(ConfigWriter, nTideTextIsExact) {
    const QByteArray expected =
        R"({"Device":"1","analogOut":0,"fourOutCalibration":801,"twentyOutCalibration":4002,)"
        R"("zeroOutCalibration":3,"tenOutCalibration":4095,"FullScale":12000,)"
        R"("linearizationV":[0,50,100,150,200,250,300,350,400,450,500,550,600,650,700,750,800,)"
        R"(850,900,950,1000],"linearizationDAC":[0,1210,2420,3630,4840,6050,7260,8470,9680,10890,)"
        R"(12100,13310,14520,15730,16940,18150,19360,20570,21780,22990,24200],"LinPoint":21,)"
        R"("OutFilter":5})";
    EXPECT_EQ(nTideConfigurationText(TModelKind::NTide, sampleNTide()), expected);
}

TEST(ConfigWriter, rGaugeMembersInTableOrderWithTheirForms) {
    // Only the start, the end and a few runs are pinned exactly. The rest is checked through the
    // order of the names.
    const QByteArray text = rGaugeConfigurationText(TModelKind::RGauge, sampleRGauge());

    EXPECT_TRUE(
        text.startsWith(R"({"Device":"0","analogIn":"2","analogOut":"1","ledAsLinear":true,)"))
        << text.constData();
    // The slash in the unit is written as \/, and the unit is the last member after the numeric
    // Dm.
    EXPECT_TRUE(text.endsWith(R"("Dm":1023,"customMeasUnit":"m\/s"})")) << text.constData();
    for (const char* fragment :
         {R"("greenLed":[true,false,true,false,true,false,true,false,true,false],"ledMod":true,)",
          R"("redLed":[true,false,false,true,false,false,true,false,false,true],)",
          R"("tenInCalibration":65535,)", R"("valLedOn":[9.5,19.5,29.5,39.5,49.5,59.5,69.5,79.5,)",
          R"("alarmThreshold":37.5,"pidSetPoint":500,"pidVel":25,"outValMin":-12.25,)",
          R"("outValMax":1500.75,"presetMeasUnit":-1,"EEScalCalOutMin":0.01,)",
          R"("linInReal":[0.25,10.25,)", R"("linIn":[0,9.5,19,)"})
        EXPECT_TRUE(text.contains(fragment)) << fragment;

    // All 45 members, in the order of the table.
    const QStringList order = {"Device",
                               "analogIn",
                               "analogOut",
                               "ledAsLinear",
                               "ledSelection",
                               "outRipLin",
                               "peakOldEnable",
                               "alarm",
                               "customLin",
                               "pidOut",
                               "reversePid",
                               "reverseLed",
                               "protectedConfig",
                               "greenLed",
                               "ledMod",
                               "redLed",
                               "fourInCalibration",
                               "twentyInCalibration",
                               "zeroInCalibration",
                               "tenInCalibration",
                               "fourOutCalibration",
                               "twentyOutCalibration",
                               "zeroOutCalibration",
                               "tenOutCalibration",
                               "valLedOn",
                               "alarmThreshold",
                               "pidSetPoint",
                               "pidVel",
                               "outValMin",
                               "outValMax",
                               "presetMeasUnit",
                               "EEScalCalOutMin",
                               "EEScalCalOutMax",
                               "linInReal",
                               "linIn",
                               "KP",
                               "KI",
                               "KD",
                               "Pp",
                               "Ip",
                               "Dp",
                               "Pm",
                               "Im",
                               "Dm",
                               "customMeasUnit"};
    // Starting at -1 makes the first search fail when its name is missing, because indexOf then
    // returns -1 and the check needs a position above last.
    qsizetype last = -1;
    for (const QString& name : order) {
        // The search includes the closing quote and colon, so "linIn" cannot match inside
        // "linInReal". The positions must rise strictly, which proves the order.
        const qsizetype at = text.indexOf(QByteArray("\"" + name.toLatin1() + "\":"));
        ASSERT_GT(at, last) << name.toStdString();
        last = at;
    }
    // The parsed member count must equal the 45 names, so the text holds no member beyond the
    // listed ones.
    EXPECT_EQ(objectOf(text).size(), order.size());
    // Fields the file does not hold stay out of it.
    for (const char* absent : {"revision", "serialNumber", "rawConfig", "demoMode", "linLimit"})
        EXPECT_FALSE(text.contains(absent)) << absent;
}

TEST(ConfigWriter, compactAsciiWithoutFinalLineBreak) {
    TRGaugeData r = sampleRGauge();
    // The unit holds a blank and a byte above 127, to show that even then the text stays printable
    // ASCII.
    setUnit(r, "a b\xB0");
    // The R-GAUGE writer is given the K-BAROSTAT kind here, and the N-TIDE writer is checked too.
    for (const QByteArray& text : {rGaugeConfigurationText(TModelKind::KBarostat, r),
                                   nTideConfigurationText(TModelKind::NTide, sampleNTide())}) {
        EXPECT_TRUE(text.endsWith('}'));
        EXPECT_FALSE(text.contains('\n'));
        EXPECT_FALSE(text.contains('\r'));
        // The only blank is the one inside the unit text.
        EXPECT_LE(text.count(' '), 1);
        for (char c : text)
            EXPECT_TRUE(c > 31 && c < 127) << int(c);
    }
    // The kind decides the Device code, not the data. The same record gives "0" as R-GAUGE and "2"
    // as K-BAROSTAT.
    EXPECT_TRUE(rGaugeConfigurationText(TModelKind::KBarostat, r).startsWith(R"({"Device":"2",)"));
}

TEST(ConfigWriter, escapesAsciiOnly) {
    struct Case {
        QString value;
        const char* quoted;
    };
    const Case cases[] = {
        {QStringLiteral("m/s"), R"("m\/s")"},
        {QString::fromLatin1("\xB0"
                             "C"),
         R"("\u00B0C")"},
        {QStringLiteral("a\"b\\c"), R"("a\"b\\c")"},
        {QStringLiteral("\b\t\n\f\r"), R"("\b\t\n\f\r")"},
        {QString(QChar(1)) + QChar(31) + QChar(127), "\"\\u0001\\u001F\x7F\""},
        {QString::fromUtf8("\xC3\xA9\xE2\x82\xAC"), R"("\u00E9\u20AC")"}, // é €
        {QString::fromUtf8("\xF0\x9F\x98\x80"), R"("\uD83D\uDE00")"},     // outside the BMP
        {QString(), R"("")"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TJsonWriter::quoted(c.value), QByteArray(c.quoted)) << c.quoted;
}

TEST(ConfigWriter, unitBytesBecomeEscapedCharacters) {
    TRGaugeData r = sampleRGauge();
    setUnit(r, "\xB0"
               "C/h");
    EXPECT_TRUE(rGaugeConfigurationText(TModelKind::RGauge, r)
                    .endsWith(R"("customMeasUnit":"\u00B0C\/h"})"));
    // All eight characters, and nothing after the terminating zero.
    setUnit(r, "12345678");
    EXPECT_TRUE(
        rGaugeConfigurationText(TModelKind::RGauge, r).endsWith(R"("customMeasUnit":"12345678"})"));
    // Reading the unit stops at the first zero byte, so 'b' is dropped.
    r.customMeasUnit = {'a', '\0', 'b'};
    EXPECT_TRUE(
        rGaugeConfigurationText(TModelKind::RGauge, r).endsWith(R"("customMeasUnit":"a"})"));
}

// printf-style formatting follows the C locale and iostreams follow the global C++ locale; an
// Italian user has a comma in both. The file must not.
struct CommaNumbers : std::numpunct<char> {
    // This facet is installed into a copy of the classic locale, so only the decimal point differs
    // from it.
    char do_decimal_point() const override { return ','; }
};

TEST(ConfigWriter, decimalPointWhateverTheLocale) {
    // All three locales are saved so that later tests run under the settings this test found.
    const QLocale savedQt;
    const std::locale savedStd;
    // Passing nullptr only queries the setting. The result is copied because the next setlocale
    // call may overwrite the returned string.
    const std::string savedC = std::setlocale(LC_NUMERIC, nullptr);

    TRGaugeData r = sampleRGauge();
    r.alarmThreshold = 37.5;
    // The English pass is also the one that puts back plain settings between the two runs.
    for (bool italian : {true, false}) {
        QLocale::setDefault(QLocale(italian ? QLocale::Italian : QLocale::English,
                                    italian ? QLocale::Italy : QLocale::UnitedKingdom));
        if (italian) {
            // The std::locale takes ownership of the facet, so it is not deleted here.
            std::locale::global(std::locale(std::locale::classic(), new CommaNumbers));
            // Where the machine has the Italian locale installed, printf uses it too.
            std::setlocale(LC_NUMERIC, "it_IT.UTF-8");
        } else {
            std::locale::global(std::locale::classic());
            std::setlocale(LC_NUMERIC, "C");
        }
        const QByteArray text = rGaugeConfigurationText(TModelKind::RGauge, r);
        // Under the comma locales a locale-following formatter would have written 37,5.
        EXPECT_TRUE(text.contains(R"("alarmThreshold":37.5,)")) << italian;

        TRGaugeData loaded;
        applyRGaugeConfiguration(TModelKind::RGauge, loaded, text);
        EXPECT_EQ(loaded.alarmThreshold, 37.5) << italian;
        // A file written under one locale loads under the other.
        TRGaugeData fromString;
        QJsonObject o = objectOf(text);
        // The number is replaced by the string "37.5", so the loader must accept a string form and
        // parse it with a dot in either locale.
        o[QStringLiteral("alarmThreshold")] = QStringLiteral("37.5");
        applyRGaugeConfiguration(TModelKind::RGauge, fromString, textOf(o));
        EXPECT_EQ(fromString.alarmThreshold, 37.5) << italian;
    }

    // Only EXPECT checks come before this, so the restore runs even when one of them fails.
    QLocale::setDefault(savedQt);
    std::locale::global(savedStd);
    std::setlocale(LC_NUMERIC, savedC.c_str());
}

// NaN and infinity (HUGE_VAL) have no JSON number form, so each writer must throw TError.
TEST(ConfigWriter, valueWithoutJsonFormFails) {
    TRGaugeData r = sampleRGauge();
    r.valLedOn[4] = std::nan("");
    EXPECT_THROW(rGaugeConfigurationText(TModelKind::RGauge, r), TError);
    TNTideData n = sampleNTide();
    n.linearizationDAC[20] = HUGE_VAL;
    EXPECT_THROW(nTideConfigurationText(TModelKind::NTide, n), TError);
}

TEST(ConfigWriter, deviceWithoutRecordHasNoConfiguration) {
    // A default-constructed TDevice must make configurationText throw TError.
    TDevice blank;
    EXPECT_THROW(configurationText(blank), TError);
}

} // namespace
