/*
 * Tests the configuration reader. applyRGaugeConfiguration and applyNTideConfiguration parse a
 * JSON text and set a model's record, while configurationText, applyConfiguration and
 * configurationDifferences do the same through a TDevice. Most cases write the sample record,
 * parse the text into a QJsonObject, edit a member and load the result into a record whose fields
 * differ from the sample. A load applies every member the file holds, or throws TConfigFileError
 * with a reason and a message and leaves the record as it was. An unusable customMeasUnit alone is
 * not refused: the current unit is kept.
 */
#include "config_fixture.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <cmath>
#include <functional>
#include <limits>

namespace {

// Starts from a record whose fields all differ from the sample, so every member that loads shows.
TRGaugeData otherRGauge() {
    // Values differ from the sample: KP 999 against its 1, every valLedOn and linInReal entry -1,
    // and unit "bar". Files never hold revision and linLimitHiCustom, so these two reveal a load
    // that touches fields it was not given.
    TRGaugeData r;
    r.revision = QStringLiteral("9.9.9.9");
    r.valLedOn.fill(-1.0);
    r.linInReal.fill(-1.0);
    r.KP = 999;
    setUnit(r, "bar");
    r.linLimitHiCustom = 77.0;
    return r;
}

// The sample written as an R-GAUGE file and parsed back; each case edits its own copy.
QJsonObject sampleObject() {
    return objectOf(rGaugeConfigurationText(TModelKind::RGauge, sampleRGauge()));
}

struct LoadCase {
    const char* what;
    std::function<void(QJsonObject&)> edit;
    // Checked on the loaded record when the load succeeds.
    std::function<void(const TRGaugeData&)> check;
};

TEST(ConfigReader, memberFormsThatLoad) {
    const LoadCase cases[] = {
        {"analogIn as a number, analogOut as a string",
         [](QJsonObject& o) {
             // A number and its string form both load, so files holding either form read alike.
             o["analogIn"] = 1;
             o["analogOut"] = "2";
         },
         [](const TRGaugeData& r) {
             EXPECT_EQ(r.analogIn, 1);
             EXPECT_EQ(r.analogOut, 2);
         }},
        {"booleans as the strings TRUE and False",
         [](QJsonObject& o) {
             // These two boolean strings load; the forms that are refused are listed in
             // failedLoadChangesNothing.
             o["ledSelection"] = "TRUE";
             o["alarm"] = "False";
         },
         [](const TRGaugeData& r) {
             EXPECT_TRUE(r.ledSelection);
             EXPECT_FALSE(r.alarm);
         }},
        {"KP 70000 keeps its low 16 bits, KI as a string too",
         [](QJsonObject& o) {
             // 70000 - 65536 = 4464 and 70001 - 65536 = 4465: the gain keeps its low 16 bits
             // instead of being refused, and the range check is what reports such values. In the
             // same way presetMeasUnit 65535, taken as a signed 16-bit value, loads as -1.
             o["KP"] = 70000;
             o["KI"] = "70001";
         },
         [](const TRGaugeData& r) {
             EXPECT_EQ(r.KP, 4464);
             EXPECT_EQ(r.KI, 4465);
         }},
        {"presetMeasUnit 65535 is -1", [](QJsonObject& o) { o["presetMeasUnit"] = 65535; },
         [](const TRGaugeData& r) { EXPECT_EQ(r.presetMeasUnit, -1); }},
        {"decimals as strings and in exponent form",
         [](QJsonObject& o) {
             // Strings and the capital-E exponent form that decimalText writes both load as
             // decimals.
             o["alarmThreshold"] = "37.5";
             o["outValMin"] = "1E-6";
         },
         [](const TRGaugeData& r) {
             EXPECT_EQ(r.alarmThreshold, 37.5);
             EXPECT_EQ(r.outValMin, 1e-6);
         }},
        {"arrays of the instrument's length set every entry",
         [](QJsonObject& o) {
             // 11 entries, linInReal's length on this model, each i times 2, so entry 10 reads 20.
             // greenLed takes its 10.
             QJsonArray a;
             for (int i = 0; i < 11; ++i)
                 a.append(i * 2);
             o["linInReal"] = a;
             o["greenLed"] = QJsonArray{true, true, true, true, true, true, true, true, true, true};
         },
         [](const TRGaugeData& r) {
             EXPECT_EQ(r.linInReal[0], 0.0);
             EXPECT_EQ(r.linInReal[10], 20.0);
             for (bool g : r.greenLed)
                 EXPECT_TRUE(g);
         }},
        {"unknown members anywhere are ignored",
         [](QJsonObject& o) {
             // KP still arrives as the sample's 1 over otherRGauge's 999, so unknown members
             // neither stop nor disturb the load.
             o["comment"] = "bench 4";
             o["KP2"] = QJsonArray{1};
         },
         [](const TRGaugeData& r) { EXPECT_EQ(r.KP, 1); }},
        {"customMeasUnit is restored; a degree sign becomes byte 0xB0",
         [](QJsonObject& o) {
             // A Latin-1 character is stored as its single byte in the record's character array.
             o["customMeasUnit"] = QString::fromLatin1("\xB0"
                                                       "C");
         },
         [](const TRGaugeData& r) {
             EXPECT_STREQ(r.customMeasUnit.data(), "\xB0"
                                                   "C");
         }},
        {"a file without customMeasUnit keeps the current unit",
         [](QJsonObject& o) { o.remove("customMeasUnit"); },
         [](const TRGaugeData& r) { EXPECT_STREQ(r.customMeasUnit.data(), "bar"); }},
        {"a unit of eight characters fills the field",
         [](QJsonObject& o) { o["customMeasUnit"] = "12345678"; },
         [](const TRGaugeData& r) { EXPECT_STREQ(r.customMeasUnit.data(), "12345678"); }},
    };
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh object and a fresh otherRGauge for each case, so no edit carries into the next
        // case.
        QJsonObject o = sampleObject();
        c.edit(o);
        TRGaugeData r = otherRGauge();
        ASSERT_NO_THROW(applyRGaugeConfiguration(TModelKind::RGauge, r, textOf(o)));
        c.check(r);
        // Fields the file does not hold are never touched.
        EXPECT_EQ(r.revision, QStringLiteral("9.9.9.9"));
        EXPECT_EQ(r.linLimitHiCustom, 77.0);
    }
}

