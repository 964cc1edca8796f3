#pragma once

#include <QString>
#include <QTemporaryDir>
#include <string>

#include <cstdio>
#include <unistd.h>

// A port that can be unplugged and plugged in again under the same name. A pseudo-terminal
// never comes back under its path once its instrument hung up, so the port is a symbolic link
// (as a /dev/serial/by-id name is for a USB adapter) that plug() points at the device of the
// moment. Name path() in VESTRIMA_PORTS.
class TReplugPort {
public:
    TReplugPort() = default;
    TReplugPort(const TReplugPort&) = delete;
    TReplugPort& operator=(const TReplugPort&) = delete;

    bool isValid() const { return dir.isValid(); }
    std::string path() const { return dir.filePath(QStringLiteral("port")).toStdString(); }

    // Points the port at devicePath in one step: a new link is made beside it and renamed over
    // it, so an open never finds the name missing or half made.
    bool plug(const std::string& devicePath) {
        const std::string fresh = dir.filePath(QStringLiteral("port.new")).toStdString();
        ::unlink(fresh.c_str());
        return ::symlink(devicePath.c_str(), fresh.c_str()) == 0 &&
               std::rename(fresh.c_str(), path().c_str()) == 0;
    }
    // The port is gone: opening it fails as for an adapter that was pulled out.
    void unplug() { ::unlink(path().c_str()); }

private:
    QTemporaryDir dir;
};
