#include "config/config_file.h"

#include "config/json_writer.h"
#include "config/number_text.h"
#include "model/device.h"
#include "model/ntide_data.h"
#include "model/rgauge_data.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QSaveFile>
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
        badMember(name, QStringLiteral("%1 is not an integer").arg(jsonValueText(value)));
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
        badMember(name, QStringLiteral("%1 is not a number").arg(jsonValueText(value)));
    return *parsed;
}

bool readBoolean(const QJsonValue& value) {
    if (value.isBool())
        return value.toBool();
    // A string "true" in any letter case counts; every other value (the number 1 among them)
    // is false, never an error.
    return value.isString() && value.toString().toLower() == QLatin1String("true");
}

std::uint32_t low32(std::int64_t value) {
    return static_cast<std::uint32_t>(value);
}

// One member of a configuration: how it is written and how it is read back into a record.
template <class R> struct TMember {
    QString name;
    std::function<void(TJsonWriter&, const R&)> write;
    std::function<void(const QJsonValue&, R&)> read;
    // Files from older writers may lack it; its absence leaves the field as it was.
    bool optional = false;
};

template <class R> using TMemberTable = std::vector<TMember<R>>;

// Member kinds. Each takes the record field it stands for.

template <class R> TMember<R> digitsString(const char* name, int R::*field) {
    return {QString::fromLatin1(name),
            [=](TJsonWriter& w, const R& r) {
                w.addString(QString::fromLatin1(name), QString::number(r.*field));
            },
            [=](const QJsonValue& v, R& r) {
                r.*field =
                    static_cast<std::int32_t>(low32(readInteger(v, QString::fromLatin1(name))));
            }};
}

template <class R> TMember<R> integer(const char* name, int R::*field) {
    return {QString::fromLatin1(name),
            [=](TJsonWriter& w, const R& r) { w.addInteger(QString::fromLatin1(name), r.*field); },
            [=](const QJsonValue& v, R& r) {
                r.*field =
                    static_cast<std::int32_t>(low32(readInteger(v, QString::fromLatin1(name))));
            }};
}

template <class R> TMember<R> word(const char* name, std::uint16_t R::*field) {
    return {QString::fromLatin1(name),
            [=](TJsonWriter& w, const R& r) { w.addInteger(QString::fromLatin1(name), r.*field); },
            [=](const QJsonValue& v, R& r) {
                r.*field = static_cast<std::uint16_t>(readInteger(v, QString::fromLatin1(name)));
            }};
}

template <class R> TMember<R> signedWord(const char* name, std::int16_t R::*field) {
    return {QString::fromLatin1(name),
            [=](TJsonWriter& w, const R& r) { w.addInteger(QString::fromLatin1(name), r.*field); },
            [=](const QJsonValue& v, R& r) {
                r.*field = static_cast<std::int16_t>(
                    static_cast<std::uint16_t>(readInteger(v, QString::fromLatin1(name))));
            }};
}

template <class R> TMember<R> signed32(const char* name, std::int32_t R::*field) {
    return {QString::fromLatin1(name),
            [=](TJsonWriter& w, const R& r) { w.addInteger(QString::fromLatin1(name), r.*field); },
            [=](const QJsonValue& v, R& r) {
                r.*field =
                    static_cast<std::int32_t>(low32(readInteger(v, QString::fromLatin1(name))));
            }};
}

template <class R> TMember<R> boolean(const char* name, bool R::*field) {
    return {QString::fromLatin1(name),
            [=](TJsonWriter& w, const R& r) { w.addBoolean(QString::fromLatin1(name), r.*field); },
            [=](const QJsonValue& v, R& r) { r.*field = readBoolean(v); }};
}

template <class R> TMember<R> decimal(const char* name, double R::*field) {
    return {
        QString::fromLatin1(name),
        [=](TJsonWriter& w, const R& r) { w.addDecimal(QString::fromLatin1(name), r.*field); },
        [=](const QJsonValue& v, R& r) { r.*field = readDecimal(v, QString::fromLatin1(name)); }};
}

// Held as a real number, written as one, but read back as an integer.
template <class R> TMember<R> integralDecimal(const char* name, double R::*field) {
    return {QString::fromLatin1(name),
            [=](TJsonWriter& w, const R& r) { w.addDecimal(QString::fromLatin1(name), r.*field); },
            [=](const QJsonValue& v, R& r) {
                r.*field = static_cast<double>(readInteger(v, QString::fromLatin1(name)));
            }};
}

