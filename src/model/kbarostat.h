#pragma once

#include "model/rgauge.h"

class TKBarostat final : public TRGaugeFamily {
public:
    // Copies the scanned instrument's names; the scanned object is neither changed nor kept.
    explicit TKBarostat(const TDevice& scanned);
};
