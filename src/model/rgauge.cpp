#include "model/rgauge.h"

#include "model/kbarostat.h"
#include "model/register_maps.h"

namespace {

// The kind is only taken on when the scanned name really is this model's.
int ownKindIfNamed(const TDevice& scanned, int ownKind) {
    return TDevice::kindFromModelName(scanned.modelName) == ownKind ? ownKind : TDevice::KindNotSet;
}

} // namespace

TRGaugeFamily::TRGaugeFamily(const TDevice& scanned, int ownKind, TConfigWordCoding coding_)
    : coding(coding_) {
    modelName = scanned.modelName;
    portName = scanned.portName;
    modelKind = ownKindIfNamed(scanned, ownKind);
    variables =
        buildRegisterList(ownKind == KindKBarostat ? kBarostatRegisterMap() : rGaugeRegisterMap());
}

void TRGaugeFamily::readAll(TCommThread& thread, TProgressIndicator* progress) {
    TDevice::readAll(thread, progress);
    // Also after a failed second pass: the record shows whatever the registers hold.
    decodeRegisters();
}

void TRGaugeFamily::writeAll(TCommThread& thread, TProgressIndicator* progress, bool store) {
    encodeRegisters();
    TDevice::writeAll(thread, progress, store);
    decodeRegisters();
}

void TRGaugeFamily::sendLinearizationPoint(TCommThread& thread, std::uint8_t number) {
    encodeRegisters();
    TDevice::sendLinearizationPoint(thread, number);
    decodeRegisters();
}

void TRGaugeFamily::decodeRegisters() {
    decodeRGaugeRegisters(variables, data, scale, coding);
}

void TRGaugeFamily::encodeRegisters() {
    encodeRGaugeRegisters(variables, data, scale, coding);
}

TRGauge::TRGauge(const TDevice& scanned)
    : TRGaugeFamily(scanned, KindRGauge, TConfigWordCoding::KeepRawConfig) {}

TKBarostat::TKBarostat(const TDevice& scanned)
    : TRGaugeFamily(scanned, KindKBarostat, TConfigWordCoding::StartFromZero) {}
