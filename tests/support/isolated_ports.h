#pragma once

#include "link/port_directory.h"

#include <QSettings>
#include <QTemporaryDir>

// Confines port enumeration to the ports a test names in VESTRIMA_PORTS: directory() has an
// empty sysfs tree for the machine's own devices, and the stored user entries are removed. The
// variable is emptied again when the object goes.
class TIsolatedPorts {
public:
    TIsolatedPorts() {
        QSettings(QStringLiteral("Tarvik"), QStringLiteral("Vestrima"))
            .remove(QStringLiteral("Ports"));
    }
    ~TIsolatedPorts() { qputenv("VESTRIMA_PORTS", ""); }
    TIsolatedPorts(const TIsolatedPorts&) = delete;
    TIsolatedPorts& operator=(const TIsolatedPorts&) = delete;

    bool isValid() const { return sysfs.isValid(); }
    // Ports a test passes to every client, worker, session and window it makes.
    TPortDirectory directory() const { return TPortDirectory(sysfs.path()); }

private:
    QTemporaryDir sysfs;
};
