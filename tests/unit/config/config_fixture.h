/*
 * Shared builders for the configuration tests: a device of a named model, filled-in R-GAUGE and
 * N-TIDE records, and helpers to move between JSON text and objects. The sample records give their
 * members distinct values, so a test that saves, loads or compares text sees a member that went to
 * the wrong place.
 */
#pragma once

#include "config/config_file.h"
#include "model/model_table.h"
#include "model/ntide_data.h"
#include "model/rgauge_data.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <cstring>
#include <memory>

// A model object of the given model, as the selection dialog builds it.
inline std::unique_ptr<TDevice> makeModel(const char* modelName) {
    // The port is fixed to COM1; only the model name varies between tests.
    return makeDevice(
        TInstrumentDescriptor::named(QString::fromLatin1(modelName), QStringLiteral("COM1")));
}

inline void setUnit(TRGaugeData& r, const char* bytes) {
    // The reset zero-fills the array, so the copied bytes, which carry no terminator, are followed
    // by zeros; the text must fit in the array.
    r.customMeasUnit = {};
    std::memcpy(r.customMeasUnit.data(), bytes, std::strlen(bytes));
}

// A record in which every file member has its own value, so a member written or read into the
// wrong field shows.
inline TRGaugeData sampleRGauge() {
    TRGaugeData r;
    r.revision = QStringLiteral("1.2.3.4");
    r.serialNumber = QStringLiteral("24/123");
    r.rawConfig = 0x00012005;
    r.analogIn = 2;
    r.analogOut = 1;
    r.ledAsLinear = true;
    r.outRipLin = true;
    r.alarm = true;
    r.pidOut = true;
    r.reverseLed = true;
    r.demoMode = true;
    // Green is set on even indices and red on multiples of three, so index 0 has both and the two
    // arrays differ; thresholds run 9.5, 19.5, 29.5 and on.
    for (int i = 0; i < TRGaugeData::LedCount; ++i) {
        r.greenLed[i] = i % 2 == 0;
        r.redLed[i] = i % 3 == 0;
        r.valLedOn[i] = 10.0 * (i + 1) - 0.5;
    }
    r.ledMod = true;
    r.fourInCalibration = 1001;
    r.twentyInCalibration = 1002;
    r.zeroInCalibration = 1003;
    r.tenInCalibration = 65535;
    r.fourOutCalibration = 2001;
    r.twentyOutCalibration = 2002;
    r.zeroOutCalibration = 2003;
    r.tenOutCalibration = 2004;
    r.alarmThreshold = 37.5;
    r.pidSetPoint = 500;
    r.pidVel = 25;
    r.outValMin = -12.25;
    r.outValMax = 1500.75;
    r.presetMeasUnit = -1;
    r.EEScalCalOutMin = 0.01;
    r.EEScalCalOutMax = 99.99;
    // linInReal runs 0.25, 10.25, 20.25 and linIn 0, 9.5, 19, so the two tables never share a
    // value at the same index.
    for (int i = 0; i < TRGaugeData::LinPointCount; ++i) {
        r.linInReal[i] = 10.0 * i + 0.25;
        r.linIn[i] = 9.5 * i;
    }
    r.KP = 1;
    r.KI = 2;
    r.KD = 3;
    r.Pp = 4;
    r.Ip = 5;
    r.Dp = 6;
    r.Pm = 7;
    r.Im = 8;
    r.Dm = 1023;
    setUnit(r, "m/s");
    r.linLimitLowCustom = 1.25;
    r.linLimitHiCustom = 12.5;
    return r;
}

inline TNTideData sampleNTide() {
    TNTideData r;
    r.serialNumber = QStringLiteral("24/7");
    r.revision = QStringLiteral("2.0.1.0");
    r.rawConfig = 0xF0;
    r.analogOut = 0;
    r.fourOutCalibration = 801;
    r.twentyOutCalibration = 4002;
    r.zeroOutCalibration = 3;
    r.tenOutCalibration = 4095;
    r.FullScale = 12000;
    for (int i = 0; i < TNTideData::LinPointCount; ++i) {
        r.linearizationV[i] = 50.0 * i;
        r.linearizationDAC[i] = 1210.0 * i;
    }
    r.LinPoint = 21;
    r.OutFilter = 5;
    return r;
}

inline QJsonObject objectOf(const QByteArray& text) {
    // Text that is not valid JSON gives an empty object, as Qt's fromJson then returns a null
    // document.
    return QJsonDocument::fromJson(text).object();
}

inline QByteArray textOf(const QJsonObject& object) {
    // The compact form has no spaces or newlines, so texts built this way compare byte for byte.
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}
