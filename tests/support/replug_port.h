#pragma once

#include <QString>
#include <QTemporaryDir>
#include <array>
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
    // The port is gone if it still leads to devicePath; a device plugged in since stays.
    void unplug(const std::string& devicePath) {
        std::array<char, 4096> target{};
        const ssize_t n = ::readlink(path().c_str(), target.data(), target.size() - 1);
        if (n > 0 && std::string(target.data(), std::size_t(n)) == devicePath)
            unplug();
    }
    // Plugs in the simulator's device, and makes its hang-ups pull the port out.
    template <class Sim> bool plugHangingUp(Sim& sim) {
        const std::string device = sim.devicePath();
        sim.setBeforeHangUp([this, device] { unplug(device); });
        return plug(device);
    }

private:
    QTemporaryDir dir;
};