// A whole 32-bit register written as a decimal and read back as an integer.
template <class R> TMember<R> unsignedDecimal(const char* name, std::uint32_t R::*field) {
    return {QString::fromLatin1(name),
            [=](TJsonWriter& w, const R& r) { w.addDecimal(QString::fromLatin1(name), r.*field); },
            [=](const QJsonValue& v, R& r) {
                r.*field = low32(readInteger(v, QString::fromLatin1(name)));
            }};
}

// Written as a decimal, read as one and truncated toward zero.
template <class R> TMember<R> truncatedDecimal(const char* name, std::uint32_t R::*field) {
    return {QString::fromLatin1(name),
            [=](TJsonWriter& w, const R& r) { w.addDecimal(QString::fromLatin1(name), r.*field); },
            [=](const QJsonValue& v, R& r) {
                const QString n = QString::fromLatin1(name);
                const double truncated = std::trunc(readDecimal(v, n));
                // Converting an out-of-range real to an integer is undefined; refuse it instead.
                if (truncated < static_cast<double>(lowestInteger) ||
                    truncated > static_cast<double>(highestInteger))
                    badMember(n, QStringLiteral("%1 is out of range").arg(jsonValueText(v)));
                r.*field = low32(static_cast<std::int64_t>(truncated));
            }};
}

template <class R, std::size_t N>
TMember<R> booleanArray(const char* name, std::array<bool, N> R::*field) {
    return {QString::fromLatin1(name),
            [=](TJsonWriter& w, const R& r) {
                w.beginArray(QString::fromLatin1(name));
                for (bool b : r.*field)
                    w.arrayBoolean(b);
                w.endArray();
            },
            [=](const QJsonValue& v, R& r) {
                if (!v.isArray())
                    badMember(QString::fromLatin1(name), QStringLiteral("not an array"));
                const QJsonArray array = v.toArray();
                // Entries the array lacks keep their values; entries beyond the field are ignored.
                for (qsizetype i = 0; i < array.size() && i < static_cast<qsizetype>(N); ++i)
                    (r.*field)[static_cast<std::size_t>(i)] = readBoolean(array[i]);
            }};
}

