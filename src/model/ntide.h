#pragma once

#include "link/device.h"
#include "model/ntide_data.h"

class TNTide final : public TDevice {
public:
    // Copies the scanned instrument's names; the scanned object is neither changed nor kept.
    explicit TNTide(const TDevice& scanned);

    void readAll(TCommThread& thread, TProgressIndicator* progress) override;
    void writeAll(TCommThread& thread, TProgressIndicator* progress, bool store) override;
    TDeviceData* getData() override { return &data; }
    void sendLinearizationPoint(TCommThread& thread, std::uint8_t number) override;

    void decodeRegisters();
    void encodeRegisters();

    TNTideData data;

protected:
    void encodeRecord() override { encodeRegisters(); }
    void decodeRecord() override { decodeRegisters(); }
};
