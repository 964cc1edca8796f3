/*
 * Builds the model object for a scanned instrument by switching on its modelKind and constructing
 * that model from the scanned object; any other kind gives nullptr.
 */
#include "model/device_factory.h"

#include "model/kbarostat.h"
#include "model/ntide.h"
#include "model/rgauge.h"

std::unique_ptr<TDevice> makeDevice(const TDevice& scanned) {
    switch (scanned.modelKind) {
    case TDevice::KindRGauge:
        return std::make_unique<TRGauge>(scanned);
    case TDevice::KindNTide:
        return std::make_unique<TNTide>(scanned);
    case TDevice::KindKBarostat:
        return std::make_unique<TKBarostat>(scanned);
    default:
        return nullptr;
    }
}