struct FailCase {
    const char* what;
    std::function<void(QJsonObject&)> edit;
    TConfigFileError::Reason reason;
};

TEST(ConfigReader, failedLoadChangesNothing) {
    using E = TConfigFileError;
    // The reason follows from what is wrong. A missing Device or one that is not a number gives
    // NotConfiguration, another model's number gives WrongModel, and anything wrong in the other
    // members gives BadMember. Dm 5000000000 is refused as beyond 32 bits, while KP 70000 above is
    // reduced rather than refused.
    const FailCase cases[] = {
        {"missing alarm", [](QJsonObject& o) { o.remove("alarm"); }, E::BadMember},
        {"member names are case-sensitive", [](QJsonObject& o) { o["kp"] = o.take("KP"); },
         E::BadMember},
        {"integer that is not one", [](QJsonObject& o) { o["KD"] = "12a"; }, E::BadMember},
        {"integer with a fraction", [](QJsonObject& o) { o["KD"] = 1.5; }, E::BadMember},
        {"integer out of 32 bits", [](QJsonObject& o) { o["Dm"] = 5000000000.0; }, E::BadMember},
        {"pidVel with a fraction", [](QJsonObject& o) { o["pidVel"] = 2.5; }, E::BadMember},
        {"decimal with a comma", [](QJsonObject& o) { o["alarmThreshold"] = "37,5"; },
         E::BadMember},
        {"decimal that is null", [](QJsonObject& o) { o["outValMax"] = QJsonValue(); },
         E::BadMember},
        // The bad entry comes late: everything before it must not be applied either.
        {"bad last array entry",
         [](QJsonObject& o) {
             QJsonArray a = o["linIn"].toArray();
             a[10] = "x";
             o["linIn"] = a;
         },
         E::BadMember},
        {"array member that is not an array", [](QJsonObject& o) { o["redLed"] = true; },
         E::BadMember},
        // A boolean is true or false: read as false, 1 or "yes" would switch the alarm off
        // without a word.
        {"boolean as the number 1", [](QJsonObject& o) { o["alarm"] = 1; }, E::BadMember},
        {"boolean as the number 2", [](QJsonObject& o) { o["alarm"] = 2; }, E::BadMember},
        {"boolean as the string 1", [](QJsonObject& o) { o["alarm"] = "1"; }, E::BadMember},
        {"boolean as the string yes", [](QJsonObject& o) { o["pidOut"] = "yes"; }, E::BadMember},
        {"boolean that is null", [](QJsonObject& o) { o["ledMod"] = QJsonValue(); }, E::BadMember},
        {"boolean array entry as a number",
         [](QJsonObject& o) {
             // Entries of a boolean array follow the rule for single booleans, so 1 is refused
             // here too.
             QJsonArray a = o["greenLed"].toArray();
             a[0] = 1;
             o["greenLed"] = a;
         },
         E::BadMember},
        {"Device missing", [](QJsonObject& o) { o.remove("Device"); }, E::NotConfiguration},
        {"Device not a number", [](QJsonObject& o) { o["Device"] = "R-GAUGE"; },
         E::NotConfiguration},
        {"Device of a K-BAROSTAT", [](QJsonObject& o) { o["Device"] = "2"; }, E::WrongModel},
        {"Device of an N-TIDE as a number", [](QJsonObject& o) { o["Device"] = 1; }, E::WrongModel},
    };
    for (const FailCase& c : cases) {
        SCOPED_TRACE(c.what);
        QJsonObject o = sampleObject();
        c.edit(o);
        TRGaugeData r = otherRGauge();
        // The record is written before and after. Equal texts mean none of the members the file
        // holds was applied, and revision covers a field files never hold.
        const QByteArray before = rGaugeConfigurationText(TModelKind::RGauge, r);
        try {
            applyRGaugeConfiguration(TModelKind::RGauge, r, textOf(o));
            ADD_FAILURE() << "loaded";
        } catch (const TConfigFileError& e) {
            EXPECT_EQ(e.reason, c.reason) << e.message().toStdString();
            EXPECT_FALSE(e.message().isEmpty());
        }
        EXPECT_EQ(rGaugeConfigurationText(TModelKind::RGauge, r), before);
        EXPECT_EQ(r.revision, QStringLiteral("9.9.9.9"));
    }
}

