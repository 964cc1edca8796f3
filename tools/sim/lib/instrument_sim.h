#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace vsim {

enum class Model { RGauge, KBarostat, NTide };

// Identification code the instrument answers to '*' '?': 1 R-GAUGE, 2 K-BAROSTAT, 3 N-TIDE.
std::uint32_t identCode(Model model);
// The name the identification stands for: "R-GAUGE", "K-BAROSTAT" or "N-TIDE".
const char* modelName(Model model);

// A simulated instrument on the master side of a pseudo-terminal. The client opens
// devicePath() like any serial port. The simulator serves requests on its own thread from
// construction until destruction and records every request it received.
class TInstrumentSim {
public:
    explicit TInstrumentSim(Model model);
    ~TInstrumentSim();
    TInstrumentSim(const TInstrumentSim&) = delete;
    TInstrumentSim& operator=(const TInstrumentSim&) = delete;

    Model model() const;
    // The slave side, e.g. /dev/pts/7.
    std::string devicePath() const;

    // Register table (plausible contents per model from construction on).
    std::uint32_t reg(std::uint8_t n) const;
    void setReg(std::uint8_t n, std::uint32_t value);
    // Registers that exist on this model; a request for any other register is refused ('-').
    std::vector<std::uint8_t> registerNumbers() const;

    // Live readings answered to 'V' 'R' and 'V' 'E'.
    void setLiveValues(std::uint32_t raw, std::uint32_t engineering);
    // The live readings wander by up to amplitude around their values; 0 settles them.
    void setLiveNoise(std::uint32_t amplitude);
    // Values the instrument "measures" for 'C' n 'L'/'H' (stored into the low or high half).
    void setMeasuredInput(std::uint16_t low, std::uint16_t high);

    // Faults.
    void setSilent(bool silent);                           // no reply to anything
    void setSilentRegisters(std::set<std::uint8_t> regs);  // no reply to 'R' on these registers
    void setRefusedRegisters(std::set<std::uint8_t> regs); // '-' reply to 'R' on these registers
    void setRefusedWrites(std::set<std::uint8_t> regs);    // '-' reply to writes of these only
    // Writes of these are echoed as sent but not kept: a read-back shows the old value.
    void setForgottenWrites(std::set<std::uint8_t> regs);
    void setRefuseAll(bool refuse);          // '-' reply to every request
    void setRefuseStore(bool refuse);        // '-' reply to the store command
    void setShortReplies(bool shortReplies); // replies lose their last byte
    void setEchoOffset(std::int32_t offset); // write echo = value + offset
    void setIdentCode(std::uint32_t code);   // answer to '*' '?'
    void setReplyDelayMs(int ms);            // wait before each reply
    void silenceAfter(int exchanges);        // answer N more requests, then nothing
    void disconnectAfter(int exchanges);     // answer N more, then hang up the pty
    void disconnectNow();                    // hang up at once
    // Switched off and on: leaves its loader and the silence of silenceAfter and answers again
    // (a setSilent instrument stays silent).
    void restart();
    // Runs just before each hang-up, on the simulator's thread: a test whose port name is a link
    // to this device removes the link there, as a pulled USB adapter's name goes with it, so
    // that nothing reopens the name onto a pseudo-terminal that reuses the number.
    void setBeforeHangUp(std::function<void()> action);
    // Pace replies at 38400 baud 8N1 (10 bits per byte) plus the turnaround time.
    void setPaced(bool paced);
    static constexpr int turnaroundUs = 200;

    // What happened.
    std::vector<std::vector<std::uint8_t>> requests() const;
    void clearRequests();
    // Hands out the requests recorded so far and empties the log in one step, so a long-running
    // simulator can report them without losing any and without its log growing.
    std::vector<std::vector<std::uint8_t>> takeRequests();
    bool demoOn() const;
    int storeCount() const;
    bool inLoader() const; // after '*' 'U' the instrument is in its loader and stays silent

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace vsim
