#include "config/config_file.h"

#include "config/excerpt.h"
#include "config/json_writer.h"
#include "config/number_text.h"
#include "link/checked_file.h"
#include "model/device.h"
#include "model/field_description.h"
#include "model/ntide_data.h"
#include "model/rgauge_data.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>

namespace {

// A configuration is about 1.5 kB; anything far larger is not one, and reading it whole (a
// device file, a disk image chosen by mistake) would only cost memory.
constexpr qint64 maxFileSize = 1 << 20;

// Integers are accepted from the most negative 32-bit signed value up to the largest unsigned
// one, so every register-sized value our writer produces reads back; each field then keeps the
// low bits of its own width, as the instrument's registers do.
constexpr std::int64_t lowestInteger = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t highestInteger = std::numeric_limits<std::uint32_t>::max();

// Conversion failure of one member; the caller adds the file name.
[[noreturn]] void badMember(const QString& name, const QString& what) {
    throw TConfigFileError(TConfigFileError::BadMember,
                           QStringLiteral("member \"%1\": %2").arg(name, what));
}

// The text of a value as the reader sees it: the content of a string, the literal of a number.
QString jsonValueText(const QJsonValue& value) {
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double:
        return decimalText(value.toDouble()).value_or(QString());
    case QJsonValue::Null:
        return QStringLiteral("null");
    case QJsonValue::Array:
        return QStringLiteral("an array");
    case QJsonValue::Object:
        return QStringLiteral("an object");
    case QJsonValue::Undefined:
        break;
    }
    return QString();
}

QString quotedValue(const QJsonValue& value) {
    return excerpt(jsonValueText(value));
}

std::int64_t readInteger(const QJsonValue& value, const QString& name) {
    std::optional<std::int64_t> parsed;
    if (value.isString()) {
        parsed = parseIntegerText(value.toString());
    } else if (value.isDouble()) {
        // The JSON reader has already turned the digits into a number; an integral one is the
        // integer its digits spell.
        const double d = value.toDouble();
        if (std::trunc(d) == d && std::fabs(d) <= 9.0e15)
            parsed = static_cast<std::int64_t>(d);
    }
    if (!parsed)
        badMember(name, QStringLiteral("%1 is not an integer").arg(quotedValue(value)));
    if (*parsed < lowestInteger || *parsed > highestInteger)
        badMember(name, QStringLiteral("%1 is out of range").arg(*parsed));
    return *parsed;
}

double readDecimal(const QJsonValue& value, const QString& name) {
    std::optional<double> parsed;
    if (value.isString())
        parsed = parseDecimalText(value.toString());
    else if (value.isDouble() && std::isfinite(value.toDouble()))
        parsed = value.toDouble();
    if (!parsed)
        badMember(name, QStringLiteral("%1 is not a number").arg(quotedValue(value)));
    return *parsed;
}

// The literals true and false, and the same words as strings in any letter case, which files
// written by hand have always used. Anything else (1, "1", "yes", null, an array) is refused like
// a number that does not parse: read as false it would switch off an alarm or a LED without a
// word.
bool readBoolean(const QJsonValue& value, const QString& name) {
    if (value.isBool())
        return value.toBool();
    if (value.isString()) {
        const QString word = value.toString().toLower();
        if (word == QLatin1String("true"))
            return true;
        if (word == QLatin1String("false"))
            return false;
    }
    badMember(name, QStringLiteral("%1 is not true or false").arg(quotedValue(value)));
}

std::uint32_t low32(std::int64_t value) {
    return static_cast<std::uint32_t>(value);
}

using TProblems = std::vector<TConfigRangeProblem>;

// What the coding makes of a number on its way into the register: a scaled field is multiplied
// by its counts per unit first, then the number is rounded or truncated to an integer, and only
// an integer from lowest to highest survives; the coding keeps the low bits of any other (or,
// for the type codes, keeps bits that name no type). The field's description gives all of it.
struct TRange {
    double lowest;
    double highest;
    TFieldScale scale = TFieldScale::None;
    bool rounded = false;
};

