#include "model/field_coding.h"
#include "model/field_description.h"
#include "model/register_coding.h"
#include "model/rgauge_data.h"

namespace {

// Byte 1 of the revision (its third number) from 2 on means the scaled fields are in hundredths.
constexpr std::uint32_t hundredthsFromRevision = 2;

// Characters 4k+1 to 4k+4 of the unit are bytes 3, 2, 1, 0 of the register.
void decodeUnitChars(std::uint32_t value, char* chars) {
    for (int i = 0; i < 4; ++i)
        chars[i] = static_cast<char>(static_cast<unsigned char>(value >> (24 - 8 * i)));
}

std::uint32_t encodeUnitChars(const char* chars) {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value |= std::uint32_t{static_cast<unsigned char>(chars[i])} << (24 - 8 * i);
    return value;
}

// Whether the record keeps the configuration word, so the bits no field names go back as read.
bool keepsRawConfig(TConfigWordCoding coding) {
    switch (coding) {
    case TConfigWordCoding::KeepRawConfig:
        return true;
    case TConfigWordCoding::StartFromZero:
        return false;
    }
    return false;
}

} // namespace

void decodeRGaugeRegisters(const TVariableList& list, TRGaugeData& data, double& scale,
                           TConfigWordCoding coding) {
    const auto reg = [&list](std::uint8_t n) { return registerValue(list, n); };

    const std::uint32_t revision = reg(rgf::revision.bits.reg);
    data.revision = revisionText(revision);
    scale = ((revision >> 8) & 0xFFu) >= hundredthsFromRevision ? 100.0 : 10.0;

    if (keepsRawConfig(coding))
        data.rawConfig = reg(rgf::rawConfig.bits.reg);
    for (const TRGaugeField* field : rGaugeFields())
        if (field->numeric())
            fieldcoding::decode(list, data, *field, scale);

    data.serialNumber = serialNumberText(reg(rgf::serialNumber.bits.reg));
    const std::uint8_t unitRegister = rgf::customMeasUnit.bits.reg;
    decodeUnitChars(reg(unitRegister), &data.customMeasUnit[0]);
    decodeUnitChars(reg(static_cast<std::uint8_t>(unitRegister + 1)), &data.customMeasUnit[4]);
    data.customMeasUnit[8] = '\0';
}

void encodeRGaugeRegisters(TVariableList& list, const TRGaugeData& data, double scale,
                           TConfigWordCoding coding) {
    const auto set = [&list](std::uint8_t n, std::uint32_t v) { setRegisterValue(list, n, v); };

    // The revision, the serial number and register 38 are the instrument's own and never
    // encoded. The configuration word's bits that no field names go back as last read on the
    // R-GAUGE, as 0 on the K-BAROSTAT.
    set(rgf::rawConfig.bits.reg, keepsRawConfig(coding) ? data.rawConfig : 0);
    for (const TRGaugeField* field : rGaugeFields())
        if (field->numeric())
            fieldcoding::encode(list, data, *field, scale);

    const std::uint8_t unitRegister = rgf::customMeasUnit.bits.reg;
    set(unitRegister, encodeUnitChars(&data.customMeasUnit[0]));
    set(static_cast<std::uint8_t>(unitRegister + 1), encodeUnitChars(&data.customMeasUnit[4]));
}
