#pragma once

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>
#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

// ser2net started for a test on 127.0.0.1 with a configuration of its own: each served device
// (a simulator's pseudo-terminal) gets a TCP port, as RFC 2217 or as a raw socket. The server
// runs in the foreground and is killed when the object goes; stop() and start() again give a
// dropped connection and a server that comes back on the same ports. ser2net keeps a device busy
// for a moment after a connection to it ends, so a test serves each device on one port only.
class TSer2net {
public:
    enum class Protocol { Rfc2217, Raw };

    static QString program() {
        for (const char* place : {"/usr/sbin/ser2net", "/usr/bin/ser2net"})
            if (QFile::exists(QString::fromLatin1(place)))
                return QString::fromLatin1(place);
        return QStandardPaths::findExecutable(QStringLiteral("ser2net"));
    }
    static bool available() { return !program().isEmpty(); }

    // A TCP port on 127.0.0.1 that nothing listens on right now.
    static int freePort() {
        const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof(a));
        socklen_t size = sizeof(a);
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &size);
        ::close(s);
        return ntohs(a.sin_port);
    }

    ~TSer2net() { stop(); }

    // Serves device on a new port; returns the port's name, e.g. "rfc2217://127.0.0.1:40123".
    QString serve(const std::string& device, Protocol protocol) {
        const int port = freePort();
        served.push_back({device, protocol, port});
        return QStringLiteral("%1://127.0.0.1:%2")
            .arg(protocol == Protocol::Rfc2217 ? QStringLiteral("rfc2217")
                                               : QStringLiteral("socket"))
            .arg(port);
    }

    // Starts the server and waits until every port accepts connections.
    bool start() {
        QString yaml;
        int n = 0;
        for (const auto& s : served) {
            // No wait for more characters before a reply goes out: one reply is five bytes.
            yaml += QStringLiteral("connection: &c%1\n"
                                   "  accepter: %2tcp,127.0.0.1,%3\n"
                                   "  connector: serialdev,%4,38400n81,local\n"
                                   "  options:\n"
                                   "    kickolduser: true\n"
                                   "    chardelay: false\n")
                        .arg(n++)
                        .arg(s.protocol == Protocol::Rfc2217 ? QStringLiteral("telnet(rfc2217),")
                                                             : QString())
                        .arg(s.port)
                        .arg(QString::fromStdString(s.device));
        }
        const QString config = dir.filePath(QStringLiteral("ser2net.yaml"));
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly) || file.write(yaml.toUtf8()) != yaml.toUtf8().size())
            return false;
        file.close();
        process.setProgram(program());
        process.setArguments({QStringLiteral("-n"), QStringLiteral("-c"), config,
                              QStringLiteral("-P"), dir.filePath(QStringLiteral("pid"))});
        // Its notes (it announces itself over mDNS where it can) are not the test's output.
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
        process.start();
        if (!process.waitForStarted(5000))
            return false;
        for (const auto& s : served)
            if (!accepts(s.port))
                return false;
        return true;
    }

    void stop() {
        if (process.state() == QProcess::NotRunning)
            return;
        process.kill();
        process.waitForFinished(5000);
    }

private:
    struct TServed {
        std::string device;
        Protocol protocol;
        int port;
    };

    // Whether the server listens on the port. Found by binding it rather than by connecting:
    // a connection would make ser2net open the device, and it keeps a device it served busy
    // for a moment after the connection ends.
    static bool accepts(int port) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < deadline) {
            const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            a.sin_port = htons(static_cast<std::uint16_t>(port));
            const bool taken =
                ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 && errno == EADDRINUSE;
            ::close(s);
            if (taken)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    QTemporaryDir dir;
    QProcess process;
    std::vector<TServed> served;
};
