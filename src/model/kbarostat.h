#pragma once

#include "model/rgauge.h"

class TKBarostat final : public TRGaugeFamily {
public:
    // Copies the descriptor's names; the descriptor is neither changed nor kept.
    explicit TKBarostat(const TInstrumentDescriptor& descriptor);
};
