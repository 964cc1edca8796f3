/*
 * Makes a second model object of a device's model that carries the device's registers, record and
 * scale, and later writes a job's results from that copy back into the device. workingCopyOf fills
 * the copy and takeResultsOf empties it, and both use copyRecord, which copies the record as the
 * model row's record type says.
 */
#include "model/working_copy.h"

#include "model/device.h"
#include "model/model_table.h"
#include "model/ntide_data.h"
#include "model/rgauge_data.h"

#include <algorithm>

namespace {
void copyRecord(TDevice& from, TDevice& into) {
    // The static casts rely on both devices having the same model row, which both callers check
    // before calling.
    switch (from.model()->record) {
    case TRecordType::RGauge:
        *static_cast<TRGaugeData*>(into.getData()) =
            *static_cast<const TRGaugeData*>(from.getData());
        break;
    case TRecordType::NTide:
        *static_cast<TNTideData*>(into.getData()) = *static_cast<const TNTideData*>(from.getData());
        break;
    }
}
} // namespace

std::unique_ptr<TDevice> workingCopyOf(TDevice& device) {
    std::unique_ptr<TDevice> copy =
        makeDevice({device.modelName, device.portName, device.modelKind});
    if (!copy || !device.model() || copy->model() != device.model())
        return nullptr;
    copy->modelKind = device.modelKind;
    copy->scale = device.scale;
    copy->variables = device.variables;
    copyRecord(device, *copy);
    return copy;
}

void takeResultsOf(TDevice& copy, TDevice& device) {
    device.scale = copy.scale;
    // Equal sizes are assigned in place, so the device's TVariable objects keep their addresses;
    // only a size change replaces the list.
    if (device.variables.size() == copy.variables.size())
        std::copy(copy.variables.begin(), copy.variables.end(), device.variables.begin());
    else
        device.variables = copy.variables;
    if (device.model() && copy.model() == device.model())
        copyRecord(copy, device);
}
