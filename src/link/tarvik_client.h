#pragma once

#include "link/port_directory.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class TSerialPort;
struct TOpenFailure;

// Result codes of transact and the commands.
enum : int {
    ResultOk = 0,
    ResultNotOpen = 0x101,
    ResultWriteFailed = 0x102,
    ResultReadOverflow = 0x103,
    ResultRefused = 0x104,
    ResultShortReply = 0x401,
};

// What the port scan found on a port that opened: the identification code, when an instrument
// answered. Which model a code stands for is the model table's business.
struct TPortProbe {
    QString portName;
    std::optional<std::uint32_t> identCode;
};
using TPortProbes = std::vector<TPortProbe>;

// How an instrument enters its loader for a firmware update: through the modem lines (DTR up,
// RTS down; the reverse runs it) or by the loader command.
enum class TLoaderEntry { None, ControlLines, Command };

// Receives the link's notices that the user should see (the register echo mismatch). The GUI
// installs a handler that shows a message box; without one the notice is logged.
using TLinkNoticeHandler = std::function<void(const QString& text, const QString& caption)>;
void setLinkNoticeHandler(TLinkNoticeHandler handler);

// The serial link to one port with the request/reply primitive and the instrument commands.
class TTarvikClient {
public:
    // The client finds COM names in the given port directory (the machine's own by default).
    explicit TTarvikClient(int readTimeoutMs = 1000, TPortDirectory directory = TPortDirectory());
    // For tests: the client drives this port object instead of opening devices.
    TTarvikClient(std::unique_ptr<TSerialPort> port, int readTimeoutMs = 1000,
                  TPortDirectory directory = TPortDirectory());
    ~TTarvikClient();
    TTarvikClient(const TTarvikClient&) = delete;
    TTarvikClient& operator=(const TTarvikClient&) = delete;

    bool openPort();
    // Why the last openPort failed (Reason::None after one that succeeded); openFailureText
    // makes a sentence of it for the user.
    TOpenFailure lastOpenFailure() const;
    void closePort();
    bool isOpen() const;
    void setPortName(const QString& name);
    // The name with its device looked up already; the lookup is kept as long as one by openPort.
    void setPortName(const QString& name, const QString& devicePath);
    QString portName() const;
    int readTimeout() const;
    // Whether the last exchange got any reply at all: a refusal or a garbled reply is an answer,
    // a silent port is not.
    bool lastAnswered() const;
    // With ControlLines, boot puts the lines in loader position and !boot in run position; with
    // Command, the loader command is sent whatever boot asks; None does nothing. False when the
    // loader position of the lines could not be confirmed (a network port whose server does
    // not acknowledge them, or a raw TCP port); bootModeProblem then says why.
    bool setBootMode(bool boot, TLoaderEntry entry);
    QString bootModeProblem() const;

    // One exchange; returns a result code (0, 257 to 260).
    int transact(const std::uint8_t* request, int n, std::uint8_t* reply, int capacity,
                 int& length);

    // Commands. identify returns the identification code, nullopt when nothing valid answered.
    std::optional<std::uint32_t> identify();
    void enterLoader();
    std::uint32_t readRegister(std::uint8_t n, bool& ok);
    std::uint32_t writeRegister(std::uint8_t n, std::uint32_t value, bool& ok);
    bool setDemo(bool on);
    bool store();
    // These raise TError when the exchange fails.
    std::uint32_t linearizationCommand(std::uint8_t n, std::uint32_t value);
    std::uint32_t inputCalibrationCommand(std::uint8_t n, bool low);
    std::uint32_t outputCalibrationCommand(std::uint8_t n, bool low, std::uint32_t value);
    std::uint32_t liveValueCommand(bool engineering);

    // Discovery.
    bool listPorts(QStringList& list);
    // Every listed port that opens, in list order; the client ends closed without a port name.
    // The ports are probed all at once, each by a client of its own on its own thread, so the
    // scan costs about one identification time-out however many ports stay silent. A client
    // that drives a given port object (tests) probes one port after another with it.
    TPortProbes scanPorts();

    // Where the client looks up COM names.
    const TPortDirectory& directory() const;

private:
    // Whether the client opens device ports itself, rather than driving a given port object.
    bool opensDevices() const;

    struct Impl;
    std::unique_ptr<Impl> d;
};