template <class R> TRange rangeOf(const TFieldDescription<R>& d) {
    return {d.counts.min, d.counts.max, d.scale, d.rounding == TFieldRounding::Rounded};
}

// Adds a problem when number, the file's value of member name, does not fit range.
void checkRange(const QString& name, const QJsonValue& value, double number, const TRange& range,
                double scale, TProblems& out) {
    const double factor = countsPerUnit(range.scale, scale);
    const double coded = range.rounded ? std::round(number * factor) : std::trunc(number * factor);
    if (coded >= range.lowest && coded <= range.highest)
        return;
    out.push_back({name, QStringLiteral("\"%1\": %2 is outside %3 to %4")
                             .arg(name, quotedValue(value),
                                  decimalText(range.lowest / factor).value_or(QString()),
                                  decimalText(range.highest / factor).value_or(QString()))});
}

// One member of a configuration: how it is written, how it is read back into a record and how
// its value in a file is checked against what the instrument's registers can hold.
template <class R> struct TMember {
    QString name;
    std::function<void(TJsonWriter&, const R&)> write;
    std::function<void(const QJsonValue&, R&)> read;
    // Files from older writers may lack it; its absence leaves the field as it was.
    bool optional = false;
    // Runs on a value that reads; empty for members every value of which fits (booleans).
    std::function<void(const QJsonValue&, double scale, TProblems&)> check = {};
};

template <class R> using TMemberTable = std::vector<TMember<R>>;

// The check of a member read as an integer, and of one read as a decimal.
std::function<void(const QJsonValue&, double, TProblems&)> integerCheck(const QString& name,
                                                                        TRange range) {
    return [=](const QJsonValue& v, double scale, TProblems& out) {
        checkRange(name, v, static_cast<double>(readInteger(v, name)), range, scale, out);
    };
}

std::function<void(const QJsonValue&, double, TProblems&)> decimalCheck(const QString& name,
                                                                        TRange range) {
    return [=](const QJsonValue& v, double scale, TProblems& out) {
        checkRange(name, v, readDecimal(v, name), range, scale, out);
    };
}

// Member kinds. Each takes the description of the field it stands for: its name, record field
// and valid range.

template <class R> TMember<R> digitsString(const TFieldDescription<R>& d) {
    const char* name = d.name;
    const auto field = std::get<int R::*>(d.field);
    const TRange range = rangeOf(d);
    const QString n = QString::fromLatin1(name);
    return {n, [=](TJsonWriter& w, const R& r) { w.addString(n, QString::number(r.*field)); },
            [=](const QJsonValue& v, R& r) {
                r.*field = static_cast<std::int32_t>(low32(readInteger(v, n)));
            },
            false, integerCheck(n, range)};
}

template <class R> TMember<R> integer(const TFieldDescription<R>& d) {
    const char* name = d.name;
    const auto field = std::get<int R::*>(d.field);
    const TRange range = rangeOf(d);
    const QString n = QString::fromLatin1(name);
    return {n, [=](TJsonWriter& w, const R& r) { w.addInteger(n, r.*field); },
            [=](const QJsonValue& v, R& r) {
                r.*field = static_cast<std::int32_t>(low32(readInteger(v, n)));
            },
            false, integerCheck(n, range)};
}

// A 16-bit field. The reader keeps the low 16 bits of a larger integer, as files have always
// loaded (a KP of 70000 is 4464); the check still names such a value, since what would reach the
// instrument is not what the file says.
template <class R> TMember<R> word(const TFieldDescription<R>& d) {
    const char* name = d.name;
    const auto field = std::get<std::uint16_t R::*>(d.field);
    const TRange range = rangeOf(d);
    const QString n = QString::fromLatin1(name);
    return {n, [=](TJsonWriter& w, const R& r) { w.addInteger(n, r.*field); },
            [=](const QJsonValue& v, R& r) {
                r.*field = static_cast<std::uint16_t>(readInteger(v, n));
            },
            false, integerCheck(n, range)};
}

