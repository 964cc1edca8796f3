#include "link/tarvik_client.h"

#include "link/port_directory.h"

#include <thread>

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
    if (opensDevices()) {
        // Each port on a client and thread of its own: a silent port costs its own time-out,
        // not the others'. The protocol on each port is the same as one after another: open,
        // identify, close. The result keeps the list order.
        struct TSlot {
            QString name;
            bool opened = false;
            std::optional<std::uint32_t> code;
        };
        std::vector<TSlot> found(std::size_t(ports.size()));
        std::vector<std::thread> probes;
        probes.reserve(found.size());
        for (qsizetype i = 0; i < ports.size(); ++i) {
            TSlot& slot = found[std::size_t(i)];
            slot.name = ports[i].section(QLatin1Char('='), 0, 0);
            auto client = std::make_unique<TTarvikClient>(readTimeout(), directory());
            probes.emplace_back([&slot, client = std::move(client)] {
                client->setPortName(slot.name);
                if (!client->openPort())
                    return;
                slot.opened = true;
                slot.code = client->identify();
                client->closePort();
            });
        }
        for (std::thread& probe : probes)
            probe.join();
        for (const TSlot& slot : found) {
            if (slot.opened)
                result.push_back({slot.name, slot.code});
        }
        return result;
    }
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
