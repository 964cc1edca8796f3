// The Telnet layer of RFC 2217 ports on byte streams as a server sends them, in any pieces.
#include "link/network_port_name.h"
#include "link/telnet_codec.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using Bytes = TTelnetCodec::Bytes;
using Reply = TTelnetCodec::TComPortReply;
// Telnet byte values for IAC, sub-negotiation start and end and the four option verbs, and COM,
// the option number of the RFC 2217 com port control that every sub-negotiation here carries.
constexpr std::uint8_t IAC = 255, SB = 250, SE = 240, WILL = 251, WONT = 252, DO = 253, DONT = 254,
                       COM = 44;

// One stream case: the bytes a server sends, where to cut them, and the totals that feed must give
// back over all pieces together.
struct TStreamCase {
    const char* name;
    Bytes stream;
    // Where the stream is cut into pieces fed one after another (offsets into stream).
    std::vector<std::size_t> cuts;
    // Bytes left for the port once every Telnet command is removed and every doubled IAC is made
    // single again.
    Bytes data;
    // Bytes the codec wants sent back to the server in reply to the option requests in the stream.
    Bytes answer;
    // Com port replies in order, each holding the code the client would have sent and the value
    // with escapes undone; as the cases show, server code 101 gives 1 and 105 gives 5.
    std::vector<Reply> replies;
};

class TelnetStream : public ::testing::TestWithParam<TStreamCase> {};

// greeting is called before feeding, as a session would, so the codec is in the state it has after
// asking for its options; its bytes are not checked here.
TEST_P(TelnetStream, givesTheDataTheAnswersAndTheComPortReplies) {
    const TStreamCase& c = GetParam();
    TTelnetCodec codec;
    codec.greeting();
    Bytes data;
    Bytes answer;
    std::size_t from = 0;
    // Appending the stream size makes the last piece run to the end; with no cuts the whole stream
    // goes in one feed. Cuts must ascend, or to - from would wrap around.
    std::vector<std::size_t> cuts = c.cuts;
    cuts.push_back(c.stream.size());
    for (const std::size_t to : cuts) {
        // feed appends to data and answer, since the expected values are totals, and it must hold
        // a command, escape or sub-negotiation cut off mid-way until the next piece: cut {2} in
        // doubledIacSplitBetweenReads ends the first piece on the first IAC.
        codec.feed(c.stream.data() + from, static_cast<int>(to - from), data, answer);
        from = to;
    }
    EXPECT_EQ(data, c.data);
    EXPECT_EQ(answer, c.answer);
    // takeReplies gives the replies gathered over every piece at once.
    EXPECT_EQ(codec.takeReplies(), c.replies);
}

// In unknownOptionsAreRefusedOnce, DO 24 gets WONT, WILL 1 gets DONT, and the repeated DO 24 gets
// nothing more. In brokenOffSubNegotiation the IAC WILL ends the unfinished sub-negotiation
// without a reply and is then handled as a request. The cut at 7 in
// escapedIacInsideASubNegotiation falls between the two IACs of an escape.
INSTANTIATE_TEST_SUITE_P(
    Cases, TelnetStream,
    ::testing::Values(
        TStreamCase{"plainData", {0x2B, 0x00, 0x01}, {}, {0x2B, 0x00, 0x01}, {}, {}},
        TStreamCase{
            "doubledIacIsOneDataByte", {0x2B, IAC, IAC, 0x01}, {}, {0x2B, IAC, 0x01}, {}, {}},
        TStreamCase{
            "doubledIacSplitBetweenReads", {0x2B, IAC, IAC, 0x01}, {2}, {0x2B, IAC, 0x01}, {}, {}},
        // The server's agreement to what the client asked needs no answer.
        TStreamCase{
            "agreementIsNotAnswered", {IAC, DO, COM, IAC, WILL, 0, IAC, DO, 3}, {}, {}, {}, {}},
        TStreamCase{"unknownOptionsAreRefusedOnce",
                    {IAC, DO, 24, IAC, WILL, 1, IAC, DO, 24, 0x41},
                    {},
                    {0x41},
                    {IAC, WONT, 24, IAC, DONT, 1},
                    {}},
        TStreamCase{"withdrawnOptionIsConfirmed", {IAC, WONT, 0}, {}, {}, {IAC, DONT, 0}, {}},
        TStreamCase{"baudRateReply",
                    {IAC, SB, COM, 101, 0x00, 0x00, 0x96, 0x00, IAC, SE},
                    {},
                    {},
                    {},
                    {Reply{1, {0x00, 0x00, 0x96, 0x00}}}},
        TStreamCase{"subNegotiationSplitEverywhere",
                    {0x2B, IAC, SB, COM, 105, 8, IAC, SE, 0x2C},
                    {1, 2, 3, 4, 5, 6, 7, 8},
                    {0x2B, 0x2C},
                    {},
                    {Reply{5, {8}}}},
        TStreamCase{"escapedIacInsideASubNegotiation",
                    {IAC, SB, COM, 101, 0x00, 0x00, IAC, IAC, 0x00, IAC, SE},
                    {7},
                    {},
                    {},
                    {Reply{1, {0x00, 0x00, IAC, 0x00}}}},
        // The server's line and modem state notifications are no answers to a command.
        TStreamCase{"notificationsAreDropped",
                    {IAC, SB, COM, 106, 0x60, IAC, SE, IAC, SB, COM, 107, 0x30, IAC, SE, 0x2B},
                    {},
                    {0x2B},
                    {},
                    {}},
        TStreamCase{
            "commandsWithoutOptionCarryNoData", {0x2B, IAC, 241, 0x2C}, {}, {0x2B, 0x2C}, {}, {}},
        TStreamCase{"brokenOffSubNegotiation",
                    {IAC, SB, COM, 101, 0x01, IAC, WILL, 1, 0x2B},
                    {},
                    {0x2B},
                    {IAC, DONT, 1},
                    {}}),
    [](const auto& info) { return std::string(info.param.name); });

