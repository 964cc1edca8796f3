#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class TDevice;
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

// One entry of a port scan: the display text and, when an instrument answered, its descriptor.
struct TScanEntry {
    QString text;
    std::unique_ptr<TDevice> device;
};
using TScanResult = std::vector<TScanEntry>;

// Receives the link's notices that the user should see (the register echo mismatch). The GUI
// installs a handler that shows a message box; without one the notice is logged.
using TLinkNoticeHandler = std::function<void(const QString& text, const QString& caption)>;
void setLinkNoticeHandler(TLinkNoticeHandler handler);

// The serial link to one port with the request/reply primitive and the instrument commands.
class TTarvikClient {
public:
    explicit TTarvikClient(int readTimeoutMs = 1000);
    // For tests: the client drives this port object instead of opening devices.
    TTarvikClient(std::unique_ptr<TSerialPort> port, int readTimeoutMs = 1000);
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
    QString portName() const;
    int readTimeout() const;
    void setBootMode(bool boot, int modelKind);

    // One exchange; returns a result code (0, 257 to 260).
    int transact(const std::uint8_t* request, int n, std::uint8_t* reply, int capacity,
                 int& length);

    // Commands. identify returns the model name or an empty text.
    QString identify();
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
    TScanResult scanPorts();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
