#include "model/rgauge.h"

TRGaugeFamily::TRGaugeFamily(const TInstrumentDescriptor& descriptor, TModelKind ownKind,
                             TConfigWordCoding coding_)
    : TDevice(descriptor, ownKind), coding(coding_) {}

void TRGaugeFamily::decodeRegisters() {
    decodeRGaugeRegisters(variables, data, scale, coding);
}

void TRGaugeFamily::encodeRegisters() {
    encodeRGaugeRegisters(variables, data, scale, coding);
}

void TRGaugeFamily::calibrateInput(TCommThread& thread, int point) {
    calibrateInputPoint(thread, point, data.analogIn);
}

// The R-GAUGE keeps its whole configuration word and sends the bits its record does not name
// back as they were.
TRGauge::TRGauge(const TInstrumentDescriptor& descriptor)
    : TRGaugeFamily(descriptor, TModelKind::RGauge, TConfigWordCoding::KeepRawConfig) {}