// escape doubles each IAC; comPortCommand frames IAC SB COM, the command code (SetBaudRate is 1),
// the value with IAC doubled, then IAC SE.
TEST(TelnetCodec, escapesIacInDataAndInCommandValues) {
    Bytes out;
    const std::uint8_t data[] = {0x52, IAC, 0x3D};
    TTelnetCodec::escape(data, 3, out);
    EXPECT_EQ(out, (Bytes{0x52, IAC, IAC, 0x3D}));
    out.clear();
    TTelnetCodec::comPortCommand(TTelnetCodec::SetBaudRate, {0x00, 0x00, IAC, 0x00}, out);
    EXPECT_EQ(out, (Bytes{IAC, SB, COM, 1, 0x00, 0x00, IAC, IAC, 0x00, IAC, SE}));
}

// The greeting offers options 0, 3 and COM and asks for 0 and 3, leaving the com port state Asked;
// a server's DONT COM moves it to Refused and is confirmed with WONT COM.
TEST(TelnetCodec, followsTheServerOnTheComPortOption) {
    TTelnetCodec codec;
    const Bytes greeting = codec.greeting();
    EXPECT_EQ(greeting,
              (Bytes{IAC, WILL, 0, IAC, WILL, 3, IAC, WILL, COM, IAC, DO, 0, IAC, DO, 3}));
    EXPECT_EQ(codec.comPortState(), TTelnetCodec::TComPortState::Asked);
    Bytes data;
    Bytes answer;
    const Bytes refused{IAC, DONT, COM};
    codec.feed(refused.data(), 3, data, answer);
    EXPECT_EQ(codec.comPortState(), TTelnetCodec::TComPortState::Refused);
    EXPECT_EQ(answer, (Bytes{IAC, WONT, COM}));
}

struct TNameCase {
    const char* text;
    bool parses;
    const char* written; // the written form, or a piece of the reason
};

// The schemes rfc2217 and socket are accepted and written in lower case, IPv6 hosts must be
// bracketed and stay bracketed, ports run from 1 to 65535 with no sign, and anything after the
// port is refused.
TEST(NetworkPortName, parsesHostsAndPortsAndSaysWhyNot) {
    const TNameCase cases[] = {
        {"rfc2217://127.0.0.1:4001", true, "rfc2217://127.0.0.1:4001"},
        {"socket://bench-7.lab:23", true, "socket://bench-7.lab:23"},
        {"RFC2217://[::1]:4001", true, "rfc2217://[::1]:4001"},
        {"rfc2217://[fe80::1]:65535", true, "rfc2217://[fe80::1]:65535"},
        {"rfc2217://bench-7", false, "TCP port is missing"},
        {"rfc2217://bench-7:", false, "TCP port is missing"},
        {"rfc2217://:4001", false, "host is missing"},
        {"rfc2217://bench-7:0", false, "not a TCP port"},
        {"rfc2217://bench-7:65536", false, "not a TCP port"},
        {"rfc2217://bench-7:+40", false, "not a TCP port"},
        {"rfc2217://::1:4001", false, "in brackets"},
        {"rfc2217://[bench]:4001", false, "not an IPv6 address"},
        {"rfc2217://[::1:4001", false, "closing"},
        {"rfc2217://bench 7:4001", false, "not a host name"},
        {"rfc2217://bench-7:4001?ign_set_control", false, "only a host and a TCP port"},
        {"telnet://bench-7:4001", false, "unknown protocol"},
    };
    // problem is only checked when parsing fails, and only for containing the given piece of text.
    for (const TNameCase& c : cases) {
        QString problem;
        const auto name = parseNetworkPort(QString::fromLatin1(c.text), &problem);
        EXPECT_EQ(name.has_value(), c.parses) << c.text;
        if (name)
            EXPECT_EQ(name->text(), QString::fromLatin1(c.written)) << c.text;
        else
            EXPECT_TRUE(problem.contains(QString::fromLatin1(c.written)))
                << c.text << ": " << problem.toStdString();
    }
}

} // namespace
