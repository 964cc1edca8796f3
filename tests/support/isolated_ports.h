#pragma once

#include "link/port_directory.h"

#include <QSettings>
#include <QTemporaryDir>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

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
    // Names the test's ports: VESTRIMA_PORTS="COM3=/dev/pts/4;COM4=...".
    static void name(std::initializer_list<std::pair<const char*, std::string>> ports) {
        QByteArray text;
        for (const auto& [com, path] : ports)
            text += QByteArray(com) + '=' + QByteArray::fromStdString(path) + ';';
        qputenv("VESTRIMA_PORTS", text);
    }
    static void name(const std::vector<std::pair<QString, std::string>>& ports) {
        QByteArray text;
        for (const auto& [com, path] : ports)
            text += com.toUtf8() + '=' + QByteArray::fromStdString(path) + ';';
        qputenv("VESTRIMA_PORTS", text);
    }
    // Ports a test passes to every client, worker, session and window it makes.
    TPortDirectory directory() const { return TPortDirectory(sysfs.path()); }

private:
    QTemporaryDir sysfs;
};
