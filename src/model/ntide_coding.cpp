#include "model/field_coding.h"
#include "model/field_description.h"
#include "model/ntide_data.h"
#include "model/register_coding.h"

namespace {

constexpr double nTideScale = 10.0;

} // namespace

void decodeNTideRegisters(const TVariableList& list, TNTideData& data, double& scale) {
    const auto reg = [&list](std::uint8_t n) { return registerValue(list, n); };

    data.serialNumber = serialNumberText(reg(ntf::serialNumber.bits.reg));
    data.revision = revisionText(reg(ntf::revision.bits.reg));
    scale = nTideScale;
    data.rawConfig = reg(ntf::rawConfig.bits.reg);
    for (const TNTideField* field : nTideFields())
        if (field->numeric())
            fieldcoding::decode(list, data, *field, scale);
}

void encodeNTideRegisters(TVariableList& list, const TNTideData& data) {
    // The serial number and the revision are the instrument's own and never encoded; the
    // configuration word's bits that no field names go back as last read.
    setRegisterValue(list, ntf::rawConfig.bits.reg, data.rawConfig);
    for (const TNTideField* field : nTideFields())
        if (field->numeric())
            fieldcoding::encode(list, data, *field, nTideScale);
}
