#include "model/kbarostat.h"

// The K-BAROSTAT sends the configuration bits its record does not name as 0.
TKBarostat::TKBarostat(const TInstrumentDescriptor& descriptor)
    : TRGaugeFamily(descriptor, TModelKind::KBarostat, TConfigWordCoding::StartFromZero) {}