// Entries a short array lacks would keep the instrument's values and entries beyond the
// instrument's would be dropped: either way the file does not say what is written, so such a
// file is refused as one with a missing member is.
TEST(ConfigReader, arrayOfAnotherLengthIsRefusedLikeAMissingMember) {
    struct Case {
        const char* member;
        qsizetype entries;
    };
    // The length each array member has on the instrument; any other length must fail.
    const Case rGauge[] = {
        {"valLedOn", 10}, {"greenLed", 10}, {"redLed", 10}, {"linInReal", 11}, {"linIn", 11}};
    const Case nTide[] = {{"linearizationV", 21}, {"linearizationDAC", 21}};
    // The array cut to, or grown to, a length; grown with copies of its first entry.
    const auto resized = [](QJsonArray a, qsizetype length) {
        // first is read before the array shrinks, so even a cut to 0 entries starts from the
        // original array.
        const QJsonValue first = a.first();
        while (a.size() > length)
            a.removeLast();
        while (a.size() < length)
            a.append(first);
        return a;
    };
    // For valLedOn, n = 10 gives 0, 2, 9, 11 and 12: empty, short, one off either way and two
    // over.
    const auto lengths = [](qsizetype n) {
        return std::vector<qsizetype>{0, 2, n - 1, n + 1, n + 2};
    };
    const auto expectRefused = [](const std::function<void()>& load, const char* member,
                                  qsizetype length, qsizetype entries) {
        try {
            load();
            ADD_FAILURE() << "loaded";
        } catch (const TConfigFileError& e) {
            EXPECT_EQ(e.reason, TConfigFileError::BadMember);
            // For example "member \"valLedOn\": has 9 entries, not 10".
            EXPECT_EQ(e.message(), QStringLiteral("member \"%1\": has %2 entries, not %3")
                                       .arg(QLatin1String(member))
                                       .arg(length)
                                       .arg(entries));
        }
    };
    for (const Case& c : rGauge) {
        for (const qsizetype length : lengths(c.entries)) {
            SCOPED_TRACE(testing::Message() << c.member << " of " << length);
            QJsonObject o = sampleObject();
            o[c.member] = resized(o[c.member].toArray(), length);
            TRGaugeData r = otherRGauge();
            const QByteArray before = rGaugeConfigurationText(TModelKind::RGauge, r);
            expectRefused([&] { applyRGaugeConfiguration(TModelKind::RGauge, r, textOf(o)); },
                          c.member, length, c.entries);
            EXPECT_EQ(rGaugeConfigurationText(TModelKind::RGauge, r), before);
        }
    }
    for (const Case& c : nTide) {
        for (const qsizetype length : lengths(c.entries)) {
            SCOPED_TRACE(testing::Message() << c.member << " of " << length);
            QJsonObject o = objectOf(nTideConfigurationText(TModelKind::NTide, sampleNTide()));
            o[c.member] = resized(o[c.member].toArray(), length);
            // A default record is the target, and the comparison after the failed load shows it
            // unchanged.
            TNTideData r;
            const QByteArray before = nTideConfigurationText(TModelKind::NTide, r);
            expectRefused([&] { applyNTideConfiguration(TModelKind::NTide, r, textOf(o)); },
                          c.member, length, c.entries);
            EXPECT_EQ(nTideConfigurationText(TModelKind::NTide, r), before);
        }
    }
}

