/*
 * Reads what a USB serial adapter says about itself from a sysfs tree, and finds the stable by-id
 * link of a tty in a device tree. usbAdapterOf resolves the tty's device link and climbs at most
 * 16 folders, never leaving the canonical sysfs root, until one holds an idVendor file. The
 * descriptor strings in that folder are read with readUsbString, and text joins them into one
 * line. serialByIdPath does not depend on the other functions.
 */
#include "link/usb_adapter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

QString readUsbString(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // The read is capped at 256 bytes, so a long or endless file is not read whole.
    QString text = QString::fromUtf8(file.readLine(256)).trimmed();
    for (QChar& c : text)
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            c = QLatin1Char('?');
    return text;
}

QString TUsbAdapter::text() const {
    if (!isUsb())
        return {};
    QString name = product;
    // Some adapters repeat the maker in the product string ("FTDI FT232R").
    if (!manufacturer.isEmpty() && !product.startsWith(manufacturer, Qt::CaseInsensitive))
        name = product.isEmpty() ? manufacturer : manufacturer + QLatin1Char(' ') + product;
    if (name.isEmpty())
        name = QStringLiteral("USB adapter");
    const QString serialText =
        serial.isEmpty() ? QStringLiteral("no serial number") : QStringLiteral("serial ") + serial;
    return QStringLiteral("%1, %2, %3:%4").arg(name, serialText, vendorId, productId);
}

TUsbAdapter usbAdapterOf(const QString& sysfsRoot, const QString& ttyName) {
    // A name containing '/' would point the path at another folder, so it gets no lookup.
    if (ttyName.isEmpty() || ttyName.contains(QLatin1Char('/')))
        return {};
    const QString device =
        QFileInfo(sysfsRoot + QStringLiteral("/class/tty/") + ttyName + QStringLiteral("/device"))
            .canonicalFilePath();
    const QString root = QFileInfo(sysfsRoot).canonicalFilePath();
    if (device.isEmpty() || root.isEmpty())
        return {};
    // tty device, USB interface, USB device: a few levels, never out of the tree.
    QDir dir(device);
    for (int level = 0; level < 16; ++level) {
        const QString path = dir.absolutePath();
        // Appending '/' to root keeps a sibling out: with root "/sys", "/sysfoo" fails the prefix
        // test, and the walk stops at the root itself.
        if (path == root || !path.startsWith(root + QLatin1Char('/')))
            break;
        const QString vendorId = readUsbString(dir.filePath(QStringLiteral("idVendor")));
        if (!vendorId.isEmpty()) {
            TUsbAdapter adapter;
            adapter.vendorId = vendorId;
            adapter.productId = readUsbString(dir.filePath(QStringLiteral("idProduct")));
            adapter.manufacturer = readUsbString(dir.filePath(QStringLiteral("manufacturer")));
            adapter.product = readUsbString(dir.filePath(QStringLiteral("product")));
            adapter.serial = readUsbString(dir.filePath(QStringLiteral("serial")));
            return adapter;
        }
        if (!dir.cdUp())
            break;
    }
    return {};
}

QString serialByIdPath(const QString& devRoot, const QString& ttyName) {
    if (ttyName.isEmpty())
        return {};
    const QDir byId(devRoot + QStringLiteral("/serial/by-id"));
    // The links are relative ("../../ttyUSB0"); their target need not exist to be matched.
    for (const QString& name : byId.entryList(QDir::Files | QDir::System, QDir::Name)) {
        const QFileInfo link(byId.filePath(name));
        // Only the link target's file name is compared, so "../../ttyUSB0" matches "ttyUSB0"
        // without resolving the link.
        if (link.isSymLink() && QFileInfo(link.symLinkTarget()).fileName() == ttyName)
            return link.filePath();
    }
    return {};
}
