/*
 * Puts a configuration text and a serial number into one instrument and checks each step, raising
 * TError with a sentence that starts with the port. writeConfiguration loads the text into the
 * session's device, checks that the port still holds the identified instrument, then has
 * writeRecordRegisters encode the record and write every writable register, keeping the value sent
 * and the echo; requireValidRegisters then refuses when a writable register did not answer.
 * verifyWrittenRegisters reads that list back and mismatchesText renders what it finds. The serial
 * number write and the store follow the same order: identity check, then write, then check of the
 * echo or acknowledgement.
 */
#include "bench/instrument_setup.h"

#include "config/config_file.h"
#include "link/errors.h"
#include "model/device.h"
#include "model/model_table.h"

#include <QStringList>
#include <memory>

// The text is tried on a fresh device built from the identified one's model name, port and kind,
// so the identified record is left as it was; whatever applyConfiguration raises reaches the
// caller and nothing is sent.
void checkConfigurationFor(const TDevice& identified, const QByteArray& text) {
    std::unique_ptr<TDevice> scratch =
        makeDevice({identified.modelName, identified.portName, identified.modelKind});
    applyConfiguration(*scratch, text);
}

void requireSameInstrument(TInstrumentSession& session, const QString& outcome) {
    requireSameInstrument(session, session.device(), outcome);
}

void requireSameInstrument(TInstrumentSession& session, const TDevice& identified,
                           const QString& outcome) {
    // Same returns quietly; each of the other two answers raises TError with `outcome` appended.
    switch (session.stillSameInstrument()) {
    case TInstrumentCheck::Same:
        return;
    case TInstrumentCheck::OtherModel:
        throw TError(QStringLiteral("%1: the port was reopened and holds another instrument than "
                                    "the %2 identified; %3")
                         .arg(session.port(), identified.modelName, outcome));
    case TInstrumentCheck::NoAnswer:
        throw TError(QStringLiteral("%1: the port was reopened and no instrument answers on it; %2")
                         .arg(session.port(), outcome));
    }
}

// Collects every register whose valid flag is off, skipping read-only ones when writableOnly is
// set. Two bad registers give "port: registers 3 (a), 7 (b) did not answer"; a single one drops
// the plural s.
void requireValidRegisters(const TDevice& device, bool writableOnly, const QString& what) {
    QStringList bad;
    for (const TVariable& v : device.variables) {
        if (!v.valid && (!writableOnly || v.writable))
            bad << QStringLiteral("%1 (%2)").arg(v.number).arg(v.name);
    }
    if (bad.isEmpty())
        return;
    throw TError(QStringLiteral("%1: register%2 %3 %4")
                     .arg(device.portName, bad.size() > 1 ? QStringLiteral("s") : QString(),
                          bad.join(QStringLiteral(", ")), what));
}

std::vector<TWrittenRegister> TRecordWrite::echoMismatches() const {
    std::vector<TWrittenRegister> found;
    for (const TWrittenRegister& w : written) {
        // The echo must equal the sent value exactly.
        if (w.echo != w.sent)
            found.push_back(w);
    }
    return found;
}

TRecordWrite writeRecordRegisters(TInstrumentSession& session, TDevice& device,
                                  TProgressIndicator* progress) {
    TRecordWrite result;
    // What goes out: the record's values as the coding puts them into the registers.
    device.encodeRegisters();
    for (const TVariable& v : device.variables) {
        if (v.writable)
            result.written.push_back({v.number, v.name, v.value, 0});
    }
    // Stored separately, so a store the instrument does not acknowledge is reported too.
    result.notWritten = device.writeAll(session.thread(), progress, false).notWritten;
    // writeAll left each register's answer in device.variables; it is copied back as the echo by
    // register number, the last match winning if a number repeats.
    for (TWrittenRegister& w : result.written) {
        for (const TVariable& v : device.variables) {
            if (v.number == w.number)
                w.echo = v.value;
        }
    }
    return result;
}

