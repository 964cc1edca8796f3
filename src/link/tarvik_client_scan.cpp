#include "link/tarvik_client.h"

#include "link/port_directory.h"

#include <thread>

namespace {

// The port-name filter of the Windows enumeration: at least 4 characters, "COM" in any case, and
// leading digits after it that make a number other than 0.
bool isListedName(const QString& name) {
    if (name.size() < 4 || name.left(3).compare(QLatin1String("COM"), Qt::CaseInsensitive) != 0)
        return false;
    qsizetype digits = 3;
    while (digits < name.size() && name[digits].isDigit() && digits < 12)
        ++digits;
    return name.mid(3, digits - 3).toLongLong() != 0;
}

} // namespace

bool TTarvikClient::listPorts(QStringList& list) {
    bool systemListed = true;
    for (const TPortEntry& port : directory().ports(&systemListed)) {
        if (isListedName(port.name))
            list << port.name + QLatin1Char('=') + port.description;
    }
    return systemListed;
}

TPortProbes TTarvikClient::scanPorts() {
    closePort();
    TPortProbes result;
    if (opensDevices()) {
        // The ports and their devices are looked up once, here: the probes then only open them,
        // and the settings and the device folders are not read by many threads at once.
        std::vector<TPortEntry> ports;
        for (TPortEntry& port : directory().ports()) {
            if (isListedName(port.name))
                ports.push_back(std::move(port));
        }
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
        for (std::size_t i = 0; i < ports.size(); ++i) {
            TSlot& slot = found[i];
            slot.name = ports[i].name;
            auto client = std::make_unique<TTarvikClient>(readTimeout(), directory());
            client->setPortName(slot.name, ports[i].devicePath);
            probes.emplace_back([&slot, client = std::move(client)] {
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
    QStringList ports;
    listPorts(ports);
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