// The rest of the file loads; the record keeps the instrument's unit.
TEST(ConfigReader, unitTheInstrumentCannotHoldKeepsTheCurrentOne) {
    // None of these can become the unit. Nine characters exceed the eight the field holds, some
    // characters have no single-byte form, an embedded NUL must not shorten the text, and 5, null
    // and an array are not strings.
    const QJsonValue units[] = {
        QStringLiteral("123456789"),
        QString(900000, QLatin1Char('m')),
        QString::fromUtf8("\xE2\x82\xAC"), // the euro sign has no single byte
        QString::fromUtf8("\xF0\x9F\x8C\xA1"),
        QStringLiteral("m") + QChar(0) + QStringLiteral("bar"), // not cut to "m"
        5,
        QJsonValue(),
        QJsonArray{"bar"}};
    for (const QJsonValue& unit : units) {
        // QJsonDocument takes only an array or an object, so the value is wrapped to print it.
        // left(60) keeps the trace short for the 900000-character unit.
        SCOPED_TRACE(QJsonDocument(QJsonArray{unit}).toJson().left(60).toStdString());
        QJsonObject o = sampleObject();
        o["customMeasUnit"] = unit;
        TRGaugeData r = otherRGauge();
        ASSERT_NO_THROW(applyRGaugeConfiguration(TModelKind::RGauge, r, textOf(o)));
        EXPECT_STREQ(r.customMeasUnit.data(), "bar");
        // 37.5 is the sample's threshold, so its arrival shows that the rest of the file loaded.
        EXPECT_EQ(r.alarmThreshold, 37.5);
    }
}

