#pragma once

#include "model/device.h"
#include "model/ntide_data.h"

class TNTide final : public TDevice {
public:
    // Copies the descriptor's names; the descriptor is neither changed nor kept.
    explicit TNTide(const TInstrumentDescriptor& descriptor);

    TDeviceData* getData() override { return &data; }
    void decodeRegisters() override;
    void encodeRegisters() override;

    // Output point 0 to 4 (0 V, 0 mA, 4 mA, 10 V, 20 mA) driven with the raw value.
    void calibrateFlowOutput(TCommThread& thread, int point, std::uint32_t rawValue);

    std::optional<TFlowRow> flowRow(int row) const override;

    TNTideData data;

protected:
    bool setFlowVelocity(int row, double velocity) override;
};
