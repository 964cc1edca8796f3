#pragma once

#include "link/port_directory.h"

#include <QSettings>
#include <QTemporaryDir>

// Confines port enumeration to the ports a test names in VESTRIMA_PORTS: an empty sysfs tree
// stands for the machine's own devices and the stored user entries are removed. Everything is
// put back when the object goes.
class TIsolatedPorts {
public:
    TIsolatedPorts() {
        TPortDirectory::setDefaultSysfsRoot(sysfs.path());
        QSettings(QStringLiteral("Tarvik"), QStringLiteral("Vestrima"))
            .remove(QStringLiteral("Ports"));
    }
    ~TIsolatedPorts() {
        qputenv("VESTRIMA_PORTS", "");
        TPortDirectory::setDefaultSysfsRoot({});
    }
    TIsolatedPorts(const TIsolatedPorts&) = delete;
    TIsolatedPorts& operator=(const TIsolatedPorts&) = delete;

    bool isValid() const { return sysfs.isValid(); }

private:
    QTemporaryDir sysfs;
};