TEST(ConfigReader, messagesNameTheMemberAndTheModels) {
    QJsonObject o = sampleObject();
    o.remove("alarm");
    TRGaugeData r;
    try {
        applyRGaugeConfiguration(TModelKind::RGauge, r, textOf(o));
        ADD_FAILURE() << "loaded";
    } catch (const TConfigFileError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("member \"alarm\" is missing"));
    }
    try {
        // The R-GAUGE sample loaded as a K-BAROSTAT. The message gives the file's model number and
        // name, then the instrument's.
        applyRGaugeConfiguration(TModelKind::KBarostat, r, textOf(sampleObject()));
        ADD_FAILURE() << "loaded";
    } catch (const TConfigFileError& e) {
        EXPECT_EQ(e.message(),
                  QStringLiteral("\"Device\" is 0 (R-GAUGE), the instrument is K-BAROSTAT (2)"));
    }
    o = sampleObject();
    // "007" reads as 7 because integer text allows leading zeros. No model has 7, so the message
    // says "no known model" and does not call the file unreadable.
    o["Device"] = "007";
    try {
        applyRGaugeConfiguration(TModelKind::RGauge, r, textOf(o));
        ADD_FAILURE() << "loaded";
    } catch (const TConfigFileError& e) {
        EXPECT_EQ(
            e.message(),
            QStringLiteral("\"Device\" is 7 (no known model), the instrument is R-GAUGE (0)"));
    }
    // A number no model number can be is named as written, never as another number.
    const struct {
        QJsonValue device;
        const char* message;
    } beyond[] = {
        {"99999999999",
         "\"Device\" is 99999999999 (no known model), the instrument is R-GAUGE (0)"},
        {99999999999.0, "not a configuration file (\"Device\" is 99999999999)"},
    };
    // As a string, 99999999999 still parses as a 64-bit integer and is reported as an unknown
    // model. As a JSON number it makes the text no configuration file. Both messages quote the
    // digits as written.
    for (const auto& c : beyond) {
        o = sampleObject();
        o["Device"] = c.device;
        try {
            applyRGaugeConfiguration(TModelKind::RGauge, r, textOf(o));
            ADD_FAILURE() << "loaded";
        } catch (const TConfigFileError& e) {
            EXPECT_EQ(e.message(), QString::fromLatin1(c.message));
        }
    }
}

// A value of any length is quoted by its first 40 characters, on one line.
TEST(ConfigReader, messagesQuoteAShortExcerptOfTheValue) {
    // huge is x, a newline, y and then 900000 sevens. The newline must turn into a space to keep
    // the message on one line.
    const QString huge = QStringLiteral("x\ny") + QString(900000, QLatin1Char('7'));
    struct Case {
        const char* member;
        QString start;
    };
    const Case cases[] = {
        {"KD", QStringLiteral("member \"KD\": x y777")},
        {"alarmThreshold", QStringLiteral("member \"alarmThreshold\": x y777")},
        {"Device", QStringLiteral("not a configuration file (\"Device\" is x y777")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.member);
        QJsonObject o = sampleObject();
        o[QLatin1String(c.member)] = huge;
        TRGaugeData r;
        try {
            applyRGaugeConfiguration(TModelKind::RGauge, r, textOf(o));
            ADD_FAILURE() << "loaded";
        } catch (const TConfigFileError& e) {
            EXPECT_TRUE(e.message().startsWith(c.start)) << e.message().toStdString();
            // huge.left(40).mid(4) is 36 sevens, the end of the 40-character excerpt. "..." marks
            // the cut, and the whole message stays under 120 characters.
            EXPECT_TRUE(e.message().contains(huge.left(40).mid(4) + QStringLiteral("...")))
                << e.message().toStdString();
            EXPECT_LT(e.message().size(), 120);
        }
    }
}

TEST(ConfigReader, textThatIsNoConfiguration) {
    // Empty text, non-JSON, a JSON array, a JSON string, an object missing its closing brace, and
    // two binary bytes. Each is NotConfiguration, whatever stops it parsing.
    const QByteArray texts[] = {"",         "not json",          "[1,2]",
                                "\"text\"", "{\"Device\":\"0\"", QByteArray("\x00\x01", 2)};
    for (const QByteArray& text : texts) {
        TNTideData r = sampleNTide();
        try {
            applyNTideConfiguration(TModelKind::NTide, r, text);
            ADD_FAILURE() << text.constData();
        } catch (const TConfigFileError& e) {
            EXPECT_EQ(e.reason, TConfigFileError::NotConfiguration) << text.constData();
        }
        // The record still equals the sample after each failed load.
        EXPECT_EQ(nTideConfigurationText(TModelKind::NTide, r),
                  nTideConfigurationText(TModelKind::NTide, sampleNTide()));
    }
}

