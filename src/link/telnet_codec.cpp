#include "link/telnet_codec.h"

namespace {

// The options each side may have: both sides may send binary and drop the go-ahead; only the
// client speaks the COM-PORT-OPTION.
bool weSupport(std::uint8_t option) {
    return option == TTelnetCodec::OptionBinary || option == TTelnetCodec::OptionSuppressGoAhead ||
           option == TTelnetCodec::OptionComPort;
}

bool serverMay(std::uint8_t option) {
    return option == TTelnetCodec::OptionBinary || option == TTelnetCodec::OptionSuppressGoAhead;
}

void command(TTelnetCodec::Bytes& out, std::uint8_t verb, std::uint8_t option) {
    out.insert(out.end(), {TTelnetCodec::Iac, verb, option});
}

} // namespace

TTelnetCodec::Bytes TTelnetCodec::greeting() {
    Bytes out;
    // Asked for and taken as in force at once: the server's agreement then needs no answer,
    // which is what keeps two Telnet ends from answering each other for ever.
    for (const std::uint8_t option : {OptionBinary, OptionSuppressGoAhead, OptionComPort}) {
        command(out, Will, option);
        local[option] = true;
    }
    for (const std::uint8_t option : {OptionBinary, OptionSuppressGoAhead}) {
        command(out, Do, option);
        remote[option] = true;
    }
    comPort = TComPortState::Asked;
    return out;
}

void TTelnetCodec::escape(const std::uint8_t* data, int n, Bytes& out) {
    for (int i = 0; i < n; ++i) {
        out.push_back(data[i]);
        if (data[i] == Iac)
            out.push_back(Iac);
    }
}

void TTelnetCodec::comPortCommand(std::uint8_t code, const Bytes& value, Bytes& out) {
    out.insert(out.end(), {Iac, Sb, OptionComPort, code});
    escape(value.data(), static_cast<int>(value.size()), out);
    out.insert(out.end(), {Iac, Se});
}

void TTelnetCodec::negotiate(std::uint8_t how, std::uint8_t option, Bytes& answer) {
    switch (how) {
    case Do:
        if (option == OptionComPort)
            comPort = TComPortState::Accepted;
        if (weSupport(option)) {
            if (!local[option]) {
                local[option] = true;
                command(answer, Will, option);
            }
        } else if (!refusedLocal[option]) {
            refusedLocal[option] = true;
            command(answer, Wont, option);
        }
        break;
    case Dont:
        if (option == OptionComPort)
            comPort = TComPortState::Refused;
        if (local[option]) {
            local[option] = false;
            command(answer, Wont, option);
        }
        break;
    case Will:
        if (serverMay(option)) {
            if (!remote[option]) {
                remote[option] = true;
                command(answer, Do, option);
            }
        } else if (!refusedRemote[option]) {
            refusedRemote[option] = true;
            command(answer, Dont, option);
        }
        break;
    case Wont:
        if (remote[option]) {
            remote[option] = false;
            command(answer, Dont, option);
        }
        break;
    default:
        break;
    }
}

void TTelnetCodec::endSub() {
    // Only the server's answers to the COM-PORT-OPTION matter; other sub-negotiations and the
    // server's notifications (line and modem state) are dropped.
    if (sub.size() < 2 || sub[0] != OptionComPort || sub.size() > MaxSub) {
        sub.clear();
        return;
    }
    const int command = sub[1] - ServerOffset;
    switch (command) {
    case SetBaudRate:
    case SetDataSize:
    case SetParity:
    case SetStopSize:
    case SetControl:
    case PurgeData:
        replies.push_back({static_cast<std::uint8_t>(command), Bytes(sub.begin() + 2, sub.end())});
        break;
    default:
        break;
    }
    sub.clear();
}

void TTelnetCodec::feed(const std::uint8_t* in, int n, Bytes& data, Bytes& answer) {
    for (int i = 0; i < n; ++i) {
        const std::uint8_t b = in[i];
        switch (state) {
        case State::Data:
            if (b == Iac)
                state = State::Iac;
            else
                data.push_back(b);
            break;
        case State::Iac:
            if (b == Iac) {
                data.push_back(Iac);
                state = State::Data;
            } else if (b >= Will && b <= Dont) {
                verb = b;
                state = State::Verb;
            } else if (b == Sb) {
                sub.clear();
                state = State::Sub;
            } else {
                // NOP, go-ahead, break and the other two-byte commands carry no data.
                state = State::Data;
            }
            break;
        case State::Verb:
            negotiate(verb, b, answer);
            state = State::Data;
            break;
        case State::Sub:
            if (b == Iac)
                state = State::SubIac;
            else if (sub.size() <= MaxSub)
                sub.push_back(b);
            break;
        case State::SubIac:
            if (b == Se) {
                endSub();
                state = State::Data;
            } else if (b == Iac) {
                if (sub.size() <= MaxSub)
                    sub.push_back(Iac);
                state = State::Sub;
            } else {
                // IAC followed by anything else inside a sub-negotiation: the server broke it
                // off; the byte starts a command of its own.
                sub.clear();
                state = State::Iac;
                --i;
            }
            break;
        }
    }
}

std::vector<TTelnetCodec::TComPortReply> TTelnetCodec::takeReplies() {
    std::vector<TComPortReply> taken;
    taken.swap(replies);
    return taken;
}