template <class R> TMember<R> signedWord(const TFieldDescription<R>& d) {
    const char* name = d.name;
    const auto field = std::get<std::int16_t R::*>(d.field);
    const TRange range = rangeOf(d);
    const QString n = QString::fromLatin1(name);
    return {n, [=](TJsonWriter& w, const R& r) { w.addInteger(n, r.*field); },
            [=](const QJsonValue& v, R& r) {
                r.*field = static_cast<std::int16_t>(static_cast<std::uint16_t>(readInteger(v, n)));
            },
            false, integerCheck(n, range)};
}

template <class R> TMember<R> signed32(const TFieldDescription<R>& d) {
    const char* name = d.name;
    const auto field = std::get<std::int32_t R::*>(d.field);
    const TRange range = rangeOf(d);
    const QString n = QString::fromLatin1(name);
    return {n, [=](TJsonWriter& w, const R& r) { w.addInteger(n, r.*field); },
            [=](const QJsonValue& v, R& r) {
                r.*field = static_cast<std::int32_t>(low32(readInteger(v, n)));
            },
            false, integerCheck(n, range)};
}

template <class R> TMember<R> boolean(const TFieldDescription<R>& d) {
    const char* name = d.name;
    const auto field = std::get<bool R::*>(d.field);
    return {
        QString::fromLatin1(name),
        [=](TJsonWriter& w, const R& r) { w.addBoolean(QString::fromLatin1(name), r.*field); },
        [=](const QJsonValue& v, R& r) { r.*field = readBoolean(v, QString::fromLatin1(name)); }};
}

template <class R> TMember<R> decimal(const TFieldDescription<R>& d) {
    const char* name = d.name;
    const auto field = std::get<double R::*>(d.field);
    const TRange range = rangeOf(d);
    const QString n = QString::fromLatin1(name);
    return {n, [=](TJsonWriter& w, const R& r) { w.addDecimal(n, r.*field); },
            [=](const QJsonValue& v, R& r) { r.*field = readDecimal(v, n); }, false,
            decimalCheck(n, range)};
}

// Held as a real number, written as one, but read back as an integer.
template <class R> TMember<R> integralDecimal(const TFieldDescription<R>& d) {
    const char* name = d.name;
    const auto field = std::get<double R::*>(d.field);
    const TRange range = rangeOf(d);
    const QString n = QString::fromLatin1(name);
    return {n, [=](TJsonWriter& w, const R& r) { w.addDecimal(n, r.*field); },
            [=](const QJsonValue& v, R& r) { r.*field = static_cast<double>(readInteger(v, n)); },
            false, integerCheck(n, range)};
}

// A whole 32-bit register written as a decimal and read back as an integer.
template <class R> TMember<R> unsignedDecimal(const TFieldDescription<R>& d) {
    const char* name = d.name;
    const auto field = std::get<std::uint32_t R::*>(d.field);
    const TRange range = rangeOf(d);
    const QString n = QString::fromLatin1(name);
    return {n, [=](TJsonWriter& w, const R& r) { w.addDecimal(n, r.*field); },
            [=](const QJsonValue& v, R& r) { r.*field = low32(readInteger(v, n)); }, false,
            integerCheck(n, range)};
}

// Written as a decimal, read as one and truncated toward zero.
template <class R> TMember<R> truncatedDecimal(const TFieldDescription<R>& d) {
    const char* name = d.name;
    const auto field = std::get<std::uint32_t R::*>(d.field);
    const TRange range = rangeOf(d);
    const QString n = QString::fromLatin1(name);
    return {n, [=](TJsonWriter& w, const R& r) { w.addDecimal(n, r.*field); },
            [=](const QJsonValue& v, R& r) {
                const double truncated = std::trunc(readDecimal(v, n));
                // Converting an out-of-range real to an integer is undefined; refuse it instead.
                if (truncated < static_cast<double>(lowestInteger) ||
                    truncated > static_cast<double>(highestInteger))
                    badMember(n, QStringLiteral("%1 is out of range").arg(quotedValue(v)));
                r.*field = low32(static_cast<std::int64_t>(truncated));
            },
            false, decimalCheck(n, range)};
}