TEST(ConfigReader, nTideMemberForms) {
    QJsonObject o = objectOf(nTideConfigurationText(TModelKind::NTide, sampleNTide()));
    o["analogOut"] = "2";          // the R-GAUGE form loads here too
    o["LinPoint"] = 7.9;           // truncated toward zero
    o["OutFilter"] = "4294967295"; // a whole unsigned register
    o["FullScale"] = -12000;
    QJsonArray dac = o["linearizationDAC"].toArray();
    // Array entries load from numbers and from strings, and 6.5 keeps its fraction in the DAC
    // table. Entries not edited keep the sample's values, since the object was written from it.
    dac[0] = 5;
    dac[1] = "6.5";
    o["linearizationDAC"] = dac;
    TNTideData r;
    applyNTideConfiguration(TModelKind::NTide, r, textOf(o));
    EXPECT_EQ(r.analogOut, 2);
    EXPECT_EQ(r.LinPoint, 7u);
    EXPECT_EQ(r.OutFilter, 4294967295u);
    EXPECT_EQ(r.FullScale, -12000);
    EXPECT_EQ(r.linearizationDAC[0], 5.0);
    EXPECT_EQ(r.linearizationDAC[1], 6.5);
    EXPECT_EQ(r.linearizationDAC[2], sampleNTide().linearizationDAC[2]);
    EXPECT_EQ(r.linearizationV[20], 1000.0);

    // Truncating toward zero takes -0.9 to 0, so the unsigned field gets 0 and not a negative
    // value.
    o["LinPoint"] = -0.9;
    applyNTideConfiguration(TModelKind::NTide, r, textOf(o));
    EXPECT_EQ(r.LinPoint, 0u);
    o["LinPoint"] = 1e12; // no 32-bit value; must not be converted blindly
    EXPECT_THROW(applyNTideConfiguration(TModelKind::NTide, r, textOf(o)), TConfigFileError);
}

TEST(ConfigReader, byteOrderMarkIsSkipped) {
    // Bytes from a byte order mark before the JSON; the load must still succeed and give the
    // sample's FullScale of 12000.
    const QByteArray text =
        "\xEF\xBB\xBF" + nTideConfigurationText(TModelKind::NTide, sampleNTide());
    TNTideData r;
    applyNTideConfiguration(TModelKind::NTide, r, text);
    EXPECT_EQ(r.FullScale, 12000);
}

// record -> file -> record gives back every field the file holds, for each model.
TEST(ConfigReader, roundTripPerModel) {
    for (const char* model : {"R-GAUGE", "K-BAROSTAT", "N-TIDE"}) {
        SCOPED_TRACE(model);
        std::unique_ptr<TDevice> source = makeModel(model);
        std::unique_ptr<TDevice> target = makeModel(model);
        if (auto* r = dynamic_cast<TRGaugeData*>(source->getData())) {
            *r = sampleRGauge();
            // A degree byte, a quote and a slash make the writer escape the unit and the reader
            // restore it.
            setUnit(*r, "\xB0"
                        "C/s \"x\"");
        } else {
            *dynamic_cast<TNTideData*>(source->getData()) = sampleNTide();
        }
        const QByteArray text = configurationText(*source);
        applyConfiguration(*target, text);
        // The reloaded device writes the same bytes, and comparing it with the text finds no
        // difference.
        EXPECT_EQ(configurationText(*target), text);
        EXPECT_TRUE(configurationDifferences(*target, text).empty());
        if (auto* r = dynamic_cast<TRGaugeData*>(target->getData())) {
            const TRGaugeData expected = sampleRGauge();
            EXPECT_EQ(r->valLedOn, expected.valLedOn);
            EXPECT_EQ(r->linIn, expected.linIn);
            EXPECT_EQ(r->EEScalCalOutMin, 0.01);
            EXPECT_STREQ(r->customMeasUnit.data(), "\xB0"
                                                   "C/s \"x\"");
            // revision and rawConfig keep the fresh target's values because no file holds them.
            EXPECT_EQ(r->revision, QString()); // not in the file
        } else {
            auto* n = dynamic_cast<TNTideData*>(target->getData());
            EXPECT_EQ(n->linearizationDAC, sampleNTide().linearizationDAC);
            EXPECT_EQ(n->rawConfig, 0u); // not in the file
        }
    }
}

