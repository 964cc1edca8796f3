#pragma once

#include <QString>

// What a USB serial adapter tells about itself: the strings of its USB device descriptor and
// its vendor and product ids, as the kernel shows them under sysfs.
struct TUsbAdapter {
    QString manufacturer; // e.g. "FTDI"
    QString product;      // e.g. "FT232R USB UART"
    QString serial;       // empty when the adapter has no serial number (most CH340s)
    QString vendorId;     // four hex digits, e.g. "0403"; empty for a port that is not USB
    QString productId;    // e.g. "6001"

    bool isUsb() const { return !vendorId.isEmpty(); }
    // One line that tells two adapters apart:
    // "FTDI FT232R USB UART, serial A50285BI, 0403:6001".
    QString text() const;

    bool operator==(const TUsbAdapter&) const = default;
};

// The first line of a descriptor string file, control characters replaced by '?': the text
// comes from the device and must not reach the user's terminal as commands.
QString readUsbString(const QString& path);

// The USB device behind tty ttyName of the sysfs tree at sysfsRoot: the first folder with an
// idVendor file on the way up from class/tty/<ttyName>/device. Empty when there is none.
TUsbAdapter usbAdapterOf(const QString& sysfsRoot, const QString& ttyName);

// The stable name of tty ttyName: the link in <devRoot>/serial/by-id that points at it (as
// <devRoot>/serial/by-id/<link>), or empty when there is none.
QString serialByIdPath(const QString& devRoot, const QString& ttyName);