// An array member with exactly the instrument's number of entries (LEDs, linearisation points).
// A shorter one would leave the instrument's own values in the entries it lacks and a longer one
// would drop entries, so what reaches the instrument would not be what the file says.
QJsonArray fullArray(const QJsonValue& v, const QString& name, std::size_t count) {
    if (!v.isArray())
        badMember(name, QStringLiteral("not an array"));
    const QJsonArray array = v.toArray();
    if (array.size() != static_cast<qsizetype>(count))
        badMember(name, QStringLiteral("has %1 entries, not %2").arg(array.size()).arg(count));
    return array;
}

template <class R, std::size_t N> TMember<R> booleanArray(const TFieldDescription<R>& d) {
    const char* name = d.name;
    const auto field = std::get<std::array<bool, N> R::*>(d.field);
    return {QString::fromLatin1(name),
            [=](TJsonWriter& w, const R& r) {
                w.beginArray(QString::fromLatin1(name));
                for (bool b : r.*field)
                    w.arrayBoolean(b);
                w.endArray();
            },
            [=](const QJsonValue& v, R& r) {
                const QJsonArray array = fullArray(v, QString::fromLatin1(name), N);
                for (std::size_t i = 0; i < N; ++i)
                    (r.*field)[i] =
                        readBoolean(array[static_cast<qsizetype>(i)],
                                    QStringLiteral("%1[%2]").arg(QLatin1String(name)).arg(i));
            }};
}

// Each entry is read as a decimal and goes into the register as range says.
template <class R, std::size_t N> TMember<R> decimalArray(const TFieldDescription<R>& d) {
    const char* name = d.name;
    const auto field = std::get<std::array<double, N> R::*>(d.field);
    const TRange range = rangeOf(d);
    const QString n = QString::fromLatin1(name);
    const auto entryName = [n](qsizetype i) { return QStringLiteral("%1[%2]").arg(n).arg(i); };
    return {n,
            [=](TJsonWriter& w, const R& r) {
                w.beginArray(n);
                for (double d : r.*field)
                    w.arrayDecimal(d);
                w.endArray();
            },
            [=](const QJsonValue& v, R& r) {
                const QJsonArray array = fullArray(v, n, N);
                for (qsizetype i = 0; i < static_cast<qsizetype>(N); ++i)
                    (r.*field)[static_cast<std::size_t>(i)] = readDecimal(array[i], entryName(i));
            },
            false,
            [=](const QJsonValue& v, double scale, TProblems& out) {
                const QJsonArray array = v.toArray();
                for (qsizetype i = 0; i < array.size() && i < static_cast<qsizetype>(N); ++i)
                    checkRange(entryName(i), array[i], readDecimal(array[i], entryName(i)), range,
                               scale, out);
            }};
}

// The custom unit: one-byte characters up to the terminating zero. Bytes map to characters as
// Latin-1, so every byte the instrument holds has a character and reads back as the same byte
// (the degree sign is 0xB0 either way).
QString customUnitText(const TRGaugeData& r) {
    QString text;
    for (int i = 0; i < TRGaugeData::CustomUnitSize - 1 && r.customMeasUnit[i] != '\0'; ++i)
        text += QChar(static_cast<unsigned char>(r.customMeasUnit[i]));
    return text;
}

using TUnitBytes = std::array<char, TRGaugeData::CustomUnitSize>;

// Why a unit value cannot go into the instrument; empty when it can.
QString unitProblem(const QJsonValue& v) {
    if (!v.isString())
        return QStringLiteral("is not a text");
    const QString text = v.toString();
    if (text.size() > TRGaugeData::CustomUnitSize - 1)
        return QStringLiteral("is longer than %1 characters").arg(TRGaugeData::CustomUnitSize - 1);
    for (const QChar c : text) {
        // The instrument's unit ends at its first zero byte: the rest would be cut off.
        if (c.unicode() == 0)
            return QStringLiteral("holds a NUL character");
        if (c.unicode() > 0xFF)
            return QStringLiteral("has a character the instrument cannot hold");
    }
    return QString();
}