template <class R, std::size_t N>
TMember<R> decimalArray(const char* name, std::array<double, N> R::*field) {
    return {QString::fromLatin1(name),
            [=](TJsonWriter& w, const R& r) {
                w.beginArray(QString::fromLatin1(name));
                for (double d : r.*field)
                    w.arrayDecimal(d);
                w.endArray();
            },
            [=](const QJsonValue& v, R& r) {
                const QString n = QString::fromLatin1(name);
                if (!v.isArray())
                    badMember(n, QStringLiteral("not an array"));
                const QJsonArray array = v.toArray();
                for (qsizetype i = 0; i < array.size() && i < static_cast<qsizetype>(N); ++i)
                    (r.*field)[static_cast<std::size_t>(i)] =
                        readDecimal(array[i], QStringLiteral("%1[%2]").arg(n).arg(i));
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

TMember<TRGaugeData> customUnit() {
    const QString name = QStringLiteral("customMeasUnit");
    TMember<TRGaugeData> member{
        name, [=](TJsonWriter& w, const TRGaugeData& r) { w.addString(name, customUnitText(r)); },
        [=](const QJsonValue& v, TRGaugeData& r) {
            if (!v.isString())
                badMember(name, QStringLiteral("%1 is not a text").arg(jsonValueText(v)));
            const QString text = v.toString();
            if (text.size() > TRGaugeData::CustomUnitSize - 1)
                badMember(name, QStringLiteral("\"%1\" is longer than %2 characters")
                                    .arg(text)
                                    .arg(TRGaugeData::CustomUnitSize - 1));
            std::array<char, TRGaugeData::CustomUnitSize> unit{};
            for (qsizetype i = 0; i < text.size(); ++i) {
                if (text[i].unicode() > 0xFF)
                    badMember(name, QStringLiteral("\"%1\" has a character the instrument cannot "
                                                   "hold")
                                        .arg(text));
                unit[static_cast<std::size_t>(i)] = static_cast<char>(text[i].unicode());
            }
            r.customMeasUnit = unit;
        }};
    // The unit is restored too, but a file without it still loads and keeps the current unit.
    member.optional = true;
    return member;
}

using G = TRGaugeData;
using N = TNTideData;

const TMemberTable<G>& rGaugeMembers() {
    static const TMemberTable<G> table{
        digitsString<G>("analogIn", &G::analogIn),
        digitsString<G>("analogOut", &G::analogOut),
        boolean<G>("ledAsLinear", &G::ledAsLinear),
        boolean<G>("ledSelection", &G::ledSelection),
        boolean<G>("outRipLin", &G::outRipLin),
        boolean<G>("peakOldEnable", &G::peakOldEnable),
        boolean<G>("alarm", &G::alarm),
        boolean<G>("customLin", &G::customLin),
        boolean<G>("pidOut", &G::pidOut),
        boolean<G>("reversePid", &G::reversePid),
        boolean<G>("reverseLed", &G::reverseLed),
        boolean<G>("protectedConfig", &G::protectedConfig),
        booleanArray<G>("greenLed", &G::greenLed),
        boolean<G>("ledMod", &G::ledMod),
        booleanArray<G>("redLed", &G::redLed),
        word<G>("fourInCalibration", &G::fourInCalibration),
        word<G>("twentyInCalibration", &G::twentyInCalibration),
        word<G>("zeroInCalibration", &G::zeroInCalibration),
        word<G>("tenInCalibration", &G::tenInCalibration),
        word<G>("fourOutCalibration", &G::fourOutCalibration),
        word<G>("twentyOutCalibration", &G::twentyOutCalibration),
        word<G>("zeroOutCalibration", &G::zeroOutCalibration),
        word<G>("tenOutCalibration", &G::tenOutCalibration),
        decimalArray<G>("valLedOn", &G::valLedOn),
        decimal<G>("alarmThreshold", &G::alarmThreshold),
        integralDecimal<G>("pidSetPoint", &G::pidSetPoint),
        integralDecimal<G>("pidVel", &G::pidVel),
        decimal<G>("outValMin", &G::outValMin),
        decimal<G>("outValMax", &G::outValMax),
        signedWord<G>("presetMeasUnit", &G::presetMeasUnit),
        decimal<G>("EEScalCalOutMin", &G::EEScalCalOutMin),
        decimal<G>("EEScalCalOutMax", &G::EEScalCalOutMax),
        decimalArray<G>("linInReal", &G::linInReal),
        decimalArray<G>("linIn", &G::linIn),
        word<G>("KP", &G::KP),
        word<G>("KI", &G::KI),
        word<G>("KD", &G::KD),
        word<G>("Pp", &G::Pp),
        word<G>("Ip", &G::Ip),
        word<G>("Dp", &G::Dp),
        word<G>("Pm", &G::Pm),
        word<G>("Im", &G::Im),
        word<G>("Dm", &G::Dm),
        customUnit(),
    };
    return table;
}

const TMemberTable<N>& nTideMembers() {
    static const TMemberTable<N> table{
        integer<N>("analogOut", &N::analogOut),
        word<N>("fourOutCalibration", &N::fourOutCalibration),
        word<N>("twentyOutCalibration", &N::twentyOutCalibration),
        word<N>("zeroOutCalibration", &N::zeroOutCalibration),
        word<N>("tenOutCalibration", &N::tenOutCalibration),
        signed32<N>("FullScale", &N::FullScale),
        decimalArray<N>("linearizationV", &N::linearizationV),
        decimalArray<N>("linearizationDAC", &N::linearizationDAC),
        truncatedDecimal<N>("LinPoint", &N::LinPoint),
        unsignedDecimal<N>("OutFilter", &N::OutFilter),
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
void checkDevice(const QJsonObject& object, TModelKind modelKind) {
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
        throw TConfigFileError(TConfigFileError::NotConfiguration,
                               QStringLiteral("not a configuration file (\"Device\" is %1)")
                                   .arg(jsonValueText(device)));
    if (*kind != kindNumber(modelKind)) {
        const std::optional<TModelKind> fileKind = kindFromNumber(*kind);
        throw TConfigFileError(TConfigFileError::WrongModel,
                               QStringLiteral("the file is for %1, the instrument is %2")
                                   .arg(fileKind ? modelNameOfKind(*fileKind)
                                                 : QStringLiteral("model kind %1").arg(*kind),
                                        modelNameOfKind(modelKind)));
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

// The record of the device's model when the model has the record type; a device whose kind is
// not set has none.
template <class R> R* recordOf(TDevice& device, TRecordType type) {
    const TModelRow* row = modelByKind(device.modelKind);
    if (!row || row->record != type)
        return nullptr;
    return dynamic_cast<R*>(device.getData());
}

TRGaugeData* rGaugeRecord(TDevice& device) {
    return recordOf<TRGaugeData>(device, TRecordType::RGauge);
}

TNTideData* nTideRecord(TDevice& device) {
    return recordOf<TNTideData>(device, TRecordType::NTide);
}

[[noreturn]] void noRecord(const TDevice& device) {
    throw TError(QStringLiteral("the instrument %1 has no configuration")
                     .arg(device.modelName.isEmpty() ? modelNameOfKind(device.modelKind)
                                                     : device.modelName));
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

template <class R>
std::vector<TConfigDifference> differences(TModelKind modelKind, const R& data,
                                           const QByteArray& text, const TMemberTable<R>& members) {
    R loaded = data;
    readConfiguration(modelKind, loaded, text, members);
    // Both sides go through the writer, so they compare in the form the file holds.
    const QJsonObject current =
        QJsonDocument::fromJson(writeConfiguration(modelKind, data, members)).object();
    const QJsonObject file =
        QJsonDocument::fromJson(writeConfiguration(modelKind, loaded, members)).object();
    std::vector<TConfigDifference> out;
    for (const TMember<R>& member : members)
        compareValues(member.name, current.value(member.name), file.value(member.name), out);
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
    if (TRGaugeData* data = rGaugeRecord(device))
        return rGaugeConfigurationText(device.modelKind, *data);
    if (TNTideData* data = nTideRecord(device))
        return nTideConfigurationText(device.modelKind, *data);
    noRecord(device);
}

void applyRGaugeConfiguration(TModelKind modelKind, TRGaugeData& data, const QByteArray& text) {
    readConfiguration(modelKind, data, text, rGaugeMembers());
}

void applyNTideConfiguration(TModelKind modelKind, TNTideData& data, const QByteArray& text) {
    readConfiguration(modelKind, data, text, nTideMembers());
}

void applyConfiguration(TDevice& device, const QByteArray& text) {
    if (TRGaugeData* data = rGaugeRecord(device))
        return applyRGaugeConfiguration(device.modelKind, *data, text);
    if (TNTideData* data = nTideRecord(device))
        return applyNTideConfiguration(device.modelKind, *data, text);
    noRecord(device);
}

void saveConfiguration(TDevice& device, const QString& path) {
    const TError failure(QStringLiteral("Impossibile creare il file ") + path);
    QByteArray text;
    try {
        text = configurationText(device);
    } catch (const TError&) {
        throw failure;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit())
        throw failure;
}

QByteArray readConfigurationFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw TConfigFileError(TConfigFileError::Unreadable,
                               QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
    const QByteArray text = file.read(maxFileSize + 1);
    if (file.error() != QFileDevice::NoError)
        throw TConfigFileError(TConfigFileError::Unreadable,
                               QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
    if (text.size() > maxFileSize)
        throw TConfigFileError(
            TConfigFileError::NotConfiguration,
            QStringLiteral("%1: not a configuration file (too large)").arg(path));
    return text;
}

std::vector<TConfigDifference> configurationDifferences(TDevice& device, const QByteArray& text) {
    if (TRGaugeData* data = rGaugeRecord(device))
        return differences(device.modelKind, *data, text, rGaugeMembers());
    if (TNTideData* data = nTideRecord(device))
        return differences(device.modelKind, *data, text, nTideMembers());
    noRecord(device);
}

void loadConfiguration(TDevice& device, const QString& path) {
    const QByteArray text = readConfigurationFile(path);
    try {
        applyConfiguration(device, text);
    } catch (const TConfigFileError& e) {
        throw TConfigFileError(e.reason, path + QStringLiteral(": ") + e.message());
    }
}
