/*
 * Claims a serial register value in the history before it is written. The year is SerialYearFirst
 * plus the high 16 bits, and the number is the low 16 bits. A value the instrument already holds
 * is claimed plainly; any other is claimed for writing.
 */
#include "bench/serial_claim.h"

#include "config/serial_number.h"

void claimSerialNumberBeforeWriting(const THistoryConnection& connection, TModelKind model,
                                    std::uint32_t value, std::uint32_t current,
                                    const QString& port) {
    THistoryStore store(connection, historyRecordWait);
    const int year = int(SerialYearFirst + (value >> 16));
    const std::uint32_t number = value & 0xFFFF;
    if (current == value)
        store.claimSerialNumber(model, year, number, port);
    else
        store.claimSerialNumberForWriting(model, year, number, port);
}