TMember<TRGaugeData> customUnit() {
    const QString name = QString::fromLatin1(rgf::customMeasUnit.name);
    TMember<TRGaugeData> member{
        name, [=](TJsonWriter& w, const TRGaugeData& r) { w.addString(name, customUnitText(r)); },
        [=](const QJsonValue& v, TRGaugeData& r) {
            // A unit the instrument cannot hold (too long, a NUL or a character beyond one byte,
            // not a text) leaves the instrument's own unit instead of failing the whole file.
            if (!unitProblem(v).isEmpty())
                return;
            const QString text = v.toString();
            TUnitBytes unit{};
            for (qsizetype i = 0; i < text.size(); ++i)
                unit[static_cast<std::size_t>(i)] = static_cast<char>(text[i].unicode());
            r.customMeasUnit = unit;
        }};
    // The unit is restored too, but a file without it still loads and keeps the current unit.
    member.optional = true;
    member.check = [=](const QJsonValue& v, double, TProblems& out) {
        const QString problem = unitProblem(v);
        if (!problem.isEmpty())
            out.push_back({name, QStringLiteral("\"%1\": \"%2\" %3; the instrument keeps its unit")
                                     .arg(name, quotedValue(v), problem)});
    };
    return member;
}

using G = TRGaugeData;
using N = TNTideData;

const TMemberTable<G>& rGaugeMembers() {
    static const TMemberTable<G> table{
        digitsString<G>(rgf::analogIn),
        digitsString<G>(rgf::analogOut),
        boolean<G>(rgf::ledAsLinear),
        boolean<G>(rgf::ledSelection),
        boolean<G>(rgf::outRipLin),
        boolean<G>(rgf::peakOldEnable),
        boolean<G>(rgf::alarm),
        boolean<G>(rgf::customLin),
        boolean<G>(rgf::pidOut),
        boolean<G>(rgf::reversePid),
        boolean<G>(rgf::reverseLed),
        boolean<G>(rgf::protectedConfig),
        booleanArray<G, G::LedCount>(rgf::greenLed),
        boolean<G>(rgf::ledMod),
        booleanArray<G, G::LedCount>(rgf::redLed),
        word<G>(rgf::fourInCalibration),
        word<G>(rgf::twentyInCalibration),
        word<G>(rgf::zeroInCalibration),
        word<G>(rgf::tenInCalibration),
        word<G>(rgf::fourOutCalibration),
        word<G>(rgf::twentyOutCalibration),
        word<G>(rgf::zeroOutCalibration),
        word<G>(rgf::tenOutCalibration),
        decimalArray<G, G::LedCount>(rgf::valLedOn),
        decimal<G>(rgf::alarmThreshold),
        // The set point shares the alarm register as its high word; the speed has one of its own.
        integralDecimal<G>(rgf::pidSetPoint),
        integralDecimal<G>(rgf::pidVel),
        decimal<G>(rgf::outValMin),
        decimal<G>(rgf::outValMax),
        signedWord<G>(rgf::presetMeasUnit),
        decimal<G>(rgf::EEScalCalOutMin),
        decimal<G>(rgf::EEScalCalOutMax),
        decimalArray<G, G::LinPointCount>(rgf::linInReal),
        decimalArray<G, G::LinPointCount>(rgf::linIn),
        word<G>(rgf::KP),
        word<G>(rgf::KI),
        word<G>(rgf::KD),
        word<G>(rgf::Pp),
        word<G>(rgf::Ip),
        word<G>(rgf::Dp),
        word<G>(rgf::Pm),
        word<G>(rgf::Im),
        word<G>(rgf::Dm),
        customUnit(),
    };
    return table;
}

