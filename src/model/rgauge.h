#pragma once

#include "link/device.h"
#include "model/rgauge_data.h"

// What the R-GAUGE and the K-BAROSTAT share: the register map, the record and the transfers
// around it. They differ only in how the configuration word is coded.
class TRGaugeFamily : public TDevice {
public:
    void readAll(TCommThread& thread, TProgressIndicator* progress) override;
    void writeAll(TCommThread& thread, TProgressIndicator* progress, bool store) override;
    TDeviceData* getData() override { return &data; }
    void sendLinearizationPoint(TCommThread& thread, std::uint8_t number) override;

    void decodeRegisters();
    void encodeRegisters();

    TRGaugeData data;

protected:
    TRGaugeFamily(const TDevice& scanned, int ownKind, TConfigWordCoding coding);
    void encodeRecord() override { encodeRegisters(); }
    void decodeRecord() override { decodeRegisters(); }

private:
    TConfigWordCoding coding;
};

class TRGauge final : public TRGaugeFamily {
public:
    // Copies the scanned instrument's names; the scanned object is neither changed nor kept.
    explicit TRGauge(const TDevice& scanned);
};
