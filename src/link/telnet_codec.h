#pragma once

#include <cstdint>
#include <vector>

// The Telnet layer of an RFC 2217 port: the client's side of the option negotiation, the
// escaping of the byte 0xFF (IAC) both ways, and the COM-PORT-OPTION sub-negotiations that
// carry the line settings and the modem lines. It does no I/O: the port feeds it what the
// server sent and sends what it hands back.
class TTelnetCodec {
public:
    using Bytes = std::vector<std::uint8_t>;

    enum : std::uint8_t {
        Se = 240,
        Sb = 250,
        Will = 251,
        Wont = 252,
        Do = 253,
        Dont = 254,
        Iac = 255,
        OptionBinary = 0,
        OptionSuppressGoAhead = 3,
        OptionComPort = 44,
    };

    // COM-PORT-OPTION commands from the client; the server answers each with the code + 100.
    enum ComPortCommand : std::uint8_t {
        SetBaudRate = 1,
        SetDataSize = 2,
        SetParity = 3,
        SetStopSize = 4,
        SetControl = 5,
        PurgeData = 12,
        ServerOffset = 100,
    };
    // Values of SetControl.
    enum : std::uint8_t {
        ControlNoFlowControl = 1,
        ControlDtrOn = 8,
        ControlDtrOff = 9,
        ControlRtsOn = 11,
        ControlRtsOff = 12,
    };

    // One answer of the server to a COM-PORT-OPTION command: the client's command code (the
    // server's code less 100) and the value bytes.
    struct TComPortReply {
        std::uint8_t command = 0;
        Bytes value;
        bool operator==(const TComPortReply&) const = default;
    };

    enum class TComPortState { Asked, Accepted, Refused };

    // What the client asks for on connecting: binary in both directions, no go-ahead, and
    // the COM-PORT-OPTION.
    Bytes greeting();

    // Appends data to out with every 0xFF doubled.
    static void escape(const std::uint8_t* data, int n, Bytes& out);
    // Appends the COM-PORT-OPTION command with its value (escaped) to out.
    static void comPortCommand(std::uint8_t command, const Bytes& value, Bytes& out);

    // Takes n bytes the server sent, in any pieces: the data bytes go to data, what the client
    // must answer to the negotiation goes to answer (send it), and the server's COM-PORT-OPTION
    // answers are kept for takeReplies. Options the client does not know are refused.
    void feed(const std::uint8_t* in, int n, Bytes& data, Bytes& answer);
    std::vector<TComPortReply> takeReplies();

    // Whether the server has agreed to (DO) or refused (DONT) the COM-PORT-OPTION.
    TComPortState comPortState() const { return comPort; }

private:
    enum class State { Data, Iac, Verb, Sub, SubIac };
    // A sub-negotiation longer than this is no COM-PORT-OPTION answer; the rest is dropped.
    static constexpr std::size_t MaxSub = 64;

    void negotiate(std::uint8_t verb, std::uint8_t option, Bytes& answer);
    void endSub();

    State state = State::Data;
    std::uint8_t verb = 0;
    Bytes sub;
    std::vector<TComPortReply> replies;
    // Options in force: ours (we WILL) and the server's (it WILL).
    bool local[256] = {};
    bool remote[256] = {};
    // Options we refused already, so a server that repeats itself gets no answer loop.
    bool refusedLocal[256] = {};
    bool refusedRemote[256] = {};
    TComPortState comPort = TComPortState::Asked;
};