const TMemberTable<N>& nTideMembers() {
    static const TMemberTable<N> table{
        integer<N>(ntf::analogOut),
        word<N>(ntf::fourOutCalibration),
        word<N>(ntf::twentyOutCalibration),
        word<N>(ntf::zeroOutCalibration),
        word<N>(ntf::tenOutCalibration),
        signed32<N>(ntf::FullScale),
        // Velocity and converter count of a point share one register, truncated to a word each.
        decimalArray<N, N::LinPointCount>(ntf::linearizationV),
        decimalArray<N, N::LinPointCount>(ntf::linearizationDAC),
        truncatedDecimal<N>(ntf::LinPoint),
        unsignedDecimal<N>(ntf::OutFilter),
    };
    return table;
}

const QString deviceMember = QStringLiteral("Device");

template <class R>
QByteArray writeConfiguration(TModelKind modelKind, const R& data, const TMemberTable<R>& members) {
    TJsonWriter writer;
    writer.addString(deviceMember, QString::number(kindNumber(modelKind)));
    for (const TMember<R>& member : members)
        member.write(writer, data);
    return writer.text();
}

QJsonObject parseObject(const QByteArray& text) {
    QByteArray body = text;
    if (body.startsWith("\xEF\xBB\xBF"))
        body.remove(0, 3);
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError)
        throw TConfigFileError(TConfigFileError::NotConfiguration,
                               QStringLiteral("not a configuration file (%1 at offset %2)")
                                   .arg(error.errorString())
                                   .arg(error.offset));
    if (!document.isObject())
        throw TConfigFileError(TConfigFileError::NotConfiguration,
                               QStringLiteral("not a configuration file (no JSON object)"));
    return document.object();
}

// "Device" is checked before any field is touched: an R-GAUGE file never reaches a K-BAROSTAT
// record, although the two records have the same layout.
// The model number "Device" gives, as a string or a number.
std::int64_t deviceNumber(const QJsonObject& object) {
    const QJsonValue device = object.value(deviceMember);
    if (device.isUndefined())
        throw TConfigFileError(TConfigFileError::NotConfiguration,
                               QStringLiteral("not a configuration file (no \"Device\" member)"));
    std::optional<std::int64_t> kind;
    if (device.isString())
        kind = parseIntegerText(device.toString());
    else if (device.isDouble() && std::trunc(device.toDouble()) == device.toDouble() &&
             std::fabs(device.toDouble()) < 1e9)
        kind = static_cast<std::int64_t>(device.toDouble());
    if (!kind)
        throw TConfigFileError(
            TConfigFileError::NotConfiguration,
            QStringLiteral("not a configuration file (\"Device\" is %1)").arg(quotedValue(device)));
    return *kind;
}

void checkDevice(const QJsonObject& object, TModelKind modelKind) {
    const std::optional<std::int64_t> kind = deviceNumber(object);
    if (*kind != kindNumber(modelKind)) {
        const std::optional<TModelKind> fileKind = kindFromNumber(*kind);
        throw TConfigFileError(
            TConfigFileError::WrongModel,
            QStringLiteral("\"Device\" is %1 (%2), the instrument is %3 (%4)")
                .arg(*kind)
                .arg(fileKind ? modelNameOfKind(*fileKind) : QStringLiteral("no known model"),
                     modelNameOfKind(modelKind))
                .arg(kindNumber(modelKind)));
    }
}

template <class R>
void readConfiguration(TModelKind modelKind, R& data, const QByteArray& text,
                       const TMemberTable<R>& members) {
    const QJsonObject object = parseObject(text);
    checkDevice(object, modelKind);
    // Everything goes into a copy first, so a member that fails halfway leaves the record as it
    // was instead of half loaded.
    R loaded = data;
    for (const TMember<R>& member : members) {
        const QJsonValue value = object.value(member.name);
        if (value.isUndefined()) {
            if (member.optional)
                continue;
            throw TConfigFileError(TConfigFileError::BadMember,
                                   QStringLiteral("member \"%1\" is missing").arg(member.name));
        }
        member.read(value, loaded);
    }
    data = loaded;
}

