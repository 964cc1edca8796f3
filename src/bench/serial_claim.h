#pragma once
// A serial number written by hand ("vestrima-cli serialize") is known to the allocation that
// provision draws from before it reaches the instrument, so no bench ever gives it out again.
#include "history/history_store.h"

#include <QString>
#include <cstdint>

// Claims value (the serial register's year and number) for the instrument of the model on the
// port, in one transaction of the history named by connection, waiting at most
// historyRecordWait for another program's lock. current is what the instrument holds now: writing
// the number it already carries only makes sure the history knows it. Raises TError (the history
// cannot be opened or written, or the number is given out or on an instrument already); nothing
// is claimed then.
void claimSerialNumberBeforeWriting(const THistoryConnection& connection, TModelKind model,
                                    std::uint32_t value, std::uint32_t current,
                                    const QString& port);