int writeConfiguration(TInstrumentSession& session, const QByteArray& text,
                       TProgressIndicator* progress, std::vector<TWrittenRegister>* written) {
    TDevice& device = session.device();
    applyConfiguration(device, text);
    // The identity check comes after the text is loaded, so a file that does not load raises
    // before the instrument is asked anything.
    requireSameInstrument(session, QStringLiteral("nothing written"));
    TRecordWrite sent = writeRecordRegisters(session, device, progress);
    // Only writable registers that did not answer raise here; echoes that differ do not, and the
    // count includes them.
    requireValidRegisters(device, true, QStringLiteral("could not be written; not stored"));
    const int count = static_cast<int>(sent.written.size());
    if (written)
        *written = std::move(sent.written);
    return count;
}

std::vector<TRegisterMismatch>
verifyWrittenRegisters(TInstrumentSession& session, const std::vector<TWrittenRegister>& written) {
    TDevice& device = session.device();
    std::vector<TRegisterMismatch> mismatches;
    bool answering = true;
    for (const TWrittenRegister& w : written) {
        // An instrument that stopped answering would cost a time-out per register: the rest
        // count as not read back.
        if (!answering) {
            mismatches.push_back({w, std::nullopt});
            continue;
        }
        bool ok = false;
        // ok tells whether the read got an answer; the first failure switches answering off for
        // the rest.
        const std::uint32_t value = session.thread().readRegister(w.number, ok);
        answering = ok;
        // The record takes the value read, or is marked invalid, so after decodeRegisters the
        // device shows what the instrument holds.
        for (TVariable& v : device.variables) {
            if (v.number == w.number) {
                v.valid = ok;
                if (ok)
                    v.value = value;
            }
        }
        // A register is reported when the read failed, when it reads another value, or when its
        // echo differed at the write even though it now reads back right.
        if (!ok || value != w.sent || w.echo != w.sent)
            mismatches.push_back({w, ok ? std::optional<std::uint32_t>(value) : std::nullopt});
    }
    device.decodeRegisters();
    return mismatches;
}

QString mismatchesText(const std::vector<TRegisterMismatch>& mismatches) {
    QStringList parts;
    for (const TRegisterMismatch& m : mismatches)
        parts << QStringLiteral("register %1 (%2): wrote %3, echo %4, %5")
                     .arg(m.write.number)
                     .arg(m.write.name)
                     .arg(m.write.sent)
                     .arg(m.write.echo)
                     .arg(m.readBack ? QStringLiteral("reads %1").arg(*m.readBack)
                                     : QStringLiteral("no answer to the read"));
    return parts.join(QStringLiteral("; "));
}

std::uint32_t writeSerialNumber(TInstrumentSession& session, std::uint32_t value) {
    return writeSerialNumber(session, session.device(), value);
}

std::uint32_t writeSerialNumber(TInstrumentSession& session, TDevice& device, std::uint32_t value) {
    // Without a model the serial register's number is not known.
    if (!device.model())
        throw TError(QStringLiteral("%1: no model known; nothing written").arg(session.port()));
    const std::uint8_t n = device.model()->serialRegister;
    requireSameInstrument(session, device, QStringLiteral("nothing written"));
    std::uint32_t echo = 0;
    try {
        echo = device.writeRegister(session.thread(), n, value);
    } catch (const TError& e) {
        throw TError(
            QStringLiteral("%1: register %2: %3").arg(session.port()).arg(n).arg(e.message()));
    }
    // Both values are shown as upper/lower 16-bit halves: 0x00020005 reads 2/5.
    if (echo != value)
        throw TError(QStringLiteral("%1: register %2 holds %3/%4 after writing %5/%6; not stored")
                         .arg(session.port())
                         .arg(n)
                         .arg(echo >> 16)
                         .arg(echo & 0xFFFF)
                         .arg(value >> 16)
                         .arg(value & 0xFFFF));
    return echo;
}

void storeConfiguration(TInstrumentSession& session) {
    storeConfiguration(session, session.device());
}

void storeConfiguration(TInstrumentSession& session, TDevice& device) {
    // A false return means the instrument gave no acknowledgement.
    if (!device.storeConfiguration(session.thread()))
        throw TError(QStringLiteral("%1: the instrument did not acknowledge the store command")
                         .arg(session.port()));
}
