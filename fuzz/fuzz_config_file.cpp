// The configuration file reader. The first byte picks the model, the rest is the file text.
// A text that loads must save, and the saved text must load again and save to the same text.

#include "config/config_file.h"
#include "link/errors.h"
#include "model/device.h"
#include "model/model_table.h"
#include "model/ntide_data.h"
#include "model/rgauge_data.h"

#include <QByteArray>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void fail(const char* what, const QByteArray& text, const QByteArray& first,
                       const QByteArray& second) {
    std::fprintf(stderr, "round trip failed: %s\ninput: %s\nsaved: %s\nsaved again: %s\n", what,
                 text.constData(), first.constData(), second.constData());
    std::abort();
}

template <typename Data, typename Apply, typename Write>
void roundTrip(TModelKind kind, const QByteArray& text, Apply apply, Write write) {
    Data loaded;
    try {
        apply(kind, loaded, text);
    } catch (const TConfigFileError&) {
        return; // refused with a clear error: nothing more to check
    }
    QByteArray saved;
    try {
        saved = write(kind, loaded);
    } catch (const TError& e) {
        fail(qPrintable(QStringLiteral("a loaded record does not save: ") + e.message()), text, {},
             {});
    }
    Data reloaded;
    try {
        apply(kind, reloaded, saved);
    } catch (const TError& e) {
        fail(qPrintable(QStringLiteral("the saved text does not load: ") + e.message()), text,
             saved, {});
    }
    QByteArray savedAgain;
    try {
        savedAgain = write(kind, reloaded);
    } catch (const TError&) {
        fail("the reloaded record does not save", text, saved, {});
    }
    if (saved != savedAgain)
        fail("the texts differ", text, saved, savedAgain);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    const auto rows = modelRows();
    const TModelRow& row = rows[data[0] % rows.size()];
    const QByteArray text(reinterpret_cast<const char*>(data + 1),
                          static_cast<qsizetype>(size - 1));

    if (row.record == TRecordType::RGauge)
        roundTrip<TRGaugeData>(row.kind, text, applyRGaugeConfiguration, rGaugeConfigurationText);
    else
        roundTrip<TNTideData>(row.kind, text, applyNTideConfiguration, nTideConfigurationText);

    // The checks the window runs before it loads a file go through the same reader.
    std::unique_ptr<TDevice> device = makeDevice(
        TInstrumentDescriptor::named(QString::fromLatin1(row.name), QStringLiteral("COM1")));
    if (device) {
        try {
            (void)configurationRangeProblems(*device, text);
            (void)configurationDifferences(*device, text);
        } catch (const TConfigFileError&) {
        }
    }
    return 0;
}
