/*
 * Decides, before a serial number is written, whether the write may go ahead. It reads the
 * instrument's serial register, asks a person or requires --yes before replacing a different
 * existing number, and claims the new number in the history unless noHistory is set. It writes no
 * register itself: CliOk tells the caller to proceed, and any other status is the exit status,
 * with nothing written.
 */
#include "app/cli/cli_serialize.h"

#include "bench/serial_claim.h"
#include "config/serial_number.h"
#include "link/comm_thread.h"
#include "link/errors.h"
#include "model/device.h"
#include "model/register_coding.h"
#include "session/instrument_session.h"

#include <QFile>
#include <unistd.h>

namespace {

// A register reading of all ones counts as no serial number yet, so it is replaced without asking.
constexpr std::uint32_t unserialised = 0xFFFFFFFFu;

QString answerLine(const TCliOptions& options) {
    // options.input, when set, stands in for standard input; an unreadable standard input gives an
    // empty answer, which counts as no.
    if (options.input)
        return QString::fromLocal8Bit(options.input->readLine()).trimmed();
    QFile standardInput;
    if (!standardInput.open(stdin, QIODevice::ReadOnly))
        return {};
    return QString::fromLocal8Bit(standardInput.readLine()).trimmed();
}

} // namespace

int prepareSerialNumber(TInstrumentSession& session, const QString& port, std::uint32_t value,
                        bool yes, bool noHistory, const TCliOptions& options, QTextStream& ask,
                        QTextStream& err) {
    TDevice& device = session.device();
    const std::uint8_t n = device.model()->serialRegister;
    bool ok = false;
    const std::uint32_t current = session.thread().readRegister(n, ok);
    if (!ok) {
        err << "vestrima-cli: " << port << ": register " << n
            << " (the serial number) did not answer; nothing written" << Qt::endl;
        return CliCommunication;
    }
    // A number on the instrument is on its label too: replacing it takes a person's word.
    if (current != unserialised && current != value && !yes) {
        // options.terminal, when set, overrides the isatty check of standard input.
        const bool terminal = options.terminal.value_or(::isatty(STDIN_FILENO) == 1);
        if (!terminal) {
            err << "vestrima-cli: " << port << ": the " << device.modelName << " has serial number "
                << serialNumberText(current) << " already; --yes replaces it. Nothing written"
                << Qt::endl;
            return CliUsage;
        }
        ask << port << ": the " << device.modelName << " has serial number "
            << serialNumberText(current) << ". Replace it with " << serialNumberText(value)
            << "? [y/N] " << Qt::flush;
        const QString answer = answerLine(options).toLower();
        // Compared in lower case, so "Y" and "Yes" agree; anything else, including an empty line,
        // refuses.
        if (answer != QLatin1String("y") && answer != QLatin1String("yes")) {
            err << "vestrima-cli: serial number not replaced; nothing written" << Qt::endl;
            return CliUsage;
        }
    }
    // With noHistory the number is not claimed, and the caller may write it at once.
    if (noHistory)
        return CliOk;
    try {
        // The claim also gets the current value and must succeed before any write; if it fails,
        // the command returns CliFile.
        claimSerialNumberBeforeWriting(historyConnectionFromSettings(), device.modelKind, value,
                                       current, port);
    } catch (const TError& e) {
        err << "vestrima-cli: " << port << ": serial number " << serialNumberText(value)
            << " not claimed in the instrument history: " << e.message()
            << "; nothing written (--no-history writes it without the claim, and provision may "
               "then give it out again)"
            << Qt::endl;
        return CliFile;
    }
    return CliOk;
}
