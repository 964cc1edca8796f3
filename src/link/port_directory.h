#pragma once

#include "link/usb_adapter.h"

#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

// One serial port under its COM name.
struct TPortEntry {
    QString name;        // COM<n>
    QString description; // e.g. "USB Serial Port (/dev/ttyUSB0)"
    QString devicePath;  // what is opened
    TUsbAdapter usb;     // the USB adapter behind the port; empty for other devices
    QString byIdPath;    // its stable name under /dev/serial/by-id; empty when it has none
};

// The machine's serial ports under COM names. User entries come first: the settings group
// "Ports" (COM<n>=<device path or network port>), then the environment variable VESTRIMA_PORTS
// ("COM3=/dev/pts/4;COM12=/dev/pts/7;COM30=rfc2217://bench-7:4001"). After them the present serial
// devices of the sysfs tty class in the order ttyS*, ttyUSB*, ttyACM*, each given the lowest COM
// number no earlier entry took. A user entry may name a link such as
// /dev/serial/by-id/usb-FTDI_..., which follows the adapter to whatever tty it gets when plugged in
// again; the tty it points at is then not listed a second time.
class TPortDirectory {
public:
    // The ports of the machine whose sysfs tree is at sysfsRoot and whose device nodes are in
    // devRoot; tests point them at a fake tree so that nothing probes the machine's real ports.
    explicit TPortDirectory(QString sysfsRoot, QString devRoot = QStringLiteral("/dev"));
    // The machine's own ports ("/sys", "/dev").
    TPortDirectory();

    // All ports in order. systemListed (when given) turns false when the tty class of the
    // sysfs tree cannot be read; the user entries are still listed then.
    std::vector<TPortEntry> ports(bool* systemListed = nullptr) const;
    // The device path of a COM name (any letter case); empty when no port has that name.
    QString devicePath(const QString& comName) const;

    // The number of a strict COM name ("COM7", "com7"), 0 for anything else.
    static int comNumber(const QString& name);
    // Parses the VESTRIMA_PORTS form. A malformed entry is left out, and said why in refused
    // (when given) as "\"COM5=rfc2217://x\": the TCP port is missing ...". A network port's
    // value comes back in its written form.
    static std::vector<std::pair<QString, QString>> parseEntries(const QString& text,
                                                                 QStringList* refused = nullptr);
    // The user entries (settings and VESTRIMA_PORTS) that were left out, each with its source
    // and the reason, for the user to see: a mistyped entry is never dropped without a word.
    QStringList refusedEntries() const;
    // Keeps the network port text names in the settings group Ports under the lowest COM
    // number no listed port has, and returns that name; a network port listed already keeps
    // the name it has. Raises TError when text is no network port or the settings cannot be
    // written.
    QString addNetworkPort(const QString& text) const;
    // Empty when text names a port as a command takes it (COM<n>, an absolute device path,
    // rfc2217://HOST:PORT or socket://HOST:PORT); otherwise why it does not.
    static QString portNameProblem(const QString& text);

private:
    std::vector<TPortEntry> userEntries() const;
    QString describe(const QString& ttyName) const;
    TPortEntry entry(const QString& name, const QString& ttyName, const QString& path) const;

    QString sysfsRoot;
    QString devRoot;
};