[[noreturn]] void noRecord(const TDevice& device) {
    throw TError(QStringLiteral("the instrument %1 has no configuration")
                     .arg(device.modelName.isEmpty() ? modelNameOfKind(device.modelKind)
                                                     : device.modelName));
}

// Runs action with the record of the device's model and that record's members. A device whose
// kind is not set, or whose record is not of its model's type, has no configuration.
template <class Action> auto withRecord(TDevice& device, Action&& action) {
    if (const TModelRow* row = modelByKind(device.modelKind)) {
        switch (row->record) {
        case TRecordType::RGauge:
            if (auto* data = dynamic_cast<TRGaugeData*>(device.getData()))
                return action(*data, rGaugeMembers());
            break;
        case TRecordType::NTide:
            if (auto* data = dynamic_cast<TNTideData*>(device.getData()))
                return action(*data, nTideMembers());
            break;
        }
    }
    noRecord(device);
}

QString valueText(const QJsonValue& value) {
    if (value.isString())
        return QString::fromLatin1(TJsonWriter::quoted(value.toString()));
    return jsonValueText(value);
}

void compareValues(const QString& name, const QJsonValue& a, const QJsonValue& b,
                   std::vector<TConfigDifference>& out) {
    if (a.isArray() && b.isArray()) {
        const QJsonArray x = a.toArray();
        const QJsonArray y = b.toArray();
        for (qsizetype i = 0; i < x.size() && i < y.size(); ++i)
            compareValues(QStringLiteral("%1[%2]").arg(name).arg(i), x[i], y[i], out);
        return;
    }
    if (a != b)
        out.push_back({name, valueText(a), valueText(b)});
}

// Member by member between two records. Both sides go through the writer, so they compare in
// the form the file holds.
template <class R>
std::vector<TConfigDifference> recordDifferences(TModelKind modelKind, const R& a, const R& b,
                                                 const TMemberTable<R>& members) {
    const QJsonObject current =
        QJsonDocument::fromJson(writeConfiguration(modelKind, a, members)).object();
    const QJsonObject file =
        QJsonDocument::fromJson(writeConfiguration(modelKind, b, members)).object();
    std::vector<TConfigDifference> out;
    for (const TMember<R>& member : members)
        compareValues(member.name, current.value(member.name), file.value(member.name), out);
    return out;
}

template <class R>
std::vector<TConfigDifference> differences(TModelKind modelKind, const R& data,
                                           const QByteArray& text, const TMemberTable<R>& members) {
    R loaded = data;
    readConfiguration(modelKind, loaded, text, members);
    return recordDifferences(modelKind, data, loaded, members);
}

// Two texts: the first loads into a fresh record, the second into a copy of that, as it would
// load into a device holding the first.
template <class R>
std::vector<TConfigDifference> textDifferences(TModelKind modelKind, const QByteArray& a,
                                               const QByteArray& b,
                                               const TMemberTable<R>& members) {
    auto load = [&](R& data, const QByteArray& text, const QString& which) {
        try {
            readConfiguration(modelKind, data, text, members);
        } catch (const TConfigFileError& e) {
            throw TConfigFileError(e.reason, which + QStringLiteral(": ") + e.message());
        }
    };
    R first;
    load(first, a, QStringLiteral("first text"));
    R second = first;
    load(second, b, QStringLiteral("second text"));
    return recordDifferences(modelKind, first, second, members);
}

template <class R>
TProblems rangeProblems(TModelKind modelKind, const R& data, double scale, const QByteArray& text,
                        const TMemberTable<R>& members) {
    // Only a text that loads is checked; one that does not fails here as the load would.
    R loaded = data;
    readConfiguration(modelKind, loaded, text, members);
    const QJsonObject object = parseObject(text);
    TProblems out;
    for (const TMember<R>& member : members) {
        const QJsonValue value = object.value(member.name);
        if (!value.isUndefined() && member.check)
            member.check(value, scale, out);
    }
    return out;
}

} // namespace

QByteArray rGaugeConfigurationText(TModelKind modelKind, const TRGaugeData& data) {
    return writeConfiguration(modelKind, data, rGaugeMembers());
}

