// Member-by-member comparison of two stored configuration texts of one model.

#include "config/config_file.h"
#include "model/ntide_data.h"
#include "model/rgauge_data.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <functional>

#include <gtest/gtest.h>

namespace {

// Only N-TIDE has its own writer; every other kind, K-BAROSTAT included, is written by the R-GAUGE
// writer with its own kind.
QByteArray baseText(TModelKind kind) {
    if (kind == TModelKind::NTide)
        return nTideConfigurationText(kind, TNTideData{});
    return rGaugeConfigurationText(kind, TRGaugeData{});
}

// Parses the text, lets edit change members of the object, and writes it back compact, so one
// member can differ from the base text.
QByteArray edited(const QByteArray& text, const std::function<void(QJsonObject&)>& edit) {
    QJsonObject object = QJsonDocument::fromJson(text).object();
    edit(object);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// One expected difference: the member's path, its value in the first text (current) and in the
// second (file), as the comparison writes them; string values keep their quotes, as in "0" for
// analogIn.
struct TExpected {
    const char* member;
    const char* current;
    const char* file;
};

// In the two-member case pidSetPoint is edited in the first text and analogIn in the second, yet
// analogIn is listed first: the order follows the members, not the edits. An array entry is named
// with its index, as in valLedOn[3].
TEST(ConfigurationTextDifferences, membersThatDifferAreListedInMemberOrder) {
    const QByteArray gauge = baseText(TModelKind::RGauge);
    const QByteArray tide = baseText(TModelKind::NTide);
    struct Case {
        const char* name;
        TModelKind kind;
        QByteArray a;
        QByteArray b;
        std::vector<TExpected> expected;
    } cases[] = {
        {"the same text", TModelKind::RGauge, gauge, gauge, {}},
        {"one integer member",
         TModelKind::RGauge,
         gauge,
         edited(gauge, [](QJsonObject& o) { o["alarmThreshold"] = 250; }),
         {{"alarmThreshold", "0", "250"}}},
        {"two members, reported in the members' order",
         TModelKind::RGauge,
         edited(gauge, [](QJsonObject& o) { o["pidSetPoint"] = 7; }),
         edited(gauge, [](QJsonObject& o) { o["analogIn"] = 2; }),
         {{"analogIn", R"("0")", R"("2")"}, {"pidSetPoint", "7", "0"}}},
        {"one entry of an array",
         TModelKind::RGauge,
         gauge,
         edited(gauge,
                [](QJsonObject& o) {
                    QJsonArray leds = o["valLedOn"].toArray();
                    leds[3] = 40;
                    o["valLedOn"] = leds;
                }),
         {{"valLedOn[3]", "0", "40"}}},
        {"a boolean written as a string compares as the boolean",
         TModelKind::RGauge,
         edited(gauge, [](QJsonObject& o) { o["alarm"] = true; }),
         edited(gauge, [](QJsonObject& o) { o["alarm"] = QStringLiteral("TRUE"); }),
         {}},
        {"a K-BAROSTAT text",
         TModelKind::KBarostat,
         baseText(TModelKind::KBarostat),
         edited(baseText(TModelKind::KBarostat), [](QJsonObject& o) { o["outValMin"] = 12; }),
         {{"outValMin", "0", "12"}}},
        {"an N-TIDE text",
         TModelKind::NTide,
         tide,
         edited(tide, [](QJsonObject& o) { o["FullScale"] = -300; }),
         {{"FullScale", "0", "-300"}}},
    };
    // ASSERT_EQ returns from the whole test, so a case with the wrong number of differences stops
    // the loop and the later cases go unchecked.
    for (const Case& c : cases) {
        const std::vector<TConfigDifference> got = configurationTextDifferences(c.kind, c.a, c.b);
        ASSERT_EQ(got.size(), c.expected.size()) << c.name;
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].member, QLatin1String(c.expected[i].member)) << c.name;
            EXPECT_EQ(got[i].current, QLatin1String(c.expected[i].current)) << c.name;
            EXPECT_EQ(got[i].file, QLatin1String(c.expected[i].file)) << c.name;
        }
    }
}

// Each failure must name the text that would not load, or the member that is bad; an empty says
// matches any message, so for a kind without a model only the reason is checked.
TEST(ConfigurationTextDifferences, textsThatDoNotLoadAreReportedWithWhichOne) {
    const QByteArray gauge = baseText(TModelKind::RGauge);
    struct Case {
        const char* name;
        TModelKind kind;
        QByteArray a;
        QByteArray b;
        TConfigFileError::Reason reason;
        const char* says;
    } cases[] = {
        {"second text of another model", TModelKind::RGauge, gauge, baseText(TModelKind::KBarostat),
         TConfigFileError::WrongModel, "second text"},
        {"first text is not JSON", TModelKind::RGauge, "{not json", gauge,
         TConfigFileError::NotConfiguration, "first text"},
        {"an empty snapshot", TModelKind::RGauge, gauge, QByteArray(),
         TConfigFileError::NotConfiguration, "second text"},
        {"a bad member", TModelKind::RGauge,
         edited(gauge, [](QJsonObject& o) { o["alarmThreshold"] = QStringLiteral("many"); }), gauge,
         TConfigFileError::BadMember, "alarmThreshold"},
        {"a kind without a model", TModelKind::NotSet, gauge, gauge, TConfigFileError::WrongModel,
         ""},
    };
    for (const Case& c : cases) {
        try {
            // Any return from the comparison is a failure; only a TConfigFileError with the
            // expected reason passes.
            configurationTextDifferences(c.kind, c.a, c.b);
            ADD_FAILURE() << c.name << ": compared";
        } catch (const TConfigFileError& e) {
            EXPECT_EQ(e.reason, c.reason) << c.name << ": " << e.what();
            EXPECT_TRUE(e.message().contains(QLatin1String(c.says))) << c.name << ": " << e.what();
        }
    }
}

} // namespace