// The writer never produces a number its own reader refuses.
TEST(ConfigReader, extremeDecimalsSurviveSaveAndLoad) {
    using L = std::numeric_limits<double>;
    // Each extreme passes through writer and reader. At fifteen digits L::max() would be written
    // above the largest double, a number the reader refuses.
    TRGaugeData source = sampleRGauge();
    source.outValMax = L::max();
    source.outValMin = -L::max();
    source.alarmThreshold = std::nextafter(L::max(), 0.0);
    source.EEScalCalOutMin = L::denorm_min();
    source.valLedOn[0] = -L::denorm_min();
    source.linIn[1] = L::min();
    const QByteArray text = rGaugeConfigurationText(TModelKind::RGauge, source);
    TRGaugeData r = otherRGauge();
    ASSERT_NO_THROW(applyRGaugeConfiguration(TModelKind::RGauge, r, text)) << text.constData();
    EXPECT_EQ(r.outValMax, L::max());
    EXPECT_EQ(r.outValMin, -L::max());
    EXPECT_EQ(r.alarmThreshold, source.alarmThreshold);
    EXPECT_EQ(r.EEScalCalOutMin, L::denorm_min());
    EXPECT_EQ(r.valLedOn[0], -L::denorm_min());
    // L::min() is written with fifteen significant digits and loses its later ones, so it returns
    // within a relative 1e-13 and not exactly.
    EXPECT_NEAR(r.linIn[1] / L::min(), 1.0, 1e-13); // 15 digits, as any normal value
    // The sample's 19.5 replaces otherRGauge's -1, so the array beyond the edited entry also
    // loaded.
    EXPECT_EQ(r.valLedOn[1], 19.5);
}

TEST(ConfigReader, differencesNameMembersAndEntries) {
    std::unique_ptr<TDevice> device = makeModel("R-GAUGE");
    auto* r = dynamic_cast<TRGaugeData*>(device->getData());
    *r = sampleRGauge();
    QJsonObject o = objectOf(configurationText(*device));
    o["alarmThreshold"] = 40;
    QJsonArray leds = o["valLedOn"].toArray();
    leds[3] = 35.5;
    o["valLedOn"] = leds;
    o["customMeasUnit"] = "bar";
    // 65537 - 65536 = 1.
    o["KP"] = 65537; // loads as 1, the value it already has

    // Members are compared after reading the file's values, so KP drops out and three differences
    // remain. They come in the reader's order, not the edit order: valLedOn[3] precedes
    // alarmThreshold.
    const std::vector<TConfigDifference> d = configurationDifferences(*device, textOf(o));
    ASSERT_EQ(d.size(), 3u);
    EXPECT_EQ(d[0].member, QStringLiteral("valLedOn[3]"));
    EXPECT_EQ(d[0].current, QStringLiteral("39.5"));
    EXPECT_EQ(d[0].file, QStringLiteral("35.5"));
    EXPECT_EQ(d[1].member, QStringLiteral("alarmThreshold"));
    EXPECT_EQ(d[2].member, QStringLiteral("customMeasUnit"));
    // Values are shown as JSON text: the current unit m/s appears quoted, with its slash escaped
    // as \/.
    EXPECT_EQ(d[2].current, QStringLiteral("\"m\\/s\""));
    EXPECT_EQ(r->alarmThreshold, 37.5); // comparing loads nothing

    // A file of another model cannot be compared, so this throws as a load would.
    o["Device"] = "2";
    EXPECT_THROW(configurationDifferences(*device, textOf(o)), TConfigFileError);
}

} // namespace
