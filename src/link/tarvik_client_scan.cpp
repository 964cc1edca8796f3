#include "link/tarvik_client.h"

#include "link/port_directory.h"

bool TTarvikClient::listPorts(QStringList& list) {
    bool systemListed = true;
    for (const TPortEntry& port : directory().ports(&systemListed)) {
        // The port-name filter of the Windows enumeration: at least 4 characters, "COM" in any
        // case, and leading digits after it that make a number other than 0.
        const QString& name = port.name;
        if (name.size() < 4 || name.left(3).compare(QLatin1String("COM"), Qt::CaseInsensitive) != 0)
            continue;
        qsizetype digits = 3;
        while (digits < name.size() && name[digits].isDigit() && digits < 12)
            ++digits;
        if (name.mid(3, digits - 3).toLongLong() == 0)
            continue;
        list << name + QLatin1Char('=') + port.description;
    }
    return systemListed;
}

TPortProbes TTarvikClient::scanPorts() {
    closePort();
    QStringList ports;
    listPorts(ports);
    TPortProbes result;
    for (const QString& text : ports) {
        const QString name = text.section(QLatin1Char('='), 0, 0);
        setPortName(name);
        if (!openPort())
            continue;
        result.push_back({name, identify()});
        closePort();
    }
    // Whatever happened above, the client ends closed and without a port name.
    closePort();
    return result;
}
