#pragma once

#include "model/device.h"
#include "model/rgauge_data.h"

// What the R-GAUGE and the K-BAROSTAT share: the register map, the record and the analog input.
// They differ only in how the configuration word is coded.
class TRGaugeFamily : public TDevice {
public:
    TDeviceData* getData() override { return &data; }
    void decodeRegisters() override;
    void encodeRegisters() override;

    // Input point 1 to 4 (0 V / 0 mA, 4 mA, 10 V, 20 mA) under the record's input type.
    void calibrateInput(TCommThread& thread, int point);
    using TDevice::calibrateInput;

    std::optional<int> inputType() const override { return data.analogIn; }

    TRGaugeData data;

protected:
    void setInputType(int type) override { data.analogIn = type; }

    TRGaugeFamily(const TInstrumentDescriptor& descriptor, TModelKind ownKind,
                  TConfigWordCoding coding);

private:
    TConfigWordCoding coding;
};

class TRGauge final : public TRGaugeFamily {
public:
    // Copies the descriptor's names; the descriptor is neither changed nor kept.
    explicit TRGauge(const TInstrumentDescriptor& descriptor);
};