QByteArray nTideConfigurationText(TModelKind modelKind, const TNTideData& data) {
    return writeConfiguration(modelKind, data, nTideMembers());
}

QByteArray configurationText(TDevice& device) {
    return withRecord(device, [&](const auto& data, const auto& members) {
        return writeConfiguration(device.modelKind, data, members);
    });
}

void applyRGaugeConfiguration(TModelKind modelKind, TRGaugeData& data, const QByteArray& text) {
    readConfiguration(modelKind, data, text, rGaugeMembers());
}

void applyNTideConfiguration(TModelKind modelKind, TNTideData& data, const QByteArray& text) {
    readConfiguration(modelKind, data, text, nTideMembers());
}

void applyConfiguration(TDevice& device, const QByteArray& text) {
    withRecord(device, [&](auto& data, const auto& members) {
        readConfiguration(device.modelKind, data, text, members);
    });
}

void saveConfiguration(TDevice& device, const QString& path) {
    const TError failure(QStringLiteral("Impossibile creare il file ") + path);
    QByteArray text;
    try {
        text = configurationText(device);
    } catch (const TError&) {
        throw failure;
    }
    try {
        writeFileChecked(path, text);
    } catch (const TFileWriteError& e) {
        throw TFileWriteError(failure.message(), e.reason(), false);
    }
}

QByteArray readConfigurationFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw TConfigFileError(TConfigFileError::Unreadable,
                               QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
    return readConfiguration(file, path);
}

QByteArray readConfiguration(QIODevice& device, const QString& name) {
    // A pipe gives its bytes in pieces: read until its end or past the largest file.
    QByteArray text;
    while (text.size() <= maxFileSize) {
        const QByteArray piece = device.read(maxFileSize + 1 - text.size());
        if (piece.isEmpty()) {
            if (device.atEnd() || !device.waitForReadyRead(-1))
                break;
            continue;
        }
        text += piece;
    }
    const auto* file = qobject_cast<const QFileDevice*>(&device);
    if (file && file->error() != QFileDevice::NoError)
        throw TConfigFileError(TConfigFileError::Unreadable,
                               QStringLiteral("cannot read %1: %2").arg(name, file->errorString()));
    if (text.size() > maxFileSize)
        throw TConfigFileError(
            TConfigFileError::NotConfiguration,
            QStringLiteral("%1: not a configuration file (too large)").arg(name));
    return text;
}

std::vector<TConfigDifference> configurationDifferences(TDevice& device, const QByteArray& text) {
    return withRecord(device, [&](const auto& data, const auto& members) {
        return differences(device.modelKind, data, text, members);
    });
}

std::vector<TConfigDifference> configurationTextDifferences(TModelKind kind, const QByteArray& a,
                                                            const QByteArray& b) {
    if (const TModelRow* row = modelByKind(kind)) {
        switch (row->record) {
        case TRecordType::RGauge:
            return textDifferences(kind, a, b, rGaugeMembers());
        case TRecordType::NTide:
            return textDifferences(kind, a, b, nTideMembers());
        }
    }
    throw TConfigFileError(TConfigFileError::WrongModel,
                           QStringLiteral("%1 has no configuration").arg(modelNameOfKind(kind)));
}

std::vector<TConfigRangeProblem> configurationRangeProblems(TDevice& device,
                                                            const QByteArray& text) {
    return withRecord(device, [&](const auto& data, const auto& members) {
        return rangeProblems(device.modelKind, data, device.scale, text, members);
    });
}

void loadConfiguration(TDevice& device, const QString& path) {
    const QByteArray text = readConfigurationFile(path);
    try {
        applyConfiguration(device, text);
    } catch (const TConfigFileError& e) {
        throw TConfigFileError(e.reason, path + QStringLiteral(": ") + e.message());
    }
}

std::optional<TModelKind> configurationModel(const QByteArray& text) {
    return kindFromNumber(deviceNumber(parseObject(text)));
}
